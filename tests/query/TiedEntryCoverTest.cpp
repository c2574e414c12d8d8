// Tied entries where conditions accept an entry by the names its matches
// cover together (removeEveryTiedCoveringChoice), against the list of every
// match they stand for (removeEveryCoveringChoice): a walk passes over the
// entries that a tied entry's matches, with the picks before them, cannot
// complete, by the names those matches cover together, until a removal
// below its root makes them unknown again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/MatchRemovalInternal.h"
#include "query/NodeLabel.h"
#include "query/TiedMatches.h"
#include "xml/Show.h"

namespace {

using axf::index::DocumentTree;
using axf::xml::Tree;
using axf::xml::TreeList;
namespace query = axf::query;
namespace xml = axf::xml;

using Pick = std::function<std::int64_t(std::int64_t)>;

// The match node of query node q's element `name` at document node p.
const Tree* node(std::string_view name, std::int64_t q, std::int64_t p, TreeList kids = {}) {
    return xml::makeTree(xml::ELNode{query::makeLabel(name, q, p), {}}, kids);
}

// A tied entry for query node 3's site at node 1: it stands for each of
// `alternatives` (sites over one match below them) in turn.
const Tree* tiedSite(query::TiedMatches& ties, const std::vector<const Tree*>& alternatives) {
    const Tree* group = xml::makeTree(xml::ELNode{"group", {}}, alternatives);
    ties.record(group, query::TiedMatches::Kind::Alternatives, alternatives);
    const Tree* entry = node("site", 3, 1, {alternatives[0]->children()[0]});
    ties.record(entry, query::TiedMatches::Kind::Joined, std::vector<const Tree*>{group});
    return entry;
}

// A flat document: a top element over `n` children, each with up to three
// children of its own, so that removals below the top change how many
// children each node has left.
std::string flatDocument(const Pick& pick, int n) {
    std::string out = "<site>";
    for (int i = 0; i < n; ++i) {
        out += "<person>";
        for (std::int64_t c = pick(4); c > 0; --c) out += pick(2) == 0 ? "<name/>" : "<item/>";
        out += "</person>";
    }
    return out + "</site>";
}

// A match at p over a few nodes below it (none, where p has no children).
const Tree* matchAt(const DocumentTree& d, const Pick& pick, std::int64_t p, std::int64_t& q) {
    TreeList kids;
    if (d.last(p) > p)
        for (std::int64_t k = pick(3); k > 0; --k) {
            const std::int64_t c = p + 1 + pick(d.last(p) - p);
            kids.push_back(xml::makeTree(xml::ELNode{query::makeLabel(d.label(c), q++, c), {}}, {}));
        }
    return xml::makeTree(xml::ELNode{query::makeLabel(d.label(p), q++, p), {}}, kids);
}

struct Lists {
    query::TiedMatches ties;
    std::vector<std::vector<const Tree*>> lists, every;
    std::vector<std::size_t> order;
    std::size_t tiedList = 0;
    std::unordered_set<const Tree*> read;                      // the alternatives read
    std::unordered_map<const Tree*, const Tree*> alternative;  // a child of an alternative -> it
};

// Plain lists of several matches, and at a random place a list of one or
// two tied entries at the top element or one of its children, each a root
// over one alternative of each of its parts.
void makeLists(const DocumentTree& d, const Pick& pick, Lists& out) {
    const std::size_t k = 2 + std::size_t(pick(2));
    const std::size_t tiedList = out.tiedList = std::size_t(pick(std::int64_t(k)));
    out.lists.assign(k, {});
    std::int64_t q = 2;
    for (std::size_t l = 0; l < k; ++l) {
        if (l != tiedList) {
            for (std::int64_t n = 2 + pick(5); n > 0; --n) out.lists[l].push_back(matchAt(d, pick, 1 + pick(d.last(1)), q));
            continue;
        }
        for (std::int64_t n = 1 + pick(2); n > 0; --n) {
            const std::int64_t p = pick(2) == 0 ? 1 : 2;
            std::vector<const Tree*> parts, firstKids;
            for (std::int64_t part = 1 + pick(2); part > 0; --part) {
                std::vector<const Tree*> alternatives;
                for (std::int64_t a = 1 + pick(3); a > 0; --a) {
                    const Tree* alt = matchAt(d, pick, p, q);
                    for (const Tree* c : alt->children()) out.alternative[c] = alt;
                    if (pick(3) != 0) out.read.insert(alt);
                    alternatives.push_back(alt);
                }
                const Tree* group = xml::makeTree(xml::ELNode{"group", {}}, alternatives);
                out.ties.record(group, query::TiedMatches::Kind::Alternatives, alternatives);
                parts.push_back(group);
                firstKids.insert(firstKids.end(), alternatives[0]->children().begin(), alternatives[0]->children().end());
            }
            const Tree* entry = xml::makeTree(xml::ELNode{query::makeLabel(d.label(p), q++, p), {}}, firstKids);
            out.ties.record(entry, query::TiedMatches::Kind::Joined, parts);
            out.lists[l].push_back(entry);
        }
    }
    out.order.resize(k);
    for (std::size_t l = 0; l < k; ++l) {
        out.order[l] = l;
        std::swap(out.order[l], out.order[std::size_t(pick(std::int64_t(l) + 1))]);
    }
    out.every.assign(k, {});
    for (std::size_t l = 0; l < k; ++l) {
        axf::index::EntryList entries;
        for (const Tree* t : out.lists[l]) entries.push_back(axf::index::EmbeddingEntry{0, 0, 0, 0, 0, t});
        for (const auto& e : out.ties.expanded(entries)) out.every[l].push_back(e.tree);
    }
}

// How many of the match's children its read alternatives hold.
std::size_t readChildren(const Lists& t, const Tree* m) {
    std::size_t n = 0;
    for (const Tree* c : m->children())
        if (auto a = t.alternative.find(c); a != t.alternative.end() && t.read.count(a->second)) ++n;
    return n;
}

// How many of the match's children remain, and of those that alternatives
// read, in the document as it stands.
std::size_t childrenLeft(query::RemovalOverlay& o, const Tree* m, const Lists* readOnly) {
    std::size_t n = 0;
    for (const Tree* c : m->children()) {
        if (readOnly)
            if (auto a = readOnly->alternative.find(c); a == readOnly->alternative.end() || !readOnly->read.count(a->second))
                continue;
        const std::int64_t at = query::matchRootPosition(c);
        n += o.skipRemoved(at) == at;
    }
    return n;
}

// Two names. A plain match is refused where its root went (or, in some
// rounds, has two children left), and covers name
// 0 where its root has an odd number of children left, name 1 where it has
// none and the match held some. A tied match covers name 1 where an odd
// number of the children its read alternatives hold remain, or in other
// rounds once one of them has gone (a removal below its root makes it
// cover more), and name 0 where its root has more than three children
// left. An entry is accepted with both names (and, in
// some rounds, with name 0 alone).
TEST(TiedEntryCover, PassingOverByTheNamesATiedEntryCoversAgreesWithEveryEntry) {
    std::mt19937 rng(20261216);
    const Pick pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    int removedSome = 0, passedOver = 0, tiedCoveredLater = 0;
    for (int round = 0; round < 2500; ++round) {
        const std::string text = flatDocument(pick, 2 + round % 5);
        axf::index::IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        Lists t;
        makeLists(d, pick, t);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
        const std::optional<std::uint64_t> accepted =
            round % 3 == 0 ? std::optional<std::uint64_t>((1u << 0b01) | (1u << 0b11)) : std::nullopt;
        const auto readHeld = [&](const Tree* m) { return readChildren(t, m); };
        auto coverage = [&](query::RemovalOverlay& o, std::size_t list,
                            const Tree* m) -> std::optional<query::RemovalOverlay::CoveringBindings> {
            const std::int64_t root = query::matchRootPosition(m);
            query::RemovalOverlay::CoveringBindings c;
            const std::size_t sons = o.skipRemoved(root) == root ? o.findSons(root).size() : 0;
            if (list != t.tiedList) {
                if (o.skipRemoved(root) != root) return std::nullopt;
                // In some rounds a plain match is refused where its root has
                // two children left.
                if (round % 4 == 1 && sons == 2) return std::nullopt;
                c.covers = (sons % 2 == 1 ? 1u : 0u) | (sons == 0 && !m->isLeaf() ? 2u : 0u);
                return c;
            }
            const std::size_t readLeft = childrenLeft(o, m, &t);
            c.covers = ((round % 2 == 0 ? readLeft % 2 == 1 : readLeft < readHeld(m)) ? 2u : 0u) | (sons > 3 ? 1u : 0u);
            return c;
        };
        query::RemovalOverlay full(d), tied(d);
        full.removeEveryCoveringChoice(
            t.every, t.order, [&](std::size_t l, std::size_t j) { return coverage(full, l, t.every[l][j]); }, 2, accepted);
        std::size_t verdicts = 0;
        bool tiedCoveredNothing = false;
        tied.removeEveryTiedCoveringChoice(
            t.lists, t.ties, t.order,
            [&](std::size_t l, const Tree* m) {
                ++verdicts;
                std::optional<query::RemovalOverlay::CoveringBindings> c = coverage(tied, l, m);
                if (c && l == t.tiedList) {
                    tiedCoveredLater += tiedCoveredNothing && (c->covers & 2) != 0;
                    tiedCoveredNothing = tiedCoveredNothing || (c->covers & 2) == 0;
                }
                return c;
            },
            2, accepted, [&](std::size_t, const Tree* tree) { return t.read.count(tree) != 0; });
        ASSERT_EQ(xml::showText(tied.current()), xml::showText(full.current()));
        EXPECT_EQ(tied.rootRemoved(), full.rootRemoved());
        removedSome += tied.changeCount() != 0;
        std::size_t product = 1;
        for (const auto& l : t.every) product *= l.size();
        passedOver += 2 * verdicts < product;
    }
    EXPECT_GT(removedSome, 300);
    EXPECT_GT(passedOver, 300);
    EXPECT_GT(tiedCoveredLater, 100);
}

// A tied entry at the top whose matches cover nothing, after two lists of
// many plain matches that cover one name each at most: once its matches
// are known to cover nothing, no entry can be accepted, and the walk passes
// over every pair of plain matches after the first few: the verdicts and
// the tied matches made grow with the lists, not with their product.
TEST(TiedEntryCover, AnEntryThatCoversNothingEndsTheWalk) {
    std::string text = "<site>";
    for (int i = 0; i < 60; ++i) text += "<person><name/></person>";
    text += "</site>";
    axf::index::IndexedDocument doc = axf::index::parseText(text);
    const DocumentTree& d = doc.tree;
    Lists t;
    std::int64_t q = 2;
    t.lists.assign(3, {});
    for (std::int64_t p = 2; p <= d.last(1); p += 2) {
        t.lists[0].push_back(xml::makeTree(xml::ELNode{query::makeLabel("person", q++, p), {}}, {}));
        t.lists[1].push_back(xml::makeTree(xml::ELNode{query::makeLabel("name", q++, p + 1), {}}, {}));
    }
    std::vector<const Tree*> alternatives;
    for (std::int64_t p = 2; p <= 8; p += 2)
        alternatives.push_back(xml::makeTree(xml::ELNode{query::makeLabel("site", q, 1), {}},
                                             {xml::makeTree(xml::ELNode{query::makeLabel("person", q + 1, p), {}}, {})}));
    const Tree* group = xml::makeTree(xml::ELNode{"group", {}}, alternatives);
    t.ties.record(group, query::TiedMatches::Kind::Alternatives, alternatives);
    const Tree* entry = xml::makeTree(xml::ELNode{query::makeLabel("site", q, 1), {}}, alternatives[0]->children());
    t.ties.record(entry, query::TiedMatches::Kind::Joined, std::vector<const Tree*>{group});
    t.lists[2].push_back(entry);
    const std::vector<std::size_t> order{0, 1, 2};
    query::RemovalOverlay tied(d);
    std::size_t verdicts = 0, treesRead = 0;
    tied.removeEveryTiedCoveringChoice(
        t.lists, t.ties, order,
        [&](std::size_t list, const Tree*) {
            ++verdicts;
            query::RemovalOverlay::CoveringBindings c;
            c.covers = list == 0 ? 1u : 0u;
            return std::optional<query::RemovalOverlay::CoveringBindings>(c);
        },
        2, std::nullopt,
        [&](std::size_t, const Tree*) {
            ++treesRead;
            return true;
        });
    EXPECT_EQ(tied.changeCount(), 0u);
    EXPECT_LT(verdicts + treesRead, 10 * t.lists[0].size());
}

// The names a tied entry's matches cover together hold only until a
// removal below its root: here its matches first cover nothing, so that a
// person covering name 0 alone is passed over; removing the person at 3
// (with a person covering both names) then makes the second match cover
// name 1, and the last person, covering name 0 alone, is removed with it.
TEST(TiedEntryCover, ARemovalBelowTheRootWakesTheEntry) {
    // site 1, persons 2 to 5.
    axf::index::IndexedDocument doc = axf::index::parseText("<site><person/><person/><person/><person/></site>");
    const DocumentTree& d = doc.tree;
    query::TiedMatches ties;
    // The persons at 4, 3 and 5, covering name 0, both names, name 0.
    const std::vector<const Tree*> persons{node("person", 2, 4), node("person", 2, 3), node("person", 2, 5)};
    const std::vector<std::uint32_t> personCovers{1, 3, 1};
    // The site over the person at 2, or over the one at 3: each covers name
    // 1 once its person has gone.
    const std::vector<const Tree*> alternatives{node("site", 3, 1, {node("person", 4, 2)}),
                                                node("site", 3, 1, {node("person", 4, 3)})};
    const Tree* entry = tiedSite(ties, alternatives);
    const std::vector<std::vector<const Tree*>> lists{persons, {entry}};
    const std::vector<std::size_t> order{0, 1};
    auto covers = [&](query::RemovalOverlay& o, std::size_t list, const Tree* m) -> std::uint32_t {
        if (list == 0) return personCovers[std::size_t(std::find(persons.begin(), persons.end(), m) - persons.begin())];
        const std::int64_t at = query::matchRootPosition(m->children()[0]);
        return o.skipRemoved(at) != at ? 2u : 0u;
    };
    // Every entry in order, as the rule reads it.
    query::RemovalOverlay model(d);
    for (const Tree* p : persons)
        for (const Tree* a : alternatives)
            if ((covers(model, 0, p) | covers(model, 1, a)) == 3)
                model.remove(xml::makeTree(xml::ELNode{"and^1^0", {}}, {p, a}), {});
    query::RemovalOverlay o(d);
    o.removeEveryTiedCoveringChoice(
        lists, ties, order,
        [&](std::size_t list, const Tree* m) {
            query::RemovalOverlay::CoveringBindings c;
            c.covers = covers(o, list, m);
            return std::optional<query::RemovalOverlay::CoveringBindings>(c);
        },
        2, std::nullopt, [&](std::size_t, const Tree* t) { return t == alternatives[0] || t == alternatives[1]; });
    EXPECT_EQ(xml::showText(o.current()), xml::showText(model.current()));
    // The persons at 3 and 5 went.
    EXPECT_EQ(xml::showText(model.current()),
              "Tree (ELNode \"site^1\" []) [Tree (ELNode \"person^2\" []) [],Tree (ELNode \"person^4\" []) []]");
}

// Many plain matches, most of them refused, before a tied entry at the top
// whose matches are refused but for those of the last ten persons: the
// plain matches are checked before the tied entry's matches are walked
// under them, and each accepted one is removed with the first tied match
// that completes it, its removal below the root making the tied entry's
// verdicts unknown again. The outcome is that of every entry in order.
TEST(TiedEntryCover, RefusedPlainMatchesBeforeATiedEntryAgreeWithEveryEntry) {
    constexpr int kPersons = 200;
    std::string text = "<site>";
    for (int i = 0; i < kPersons; ++i) text += "<person><name/></person>";
    text += "</site>";
    axf::index::IndexedDocument doc = axf::index::parseText(text);
    const DocumentTree& d = doc.tree;
    // Persons at 2, 4, ...; their names at 3, 5, ...
    std::vector<const Tree*> names;
    for (std::int64_t p = 2; p <= d.last(1); p += 2) names.push_back(node("name", 2, p + 1));
    // The site over each person, tied: those of the last ten cover name 1.
    std::vector<const Tree*> alternatives;
    for (std::int64_t p = 2; p <= d.last(1); p += 2) alternatives.push_back(node("site", 3, 1, {node("person", 4, p)}));
    query::TiedMatches ties;
    const Tree* entry = tiedSite(ties, alternatives);
    const std::vector<std::vector<const Tree*>> lists{names, {entry}};
    const std::vector<std::size_t> order{0, 1};
    const std::int64_t lastTen = 2 * (kPersons - 10) + 2;
    // A name is refused unless every seventh, or once gone; a tied match
    // is refused where its person went, and covers name 1 among the last
    // ten persons.
    auto coverage = [&](query::RemovalOverlay& o, std::size_t list,
                        const Tree* m) -> std::optional<query::RemovalOverlay::CoveringBindings> {
        query::RemovalOverlay::CoveringBindings c;
        if (list == 0) {
            const std::int64_t at = query::matchRootPosition(m);
            if (o.skipRemoved(at) != at || (at - 3) / 2 % 7 != 0) return std::nullopt;
            c.covers = 1;
            return c;
        }
        const std::int64_t person = query::matchRootPosition(m->children()[0]);
        if (o.skipRemoved(person) != person) return std::nullopt;
        c.covers = person >= lastTen ? 2u : 0u;
        return c;
    };
    query::RemovalOverlay model(d);
    for (const Tree* n : names)
        for (const Tree* a : alternatives) {
            const auto x = coverage(model, 0, n), y = coverage(model, 1, a);
            if (x && y && (x->covers | y->covers) == 3) model.remove(xml::makeTree(xml::ELNode{"and^1^0", {}}, {n, a}), {});
        }
    query::RemovalOverlay o(d);
    o.removeEveryTiedCoveringChoice(
        lists, ties, order, [&](std::size_t list, const Tree* m) { return coverage(o, list, m); }, 2, std::nullopt,
        [&](std::size_t, const Tree* t) { return std::find(alternatives.begin(), alternatives.end(), t) != alternatives.end(); });
    EXPECT_EQ(xml::showText(o.current()), xml::showText(model.current()));
    // Ten names went, each with the person of a tied match.
    EXPECT_EQ(o.changeCount(), model.changeCount());
    EXPECT_GE(model.changeCount(), 20u);
}

}  // namespace
