// A product of whole queries under patterns, one leaf's entries standing for
// their ties with the name read inside a set of alternatives
// (`and(people(person(name(X)), person(), persona()), item(name(X)))`):
// where some name read binds no value its patterns keep in any match of any
// leaf, no entry is accepted, and that is told from each tree that stands
// for itself, checked alone, without expanding the ties. Wherever some
// value passes, the product is examined as before; the listing and the
// count stay what the list of every match gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOutcome;
using axf::testfilter::randomPeople;

const axf::testfilter::PeopleShape kPeople{{"Anna", "Bruno", "Alba", "carla", "12", "7"}, 5, true, 0};

TEST(RefusedNameProduct, ListsAndCountsWhatTheListOfEveryMatchGives) {
    std::mt19937 rng(7717);
    const char* tied[] = {"people(person(name(X)), person(), persona())", "people(person(), person(name(X)))",
                          "people((person(name(X)), person()) | person(age()))", "site(people(person(name(X)), person()))"};
    const char* other[] = {"person(age(Y))", "person(name(X))", "people(person(age(Y)))"};
    // Patterns that refuse every value of a name, some value, or none.
    const char* conditions[] = {" where &X match Z.*&", " where &X match A.*&, &Y match 9.*&", " where &Y match 9.*&",
                                " where &X match A.*&", " where &X match .*&, &Y match .*&",   " where &X match [0-9]+&"};
    int empty = 0, nonEmpty = 0;
    for (int round = 0; round < 150; ++round) {
        const std::string doc = randomPeople(rng, kPeople);
        std::string a = tied[rng() % 4], b = other[rng() % 3];
        if (rng() % 2) std::swap(a, b);
        const std::string op = rng() % 2 ? "and(" : "or(";
        const std::string statement = rng() % 2 ? "filterAllBest " : "filterAllExact ";
        const std::string f = statement + op + a + ", " + b + ") in file 'doc.xml'" + conditions[rng() % 6];
        const std::string want = printedOutcome(f, doc, true).printed;
        const std::string got = printedOutcome(f, doc, false).printed;
        ASSERT_EQ(got, want) << f << "\n" << doc;
        ASSERT_EQ(printedOutcome("count (" + f + ")", doc, false).printed, printedOutcome("count (" + f + ")", doc, true).printed)
            << f << "\n"
            << doc;
        (got.find("Empty Result") == std::string::npos ? nonEmpty : empty) += 1;
    }
    EXPECT_GT(empty, 25) << empty;
    EXPECT_GT(nonEmpty, 25) << nonEmpty;
}

}  // namespace
