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

}  // namespace
