// A tied-match cursor passing over refused matches where a join's parts
// that read nothing multiply the matches: the refusals it asks for grow
// with the distinct trees read, not with the matches passed over, and it
// stops at the first match whose trees read are not refused. A walk of a
// product whose tied entry stands for many matches ending once a later list
// has no match left to remove. And matches refused by tree passed over
// together: the cursor's next match holding a tree not refused alone, and
// a walk asking for a few verdicts per tree rather than one per match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/MatchRemovalInternal.h"
#include "query/NodeLabel.h"
#include "query/TiedMatches.h"
#include "tests/support/TiedRemovalFixtures.h"
#include "xml/XML.h"

namespace {

using axf::query::TiedMatchCursor;
using axf::query::TiedMatches;
using axf::testtied::leaf;
using axf::testtied::node;
using axf::testtied::numbered;
using axf::xml::Tree;

// A site of n persons with empty names, under a people element where asked.
axf::index::IndexedDocument personsDocument(std::int64_t n, bool underPeople) {
    std::string text = underPeople ? "<site><people>" : "<site>";
    for (std::int64_t i = 0; i < n; ++i) text += "<person><name/></person>";
    text += underPeople ? "</people></site>" : "</site>";
    return axf::index::parseText(text);
}

// top = join(unread, join(left, unread, unread), right): the shape of a
// query with a node of two unread children, one with a read child and two
// unread ones, and one with a read child, each child of n tied choices.
struct Shape {
    std::size_t n;
    std::vector<const Tree*> left, right, unread;
    std::unordered_set<const Tree*> read;
    const Tree *top = leaf("top"), *middle = leaf("middle");
    const Tree *lefts = leaf("lefts"), *rights = leaf("rights"), *us = leaf("us");
    TiedMatches ties;

    explicit Shape(std::size_t size) : n(size) {
        for (std::size_t i = 0; i < n; ++i) {
            left.push_back(leaf(numbered('l', i)));
            right.push_back(leaf(numbered('r', i)));
            unread.push_back(leaf(numbered('u', i)));
            read.insert(left.back());
            read.insert(right.back());
        }
        ties.record(lefts, TiedMatches::Kind::Alternatives, left);
        ties.record(rights, TiedMatches::Kind::Alternatives, right);
        ties.record(us, TiedMatches::Kind::Alternatives, unread);
        ties.record(middle, TiedMatches::Kind::Joined, std::vector<const Tree*>{lefts, us, us});
        ties.record(top, TiedMatches::Kind::Joined, std::vector<const Tree*>{us, middle, rights});
    }
};

TEST(TiedRemovalRun, RefusalsAskedGrowWithTheDistinctTreesRead) {
    // The runs (left i, right j) accepted: none, or one late in the list.
    struct Case {
        std::size_t n;
        bool oneAccepted;
    };
    for (const Case c : {Case{4, false}, Case{4, true}, Case{12, false}, Case{12, true}}) {
        Shape z(c.n);
        const TiedMatchCursor::Run accepted{z.left[c.n - 1], z.right[1]};
        std::size_t asked = 0;
        const TiedMatchCursor::RefusedRun refused = [&](const TiedMatchCursor::Run& r) {
            ++asked;
            return !(c.oneAccepted && r == accepted);
        };
        const TiedMatchCursor::Reads reads = [&](const Tree* t) { return z.read.count(t) != 0; };
        std::vector<const Tree*> held;
        auto cursor = [&] {
            return TiedMatchCursor(
                z.ties,
                [&](const Tree* t) {
                    held.push_back(t);
                    return t;
                },
                [](const Tree* t) -> const axf::xml::XMLNode& { return t->value; });
        };
        // The matches in list order, by their trees read, and the first one
        // after the first that is not refused.
        std::vector<TiedMatchCursor::Run> runs;
        TiedMatchCursor all = cursor();
        held.clear();
        for (const Tree* m = all.start(z.top); m; m = all.next()) {
            TiedMatchCursor::Run run;
            for (const Tree* t : held)
                if (reads(t)) run.push_back(t);
            runs.push_back(run);
            held.clear();
        }
        ASSERT_EQ(runs.size(), c.n * c.n * c.n * c.n * c.n);
        std::size_t expected = 1;
        while (expected < runs.size() && !(c.oneAccepted && runs[expected] == accepted)) ++expected;

        TiedMatchCursor skipping = cursor();
        skipping.start(z.top);
        held.clear();
        const Tree* m = skipping.nextNotRefused(reads, refused);
        if (expected == runs.size()) {
            EXPECT_EQ(m, nullptr) << "n " << c.n;
        } else {
            ASSERT_NE(m, nullptr) << "n " << c.n;
            EXPECT_EQ(skipping.readIn(reads), runs[expected]) << "n " << c.n;
        }
        // Each distinct run asked about a bounded number of times, for each
        // state of the unread part first in the join at most.
        EXPECT_LE(asked, 4 * c.n * c.n) << "n " << c.n;
    }
}

// A tied entry at the top standing for n^3 matches (the site over three
// persons, each any of n), before the names of the persons: a name is
// accepted while it remains, under `all`, or only the first three names,
// or none. Once every name is gone or refused, no entry can be removed any
// more: the walk ends there, having made a few of the tied matches rather
// than every one, and leaves what every entry removed in order leaves.
TEST(TiedRemovalRun, AListWithNothingLeftToRemoveEndsTheWalk) {
    constexpr std::int64_t kPersons = 9;
    const axf::index::IndexedDocument doc = personsDocument(kPersons, false);
    const axf::index::DocumentTree& d = doc.tree;
    namespace query = axf::query;
    namespace xml = axf::xml;
    // Persons at 2, 4, ...; their names at 3, 5, ...
    std::vector<const Tree*> names, alternatives;
    for (std::int64_t p = 2; p <= d.last(1); p += 2) {
        names.push_back(node("name", 2, p + 1));
        alternatives.push_back(node("site", 3, 1, {node("person", 4, p)}));
    }
    TiedMatches ties;
    const Tree* group = xml::makeTree(xml::ELNode{"group", {}}, alternatives);
    ties.record(group, TiedMatches::Kind::Alternatives, alternatives);
    const Tree* entry = node("site", 3, 1, {node("person", 4, 2), node("person", 4, 2), node("person", 4, 2)});
    ties.record(entry, TiedMatches::Kind::Joined, std::vector<const Tree*>{group, group, group});
    const std::vector<std::vector<const Tree*>> lists{{entry}, names};
    const std::vector<std::size_t> order{0, 1};
    std::vector<std::vector<const Tree*>> every(2);
    for (const auto& e : ties.expanded({axf::index::EmbeddingEntry{0, 0, 0, 0, 0, entry}})) every[0].push_back(e.tree);
    every[1] = names;
    ASSERT_EQ(every[0].size(), std::size_t(kPersons * kPersons * kPersons));
    for (const std::size_t accepted : {std::size_t(kPersons), std::size_t(3), std::size_t(0)}) {
        auto verdict = [&](query::RemovalOverlay& o, std::size_t list,
                           const Tree* m) -> std::optional<std::vector<query::NodeBinding>> {
            const std::int64_t at = query::matchRootPosition(m);
            if (list == 1 && (o.skipRemoved(at) != at || std::size_t(at / 2) > accepted)) return std::nullopt;
            return std::vector<query::NodeBinding>{};
        };
        std::size_t treesMade = 0;
        axf::testtied::expectTiedRemovalLeavesWhatEveryMatchLeaves(
            d, every, lists, ties, order, verdict,
            [&](std::size_t, const Tree*) {
                ++treesMade;
                return false;
            },
            {}, "accepted " + std::to_string(accepted));
        EXPECT_LT(treesMade, 3 * 4u) << "accepted " << accepted;
    }
}

// Random nests of alternatives, wrapped and joined trees, with some leaves
// read and some of those refused alone: from every match, the next one that
// holds a tree read not refused is the first such in list order.
TEST(TiedRemovalRun, NextHoldingUnrefusedIsTheFirstSuchInListOrder) {
    std::mt19937 random(22701);
    for (int round = 0; round < 400; ++round) {
        TiedMatches ties;
        std::vector<const Tree*> leaves;
        const Tree* top = axf::testtied::randomNest(ties, leaves, random, 4, {2, 1, 0});
        std::unordered_set<const Tree*> read, refused;
        for (const Tree* t : leaves) {
            if (random() % 3 != 0) read.insert(t);
            if (random() % 2 == 0) refused.insert(t);
        }
        const TiedMatchCursor::Reads reads = [&](const Tree* t) { return read.count(t) != 0; };
        const TiedMatchCursor::RefusedAlone refusedAlone = [&](const Tree* t) { return refused.count(t) != 0; };
        std::vector<const Tree*> held;
        auto single = [&](const Tree* t) {
            held.push_back(t);
            return t;
        };
        auto root = [](const Tree* t) -> const axf::xml::XMLNode& { return t->value; };
        // Every match by the leaves it holds, in list order.
        std::vector<std::vector<const Tree*>> matches;
        TiedMatchCursor all(ties, single, root);
        held.clear();
        for (const Tree* m = all.start(top); m && matches.size() < 400; m = all.next()) {
            matches.push_back(held);
            held.clear();
        }
        auto holdsUnrefused = [&](const std::vector<const Tree*>& m) {
            for (const Tree* t : m)
                if (read.count(t) != 0 && refused.count(t) == 0) return true;
            return false;
        };
        for (std::size_t from = 0; from < matches.size(); ++from) {
            TiedMatchCursor cursor(ties, single, root);
            cursor.start(top);
            for (std::size_t i = 0; i < from; ++i) cursor.next();
            held.clear();
            const Tree* m = cursor.nextHoldingUnrefused(reads, refusedAlone, 1);
            std::size_t expected = from + 1;
            while (expected < matches.size() && !holdsUnrefused(matches[expected])) ++expected;
            if (expected >= matches.size()) {
                if (matches.size() < 400) {
                    EXPECT_EQ(m, nullptr) << "round " << round << " from " << from;
                }
            } else {
                ASSERT_NE(m, nullptr) << "round " << round << " from " << from;
                EXPECT_EQ(held, matches[expected]) << "round " << round << " from " << from;
            }
        }
    }
}

// A tied entry standing for n^3 matches (the people over three persons,
// each any of n) whose verdict is refused exactly where each person it
// holds is (a person accepted while it remains): with its lists refused by
// tree, the walk asks for a few verdicts per person and removal rather than
// one per match, and leaves what every match examined in order leaves.
TEST(TiedRemovalRun, RefusedByTreePassesOverMatchesOfRefusedTrees) {
    constexpr std::int64_t kPersons = 12;
    const axf::index::IndexedDocument doc = personsDocument(kPersons, true);
    const axf::index::DocumentTree& d = doc.tree;
    namespace query = axf::query;
    namespace xml = axf::xml;
    // Persons at 3, 5, ...
    std::vector<const Tree*> alternatives;
    std::unordered_set<const Tree*> read;
    for (std::int64_t p = 3; p <= d.last(2); p += 2) {
        alternatives.push_back(node("people", 3, 2, {node("person", 4, p)}));
        read.insert(alternatives.back());
    }
    ASSERT_EQ(alternatives.size(), std::size_t(kPersons));
    TiedMatches ties;
    const Tree* group = xml::makeTree(xml::ELNode{"group", {}}, alternatives);
    ties.record(group, TiedMatches::Kind::Alternatives, alternatives);
    const Tree* entry = node("people", 3, 2, {node("person", 4, 3), node("person", 4, 3), node("person", 4, 3)});
    ties.record(entry, TiedMatches::Kind::Joined, std::vector<const Tree*>{group, group, group});
    const std::vector<std::vector<const Tree*>> lists{{entry}};
    const std::vector<std::size_t> order{0};
    std::vector<std::vector<const Tree*>> every(1);
    for (const auto& e : ties.expanded({axf::index::EmbeddingEntry{0, 0, 0, 0, 0, entry}})) every[0].push_back(e.tree);
    ASSERT_EQ(every[0].size(), std::size_t(kPersons * kPersons * kPersons));
    // The persons accepted, by their index.
    const std::vector<std::vector<std::int64_t>> acceptedSets{{}, {kPersons - 1}, {2, 7}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    for (const std::vector<std::int64_t>& accepted : acceptedSets) {
        auto verdict = [&](query::RemovalOverlay& o, std::size_t,
                           const Tree* m) -> std::optional<std::vector<query::NodeBinding>> {
            for (const Tree* person : m->children()) {
                const std::int64_t at = query::matchRootPosition(person);
                if (o.skipRemoved(at) == at && std::find(accepted.begin(), accepted.end(), (at - 3) / 2) != accepted.end())
                    return std::vector<query::NodeBinding>{};
            }
            return std::nullopt;
        };
        const std::string label = "accepted " + std::to_string(accepted.size());
        const axf::testtied::TiedRemovalOutcome tied = axf::testtied::expectTiedRemovalLeavesWhatEveryMatchLeaves(
            d, every, lists, ties, order, verdict, [&](std::size_t, const Tree* t) { return read.count(t) != 0; },
            {nullptr, {true}}, label);
        EXPECT_LE(tied.verdictsAsked, 3 * std::size_t(kPersons) * (tied.changes + 1)) << label;
    }
}

}  // namespace
