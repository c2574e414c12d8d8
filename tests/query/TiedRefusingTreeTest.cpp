// Tied matches holding a tree known to refuse every match that holds it
// (RefusingTreeScope): the cursor passes over them by class, and the
// removal of a product's tied entry leaves what every match examined in
// order leaves, asking no verdict of a match that holds such a tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/ChoiceRemoval.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "query/TiedMatches.h"
#include "tests/support/TiedRemovalFixtures.h"
#include "xml/XML.h"

namespace {

using axf::query::TiedMatches;
using axf::testtied::node;
using axf::xml::Tree;
namespace query = axf::query;
namespace xml = axf::xml;

// A site of n persons, each with a name over two children a and b, and an
// age over one child c.
axf::index::IndexedDocument personsDocument(std::int64_t n) {
    std::string text = "<site><people>";
    for (std::int64_t i = 0; i < n; ++i) text += "<person><name><a/><b/></name><age><c/></age></person>";
    text += "</people></site>";
    return axf::index::parseText(text);
}

// A product of the a's of n persons, each an entry of its own, and one tied
// entry joining a name and an age of any persons (both read), in both
// orders; each entry removed takes an a. A tree binds while its node keeps
// a child. A match whose name binds is refused where its person is in the
// first half, odd, or even with its a still there: such a name refuses
// every match holding it, and is known to until a removal reaches inside
// it. Any other match is accepted where a tree of it binds. The walk told
// of the names that refuse every match leaves what every match examined in
// order leaves, and asks a few verdicts per person, not one per pair.
TEST(TiedRefusingTree, RemovalPassesOverMatchesHoldingARefusingTree) {
    for (const std::int64_t persons : {std::int64_t(6), std::int64_t(40)}) {
        const axf::index::IndexedDocument doc = personsDocument(persons);
        const axf::index::DocumentTree& d = doc.tree;
        std::vector<std::int64_t> at;
        for (std::int64_t c = 3; c <= d.last(2); c = d.last(c) + 1) at.push_back(c);
        ASSERT_EQ(at.size(), std::size_t(persons));
        constexpr std::int64_t kName = 20, kAge = 21;  // the query numbers read
        for (const std::size_t tiedList : {std::size_t(1), std::size_t(0)}) {
            TiedMatches ties;
            std::vector<const Tree*> names, ages, as;
            for (const std::int64_t p : at) {
                names.push_back(node("people", 3, 2, {node("person", 4, p, {node("name", kName, p + 1)})}));
                ages.push_back(node("people", 3, 2, {node("person", 5, p, {node("age", kAge, p + 4)})}));
                as.push_back(node("person", 6, p, {node("name", 7, p + 1, {node("a", 8, p + 2)})}));
            }
            const Tree* nameGroup = xml::makeTree(xml::ELNode{"names", {}}, names);
            const Tree* ageGroup = xml::makeTree(xml::ELNode{"ages", {}}, ages);
            ties.record(nameGroup, TiedMatches::Kind::Alternatives, names);
            ties.record(ageGroup, TiedMatches::Kind::Alternatives, ages);
            const Tree* entry = node("people", 3, 2, {names[0]->children()[0], ages[0]->children()[0]});
            const std::vector<const Tree*> groups{nameGroup, ageGroup};
            ties.record(entry, TiedMatches::Kind::Joined, groups);
            std::vector<std::vector<const Tree*>> lists(2), every(2);
            lists[tiedList] = {entry};
            lists[1 - tiedList] = as;
            every[1 - tiedList] = as;
            for (const auto& e : ties.expanded({axf::index::EmbeddingEntry{0, 0, 0, 0, 0, entry}}))
                every[tiedList].push_back(e.tree);
            const std::vector<std::size_t> joined{0, 1};
            auto binds = [](query::RemovalOverlay& o, const Tree* below) {
                const std::int64_t p = query::labelNumber(below, 3);
                return o.skipRemoved(p) == p && !o.childless(p);
            };
            // Whether the name of the person at p refuses every match holding it.
            auto refusing = [&](query::RemovalOverlay& o, const Tree* name) {
                if (!binds(o, name)) return false;
                const std::int64_t p = query::labelNumber(name, 3) - 1;
                const std::int64_t i = std::find(at.begin(), at.end(), p) - at.begin();
                return i < persons / 2 && (i % 2 == 1 || o.skipRemoved(p + 2) == p + 2);
            };
            auto verdict = [&](query::RemovalOverlay& o, std::size_t l,
                               const Tree* m) -> std::optional<std::vector<query::NodeBinding>> {
                if (l != tiedList) {
                    const std::int64_t p = query::labelNumber(m, 3);
                    if (o.skipRemoved(p + 2) != p + 2) return std::nullopt;
                    return std::vector<query::NodeBinding>{};
                }
                const Tree* name = m->children()[0]->children()[0];
                const Tree* age = m->children()[1]->children()[0];
                if (refusing(o, name)) return std::nullopt;
                if (binds(o, name) || binds(o, age)) return std::vector<query::NodeBinding>{};
                return std::nullopt;
            };
            query::RemovalOverlay full(d), tied(d);
            full.removeEveryChoice(every, joined, [&](std::size_t l, std::size_t j) { return verdict(full, l, every[l][j]); });
            std::size_t verdictsAsked = 0;
            {
                const query::BoundNumbersScope bound(
                    [&](std::size_t l, std::int64_t q) { return l == tiedList && (q == kName || q == kAge); });
                const query::RefusingTreeScope refusingTrees([&](std::size_t l, const Tree* t) {
                    if (l != tiedList || t->children().empty() || t->children()[0]->children().empty()) return false;
                    const Tree* below = t->children()[0]->children()[0];
                    return query::labelNumber(below, 2) == kName && refusing(tied, below);
                });
                tied.removeEveryTiedChoice(
                    lists, ties, joined,
                    [&](std::size_t l, const Tree* m) {
                        ++verdictsAsked;
                        return verdict(tied, l, m);
                    },
                    [&](std::size_t l, const Tree*) { return l == tiedList; });
            }
            const std::string label = std::to_string(persons) + " persons, tied list " + std::to_string(tiedList);
            EXPECT_EQ(xml::showText(tied.current()), xml::showText(full.current())) << label;
            EXPECT_EQ(tied.changeCount(), full.changeCount()) << label;
            EXPECT_GT(tied.changeCount(), std::uint64_t(0)) << label;
            // Asked once per pair of a refused name and an age, they would
            // be over a thousand at 40 persons.
            EXPECT_LE(verdictsAsked, 8 * std::size_t(persons)) << label;
        }
    }
}

}  // namespace
