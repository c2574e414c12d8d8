// The order check of tied listings: a tree that stands for several matches
// keeps list order only while every join puts the same operands after it.
#include <gtest/gtest.h>

#include <vector>

#include "query/TiedMatches.h"
#include "xml/XML.h"

namespace {

using axf::query::TiedMatches;
using axf::xml::Tree;

TEST(TiedMatches, AJoinKeepsListOrderWhileTheOperandsAfterATieAreTheSame) {
    const Tree* a = axf::xml::leafNode(axf::xml::ELNode{"a", {}});
    const Tree* b = axf::xml::leafNode(axf::xml::ELNode{"b", {}});
    const Tree* c = axf::xml::leafNode(axf::xml::ELNode{"c", {}});
    const Tree* tied = axf::xml::leafNode(axf::xml::ELNode{"t", {}});
    const Tree* const choices[2] = {a, b};
    using Joins = std::vector<std::vector<const Tree*>>;
    struct Case {
        const char* what;
        Joins joins;
        bool inOrder;
    };
    const Case cases[] = {
        {"the same right side twice", {{tied, a}, {tied, a}}, true},
        {"two right sides", {{tied, a}, {tied, b}}, false},
        {"as the last operand, before nothing", {{a, tied}, {b, tied}}, true},
        {"the same run after it in joins of three", {{tied, a, b}, {tied, a, b}, {c, tied, a}}, false},
        {"runs after it that differ in their last operand", {{tied, a, b}, {tied, a, c}}, false},
        {"different operands before it only", {{a, tied, b}, {c, tied, b}}, true},
    };
    for (const Case& k : cases) {
        TiedMatches ties;
        ties.record(tied, TiedMatches::Kind::Alternatives, choices);
        for (const std::vector<const Tree*>& join : k.joins) ties.noteJoin(join);
        EXPECT_EQ(ties.inListOrder(), k.inOrder) << k.what;
    }
}

// The expansions stay findable as the table grows, a record found earlier
// shows the tree's latest expansion, and a copy records apart from the
// original.
TEST(TiedMatches, RecordsStayFoundAcrossGrowthRecordingAgainAndCopies) {
    constexpr std::size_t kTrees = 5000;
    std::vector<const Tree*> trees;
    for (std::size_t i = 0; i < kTrees; ++i) trees.push_back(axf::xml::leafNode(axf::xml::ELNode{"t", {}}));
    TiedMatches ties;
    const TiedMatches::Expansion* first = nullptr;
    for (std::size_t i = 1; i < kTrees; ++i) {
        const Tree* const parts[2] = {trees[i - 1], trees[(i * 7) % kTrees]};
        ties.record(trees[i], i % 2 ? TiedMatches::Kind::Joined : TiedMatches::Kind::Alternatives, parts);
        if (i == 1) first = ties.find(trees[1]);
    }
    EXPECT_EQ(ties.find(trees[0]), nullptr);
    for (std::size_t i = 1; i < kTrees; ++i) {
        const TiedMatches::Expansion* e = ties.find(trees[i]);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->kind, i % 2 ? TiedMatches::Kind::Joined : TiedMatches::Kind::Alternatives);
        EXPECT_EQ(std::vector<const Tree*>(e->parts.begin(), e->parts.end()),
                  (std::vector<const Tree*>{trees[i - 1], trees[(i * 7) % kTrees]}));
    }
    // Recorded again from its own parts (the narrowing of a listing does so).
    TiedMatches copy = ties;
    const std::vector<const Tree*> kept(first->parts.begin(), first->parts.begin() + 1);
    ties.record(trees[1], TiedMatches::Kind::Wrapped, first->parts.first(1));
    EXPECT_EQ(first, ties.find(trees[1]));
    EXPECT_EQ(first->kind, TiedMatches::Kind::Wrapped);
    EXPECT_EQ(std::vector<const Tree*>(first->parts.begin(), first->parts.end()), kept);
    EXPECT_EQ(copy.find(trees[1])->kind, TiedMatches::Kind::Joined);
    EXPECT_EQ(copy.find(trees[1])->parts.size(), 2u);
}

}  // namespace
