// An `or` whose last operand is an `or` again, n levels deep, read by the
// statements of mode all: each level's search reads what the levels below
// it read, so whatever a level asks of the rest of the chain must be
// answered once for the whole chain, not once per level.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/QueryTreeEvaluation.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

const char* const kDocument = "<site><people><person><name>Ann</name></person></people></site>";

// or(operand, or(operand, ... operand)), of n `or` groups.
std::string rightNestedOr(int n, const std::string& operand) {
    std::string q;
    for (int i = 0; i < n; ++i) q += "or(" + operand + ", ";
    q += operand;
    return q + std::string(n, ')');
}

// The filters of the statements that fold an `or` keeping every operand's
// cheapest run.
std::vector<std::string> filtersOver(const std::string& query) {
    return {"count (filterAllBest " + query + " in file 'doc.xml')", "count (filterAllExact " + query + " in file 'doc.xml')",
            "filterAllBest " + query + " in file 'doc.xml'", "filterBestExact " + query + " in file 'doc.xml' (N)"};
}

TEST(RightNestedOr, SelectorCheckReadsEachQueryNodeOnce) {
    constexpr int n = 120;
    for (const std::string& f : filtersOver(rightNestedOr(n, "site()"))) {
        const std::uint64_t before = axf::app::failingSelectorNodesRead();
        const std::string printed = printedOrFailure(f, kDocument, false);
        const std::uint64_t read = axf::app::failingSelectorNodesRead() - before;
        EXPECT_EQ(printed.find("fails: "), std::string::npos) << printed;
        // Some 2n query nodes: read a few times, never once per level.
        EXPECT_LT(read, 10u * n) << f;
    }
}

TEST(RightNestedOr, EachLevelIsEvaluatedAFixedNumberOfTimes) {
    struct Case {
        std::string operand;
        int levels;
    };
    // An operand whose selector may fail is searched with its ties merged
    // first: a level inside such a search is one search, not two.
    const Case cases[] = {{"site()", 120}, {"site[1]()", 16}, {"site(people(person[1](name(X))))", 16}};
    for (const Case& c : cases) {
        for (const std::string& f : filtersOver(rightNestedOr(c.levels, c.operand))) {
            const std::uint64_t before = axf::app::groupsEvaluated();
            printedOrFailure(f, kDocument, false);
            const std::uint64_t made = axf::app::groupsEvaluated() - before;
            // Each level whole and for its matches of cost 0 (or its lowest
            // cost), never once more for each level above it.
            EXPECT_LT(made, 5u * c.levels) << f;
        }
    }
}

}  // namespace
