#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "app/SlotComparison.h"
#include "filter/Exp.h"

namespace axf::app {
namespace {

// Classes as the count reads them: those below kNumbers the classes of the
// numbers 0, 1, ..., the others of words.
constexpr std::uint64_t kNumbers = 5;
std::uint64_t classAt(std::uint64_t k) { return k < kNumbers ? numberClass(float(k)) : k; }

// One side's alternatives: each the classes of its values (by classAt;
// one class: a number key; several: equal classes), with its weight.
struct Alternative {
    std::vector<std::uint64_t> classes;
    query::ResultCount weight = 1;
};

SideKeys keysOf(const std::vector<Alternative>& side) {
    SideKeys k;
    for (std::uint32_t i = 0; i < side.size(); ++i) {
        k.weights.push_back(side[i].weight);
        if (side[i].classes.size() == 1) {
            k.numbers.push_back({0, float(side[i].classes.front()), i});
            continue;
        }
        std::vector<std::uint64_t> c;
        for (std::uint64_t at : side[i].classes) c.push_back(classAt(at));
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end()), c.end());
        k.equalClasses.emplace_back(i, std::move(c));
    }
    return k;
}

// Every pair of alternatives that share a class, weighed: the count read
// pair by pair.
query::ResultCount pairsSharingAClass(const std::vector<Alternative>& left, const std::vector<Alternative>& right) {
    query::ResultCount total = 0;
    for (const Alternative& l : left)
        for (const Alternative& r : right)
            if (std::any_of(l.classes.begin(), l.classes.end(),
                            [&](std::uint64_t c) { return std::find(r.classes.begin(), r.classes.end(), c) != r.classes.end(); }))
                total += l.weight * r.weight;
    return total;
}

constexpr std::uint64_t kWord = kNumbers;

TEST(EqualClassPairsTest, EachPairSharingClassesCountsOnce) {
    const filter::ExpComparison shape;  // `=`, not textual
    struct Case {
        const char* what;
        std::vector<Alternative> left, right;
        query::ResultCount expected;
    };
    const std::vector<Case> cases = {
        {"two shared classes count one pair", {{{kWord + 1, kWord + 2}, 1}}, {{{kWord + 1, kWord + 2, kWord + 3}, 1}}, 1},
        {"weights multiply, a pair met at three classes once",
         {{{kWord + 1, kWord + 2, kWord + 3}, 3}},
         {{{kWord + 1, kWord + 2, kWord + 3}, 5}, {{kWord + 3, kWord + 9}, 2}},
         3 * 5 + 3 * 2},
        {"alternatives of several met by a later left one again",
         {{{kWord + 1, kWord + 2}, 1}, {{kWord + 2, kWord + 1}, 2}, {{kWord + 7, kWord + 8}, 1}},
         {{{kWord + 1, kWord + 2}, 4}, {{kWord + 2, kWord + 5}, 1}},
         (4 + 1) + 2 * (4 + 1)},
        {"no class shared", {{{kWord + 1, kWord + 2}, 1}}, {{{kWord + 3, kWord + 4}, 1}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(countEqualClassPairs(keysOf(c.left), keysOf(c.right), shape), c.expected) << c.what;
}

TEST(EqualClassPairsTest, MatchesThePairByPairCountOverSharedClasses) {
    // Few classes, so that most pairs share several of them; numbers and
    // alternatives of several values mixed on both sides.
    const filter::ExpComparison shape;
    std::mt19937 random(158);
    for (int round = 0; round < 40; ++round) {
        auto side = [&](std::size_t n) {
            std::vector<Alternative> out(n);
            for (Alternative& a : out) {
                const std::size_t values = 1 + random() % 4;
                if (values == 1) {
                    a.classes = {random() % kNumbers};
                } else {
                    for (std::size_t v = 0; v < values; ++v) a.classes.push_back(random() % (kNumbers + 6));
                    std::sort(a.classes.begin(), a.classes.end());
                    a.classes.erase(std::unique(a.classes.begin(), a.classes.end()), a.classes.end());
                    if (a.classes.size() < 2) a.classes = {0, kWord};
                }
                a.weight = 1 + random() % 3;
            }
            return out;
        };
        const std::vector<Alternative> left = side(1 + random() % 12), right = side(1 + random() % 12);
        EXPECT_EQ(countEqualClassPairs(keysOf(left), keysOf(right), shape), pairsSharingAClass(left, right)) << "round " << round;
    }
}

}  // namespace
}  // namespace axf::app
