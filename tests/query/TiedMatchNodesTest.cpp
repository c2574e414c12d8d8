// The nodes a tied-match cursor makes for each match, told apart from the
// nodes that stay (remade), the matches moved to without being made, and the
// table keyed by tree that the cursor and the printers look trees up in.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "query/TiedMatches.h"
#include "query/TreeTable.h"
#include "xml/XML.h"

namespace {

using axf::query::TiedMatchCursor;
using axf::query::TiedMatches;
using axf::query::TreeSet;
using axf::query::TreeTable;
using axf::xml::Tree;

const Tree* leaf(const std::string& name) { return axf::xml::leafNode(axf::xml::ELNode{name, {}}); }

std::string names(const Tree* t) {
    std::string out = std::get<axf::xml::ELNode>(t->value).name;
    if (t->isLeaf()) return out;
    out += '(';
    for (const Tree* k : t->children()) out += names(k) + ' ';
    out += ')';
    return out;
}

// A chain of `depth` wrapped trees over one set of alternatives of three
// leaves, joined with a tree over a leaf `other`, under a wrapped root: a
// match is the root over the join over the chain (its top node's children)
// down to one of the three, beside `other`; depth + 1 nodes made for it,
// more than the cursor's first blocks hold for the deep ones.
struct Chain {
    TiedMatches ties;
    std::vector<const Tree*> leaves{leaf("a"), leaf("b"), leaf("c")};
    const Tree* other = leaf("o");
    const Tree* top = nullptr;
    explicit Chain(int depth) {
        const Tree* set = leaf("set");
        ties.record(set, TiedMatches::Kind::Alternatives, leaves);
        const Tree* below = set;
        for (int i = 0; i < depth; ++i) {
            const Tree* wrapped = leaf("w" + std::to_string(i));
            ties.record(wrapped, TiedMatches::Kind::Wrapped, std::vector<const Tree*>{below});
            below = wrapped;
        }
        // A part that stands for itself gives its children, `other`.
        const Tree* holder = axf::xml::makeTree(axf::xml::ELNode{"h", {}}, std::vector<const Tree*>{other});
        const Tree* joined = leaf("top");
        ties.record(joined, TiedMatches::Kind::Joined, std::vector<const Tree*>{below, holder});
        top = axf::xml::makeTree(axf::xml::ELNode{"j", {}}, std::vector<const Tree*>{below, other});
        ties.record(top, TiedMatches::Kind::Wrapped, std::vector<const Tree*>{joined});
    }
    TiedMatchCursor cursor(TiedMatchCursor::Nodes nodes = TiedMatchCursor::Nodes::Reused) const {
        return TiedMatchCursor(
            ties, [](const Tree* t) { return t; }, [](const Tree* t) -> const axf::xml::XMLNode& { return t->value; }, nodes);
    }
};

TEST(TiedMatchNodes, RemadeHoldsEveryNodeMadeForAMatchAndNothingElse) {
    for (int depth : {1, 7, 8, 30, 100}) {
        Chain c(depth);
        TiedMatchCursor cursor = c.cursor();
        int matches = 0;
        for (const Tree* m = cursor.start(c.top); m; m = cursor.next(), ++matches) {
            std::vector<const Tree*> open{m};
            int made = 0;
            while (!open.empty()) {
                const Tree* t = open.back();
                open.pop_back();
                const bool isLeaf = t == c.other || t == c.leaves[0] || t == c.leaves[1] || t == c.leaves[2];
                EXPECT_EQ(cursor.remade(t), !isLeaf) << depth << " " << names(t);
                made += cursor.remade(t);
                for (const Tree* k : t->children()) open.push_back(k);
            }
            EXPECT_EQ(made, depth + 1) << depth;
        }
        EXPECT_EQ(matches, 3);
        for (const Tree* t : {c.top, c.other, c.leaves[0], leaf("elsewhere")}) EXPECT_FALSE(cursor.remade(t)) << depth;
        if (depth == 1) {
            EXPECT_EQ(names(cursor.start(c.top)), "j(top(a o ) )");
        }

        TiedMatchCursor kept = c.cursor(TiedMatchCursor::Nodes::Kept);
        for (const Tree* m = kept.start(c.top); m; m = kept.next()) EXPECT_FALSE(kept.remade(m)) << depth;
    }
}

TEST(TiedMatchNodes, MatchesMovedToUnmadeAreThoseMadeOneByOne) {
    Chain c(12);
    auto reads = [&](const Tree* t) { return t == c.leaves[1] || t == c.other; };
    TiedMatchCursor made = c.cursor();
    std::vector<std::string> want;
    std::vector<TiedMatchCursor::Run> runs;
    for (const Tree* m = made.start(c.top); m; m = made.next()) {
        want.push_back(names(m));
        runs.push_back(made.readIn(reads));
    }
    ASSERT_EQ(want.size(), 3u);

    TiedMatchCursor unmade = c.cursor();
    std::vector<std::string> got;
    TiedMatchCursor::Run run;
    unmade.startUnmade(c.top);
    do {
        unmade.readIn(reads, run);
        EXPECT_EQ(run, runs[got.size()]);
        got.push_back(names(unmade.again()));
    } while (unmade.nextUnmade());
    EXPECT_EQ(got, want);
}

// Random insertions and look-ups, against std::unordered_map, across growth
// and emptying (which drops the room of a table grown large).
TEST(TreeTable, AgreesWithAnUnorderedMap) {
    std::vector<const Tree*> trees;
    for (int i = 0; i < 3000; ++i) trees.push_back(leaf("t"));
    std::mt19937 rng(7);
    TreeTable<int> table;
    TreeSet set;
    std::unordered_map<const Tree*, int> model;
    std::unordered_set<const Tree*> inserted;
    for (int round = 0; round < 4; ++round) {
        const std::size_t span = round % 2 ? 40 : trees.size();
        for (int op = 0; op < 6000; ++op) {
            const Tree* t = trees[rng() % span];
            const int v = int(rng() % 1000);
            switch (rng() % 4) {
                case 0: EXPECT_EQ(table.emplace(t, v), model.emplace(t, v).second); break;
                case 1: table[t] = v, model[t] = v; break;
                case 2: {
                    auto [at, fresh] = table.tryEmplace(t);
                    EXPECT_EQ(fresh, !model.count(t));
                    EXPECT_EQ(*at, model[t]);
                    break;
                }
                default:
                    if (model.count(t))
                        EXPECT_EQ(table.at(t), model.at(t));
                    else
                        EXPECT_THROW(table.at(t), std::out_of_range);
            }
            EXPECT_EQ(set.insert(t), inserted.insert(t).second);
        }
        ASSERT_EQ(table.size(), model.size());
        for (const Tree* t : trees) {
            ASSERT_EQ(table.count(t), model.count(t));
            if (const int* v = table.find(t)) {
                EXPECT_EQ(*v, model.at(t));
            }
        }
        table.clear();
        set.clear();
        model.clear();
        inserted.clear();
        EXPECT_TRUE(table.empty());
        EXPECT_FALSE(table.contains(trees[0]));
        EXPECT_FALSE(set.contains(trees[0]));
    }
}

}  // namespace
