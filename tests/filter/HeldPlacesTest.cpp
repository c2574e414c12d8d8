// The places of two lists that stand in some combination a comparison holds
// for, against every combination evaluated by ExpCondition::holds; and cut
// values read longer where undecidedBeginnings says, until their beginnings
// give the verdicts of the whole values.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "filter/Exp.h"
#include "filter/HeldPairs.h"

namespace {

using namespace axf::filter;

const std::vector<std::string> kConditions = {
    "X = Y",     "X < Y",     "X <= Y",    "X > Y",      "X >= Y",        "Y < X",          "Y >= X",
    "X + 1 = Y", "X * 2 > Y", "Y < X - 3", "X / 0 >= Y", "X * 0 / 0 = Y", "X <= Y * 0 / 0", "X - 1 < Y / 2 + 1"};

// The places of each list in the combinations that hold, each once, in the
// order an enumeration with the first list varying slowest meets them.
HeldPlaces expectedPlaces(ExpCondition& c, const std::vector<ExpValue>& xs, const std::vector<ExpValue>& ys) {
    HeldPlaces expected;
    std::vector<bool> seen(ys.size(), false);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        bool any = false;
        for (std::size_t j = 0; j < ys.size(); ++j) {
            const ExpValue* pair[2] = {&xs[i], &ys[j]};
            if (!c.holds(pair)) continue;
            any = true;
            if (!seen[j]) expected.seconds.push_back(j);
            seen[j] = true;
        }
        if (any) expected.firsts.push_back(i);
    }
    return expected;
}

PairKey keyOf(ExpCondition& c, const ExpComparison& shape, std::size_t name, const ExpValue& v) {
    const ExpValue* one = &v;
    const float side = v.isNumber ? c.sideValue(shape.left[0] == name, std::span<const ExpValue* const>(&one, 1)) : 0;
    return PairKey{v.text, v.isNumber, side, v.cut};
}

std::vector<PairKey> keysOf(ExpCondition& c, const ExpComparison& shape, std::size_t name, const std::vector<ExpValue>& values) {
    std::vector<PairKey> keys;
    for (const ExpValue& v : values) keys.push_back(keyOf(c, shape, name, v));
    return keys;
}

TEST(HeldPlaces, EveryComparisonKeepsThePlacesOfTheCombinationsHoldsAccepts) {
    // Numbers equal as numbers but not as texts, beginnings of one another,
    // blanks, bytes past 127; lists of one value and lists of many equal ones.
    const std::vector<std::string> pool = {"1",  "1.0", "01", "2",    "10", "3.5", "0",   "0.0", "7", "a",
                                           "ab", "b",   "",   "\xe9", "A",  "1a",  "x y", "14",  "9", "20"};
    std::mt19937 rng(25801);
    for (const std::string& text : kConditions) {
        ExpCondition c(text, {"X", "Y"});
        const std::optional<ExpComparison> shape = c.comparison();
        ASSERT_TRUE(shape) << text;
        const ExpTokenKind op = shape->left[0] == 0 ? shape->op : mirroredComparison(shape->op);
        for (const auto& [n, m, kinds] : {std::tuple{12, 40, 20}, {40, 12, 20}, {1, 25, 20}, {25, 1, 20}, {30, 30, 3}}) {
            std::vector<ExpValue> xs, ys;
            for (int i = 0; i < n; ++i) xs.push_back(classifyValue(pool[rng() % std::size_t(kinds)]));
            for (int j = 0; j < m; ++j) ys.push_back(classifyValue(pool[rng() % std::size_t(kinds)]));
            const HeldPlaces expected = expectedPlaces(c, xs, ys);
            const HeldPlaces held = heldPlaces(keysOf(c, *shape, 0, xs), keysOf(c, *shape, 1, ys), op, shape->textual);
            EXPECT_EQ(held.firsts, expected.firsts) << text << " " << n << "x" << m;
            EXPECT_EQ(held.seconds, expected.seconds) << text << " " << n << "x" << m;
        }
    }
}

// A beginning of `length` bytes of the text, cut where the text runs on
// past it; a number is read whole, as a value that could be one is.
ExpValue beginningOf(const std::string& text, std::size_t length) {
    if (text.size() <= length || classifyValue(text).isNumber) return classifyValue(text);
    ExpValue v;
    v.text = std::string_view(text).substr(0, length);
    v.cut = true;
    return v;
}

TEST(HeldPlaces, CutValuesReadLongerWhereTheyDoNotDecideGiveTheWholeValuesPlaces) {
    // Long texts that share long beginnings, equal ones in both lists, a
    // text that is a beginning of another, and short texts and numbers.
    const std::string stem = "person walks along the riverside ";
    const std::vector<std::string> pool = {stem + "at dawn",
                                           stem + "at dusk",
                                           stem + "at dawn again",
                                           stem,
                                           stem + stem,
                                           "person",
                                           "people are many here",
                                           "a",
                                           "12",
                                           "3.5",
                                           "zebra crossing the long road",
                                           "\xe9t\xe9 and winter, long texts"};
    std::mt19937 rng(25802);
    for (const std::string& text : kConditions) {
        ExpCondition c(text, {"X", "Y"});
        const std::optional<ExpComparison> shape = c.comparison();
        ASSERT_TRUE(shape) << text;
        const ExpTokenKind op = shape->left[0] == 0 ? shape->op : mirroredComparison(shape->op);
        for (const std::size_t first : {std::size_t(2), std::size_t(7), std::size_t(40)}) {
            for (const auto& [n, m] : {std::pair{8, 20}, {20, 8}, {1, 12}, {12, 1}}) {
                std::vector<const std::string*> texts[2];
                for (int i = 0; i < n; ++i) texts[0].push_back(&pool[rng() % pool.size()]);
                for (int j = 0; j < m; ++j) texts[1].push_back(&pool[rng() % pool.size()]);
                std::vector<ExpValue> whole[2], read[2];
                std::vector<std::size_t> length[2];
                for (std::size_t v = 0; v < 2; ++v)
                    for (const std::string* t : texts[v]) {
                        whole[v].push_back(classifyValue(*t));
                        read[v].push_back(beginningOf(*t, first));
                        length[v].push_back(first);
                    }
                std::vector<PairKey> keys[2] = {keysOf(c, *shape, 0, read[0]), keysOf(c, *shape, 1, read[1])};
                for (auto undecided = undecidedBeginnings(keys[0], keys[1], shape->textual); !undecided.empty();
                     undecided = undecidedBeginnings(keys[0], keys[1], shape->textual)) {
                    for (const auto& [v, j] : undecided) {
                        ASSERT_TRUE(keys[v][j].cut) << text;
                        length[v][j] *= 8;
                        read[v][j] = beginningOf(*texts[v][j], length[v][j]);
                        keys[v][j] = keyOf(c, *shape, v, read[v][j]);
                    }
                }
                // Every combination is decided by what was read, as the
                // whole values decide it.
                for (std::size_t i = 0; i < read[0].size(); ++i)
                    for (std::size_t j = 0; j < read[1].size(); ++j) {
                        const ExpValue* beginnings[2] = {&read[0][i], &read[1][j]};
                        const ExpValue* wholes[2] = {&whole[0][i], &whole[1][j]};
                        const std::optional<bool> verdict = c.holdsOnBeginnings(beginnings);
                        ASSERT_TRUE(verdict) << text << " " << *texts[0][i] << " / " << *texts[1][j];
                        EXPECT_EQ(*verdict, c.holds(wholes)) << text << " " << *texts[0][i] << " / " << *texts[1][j];
                    }
                const HeldPlaces expected = expectedPlaces(c, whole[0], whole[1]);
                const HeldPlaces held = heldPlaces(keys[0], keys[1], op, shape->textual);
                EXPECT_EQ(held.firsts, expected.firsts) << text << " " << n << "x" << m << " from " << first;
                EXPECT_EQ(held.seconds, expected.seconds) << text << " " << n << "x" << m << " from " << first;
            }
        }
    }
}

TEST(HeldPlaces, NoCutValueIsUndecidedWithoutATextReading) {
    // `X + 1 = Y` reads numbers alone: a value that is no number holds with
    // nothing, whatever follows its beginning.
    ExpCondition c("X + 1 = Y", {"X", "Y"});
    const std::optional<ExpComparison> shape = c.comparison();
    ASSERT_TRUE(shape);
    ASSERT_FALSE(shape->textual);
    const std::vector<PairKey> first = {PairKey{"abc", false, 0, true}}, second = {PairKey{"abcdef", false, 0, false}};
    EXPECT_TRUE(undecidedBeginnings(first, second, false).empty());
    EXPECT_EQ(undecidedBeginnings(first, second, true), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
    // A whole text that a cut one begins with decides: it is the smaller.
    EXPECT_TRUE(undecidedBeginnings(first, std::vector<PairKey>{PairKey{"ab", false, 0, false}}, true).empty());
}

}  // namespace
