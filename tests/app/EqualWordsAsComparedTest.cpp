// Under `=`, two words are equal by their texts as the comparison reads
// them, without the blanks at their ends ("Al " equals " Al" and "Al"):
// products whose entries are grouped by the classes of their values under
// `=` meet them so, whichever query binds the compared name first. Each
// filter prints what the list of every match prints.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// A name bound by the item first, and by a person of the later query too,
// is read at the item: "Al " meets the name " Al" of the other person, and
// the product lists both pairs of persons.
TEST(EqualWordsAsCompared, ProductOfANameBoundTwiceMeetsWordsDifferingInEdgeBlanks) {
    const std::string doc =
        "<site><people><person><name> Al</name></person><person><name>Bo</name></person></people>"
        "<regions><item><name>Al </name></item><item><name>Cy</name></item></regions></site>";
    const std::string f =
        "filterAllBest and(item(name(Y)), people(person(name(X)), person(name(Y)))) in file 'doc.xml' where &X = Y&";
    const std::string printed = printedOrFailure(f, doc, false);
    EXPECT_NE(printed.find("<item>"), std::string::npos) << printed;
    EXPECT_EQ(printed, printedOrFailure(f, doc, true));
}

TEST(EqualWordsAsCompared, RandomProductsPrintAsEveryMatch) {
    std::mt19937 rng(27601);
    const axf::testfilter::PeopleShape shape{{"Al", " Al", "Al ", "Bo", "30", "30 "}, 4, false, 1};
    const char* queries[] = {"and(item(name(Y)), people(person(name(X)), person(name(Y))))",
                             "and(people(person(name(X)), person(name(Y))), item(name(Y)))",
                             "and(person(name(X)), item(name(Y)))",
                             "and(item(name(Y)), person(name(X)))",
                             "and(people(person(name(X)), person()), item(name(Y)))",
                             "people(person(name(Y)), person(name(X)), person(name(X)))",
                             "people(person(name(X)), person(name(X)), person(name(Y)))"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    for (int round = 0; round < 150; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        std::string f = std::string(statements[rng() % 3]) + queries[rng() % 7] + " in file 'doc.xml' where " +
                        (rng() % 2 ? "&X = Y&" : "&Y = X&") + (rng() % 2 ? " (N)" : "");
        if (rng() % 4 == 0) f = "count (" + f + ")";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

}  // namespace
