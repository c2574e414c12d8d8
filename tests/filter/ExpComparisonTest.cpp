// The shape of a condition that is one comparison, and the value of each of
// its sides, against what holds() decides.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "filter/Exp.h"

namespace {

using namespace axf::filter;
using K = ExpTokenKind;

// The names each side reads, written "X,Y|Z"; "-" when it has no shape.
std::string shapeOf(const std::string& text) {
    // The sides of the shape hold positions in names(), so the condition must stay at hand to turn
    // them back into names.
    ExpCondition c(text, expressionVariables(text));
    const std::optional<ExpComparison> s = c.comparison();
    if (!s) return "-";
    std::string out;
    for (bool left : {true, false}) {
        if (!left) out += '|';
        const std::vector<std::size_t>& side = left ? s->left : s->right;
        for (std::size_t i = 0; i < side.size(); ++i) out += (i ? "," : "") + c.names()[side[i]];
    }
    return out + (s->textual ? " text" : "");
}

TEST(ExpComparison, ShapesOfConditions) {
    struct Case {
        const char* text;
        const char* shape;
    };
    // A variable used twice on a side is listed once (X - X gives X), and a side of constants
    // lists none, so 3 < X gives "|X". The text mark is expected only where both sides are bare
    // variables: parentheses alone, as in (X) > Y, drop it.
    const std::vector<Case> cases = {
        {"X < Y", "X|Y text"},
        {"Price >= Initial", "Price|Initial text"},
        {"X = Y", "X|Y text"},
        {"X + 1 <= Y * 2", "X|Y"},
        {"(X) > Y", "X|Y"},
        {"X + Z < Y / Z", "X,Z|Y,Z"},
        {"X - X = 0", "X|"},
        {"3 < X", "|X"},
        // A binding of its own, or an append: not one comparison.
        {"let K = 3 in X < K", "-"},
        {"let W = a in X = W", "-"},
        {"X = Y ++ Z", "-"},
        {"X < abc", "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(shapeOf(c.text), c.shape) << c.text;
    // shapeOf leaves the operator out, so it is checked here on its own.
    ExpCondition c("X >= Y", expressionVariables("X >= Y"));
    EXPECT_EQ(c.comparison()->op, K::TokenGEQ);
}

TEST(ExpComparison, SidesCompareAsHoldsDoes) {
    const std::string text = "X * 2 - Z < Y / W";
    ExpCondition c(text, expressionVariables(text));
    const ExpComparison s = *c.comparison();
    const std::vector<std::string> names = c.names();
    // 16777217 is 2^24 + 1, which no float holds exactly, and the last number is beyond the
    // largest float, so rounding and infinity must come out alike on both paths.
    const char* numbers[] = {"0", "1", "2.5", "7", "16777217", "99999999999999999999999999999999999999999"};
    for (const char* x : numbers)
        for (const char* z : numbers)
            for (const char* y : numbers)
                for (const char* w : numbers) {
                    // Sized once and never grown, since the pointers taken below go into it.
                    std::vector<ExpValue> byName(names.size());
                    for (std::size_t i = 0; i < names.size(); ++i)
                        byName[i] = classifyValue(names[i] == "X" ? x : names[i] == "Z" ? z : names[i] == "Y" ? y : w);
                    std::vector<const ExpValue*> all, left, right;
                    for (const ExpValue& v : byName) all.push_back(&v);
                    // sideValue() gets only its own side's values, in the order the shape lists
                    // them, while holds() gets one for each name. With X=1, Z=2.5, Y=7, W=1 the
                    // sides are -0.5 and 7, so the condition holds.
                    for (std::size_t i : s.left) left.push_back(&byName[i]);
                    for (std::size_t i : s.right) right.push_back(&byName[i]);
                    const float l = c.sideValue(true, left), r = c.sideValue(false, right);
                    // inf - inf and 0 / 0 give NaN, which no comparison holds.
                    EXPECT_EQ(c.holds(all), l < r) << x << " " << z << " " << y << " " << w;
                    if (std::string(w) == "0" && std::string(y) == "0") {
                        EXPECT_TRUE(std::isnan(r));
                    }
                }
}

}  // namespace
