// Counts of an `or` or `xor` over deep tied chains whose merged search is
// abandoned: the search with the ties kept apart runs under its own bound
// (keptApartSearchBudget), and past it the count is made from the merged
// search let record what it needs. Every way through gives the count the
// list of every match gives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "app/ChoiceTiedCount.h"
#include "app/RuleEvaluationInternal.h"
#include "query/SearchWorkLimit.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/RandomDocuments.h"

namespace {

using axf::app::KeptApartSearchBudgetOverride;
using axf::app::MergedChoiceTieBudgetOverride;
using axf::testfilter::printedOrFailure;

// A chain of `levels` lists over `ties` tied items binding Z (the last one
// binding X where `other`).
std::string chain(int levels, int ties, bool other) {
    std::string q = "parlist(";
    for (int t = 0; t < ties; ++t)
        q += std::string(t ? ", " : "") + (other && t + 1 == ties ? "listitem(text(X))" : "listitem(text(Z))");
    q += ")";
    for (int i = 0; i < levels; ++i) q = (i % 2 ? "parlist(" : "listitem(") + q + ")";
    return q;
}

// Random `or`s and `xor`s of deep chains (and of a chain and a tied list,
// in both orders), counted with the merged search abandoned at once and
// the search with the ties kept apart let run, abandoned at once, or
// abandoned part way: each count is the one the list of every match gives.
TEST(KeptApartSearchBound, CountsAsEveryMatchAloneWhereverTheSearchIsGivenUp) {
    std::mt19937 rng(27101);
    const char* const conditions[] = {" where &Z match .*&",
                                      " where &Z match [vu].*&",
                                      " where &Z = Z&",
                                      " where &Z < Z&",
                                      " where &Z match w.*&, &Z match .*1&",
                                      " where &Z = X&",
                                      " where &Z match .*&, &X < Z&"};
    // By bound: the searches with the merged ties given up, and then those
    // with the ties kept apart given up.
    std::uint64_t mergedGivenUp[3] = {}, keptGivenUp[3] = {};
    for (int round = 0; round < 30; ++round) {
        const std::string doc = axf::testdocs::nestedLists(rng, 3 + int(rng() % 4));
        const bool other = rng() % 3 == 0;
        std::string first = chain(6 + int(rng() % 6), 2 + int(rng() % 2), other);
        std::string second = rng() % 3 ? chain(4 + int(rng() % 6), 2 + int(rng() % 3), false)
                                       : "parlist(listitem(text(Z)), listitem(text(Z)), listitem(text(Z)))";
        if (rng() % 2) std::swap(first, second);
        const std::string query = std::string(rng() % 2 ? "or(" : "xor(") + first + ", " + second + ")";
        const char* condition = other ? conditions[5 + rng() % 2] : conditions[rng() % 5];
        const std::string f = "filterAllBest " + query + " in file 'doc.xml'" + condition;
        for (const char* count : {"count (", "count 1 ("}) {
            const std::string counted = std::string(count) + f + ")";
            const std::string expected = printedOrFailure(counted, doc, true);
            EXPECT_EQ(printedOrFailure(counted, doc, false), expected) << counted << "\n" << doc;
            const MergedChoiceTieBudgetOverride none(0);
            const std::size_t bounds[] = {std::size_t(1) << 40, 0, std::size_t(rng() % 400000)};
            for (std::size_t b = 0; b < std::size(bounds); ++b) {
                const std::uint64_t mergedBefore = axf::app::mergedChoiceSearchesAbandoned();
                const std::uint64_t keptBefore = axf::app::keptApartChoiceSearchesAbandoned();
                const KeptApartSearchBudgetOverride kept(bounds[b]);
                EXPECT_EQ(printedOrFailure(counted, doc, false), expected) << counted << "\n" << doc << "\n" << bounds[b];
                mergedGivenUp[b] += axf::app::mergedChoiceSearchesAbandoned() - mergedBefore;
                keptGivenUp[b] += axf::app::keptApartChoiceSearchesAbandoned() - keptBefore;
            }
        }
    }
    // Without a bound the ties kept apart count every one; at 0 the merged
    // search counts every one; part way, some of each.
    for (std::size_t b = 0; b < 3; ++b) EXPECT_GT(mergedGivenUp[b], 50u) << b;
    EXPECT_EQ(keptGivenUp[0], 0u);
    EXPECT_EQ(keptGivenUp[1], mergedGivenUp[1]);
    EXPECT_GT(keptGivenUp[2], 10u);
    EXPECT_LT(keptGivenUp[2] + 10, mergedGivenUp[2]);
}

// The bound stops any search run under it once the arena has grown past it,
// and only while it lives; a search within it is left as it is.
TEST(KeptApartSearchBound, StopsASearchPastTheBoundOnly) {
    const std::string doc =
        "<site><regions><africa><item><description><parlist><listitem><text>a</text></listitem>"
        "<listitem><text>b</text></listitem></parlist></description></item></africa></regions></site>";
    const std::string f = "filterAllBest parlist(listitem(text(Z)), listitem(text(Z))) in file 'doc.xml'";
    const std::string whole = printedOrFailure(f, doc, false);
    {
        const axf::query::SearchWorkLimit wide(std::size_t(1) << 40);
        EXPECT_EQ(printedOrFailure(f, doc, false), whole);
        EXPECT_FALSE(wide.crossed());
    }
    {
        const axf::query::SearchWorkLimit outer(std::size_t(1) << 40);
        {
            const axf::query::SearchWorkLimit none(0);
            EXPECT_THROW(printedOrFailure(f, doc, false), axf::query::SearchWorkLimit::Crossed);
            EXPECT_TRUE(none.crossed());
        }
        EXPECT_EQ(printedOrFailure(f, doc, false), whole);
        EXPECT_FALSE(outer.crossed());
    }
}

}  // namespace
