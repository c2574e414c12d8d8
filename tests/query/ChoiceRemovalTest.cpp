// Removing every entry of a product of matches (removeEveryChoice) against
// removing each entry's joined embedding, one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <string>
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

const char* const kNames[] = {"site", "person", "name", "item"};

std::string randomDocument(std::mt19937& rng, int depth) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::string out;
    auto element = [&](auto&& self, int d) -> void {
        std::string name = kNames[pick(4)];
        out += "<" + name + ">";
        for (int i = d > 0 ? 1 + pick(3) : 0; i > 0; --i) {
            if (pick(4) == 0) {
                out += 't';
                out += std::to_string(pick(3));
            } else {
                self(self, d - 1);
            }
        }
        out += "</" + name + ">";
    };
    element(element, depth);
    return out;
}

// A random match rooted at p: some descendants below each node, nested in
// one another at times (siblings of a query can match nested nodes).
const Tree* randomMatch(const DocumentTree& d, std::mt19937& rng, std::int64_t p, std::int64_t& q, int depth) {
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    std::string label = query::makeLabel(d.label(p), q++, p);
    if (d.isText(p)) return xml::text(std::move(label));
    TreeList kids;
    if (depth > 0 && d.last(p) > p)
        for (int k = int(pick(3)); k > 0; --k) kids.push_back(randomMatch(d, rng, p + 1 + pick(d.last(p) - p), q, depth - 1));
    return xml::makeTree(xml::ELNode{std::move(label), {}}, kids);
}

// Removes each entry of the product of lists (their choices walked with the
// lists in written order, joined in `order`) one after another, where
// `accepted` accepts every match of it: what the scheduled walk must match.
template <class Accepted>
void removeEveryEntryInOrder(query::RemovalOverlay& every, const std::vector<std::vector<const Tree*>>& lists,
                             const std::vector<std::size_t>& order, const Accepted& accepted) {
    const std::size_t k = lists.size();
    std::vector<std::size_t> at(k, 0);
    for (bool more = true; more;) {
        TreeList kids;
        bool all = true;
        for (std::size_t l : order) {
            kids.push_back(lists[l][at[l]]);
            all = all && accepted(every, lists[l][at[l]]);
        }
        if (all) every.remove(xml::makeTree(xml::ELNode{"and^1^0", {}}, kids), {});
        std::size_t i = k;
        while (i > 0 && ++at[i - 1] == lists[i - 1].size()) at[--i] = 0;
        more = i > 0;
    }
}

// The scheduled walk's verdict on a match: refused where `accepted` refuses
// it in the document as the walk has left it.
template <class Accepted>
query::RemovalOverlay::MatchBindings verdictOf(query::RemovalOverlay& scheduled,
                                               const std::vector<std::vector<const Tree*>>& lists, const Accepted& accepted) {
    return [&scheduled, &lists, accepted](std::size_t l, std::size_t j) -> std::optional<std::vector<query::NodeBinding>> {
        if (!accepted(scheduled, lists[l][j])) return std::nullopt;
        return std::vector<query::NodeBinding>{};
    };
}

TEST(ChoiceRemoval, AgreesWithRemovingEveryEntryInOrder) {
    std::mt19937 rng(20261212);
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    int differsFromEachOnce = 0, emptied = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string text = randomDocument(rng, 2 + round % 4);
        axf::index::IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        ASSERT_TRUE(d.byPosition());
        const std::size_t k = 1 + std::size_t(pick(3));
        std::vector<std::vector<const Tree*>> lists(k);
        std::int64_t q = 2;
        for (auto& l : lists)
            for (int n = 1 + int(pick(4)); n > 0; --n) l.push_back(randomMatch(d, rng, 1 + pick(d.last(1)), q, 2));
        // Lists in document order of their roots, as a search gives them
        // (merged), in any order (sorted), and the first ones in order with
        // the last one not (merged until that list is read, then sorted).
        const auto byRoot = [](const Tree* a, const Tree* b) {
            return query::matchRootPosition(a) < query::matchRootPosition(b);
        };
        if (round % 3 != 0)
            for (auto& l : lists) std::stable_sort(l.begin(), l.end(), byRoot);
        if (round % 3 == 2 && lists.back().size() > 1 && std::is_sorted(lists.back().begin(), lists.back().end(), byRoot))
            std::reverse(lists.back().begin(), lists.back().end());
        std::vector<std::size_t> order(k);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text);

        // With `refusing`, a match is refused where its root has lost it or
        // holds an even number of children (a verdict on what lies below
        // the root, as conditions give one), and an entry is removed only
        // when none of its matches is refused.
        for (const bool refusing : {false, true}) {
            SCOPED_TRACE(refusing ? "refusing" : "accepting");
            query::RemovalOverlay every(d), once(d), scheduled(d);
            auto accepted = [&](query::RemovalOverlay& o, const Tree* m) {
                return !refusing || o.findSons(query::matchRootPosition(m)).size() % 2 == 1;
            };
            removeEveryEntryInOrder(every, lists, order, accepted);
            for (const auto& l : lists)
                for (const Tree* m : l) once.remove(xml::makeTree(xml::ELNode{"and^1^0", {}}, {m}), {});
            query::RemovalOverlay::MatchBindings verdict;
            if (refusing) verdict = verdictOf(scheduled, lists, accepted);
            scheduled.removeEveryChoice(lists, order, verdict);
            ASSERT_EQ(xml::showText(scheduled.current()), xml::showText(every.current()));
            EXPECT_EQ(scheduled.rootRemoved(), every.rootRemoved());
            if (!refusing) differsFromEachOnce += xml::showText(once.current()) != xml::showText(every.current());
            emptied += every.rootRemoved();
        }
    }
    // Later removals of a match do take more than its first one did, and
    // some products take the whole document.
    EXPECT_GT(differsFromEachOnce, 5);
    EXPECT_GT(emptied, 10);
}

// Many lists, most repeating the matches of another (as an `and` of one
// query many times gives them): the walk keeps what it knows of the lists
// before and after the one it is at as matches turn dirty, clean or
// refused, and must still agree with every entry removed in order.
TEST(ChoiceRemoval, ManyRepeatedListsAgreeWithRemovingEveryEntryInOrder) {
    std::mt19937 rng(20261217);
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    for (int round = 0; round < 150; ++round) {
        const std::string text = randomDocument(rng, 2 + round % 3);
        axf::index::IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        std::int64_t q = 2;
        std::vector<std::vector<const Tree*>> pool(2);
        for (auto& l : pool)
            for (int n = 1 + int(pick(2)); n > 0; --n) l.push_back(randomMatch(d, rng, 1 + pick(d.last(1)), q, 2));
        const std::size_t k = 4 + std::size_t(pick(4));
        std::vector<std::vector<const Tree*>> lists(k);
        for (auto& l : lists) l = pool[std::size_t(pick(4) == 0)];
        std::vector<std::size_t> order(k);
        std::iota(order.begin(), order.end(), 0);
        if (round % 2) std::shuffle(order.begin(), order.end(), rng);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
        for (const bool refusing : {false, true}) {
            SCOPED_TRACE(refusing ? "refusing" : "accepting");
            query::RemovalOverlay every(d), scheduled(d);
            auto accepted = [&](query::RemovalOverlay& o, const Tree* m) {
                return !refusing || o.findSons(query::matchRootPosition(m)).size() % 2 == 1;
            };
            removeEveryEntryInOrder(every, lists, order, accepted);
            query::RemovalOverlay::MatchBindings verdict;
            if (refusing) verdict = verdictOf(scheduled, lists, accepted);
            scheduled.removeEveryChoice(lists, order, verdict);
            ASSERT_EQ(xml::showText(scheduled.current()), xml::showText(every.current()));
            EXPECT_EQ(scheduled.rootRemoved(), every.rootRemoved());
        }
    }
}

}  // namespace

namespace {

TEST(ChoiceRemoval, MatchNodesStandApart) {
    // site 1, person 2, name 3, its text 4, item 5.
    axf::index::IndexedDocument doc = axf::index::parseText("<site><person><name>a</name></person><item/></site>");
    const DocumentTree& d = doc.tree;
    auto node = [](std::string_view name, std::int64_t q, std::int64_t p, TreeList kids = {}) {
        return xml::makeTree(xml::ELNode{query::makeLabel(name, q, p), {}}, kids);
    };
    const struct {
        const char* what;
        const Tree* match;
        bool apart;
    } cases[] = {
        {"siblings one after the other", node("site", 2, 1, {node("person", 3, 2, {node("name", 4, 3)}), node("item", 5, 5)}),
         true},
        {"a leaf", node("item", 2, 5), true},
        {"a sibling inside the one before", node("site", 2, 1, {node("person", 3, 2), node("name", 4, 3)}), false},
        {"siblings out of document order", node("site", 2, 1, {node("item", 3, 5), node("person", 4, 2)}), false},
        {"a child outside its parent", node("person", 2, 2, {node("item", 3, 5)}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(query::matchNodesStandApart(c.match, d), c.apart) << c.what;
}

}  // namespace

namespace {

// The search from a hint finds what std::lower_bound finds, from every hint
// (past the end too) and for values before, between, on, repeated and after
// the sorted ones, over lists from empty to longer than a few doubling steps.
TEST(ChoiceRemoval, LowerBoundNearAgreesWithLowerBoundFromAnyHint) {
    std::mt19937 rng(2026);
    for (std::size_t n : {0, 1, 2, 3, 7, 40, 300}) {
        std::vector<std::int64_t> sorted;
        for (std::size_t i = 0; i < n; ++i) sorted.push_back(std::int64_t(2 * i + (rng() % 3 == 0)));
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t hint = 0; hint <= n + 1; ++hint)
            for (std::int64_t value = -1; value <= std::int64_t(2 * n + 1); ++value) {
                const auto want = std::size_t(std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
                ASSERT_EQ(query::lowerBoundNear(sorted, hint, value), want)
                    << "n " << n << " hint " << hint << " value " << value;
            }
    }
}

}  // namespace

namespace {

// Random lists of entries, some of which stand for several tied matches: a
// root over one alternative of each part, each alternative a tree whose
// children the match holds; the order in which they are joined; and each
// list as the list of every match its entries stand for.
struct TiedLists {
    query::TiedMatches ties;
    std::vector<std::vector<const Tree*>> lists, every;
    std::vector<std::size_t> order;
    std::unordered_map<const Tree*, const Tree*> alternativeOf;  // a child of an alternative -> it
    std::unordered_set<const Tree*> read;                        // the alternatives the verdict reads
};

void randomTiedLists(const DocumentTree& d, std::mt19937& rng, TiedLists& out) {
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    const std::size_t k = 1 + std::size_t(pick(3));
    query::TiedMatches& ties = out.ties;
    std::vector<std::vector<const Tree*>>& lists = out.lists;
    lists.assign(k, {});
    std::int64_t q = 2;
    for (auto& l : lists)
        for (int n = 1 + int(pick(3)); n > 0; --n) {
            const std::int64_t p = 1 + pick(d.last(1));
            const Tree* whole = randomMatch(d, rng, p, q, 2);
            if (pick(3) == 0 || d.isText(p)) {
                l.push_back(whole);
                continue;
            }
            std::vector<const Tree*> parts, firstKids;
            for (int part = 1 + int(pick(2)); part > 0; --part) {
                std::vector<const Tree*> alternatives;
                for (int a = 1 + int(pick(3)); a > 0; --a) {
                    const Tree* alt = randomMatch(d, rng, p, q, 2);
                    for (const Tree* c : alt->children()) out.alternativeOf[c] = alt;
                    if (pick(2) == 0) out.read.insert(alt);
                    alternatives.push_back(alt);
                }
                const Tree* group = xml::makeTree(xml::ELNode{"group", {}}, alternatives);
                ties.record(group, query::TiedMatches::Kind::Alternatives, alternatives);
                parts.push_back(group);
                firstKids.insert(firstKids.end(), alternatives[0]->children().begin(), alternatives[0]->children().end());
            }
            const Tree* entry = xml::makeTree(whole->value, firstKids);
            ties.record(entry, query::TiedMatches::Kind::Joined, parts);
            l.push_back(entry);
        }
    out.order.resize(k);
    std::iota(out.order.begin(), out.order.end(), 0);
    std::shuffle(out.order.begin(), out.order.end(), rng);
    out.every.assign(k, {});
    for (std::size_t l = 0; l < k; ++l)
        for (const auto& e : ties.expanded([&] {
                 axf::index::EntryList entries;
                 for (const Tree* t : lists[l]) entries.push_back(axf::index::EmbeddingEntry{0, 0, 0, 0, 0, t});
                 return entries;
             }()))
            out.every[l].push_back(e.tree);
}

// Whether the conditions of the tests below accept a match: refused where
// its root has lost it or holds an even number of children, or a child of
// an alternative read has gone.
bool tiedMatchAccepted(const TiedLists& t, query::RemovalOverlay& o, const Tree* m) {
    if (o.findSons(query::matchRootPosition(m)).size() % 2 == 0) return false;
    for (const Tree* c : m->children())
        if (auto a = t.alternativeOf.find(c); a != t.alternativeOf.end() && t.read.count(a->second)) {
            const std::int64_t at = query::matchRootPosition(c);
            if (o.skipRemoved(at) != at) return false;
        }
    return true;
}

// Entries that stand for several tied matches against the list of every
// match they stand for.
TEST(ChoiceRemoval, TiedEntriesAgreeWithTheirEveryMatch) {
    std::mt19937 rng(20261213);
    int passedOver = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string text = randomDocument(rng, 2 + round % 4);
        axf::index::IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        TiedLists t;
        randomTiedLists(d, rng, t);
        const auto& [ties, lists, every, order, alternativeOf, read] = t;
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
        auto accepted = [&](query::RemovalOverlay& o, const Tree* m) { return tiedMatchAccepted(t, o, m); };
        query::RemovalOverlay full(d), tied(d);
        full.removeEveryChoice(every, order, [&](std::size_t l, std::size_t j) -> std::optional<std::vector<query::NodeBinding>> {
            if (!accepted(full, every[l][j])) return std::nullopt;
            return std::vector<query::NodeBinding>{};
        });
        int verdicts = 0;
        tied.removeEveryTiedChoice(
            lists, ties, order,
            [&](std::size_t, const Tree* m) -> std::optional<std::vector<query::NodeBinding>> {
                ++verdicts;
                if (!accepted(tied, m)) return std::nullopt;
                return std::vector<query::NodeBinding>{};
            },
            [&](std::size_t, const Tree* t) { return read.count(t) != 0; });
        ASSERT_EQ(xml::showText(tied.current()), xml::showText(full.current()));
        EXPECT_EQ(tied.rootRemoved(), full.rootRemoved());
        std::size_t product = 1;
        for (const auto& l : every) product *= l.size();
        passedOver += std::size_t(verdicts) < product;
    }
    EXPECT_GT(passedOver, 50);
}

// The same where the conditions accept an entry by the names its matches
// cover together: a match covers name 0 where its root has more than two
// children left, and name 1 where an odd number of the children that its
// alternatives read hold remain; an entry is accepted with both names, or,
// every other round, with name 0 alone too.
TEST(ChoiceRemoval, TiedCoveringEntriesAgreeWithTheirEveryMatch) {
    std::mt19937 rng(20261215);
    int removedSome = 0, coveredTooLittle = 0, passedOver = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomDocument(rng, 2 + round % 4);
        axf::index::IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        TiedLists t;
        randomTiedLists(d, rng, t);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
        const std::optional<std::uint64_t> accepted =
            round % 2 == 0 ? std::nullopt : std::optional<std::uint64_t>((1u << 0b01) | (1u << 0b11));
        auto coverage = [&](query::RemovalOverlay& o, const Tree* m) -> std::optional<query::RemovalOverlay::CoveringBindings> {
            if (!tiedMatchAccepted(t, o, m)) return std::nullopt;
            query::RemovalOverlay::CoveringBindings c;
            c.covers = o.findSons(query::matchRootPosition(m)).size() > 2 ? 1 : 0;
            std::size_t readLeft = 0;
            for (const Tree* child : m->children())
                if (auto a = t.alternativeOf.find(child); a != t.alternativeOf.end() && t.read.count(a->second)) {
                    const std::int64_t at = query::matchRootPosition(child);
                    readLeft += o.skipRemoved(at) == at;
                }
            if (readLeft % 2 == 1) c.covers |= 2;
            coveredTooLittle += c.covers != 3;
            return c;
        };
        query::RemovalOverlay full(d), tied(d);
        full.removeEveryCoveringChoice(
            t.every, t.order, [&](std::size_t l, std::size_t j) { return coverage(full, t.every[l][j]); }, 2, accepted);
        std::size_t verdicts = 0;
        tied.removeEveryTiedCoveringChoice(
            t.lists, t.ties, t.order,
            [&](std::size_t, const Tree* m) {
                ++verdicts;
                return coverage(tied, m);
            },
            2, accepted, [&](std::size_t, const Tree* tree) { return t.read.count(tree) != 0; });
        ASSERT_EQ(xml::showText(tied.current()), xml::showText(full.current()));
        EXPECT_EQ(tied.rootRemoved(), full.rootRemoved());
        removedSome += tied.changeCount() != 0;
        std::size_t product = 1;
        for (const auto& l : t.every) product *= l.size();
        passedOver += verdicts < product;
    }
    EXPECT_GT(removedSome, 200);
    EXPECT_GT(coveredTooLittle, 500);
    EXPECT_GT(passedOver, 50);
}

}  // namespace

namespace {

// The bindings a binder reads of a match in the document as it stands: at
// each node whose query number binds, the children left that no child of
// the match matched (in the match's preorder, which numbers its nodes).
std::vector<query::NodeBinding> boundChildren(query::RemovalOverlay& o, const Tree* match,
                                              const query::RemovalOverlay::QueryNumberTest& binds) {
    std::vector<query::NodeBinding> out;
    std::vector<const Tree*> open{match};
    while (!open.empty()) {
        const Tree* t = open.back();
        open.pop_back();
        for (auto c = t->children().rbegin(); c != t->children().rend(); ++c) open.push_back(*c);
        const std::int64_t q = query::labelNumber(t, 2);
        if (!binds(q)) continue;
        query::NodeBinding b{q, {}};
        for (const Tree* s : o.findSons(query::labelNumber(t, 3))) {
            const std::int64_t p = query::labelNumber(s, 2);
            if (std::none_of(t->children().begin(), t->children().end(),
                             [&](const Tree* c) { return query::labelNumber(c, 3) == p; }))
                b.subtrees.push_back(s);
        }
        if (!b.subtrees.empty()) out.push_back(std::move(b));
    }
    return out;
}

// How much text the bindings hold: the verdicts below read it.
std::size_t boundText(const std::vector<query::NodeBinding>& bindings) {
    std::size_t n = 0;
    for (const query::NodeBinding& b : bindings)
        for (const Tree* s : b.subtrees) n += xml::showText(s).size();
    return n;
}

// Where the caller tells which nodes bind, a removal makes dirty only the
// matches it reaches: the outcome stays that of every entry in order, with
// bindings and verdicts (and covers) read from the bound subtrees' text, so
// that a removal deep below a bound node, one that empties an inner node,
// and one that takes a matched node each change what a match does.
TEST(ChoiceRemoval, ReachedMatchesAgreeWithRemovingEveryEntryInOrder) {
    std::mt19937 rng(20261214);
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    int removedSome = 0, refusedSome = 0;
    for (int round = 0; round < 1500; ++round) {
        const std::string text = randomDocument(rng, 2 + round % 4);
        axf::index::IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        const std::size_t k = 1 + std::size_t(pick(3));
        std::vector<std::vector<const Tree*>> lists(k);
        std::int64_t q = 2;
        for (auto& l : lists)
            for (int n = 1 + int(pick(4)); n > 0; --n) l.push_back(randomMatch(d, rng, 1 + pick(d.last(1)), q, 2));
        std::vector<std::size_t> order(k);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        const std::int64_t every = 2 + pick(3);
        const query::RemovalOverlay::QueryNumberTest binds = [every](std::int64_t n) { return n % every == 0; };
        const bool covering = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (covering ? " covering: " : ": ") + text);
        // A match is refused where its bound text is a multiple of 3 long
        // and not empty; it covers the one name where that length is odd.
        auto refused = [](std::size_t n) { return n != 0 && n % 3 == 0; };
        query::RemovalOverlay reference(d);
        std::vector<std::size_t> at(k, 0);
        for (bool more = true; more;) {
            std::vector<std::vector<query::NodeBinding>> bindings(k);
            bool accepted = true;
            std::uint32_t covers = 0;
            for (std::size_t l = 0; l < k; ++l) {
                bindings[l] = boundChildren(reference, lists[l][at[l]], binds);
                const std::size_t n = boundText(bindings[l]);
                accepted = accepted && !refused(n);
                covers |= n % 2;
            }
            if (accepted && (!covering || covers == 1))
                for (std::size_t l : order)
                    reference.remove(xml::makeTree(xml::ELNode{"and^1^0", {}}, {lists[l][at[l]]}), bindings[l]);
            std::size_t i = k;
            while (i > 0 && ++at[i - 1] == lists[i - 1].size()) at[--i] = 0;
            more = i > 0;
        }
        for (const bool reach : {false, true}) {
            SCOPED_TRACE(reach ? "by reach" : "by root");
            query::RemovalOverlay scheduled(d);
            const query::RemovalOverlay::QueryNumberTest told = reach ? binds : nullptr;
            if (covering) {
                scheduled.removeEveryCoveringChoice(
                    lists, order,
                    [&](std::size_t l, std::size_t j) -> std::optional<query::RemovalOverlay::CoveringBindings> {
                        query::RemovalOverlay::CoveringBindings c{boundChildren(scheduled, lists[l][j], binds), 0};
                        const std::size_t n = boundText(c.bindings);
                        if (refused(n)) return std::nullopt;
                        c.covers = std::uint32_t(n % 2);
                        return c;
                    },
                    1, std::nullopt, told);
            } else {
                scheduled.removeEveryChoice(
                    lists, order,
                    [&](std::size_t l, std::size_t j) -> std::optional<std::vector<query::NodeBinding>> {
                        std::vector<query::NodeBinding> b = boundChildren(scheduled, lists[l][j], binds);
                        if (refused(boundText(b))) {
                            ++refusedSome;
                            return std::nullopt;
                        }
                        return b;
                    },
                    told);
            }
            ASSERT_EQ(xml::showText(scheduled.current()), xml::showText(reference.current()));
            EXPECT_EQ(scheduled.rootRemoved(), reference.rootRemoved());
            removedSome += scheduled.changeCount() != 0;
        }
    }
    EXPECT_GT(removedSome, 500);
    EXPECT_GT(refusedSome, 50);
}

// Many lists, most of them one list repeated (as an `and` of one query many
// times gives them), others of one or two matches: the walk goes from a list
// straight to the next one where something is left to do, down and back up,
// and binds only the picks that changed or that a removal reached since. It
// must still agree with every entry removed in order, with no bindings, with
// bindings and verdicts read from the bound text, and with the removals
// making dirty only the matches they reach, in any joined order.
TEST(ChoiceRemoval, ManyListsJumpedOverAgreeWithRemovingEveryEntryInOrder) {
    std::mt19937 rng(20261218);
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    int removedSome = 0, refusedSome = 0, differs = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string text = randomDocument(rng, 2 + round % 4);
        axf::index::IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        std::int64_t q = 2;
        std::vector<std::vector<const Tree*>> pool(3);
        for (std::size_t i = 0; i < pool.size(); ++i)
            for (int n = i == 0 ? 2 + int(pick(2)) : 1 + int(pick(2)); n > 0; --n)
                pool[i].push_back(randomMatch(d, rng, 1 + pick(d.last(1)), q, 2));
        // A few hundred entries at most, for the walk of every entry.
        const std::size_t k = 8 + std::size_t(pick(25));
        std::vector<std::vector<const Tree*>> lists(k);
        std::size_t product = 1;
        for (auto& l : lists) {
            l = pool[std::size_t(pick(3) == 0 ? 1 + pick(2) : 0)];
            if (product * l.size() > 600) l.resize(1);
            product *= l.size();
        }
        std::vector<std::size_t> order(k);
        std::iota(order.begin(), order.end(), 0);
        if (round % 3 == 1) std::reverse(order.begin(), order.end());
        if (round % 3 == 2) std::shuffle(order.begin(), order.end(), rng);
        const std::int64_t every = 2 + pick(3);
        const query::RemovalOverlay::QueryNumberTest binds = [every](std::int64_t n) { return n % every == 0; };
        auto refused = [](std::size_t n) { return n != 0 && n % 3 == 0; };
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(k) + " lists: " + text);
        for (const int mode : {0, 1, 2}) {  // no bindings; bound, dirty by root; bound, dirty by reach
            SCOPED_TRACE("mode " + std::to_string(mode));
            query::RemovalOverlay reference(d), scheduled(d);
            std::vector<std::size_t> at(k, 0);
            for (bool more = true; more;) {
                std::vector<std::vector<query::NodeBinding>> bindings(k);
                bool accepted = true;
                for (std::size_t l = 0; l < k && mode != 0; ++l) {
                    bindings[l] = boundChildren(reference, lists[l][at[l]], binds);
                    accepted = accepted && !refused(boundText(bindings[l]));
                }
                if (accepted)
                    for (std::size_t l : order)
                        reference.remove(xml::makeTree(xml::ELNode{"and^1^0", {}}, {lists[l][at[l]]}), bindings[l]);
                std::size_t i = k;
                while (i > 0 && ++at[i - 1] == lists[i - 1].size()) at[--i] = 0;
                more = i > 0;
            }
            if (mode == 0) {
                scheduled.removeEveryChoice(lists, order);
            } else {
                scheduled.removeEveryChoice(
                    lists, order,
                    [&](std::size_t l, std::size_t j) -> std::optional<std::vector<query::NodeBinding>> {
                        std::vector<query::NodeBinding> b = boundChildren(scheduled, lists[l][j], binds);
                        if (refused(boundText(b))) {
                            ++refusedSome;
                            return std::nullopt;
                        }
                        return b;
                    },
                    mode == 2 ? binds : nullptr);
            }
            ASSERT_EQ(xml::showText(scheduled.current()), xml::showText(reference.current()));
            EXPECT_EQ(scheduled.rootRemoved(), reference.rootRemoved());
            removedSome += scheduled.changeCount() != 0;
            if (mode == 2) {
                query::RemovalOverlay once(d);
                for (const auto& l : pool)
                    for (const Tree* m : l) once.remove(xml::makeTree(xml::ELNode{"and^1^0", {}}, {m}), {});
                differs += xml::showText(once.current()) != xml::showText(reference.current());
            }
        }
    }
    EXPECT_GT(removedSome, 300);
    EXPECT_GT(refusedSome, 50);
    EXPECT_GT(differs, 50);
}

// The many matches of one root (a sibling's choices) are bound again only
// where a removal reaches them: a removal of another node below their root
// (here each name, removed with every choice) leaves them as they were.
TEST(ChoiceRemoval, RemovalsBelowASharedRootRebindOnlyTheMatchesTheyReach) {
    constexpr int kItems = 60;
    std::string text = "<regions>";
    for (int i = 0; i < kItems; ++i) text += "<item><name>n</name><text>t</text></item>";
    text += "</regions>";
    axf::index::IndexedDocument doc = axf::index::parseText(text);
    const DocumentTree& d = doc.tree;
    // regions 1; item i at 2 + 5i, its name and text at 3 + 5i and 5 + 5i.
    auto node = [](std::string_view name, std::int64_t q, std::int64_t p, TreeList kids = {}) {
        return xml::makeTree(xml::ELNode{query::makeLabel(name, q, p), {}}, kids);
    };
    std::vector<std::vector<const Tree*>> lists(2);
    for (int i = 0; i < kItems; ++i) {
        lists[0].push_back(node("name", 2, 3 + 5 * i));
        lists[1].push_back(node("regions", 3, 1, {node("item", 4, 2 + 5 * i, {node("text", 5, 5 + 5 * i)})}));
    }
    const std::vector<std::size_t> order{0, 1};
    const query::RemovalOverlay::QueryNumberTest none = [](std::int64_t) { return false; };
    std::size_t bound[2] = {0, 0};
    std::string outcome[2];
    for (const bool reach : {false, true}) {
        query::RemovalOverlay o(d);
        o.removeEveryChoice(
            lists, order,
            [&](std::size_t, std::size_t) -> std::optional<std::vector<query::NodeBinding>> {
                ++bound[reach];
                return std::vector<query::NodeBinding>{};
            },
            reach ? none : nullptr);
        outcome[reach] = xml::showText(o.current());
    }
    EXPECT_EQ(outcome[true], outcome[false]);
    // By root every name's removal binds every choice again; by reach a
    // choice is bound again only where its own item lost its last child.
    EXPECT_GT(bound[false], std::size_t(kItems * kItems));
    EXPECT_LT(bound[true], std::size_t(8 * kItems));
}

}  // namespace

namespace {

// A refused match is refused again only while nothing it binds changes: an
// entry of another match that takes its whole binding node makes it
// acceptable, and a later entry then removes it.
TEST(ChoiceRemoval, TakingABindingNodeWholeWakesARefusedMatch) {
    // site 2, item 3, its name 4 and text 5, item 6, its name 7 and text 8, person 9.
    axf::index::IndexedDocument doc =
        axf::index::parseText("<regions><site><item><name>n</name></item><item><name>m</name></item><person/></site></regions>");
    const DocumentTree& d = doc.tree;
    auto node = [](std::string_view name, std::int64_t q, std::int64_t p, TreeList kids = {}) {
        return xml::makeTree(xml::ELNode{query::makeLabel(name, q, p), {}}, kids);
    };
    // The match that binds item 3 (refused while it binds anything) and
    // takes name 7; the other match of its list takes item 3 whole.
    const std::vector<std::vector<const Tree*>> lists{
        {node("person", 2, 9), node("person", 3, 9)},
        {node("site", 4, 2, {node("item", 5, 3), node("name", 6, 7)}), node("item", 7, 3)}};
    const std::vector<std::size_t> order{0, 1};
    const query::RemovalOverlay::QueryNumberTest binds = [](std::int64_t n) { return n == 5; };
    std::string outcome[2];
    for (const bool reach : {false, true}) {
        query::RemovalOverlay o(d);
        o.removeEveryChoice(
            lists, order,
            [&](std::size_t l, std::size_t j) -> std::optional<std::vector<query::NodeBinding>> {
                std::vector<query::NodeBinding> b = boundChildren(o, lists[l][j], binds);
                if (!b.empty()) return std::nullopt;
                return b;
            },
            reach ? binds : nullptr);
        outcome[reach] = xml::showText(o.current());
    }
    EXPECT_EQ(outcome[true], outcome[false]);
    EXPECT_EQ(outcome[false].find("name"), std::string::npos) << outcome[false];
}

}  // namespace

namespace {

// A tied entry whose refused runs of two trees read outnumber the runs
// kept at once (a part that reads nothing between them multiplies its
// matches): each run is still examined once, the runs kept last passing
// over the rest of the matches that hold them, however many came before.
TEST(ChoiceRemoval, TiedRunsBeyondTheKeptBoundAreExaminedOnce) {
    constexpr int kChoices = 300, kBetween = 3;
    std::string text = "<regions><site>";
    for (int i = 0; i < kChoices; ++i) text += "<item/>";
    text += "</site></regions>";
    axf::index::IndexedDocument doc = axf::index::parseText(text);
    const DocumentTree& d = doc.tree;
    // site 2, item i at 3 + i. The entry joins three sets of alternatives,
    // of query nodes 3, 4 and 5: the first and the last are read.
    query::TiedMatches ties;
    std::vector<const Tree*> parts, firstKids;
    std::unordered_set<const Tree*> read;
    for (const std::int64_t q : {3, 4, 5}) {
        std::vector<const Tree*> alternatives;
        for (int i = 0; i < (q == 4 ? kBetween : kChoices); ++i) {
            const Tree* item = xml::makeTree(xml::ELNode{query::makeLabel("item", q, 3 + i), {}}, {});
            alternatives.push_back(xml::makeTree(xml::ELNode{query::makeLabel("site", 2, 2), {}}, {item}));
            if (q != 4) read.insert(alternatives.back());
        }
        const Tree* group = xml::makeTree(xml::ELNode{"group", {}}, alternatives);
        ties.record(group, query::TiedMatches::Kind::Alternatives, alternatives);
        parts.push_back(group);
        firstKids.insert(firstKids.end(), alternatives[0]->children().begin(), alternatives[0]->children().end());
    }
    const Tree* entry = xml::makeTree(xml::ELNode{query::makeLabel("site", 2, 2), {}}, firstKids);
    ties.record(entry, query::TiedMatches::Kind::Joined, parts);
    query::RemovalOverlay o(d);
    std::size_t verdicts = 0;
    o.removeEveryTiedChoice(
        {{entry}}, ties, std::vector<std::size_t>{0},
        [&](std::size_t, const Tree*) -> std::optional<std::vector<query::NodeBinding>> {
            ++verdicts;
            return std::nullopt;
        },
        [&](std::size_t, const Tree* t) { return read.count(t) != 0; });
    EXPECT_EQ(o.changeCount(), 0u);
    // Every run once, and again at most the runs of one first tree each
    // time the runs kept are forgotten.
    EXPECT_GE(verdicts, std::size_t(kChoices) * kChoices);
    EXPECT_LE(verdicts, std::size_t(kChoices) * (kChoices + kBetween));
}

}  // namespace
