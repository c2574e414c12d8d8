// Conditions over values read only in part: a verdict given on the
// beginnings read is the one the whole values give, and the beginnings that
// do not tell say so.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "filter/Exp.h"

namespace {

using namespace axf::filter;

ExpValue cutValue(std::string_view beginning) {
    ExpValue v = classifyValue(beginning);
    v.cut = true;
    return v;
}

// "holds", "fails" or "undecided".
std::string verdict(ExpCondition& c, std::span<const ExpValue* const> values) {
    const std::optional<bool> v = c.holdsOnBeginnings(values);
    return !v ? "undecided" : *v ? "holds" : "fails";
}

TEST(CutValue, ComparisonsDecideWhereTheBeginningsDiffer) {
    struct Case {
        const char* condition;
        const char* x;
        bool xCut;
        const char* y;
        bool yCut;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"X < Y", "abc", true, "abd", true, "holds"},          // they differ inside both beginnings
        {"X < Y", "abc", true, "ab", true, "undecided"},       // Y may run on with anything
        {"X < Y", "abc", true, "ab", false, "fails"},          // X is longer than the whole Y it begins with
        {"X > Y", "ab", false, "abc", true, "fails"},          // a whole beginning of Y is the smaller
        {"X = Y", "abc", true, "abc", true, "undecided"},      // equal as far as read
        {"X = Y", "abc", true, "abc", false, "undecided"},     // X may be exactly abc
        {"X = Y", "abcd", true, "abc", false, "fails"},        // X is longer than abc
        {"X <= Y", "abc", false, "abc", false, "holds"},       // whole values decide as ever
        {"X = Y ++ Y", "ab", true, "ab", false, "undecided"},  // the prefix test reaches X's end
        {"X = Y ++ Y", "abab", true, "ab", false, "undecided"},
        {"X = Y ++ Y", "abax", true, "ab", false, "fails"},
        {"X = Y ++ Y", "ax", true, "ab", true, "fails"},  // Y's beginning is no prefix of X
        {"X = Y ++ Y", "abab", true, "ab", true, "undecided"},
        {"let A = ab in X = A ++ Y", "abc", true, "c", false, "undecided"},
        {"let A = ab in X = A ++ Y", "abcd", true, "c", false, "fails"},
        {"let A = ab in X = A ++ Y", "abcd", false, "cd", true, "undecided"},
        {"let A = ab in X = A ++ Y", "abcd", false, "cde", true, "fails"},
        {"X + 1 > Y", "abc", true, "abd", true, "fails"},  // no number: the numeric reading fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " over " + c.x + (c.xCut ? "..." : "") + ", " + c.y + (c.yCut ? "..." : ""));
        ExpCondition condition(c.condition, expressionVariables(c.condition));
        ExpValue x = c.xCut ? cutValue(c.x) : classifyValue(c.x);
        ExpValue y = c.yCut ? cutValue(c.y) : classifyValue(c.y);
        std::vector<const ExpValue*> values;
        for (const std::string& name : condition.names()) values.push_back(name == "X" ? &x : &y);
        EXPECT_EQ(verdict(condition, values), c.expected);
    }
}

// Every verdict on beginnings, cut anywhere from random words that often
// share long beginnings, is the verdict of the whole words.
TEST(CutValue, VerdictsOnBeginningsAreThoseOfTheWholeValues) {
    std::mt19937 rng(2141);
    auto word = [&] {
        std::string w;
        const std::size_t n = 1 + rng() % 7;
        for (std::size_t i = 0; i < n; ++i) w += "ab"[rng() % 2];
        return w;
    };
    for (const char* text : {"X < Y", "X >= Y", "X = Y", "X = X", "X = Y ++ Z", "X = X ++ Y", "Z < X", "let A = ab in X = A ++ Y",
                             "let A = ba in X > A"}) {
        SCOPED_TRACE(text);
        ExpCondition condition(text, expressionVariables(text));
        const std::size_t k = condition.names().size();
        int decided = 0, undecided = 0;
        for (int round = 0; round < 3000; ++round) {
            std::vector<std::string> whole;
            std::vector<ExpValue> wholeValues, read;
            for (std::size_t i = 0; i < k; ++i) whole.push_back(word());
            for (std::size_t i = 0; i < k; ++i) {
                wholeValues.push_back(classifyValue(whole[i]));
                const std::size_t length = 1 + rng() % whole[i].size();
                read.push_back(rng() % 3 == 0 ? classifyValue(whole[i]) : cutValue(std::string_view(whole[i]).substr(0, length)));
            }
            std::vector<const ExpValue*> wholePointers, readPointers;
            for (std::size_t i = 0; i < k; ++i) {
                wholePointers.push_back(&wholeValues[i]);
                readPointers.push_back(&read[i]);
            }
            const std::optional<bool> onBeginnings = condition.holdsOnBeginnings(readPointers);
            if (!onBeginnings) {
                ++undecided;
                continue;
            }
            ++decided;
            ASSERT_EQ(*onBeginnings, condition.holds(wholePointers)) << whole[0] << " " << (k > 1 ? whole[1] : "");
        }
        EXPECT_GT(decided, 300);
        EXPECT_GT(undecided, 30);
    }
}

}  // namespace
