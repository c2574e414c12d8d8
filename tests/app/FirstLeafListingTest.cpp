// Listings of a product inside a product whose one condition is read by the
// first query that binds its names, a later query binding one of them too:
// where no match of that query passes, nothing is listed, told from its
// matches alone; elsewhere listed as before. Checked against the list of
// every match examined one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/PairCount.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

TEST(FirstLeafListing, ListsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(23105);
    static const char* const values[] = {"18", "25", "40", "Bo", "25", ""};
    const char* const people[] = {"people(person(age(X)), persona(name(Y)))", "people(person(age(X), name(Y)))",
                                  "people(person(age(X)), person(name(Y)), person(name(Y)))"};
    const char* const forms[] = {"and(item(), and({p}, persona(name(Y))))", "and(item(), and(persona(name(Y)), {p}))",
                                 "and(and({p}, persona(name(Y))), item())", "and(item(), and({p}, persona(name(Y))), item())"};
    const char* const conditions[] = {"&X < Y&", "&X = Y&", "&Y >= X&", "&X = Y + 100&"};
    const char* const statements[] = {"filterAllBest ", "filterAllExact ", "filterBestExact ", "filterOneBest "};
    const std::uint64_t before = axf::app::listingsDecidedInFirstLeaf();
    // A person of age 18 whose empty name binds no Y: the condition reads
    // the persona's 40 from the later query, and both pairs with an item
    // pass; with a name of 10 no pair does, and nothing is listed.
    for (const char* name : {"", "10"}) {
        const std::string doc = std::string("<site><people><person><age>18</age><name>") + name +
                                "</name></person><persona><age>30</age><name>40</name></persona>"
                                "</people><regions><item/><item/></regions></site>";
        const std::string f =
            "filterAllExact and(item(), and(people(person(age(X), name(Y))), persona(name(Y)))) in file 'doc.xml' where &X < Y&";
        const std::string listed = printedOrFailure(f, doc, false);
        EXPECT_EQ(listed == "<Empty Result/>\n", *name != '\0') << listed;
        EXPECT_EQ(listed, printedOrFailure(f, doc, true)) << f;
    }
    for (int round = 0; round < 160; ++round) {
        std::string doc = "<site><people>";
        const bool everyName = round % 4 != 3;
        for (int i = 0, n = 2 + int(rng() % 5); i < n; ++i) {
            const char* tag = rng() % 3 ? "person" : "persona";
            doc += std::string("<") + tag + "><age>" + values[rng() % 5] + "</age>";
            // An empty name binds no Y.
            if (everyName || rng() % 2) doc += std::string("<name>") + values[rng() % (everyName ? 5 : 6)] + "</name>";
            doc += std::string("</") + tag + ">";
        }
        doc += "</people><regions><item/><item/></regions></site>";
        std::string q = forms[rng() % 4];
        q.replace(q.find("{p}"), 3, people[rng() % 3]);
        const std::string f = std::string(statements[rng() % 4]) + q + " in file 'doc.xml' where " + conditions[rng() % 4];
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::listingsDecidedInFirstLeaf(), before);
}

}  // namespace
