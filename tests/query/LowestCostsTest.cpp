#include "query/LowestCosts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace {

using axf::query::EmbeddingEntry;
using axf::query::LowestCosts;

EmbeddingEntry at(std::int64_t position, std::int64_t cost) {
    EmbeddingEntry e;
    e.position = position;
    e.cost = cost;
    return e;
}

std::map<std::int64_t, std::int64_t> held(const LowestCosts& lowest) {
    std::map<std::int64_t, std::int64_t> out;
    lowest.forEach([&](std::int64_t position, std::int64_t cost) { EXPECT_TRUE(out.emplace(position, cost).second); });
    return out;
}

// A list in position order (held sorted) and the same entries out of order
// (held by hash) answer alike, before and after positions are added and
// lowered one by one.
TEST(LowestCosts, SortedAndUnsortedListsAnswerAlike) {
    const std::vector<EmbeddingEntry> ascending{at(2, 7), at(2, 3), at(2, 5), at(4, 1), at(9, 0), at(9, 6)};
    const std::vector<EmbeddingEntry> shuffled{at(9, 6), at(2, 5), at(4, 1), at(2, 3), at(9, 0), at(2, 7)};
    const std::map<std::int64_t, std::int64_t> expected{{2, 3}, {4, 1}, {9, 0}};
    for (const auto* list : {&ascending, &shuffled}) {
        LowestCosts lowest(*list);
        EXPECT_FALSE(lowest.empty());
        EXPECT_EQ(held(lowest), expected);
        for (std::int64_t p : {0, 1, 3, 5, 10}) EXPECT_EQ(lowest.find(p), std::nullopt) << p;
        ASSERT_NE(lowest.find(2), std::nullopt);
        EXPECT_EQ(*lowest.find(2), 3);

        lowest.add(2, 0);    // held already: kept
        lowest.add(5, 8);    // new
        lowest.lower(4, 0);  // lowered
        lowest.lower(9, 4);  // not lower: kept
        lowest.lower(1, 2);  // new
        lowest.lower(5, 6);  // lowered, where add put it
        const std::map<std::int64_t, std::int64_t> after{{1, 2}, {2, 3}, {4, 0}, {5, 6}, {9, 0}};
        EXPECT_EQ(held(lowest), after);
        for (const auto& [p, c] : after) {
            ASSERT_NE(lowest.find(p), std::nullopt) << p;
            EXPECT_EQ(*lowest.find(p), c) << p;
        }
    }
    EXPECT_TRUE(LowestCosts(std::vector<EmbeddingEntry>{}).empty());
    EXPECT_TRUE(LowestCosts().empty());
}

// A bound moved by a shift, and lowered to another's moved by a shift, held
// sorted (merged) or by hash, alike: positions of either list are held,
// each at the lower cost.
TEST(LowestCosts, ShiftedAndLoweredAlike) {
    const std::vector<EmbeddingEntry> ascending{at(2, 7), at(4, 1), at(9, 6)};
    const std::vector<EmbeddingEntry> shuffled{at(9, 6), at(2, 7), at(4, 1)};
    const std::vector<EmbeddingEntry> otherAscending{at(1, 3), at(4, 5), at(9, 4), at(12, 0)};
    const std::vector<EmbeddingEntry> otherShuffled{at(12, 0), at(4, 5), at(1, 3), at(9, 4)};
    for (const auto* list : {&ascending, &shuffled}) {
        EXPECT_EQ(held(LowestCosts(*list).shifted(-2)), (std::map<std::int64_t, std::int64_t>{{2, 5}, {4, -1}, {9, 4}}));
        for (const auto* other : {&otherAscending, &otherShuffled}) {
            LowestCosts lowest(*list);
            lowest.lowerTo(LowestCosts(*other), 1);
            EXPECT_EQ(held(lowest), (std::map<std::int64_t, std::int64_t>{{1, 4}, {2, 7}, {4, 1}, {9, 5}, {12, 1}}));
            ASSERT_NE(lowest.find(12), std::nullopt);
            EXPECT_EQ(*lowest.find(12), 1);
        }
    }
    LowestCosts none;
    none.lowerTo(LowestCosts(otherAscending), 0);
    EXPECT_EQ(held(none), held(LowestCosts(otherAscending)));
}

// Costs past 32 bits (held beside the array) read, lowered, shifted and
// merged as the others, and a position lowered back into 32 bits.
TEST(LowestCosts, CostsPast32BitsHeldWhole) {
    const std::int64_t wide = std::int64_t(1) << 40;
    const std::vector<EmbeddingEntry> ascending{at(2, wide + 1), at(2, wide), at(4, 1), at(9, -wide)};
    LowestCosts lowest(ascending);
    EXPECT_EQ(held(lowest), (std::map<std::int64_t, std::int64_t>{{2, wide}, {4, 1}, {9, -wide}}));
    EXPECT_EQ(lowest.find(2), wide);
    EXPECT_EQ(held(lowest.shifted(-wide)), (std::map<std::int64_t, std::int64_t>{{2, 0}, {4, 1 - wide}, {9, -2 * wide}}));
    lowest.add(2, 0);       // held already: kept
    lowest.lower(4, wide);  // not lower: kept
    lowest.lower(9, -2 * wide);
    lowest.lower(2, 5);
    EXPECT_EQ(held(lowest), (std::map<std::int64_t, std::int64_t>{{2, 5}, {4, 1}, {9, -2 * wide}}));
    LowestCosts merged(std::vector<EmbeddingEntry>{at(1, 3), at(4, 7)});
    merged.lowerTo(LowestCosts(std::vector<EmbeddingEntry>{at(4, 0), at(6, 2)}), wide);
    EXPECT_EQ(held(merged), (std::map<std::int64_t, std::int64_t>{{1, 3}, {4, 7}, {6, wide + 2}}));
    merged.lowerTo(lowest, 0);
    EXPECT_EQ(held(merged), (std::map<std::int64_t, std::int64_t>{{1, 3}, {2, 5}, {4, 1}, {6, wide + 2}, {9, -2 * wide}}));
}

}  // namespace
