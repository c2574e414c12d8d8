// Fixtures shared by the tests of tied matches and of their removal: named
// leaves and labelled match nodes, random nests of alternatives, wrapped
// and joined trees, and the removal of a product's tied entries checked
// against the removal of every match they stand for, examined in order.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "index/DocumentTree.h"
#include "query/ChoiceRemoval.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "query/TiedMatches.h"
#include "xml/Show.h"
#include "xml/XML.h"

namespace axf::testtied {

inline const xml::Tree* leaf(const std::string& name) { return xml::leafNode(xml::ELNode{name, {}}); }

// "c" followed by the number i.
inline std::string numbered(char c, std::size_t i) {
    std::string name(1, c);
    name += std::to_string(i);
    return name;
}

// A node matching query element q at document position p.
inline const xml::Tree* node(const char* name, std::int64_t q, std::int64_t p, xml::TreeList kids = {}) {
    return xml::makeTree(xml::ELNode{query::makeLabel(name, q, p), {}}, kids);
}

// The shape of a random nest: each inner tree has `fewestParts` parts and
// up to `moreParts` more; where `reuseOneIn` is not 0, one tree in that
// many is a leaf made before, standing in two places.
struct NestShape {
    std::size_t fewestParts = 1;
    std::size_t moreParts = 2;
    unsigned reuseOneIn = 0;
};

// A random nest of alternatives, wrapped and joined trees recorded in
// `ties`, `depth` levels deep at most, over leaves named t0, t1, ...
// appended to `leaves`.
inline const xml::Tree* randomNest(query::TiedMatches& ties, std::vector<const xml::Tree*>& leaves, std::mt19937& random,
                                   int depth, NestShape shape) {
    int made = 0;
    auto build = [&](const auto& self, int levels) -> const xml::Tree* {
        if (shape.reuseOneIn != 0 && !leaves.empty() && random() % shape.reuseOneIn == 0) return leaves[random() % leaves.size()];
        const xml::Tree* t = leaf(numbered('t', std::size_t(made++)));
        if (levels == 0 || random() % 4 == 0) {
            leaves.push_back(t);
            return t;
        }
        const std::size_t n = shape.fewestParts + random() % (shape.moreParts + 1);
        std::vector<const xml::Tree*> parts;
        for (std::size_t i = 0; i < n; ++i) parts.push_back(self(self, levels - 1));
        const unsigned kind = random() % 10;
        if (kind < 4)
            ties.record(t, query::TiedMatches::Kind::Alternatives, parts);
        else if (kind == 4)
            ties.record(t, query::TiedMatches::Kind::Wrapped, std::vector<const xml::Tree*>{parts.front()});
        else
            ties.record(t, query::TiedMatches::Kind::Joined, parts);
        return t;
    };
    return build(build, depth);
}

// The verdict on a match of a list in the document an overlay leaves.
using OverlayVerdict =
    std::function<std::optional<std::vector<query::NodeBinding>>(query::RemovalOverlay&, std::size_t list, const xml::Tree*)>;

// What the tied walk is told beside its lists: which query numbers bind
// what each list's conditions read, and which lists are refused by tree.
struct TiedWalkScopes {
    query::BoundNumbersScope::Test boundRead;
    std::vector<bool> refusedByTree;
};

struct TiedRemovalOutcome {
    std::size_t verdictsAsked = 0;  // by the tied walk
    std::uint64_t changes = 0;
};

// Removes the entries of `every` (each list as the list of every match its
// tied entries stand for) in order from one overlay of the document, and
// the tied `lists` from another under `scopes`, and expects both to leave
// the same document after as many changes.
inline TiedRemovalOutcome expectTiedRemovalLeavesWhatEveryMatchLeaves(
    const index::DocumentTree& document, const std::vector<std::vector<const xml::Tree*>>& every,
    const std::vector<std::vector<const xml::Tree*>>& lists, const query::TiedMatches& ties,
    const std::vector<std::size_t>& joined, const OverlayVerdict& verdict, const query::RemovalOverlay::TreesRead& reads,
    const TiedWalkScopes& scopes, const std::string& label) {
    query::RemovalOverlay full(document), tied(document);
    full.removeEveryChoice(every, joined, [&](std::size_t l, std::size_t j) { return verdict(full, l, every[l][j]); });
    TiedRemovalOutcome outcome;
    {
        std::optional<query::BoundNumbersScope> bound;
        if (scopes.boundRead) bound.emplace(scopes.boundRead);
        std::optional<query::RefusedByTreeScope> byTree;
        if (!scopes.refusedByTree.empty()) byTree.emplace(scopes.refusedByTree);
        tied.removeEveryTiedChoice(
            lists, ties, joined,
            [&](std::size_t l, const xml::Tree* m) {
                ++outcome.verdictsAsked;
                return verdict(tied, l, m);
            },
            reads);
    }
    outcome.changes = tied.changeCount();
    EXPECT_EQ(xml::showText(tied.current()), xml::showText(full.current())) << label;
    EXPECT_EQ(tied.changeCount(), full.changeCount()) << label;
    return outcome;
}

}  // namespace axf::testtied
