// Counted ties: how many matches a tree stands for, kept by tree for every
// entry a search makes, and the matches a tied entry stands for made in
// nodes reused from one match to the next.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "query/TiedMatches.h"
#include "query/TreeJoin.h"
#include "xml/XML.h"

namespace {

using axf::query::ResultCount;
using axf::query::TiedMatchCursor;
using axf::query::TiedMatches;
using axf::xml::Tree;

const Tree* leaf(const std::string& name) { return axf::xml::leafNode(axf::xml::ELNode{name, {}}); }

TEST(TieCounts, EveryTreeKeepsItsCountThroughGrowthAndPast64Bits) {
    axf::query::TieCountScope scope;
    const ResultCount wide = ResultCount(1) << 70;
    const ResultCount widest64 = ~std::uint64_t(0);
    std::vector<const Tree*> trees;
    std::vector<ResultCount> counts;
    for (std::size_t i = 0; i < 5000; ++i) {
        const ResultCount n = i % 3 == 0 ? wide + i : (i % 3 == 1 ? widest64 - i : ResultCount(i + 2));
        const Tree* t = leaf("t");
        // A tree made here takes its count; one another holds is copied.
        const Tree* counted = i % 2 == 0 ? axf::query::freshWithTieCount(t, n) : axf::query::withTieCount(t, n);
        if (i % 2 == 0)
            EXPECT_EQ(counted, t);
        else
            EXPECT_NE(counted, t);
        trees.push_back(counted);
        counts.push_back(n);
    }
    EXPECT_EQ(axf::query::tieCount(leaf("u")), ResultCount(1));
    EXPECT_EQ(axf::query::tieCount(nullptr), ResultCount(1));
    for (std::size_t i = 0; i < trees.size(); ++i) EXPECT_TRUE(axf::query::tieCount(trees[i]) == counts[i]) << i;
    const Tree* allOnes = axf::query::freshWithTieCount(leaf("t"), widest64);
    EXPECT_TRUE(axf::query::tieCount(allOnes) == widest64);
    // A tree that stands for as many as asked is itself.
    EXPECT_EQ(axf::query::withTieCount(trees[5], counts[5]), trees[5]);
}

TEST(TieCounts, MatchesInReusedNodesEachHaveTheirOwnRoots) {
    // top: the alternatives x (root "x" over a1|a2 then b) and y (root "y"
    // over c then a1|a2), which make their matches in the same nodes; then
    // other (root "z" over a1|a2), another entry.
    const Tree *a1 = leaf("a1"), *a2 = leaf("a2"), *b = leaf("b"), *c = leaf("c");
    auto joined = [](const std::string& root) { return axf::xml::makeTree(axf::xml::ELNode{root, {}}, {}); };
    const Tree *as = leaf("as"), *x = joined("x"), *y = joined("y"), *top = leaf("top"), *other = joined("z");
    const Tree* wrapA = axf::xml::makeTree(axf::xml::ELNode{"w", {}}, {as});
    const Tree* wrapB = axf::xml::makeTree(axf::xml::ELNode{"w", {}}, {b});
    const Tree* wrapC = axf::xml::makeTree(axf::xml::ELNode{"w", {}}, {c});
    TiedMatches ties;
    ties.record(as, TiedMatches::Kind::Alternatives, std::vector<const Tree*>{a1, a2});
    ties.record(wrapA, TiedMatches::Kind::Wrapped, std::vector<const Tree*>{as});
    ties.record(x, TiedMatches::Kind::Joined, std::vector<const Tree*>{wrapA, wrapB});
    ties.record(y, TiedMatches::Kind::Joined, std::vector<const Tree*>{wrapC, wrapA});
    ties.record(top, TiedMatches::Kind::Alternatives, std::vector<const Tree*>{x, y});
    ties.record(other, TiedMatches::Kind::Joined, std::vector<const Tree*>{wrapA});
    auto text = [](const Tree* m) {
        std::string s = std::get<axf::xml::ELNode>(m->value).name + "(";
        for (const Tree* k : m->children()) s += std::get<axf::xml::ELNode>(k->value).name + " ";
        return s + ")";
    };
    for (const TiedMatchCursor::Nodes nodes : {TiedMatchCursor::Nodes::Reused, TiedMatchCursor::Nodes::Kept}) {
        TiedMatchCursor cursor(
            ties, [](const Tree* t) { return t; }, [](const Tree* t) -> const axf::xml::XMLNode& { return t->value; }, nodes);
        std::vector<std::string> seen;
        for (const Tree* m = cursor.start(top); m; m = cursor.next()) seen.push_back(text(m));
        for (const Tree* m = cursor.start(other); m; m = cursor.next()) seen.push_back(text(m));
        const std::vector<std::string> expected{"x(a1 b )", "x(a2 b )", "y(c a1 )", "y(c a2 )", "z(a1 )", "z(a2 )"};
        EXPECT_EQ(seen, expected);
    }
}

}  // namespace
