// The removal of a product whose tied entry, rooted at the document's top
// element, stands for pairs of trees read whose verdict follows from the
// trees that still bind: a removal elsewhere below that root (a plain
// entry's) resets the entry but leaves its refused pairs refused, so that
// they are not asked again after each removal; one that reaches a node a
// pair reads forgets them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "query/TiedMatches.h"
#include "tests/support/TiedRemovalFixtures.h"
#include "xml/XML.h"

namespace {

namespace query = axf::query;
namespace xml = axf::xml;
using axf::testtied::node;
using query::TiedMatches;
using xml::Tree;

constexpr std::int64_t kCat = 20, kEdge = 21;  // the query numbers read

// A site of n persons each with a city, then n cats and n edges, each over
// one child.
axf::index::IndexedDocument siteDocument(std::int64_t n) {
    std::string text = "<site><people>";
    for (std::int64_t i = 0; i < n; ++i) text += "<person><city><t/></city></person>";
    text += "</people><cats>";
    for (std::int64_t i = 0; i < n; ++i) text += "<cat><v/></cat>";
    text += "</cats><edges>";
    for (std::int64_t i = 0; i < n; ++i) text += "<edge><w/></edge>";
    text += "</edges></site>";
    return axf::index::parseText(text);
}

// The children of the element at the position.
std::vector<std::int64_t> childrenOf(const axf::index::DocumentTree& d, std::int64_t p) {
    std::vector<std::int64_t> out;
    for (std::int64_t c = p + 1; c <= d.last(p); c = d.last(c) + 1) out.push_back(c);
    return out;
}

// A product of plain entries (each person's city, and under `reaching`
// every third cat's child too) and one tied entry at the site standing for
// the n * n pairs of a cat and an edge. A pair is judged by the trees of
// it whose child remains: both, where it is the last pair; one, where that
// is the last cat or edge; none, never. In both list orders the walk
// leaves what every entry examined in order leaves; with the plain entries
// first, each removal of a city resets the tied entry, and the verdicts
// asked stay within a few per pair and removal, not n * n per removal.
TEST(TiedRunsOverResets, RefusedPairsOutliveRemovalsThatDoNotReachThem) {
    constexpr std::int64_t kSize = 12;
    const axf::index::IndexedDocument doc = siteDocument(kSize);
    const axf::index::DocumentTree& d = doc.tree;
    const std::vector<std::int64_t> top = childrenOf(d, 1);
    ASSERT_EQ(top.size(), std::size_t(3));
    const std::vector<std::int64_t> persons = childrenOf(d, top[0]), cats = childrenOf(d, top[1]), edges = childrenOf(d, top[2]);
    TiedMatches ties;
    std::unordered_set<const Tree*> read;
    std::vector<const Tree*> groups;
    for (const auto& [positions, q] : {std::pair{&cats, kCat}, std::pair{&edges, kEdge}}) {
        std::vector<const Tree*> alternatives;
        for (const std::int64_t p : *positions) {
            alternatives.push_back(node("site", 3, 1, {node(q == kCat ? "cat" : "edge", q, p)}));
            read.insert(alternatives.back());
        }
        const Tree* group = xml::makeTree(xml::ELNode{q == kCat ? "cats" : "edges", {}}, alternatives);
        ties.record(group, TiedMatches::Kind::Alternatives, alternatives);
        groups.push_back(group);
    }
    const Tree* entry = node("site", 3, 1, {node("cat", kCat, cats[0]), node("edge", kEdge, edges[0])});
    ties.record(entry, TiedMatches::Kind::Joined, groups);
    std::vector<const Tree*> everyTied;
    for (const auto& e : ties.expanded({axf::index::EmbeddingEntry{0, 0, 0, 0, 0, entry}})) everyTied.push_back(e.tree);
    ASSERT_EQ(everyTied.size(), std::size_t(kSize * kSize));
    auto indexIn = [](const std::vector<std::int64_t>& positions, std::int64_t p) {
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (positions[i] == p) return std::int64_t(i);
        return std::int64_t(-1);
    };
    for (const bool reaching : {false, true}) {
        std::vector<const Tree*> plain;
        for (std::int64_t i = 0; i < kSize; ++i) {
            plain.push_back(node("person", 30, persons[std::size_t(i)], {node("city", 31, persons[std::size_t(i)] + 1)}));
            if (reaching && i % 3 == 1)
                plain.push_back(node("cat", 32, cats[std::size_t(i)], {node("v", 33, cats[std::size_t(i)] + 1)}));
        }
        for (const bool tiedFirst : {false, true}) {
            const std::size_t tiedList = tiedFirst ? 0 : 1;
            std::vector<std::vector<const Tree*>> lists(2), every(2);
            lists[tiedList] = {entry};
            every[tiedList] = everyTied;
            lists[1 - tiedList] = every[1 - tiedList] = plain;
            auto verdict = [&](query::RemovalOverlay& o, std::size_t l,
                               const Tree* m) -> std::optional<std::vector<query::NodeBinding>> {
                const std::vector<query::NodeBinding> accepted;
                if (l != tiedList) {
                    const std::int64_t at = query::labelNumber(m->children()[0], 3);
                    return (o.skipRemoved(at) == at) ? std::optional(accepted) : std::nullopt;
                }
                // The last cat and edge indices of the trees that still bind.
                std::vector<std::int64_t> bound;
                for (const Tree* part : m->children()) {
                    const std::int64_t at = query::labelNumber(part, 3);
                    if (!(o.skipRemoved(at) == at) || o.childless(at)) continue;
                    bound.push_back(query::labelNumber(part, 2) == kCat ? indexIn(cats, at) : indexIn(edges, at));
                }
                const bool pass = bound.size() == 2 ? bound[0] == kSize - 1 && bound[1] == kSize - 1
                                                    : bound.size() == 1 && bound[0] == kSize - 1;
                return pass ? std::optional(accepted) : std::nullopt;
            };
            std::string label = reaching ? "reaching cats" : "persons only";
            label += tiedFirst ? ", tied first" : ", tied last";
            const axf::testtied::TiedRemovalOutcome tied = axf::testtied::expectTiedRemovalLeavesWhatEveryMatchLeaves(
                d, every, lists, ties, std::vector<std::size_t>{0, 1}, verdict,
                [&](std::size_t l, const Tree* t) { return l == tiedList && read.count(t) != 0; },
                {[tiedList](std::size_t l, std::int64_t q) { return l == tiedList && (q == kCat || q == kEdge); }, {}}, label);
            EXPECT_GE(tied.changes, std::uint64_t(kSize)) << label;
            if (!tiedFirst) {
                // The n * n pairs once, and a few per removal.
                EXPECT_LE(tied.verdictsAsked, 2 * everyTied.size() + 8 * tied.changes) << label;
            }
        }
    }
}

}  // namespace
