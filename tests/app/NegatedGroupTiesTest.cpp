// A negated `or` or `xor` of queries under conditions, whose result is the
// matches of one query (not a product): the tied matches below each of its
// entries are made, checked and removed one at a time, as a single query's
// are, rather than listed whole first. Where the conditions read a name
// that the query giving the result does not bind, no entry passes and the
// document stays whole. Each round compares the printed document with the
// one the list of every match, removed entry by entry, leaves.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/RandomDocuments.h"

namespace {

using axf::testfilter::printedOrFailure;

TEST(NegatedGroupTies, LeavesWhatRemovingEveryMatchLeaves) {
    std::mt19937 rng(5521);
    const char* tied[] = {"people(person(), $person(), person())", "people(person(name(X)), person())",
                          "people(person(), person(age(Y)))", "people((person(name(X)), person()) | person(age()))"};
    const char* others[] = {"item(name(Z))", "address(item(name(Z)))", "item(name(X))", "regions(item(Y))", "person(name(X))"};
    const char* conditions[] = {"&Z > 20&", "&X match [A-C].*&", "&Y > 10&",
                                "&Z = Z&",  "&X match .*&",      "&Y < 20&, &X match [a-z].*&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    const char* groups[] = {"or(", "xor("};
    for (int round = 0; round < 250; ++round) {
        const std::string doc = axf::testdocs::personsAndItemNames(rng, 4, false);
        std::string ops = rng() % 2 ? std::string(tied[rng() % 4]) + ", " + others[rng() % 5]
                                    : std::string(others[rng() % 5]) + ", " + tied[rng() % 4];
        if (rng() % 4 == 0) ops += std::string(", ") + tied[rng() % 4];
        const std::string f = statements[rng() % 4] + std::string(groups[rng() % 2]) + ops + ") in file 'doc.xml' where " +
                              conditions[rng() % 6] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

}  // namespace
