// The combinations a comparison of two names holds for, found by sorting,
// against every combination evaluated by ExpCondition::holds.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filter/Exp.h"
#include "filter/HeldPairs.h"

namespace {

using namespace axf::filter;

// The keys of a list of values for the side that name `name` (its place in
// the condition's names) stands on.
std::vector<PairKey> keysOf(ExpCondition& c, const ExpComparison& shape, std::size_t name, const std::vector<ExpValue>& values) {
    std::vector<PairKey> keys;
    for (const ExpValue& v : values) {
        const ExpValue* one = &v;
        keys.push_back(PairKey{v.text, v.isNumber,
                               v.isNumber ? c.sideValue(shape.left[0] == name, std::span<const ExpValue* const>(&one, 1)) : 0});
    }
    return keys;
}

// Texts with numbers equal as numbers but not as texts, beginnings of one
// another, blanks, bytes past 127, and values equal to the side of another.
const std::vector<std::string> kPool = {"1",  "1.0", "01", "2",    "10", "3.5", "0",   "0.0", "7", "a",
                                        "ab", "b",   "",   "\xe9", "A",  "1a",  "x y", "14",  "9", "20"};

TEST(HeldPairs, EveryComparisonHoldsForTheCombinationsHoldsAccepts) {
    // With a text reading (one name a side, the first on either side),
    // then over numbers alone, sides that are NaN among them.
    const std::vector<std::string> conditions = {
        "X = Y",     "X < Y",     "X <= Y",    "X > Y",      "X >= Y",        "Y < X",          "Y >= X",
        "X + 1 = Y", "X * 2 > Y", "Y < X - 3", "X / 0 >= Y", "X * 0 / 0 = Y", "X <= Y * 0 / 0", "X - 1 < Y / 2 + 1"};
    std::mt19937 rng(226);
    for (const std::string& text : conditions) {
        ExpCondition c(text, {"X", "Y"});
        const std::optional<ExpComparison> shape = c.comparison();
        ASSERT_TRUE(shape) << text;
        for (const auto& [n, m] : {std::pair{12, 40}, {40, 12}, {1, 25}, {25, 1}, {30, 30}}) {
            std::vector<ExpValue> xs, ys;
            for (int i = 0; i < n; ++i) xs.push_back(classifyValue(kPool[rng() % kPool.size()]));
            for (int j = 0; j < m; ++j) ys.push_back(classifyValue(kPool[rng() % kPool.size()]));
            HeldPairs expected;
            for (std::size_t i = 0; i < xs.size(); ++i)
                for (std::size_t j = 0; j < ys.size(); ++j) {
                    const ExpValue* pair[2] = {&xs[i], &ys[j]};
                    if (c.holds(pair)) {
                        expected.firsts.push_back(i);
                        expected.seconds.push_back(j);
                    }
                }
            const bool xLeft = shape->left[0] == 0;
            const HeldPairs held = heldPairs(keysOf(c, *shape, 0, xs), keysOf(c, *shape, 1, ys),
                                             xLeft ? shape->op : mirroredComparison(shape->op), shape->textual);
            EXPECT_EQ(held.firsts, expected.firsts) << text << " " << n << "x" << m;
            EXPECT_EQ(held.seconds, expected.seconds) << text << " " << n << "x" << m;
            // Either list sorted beforehand.
            const ExpTokenKind op = xLeft ? shape->op : mirroredComparison(shape->op);
            const HeldPairs secondSorted =
                heldPairsWithSorted(keysOf(c, *shape, 0, xs), SortedPairKeys(keysOf(c, *shape, 1, ys), shape->textual), op);
            const HeldPairs firstSorted =
                heldPairsWithSorted(SortedPairKeys(keysOf(c, *shape, 0, xs), shape->textual), keysOf(c, *shape, 1, ys), op);
            for (const HeldPairs* sorted : {&secondSorted, &firstSorted}) {
                EXPECT_EQ(sorted->firsts, expected.firsts) << text << " " << n << "x" << m;
                EXPECT_EQ(sorted->seconds, expected.seconds) << text << " " << n << "x" << m;
            }
        }
    }
}

}  // namespace
