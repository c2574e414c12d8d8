// Shared by the randomised tests of counts over joined tied parts: each
// count is made along the parts and from the list of every match, and the
// two must print the same.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/TiedCount.h"
#include "tests/support/EveryMatchPrinting.h"

namespace axf::testfilter {

// The conditions as a filter's `where` clause, in their order.
inline std::string whereClause(const std::vector<std::string>& conditions) {
    std::string where = " where ";
    for (std::size_t i = 0; i < conditions.size(); ++i) where += (i ? ", " : "") + conditions[i];
    return where;
}

// How a count went: whether along the parts, and whether it found a match.
struct JoinedCount {
    bool alongParts;
    bool accepting;
};

// Counts `counted` (a whole `count` statement) both ways, expecting the same.
inline JoinedCount expectCountedAlike(const std::string& counted, const std::string& doc) {
    const std::uint64_t before = app::entriesCountedByComparedTies();
    const std::string n = printedOrFailure(counted, doc, false);
    const bool alongParts = app::entriesCountedByComparedTies() != before;
    EXPECT_EQ(n, printedOrFailure(counted, doc, true)) << counted << "\n" << doc;
    return {alongParts, n != "<Empty Result/>\n"};
}

// How many of a test's counts went along the parts, how many found a match,
// and how many did both.
struct JoinedCountTally {
    int alongParts = 0;
    int accepting = 0;
    int acceptingAlongParts = 0;
};

// Counts the filter `f` under each of `counts` (`count (`, `count 2 (`, ...)
// both ways, expecting the same, and tallies how each went.
inline void expectEachCountAlike(const std::string& f, const std::string& doc, std::initializer_list<const char*> counts,
                                 JoinedCountTally& tally) {
    for (const char* count : counts) {
        const JoinedCount c = expectCountedAlike(std::string(count) + f + ")", doc);
        tally.alongParts += c.alongParts;
        tally.accepting += c.accepting;
        tally.acceptingAlongParts += c.alongParts && c.accepting;
    }
}

}  // namespace axf::testfilter
