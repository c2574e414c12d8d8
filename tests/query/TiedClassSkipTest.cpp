// Tied matches passed over by class: the cursor's next match of a wanted
// class (by the trees of it that count: none, one known refused, one not,
// or several), as the classes of trees change; and the removal of a
// product's tied entry whose verdicts follow from the trees that still bind
// (a name bound once is judged by its value, twice or more accepted), which
// leaves what every match examined in order leaves while asking a few
// verdicts per tree and removal rather than one per match; a tree refused
// alone stays so over the removals that do not reach what it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "query/TiedMatches.h"
#include "tests/support/TiedRemovalFixtures.h"
#include "xml/XML.h"

namespace {

using axf::query::TiedMatchCursor;
using axf::query::TiedMatches;
using axf::testtied::node;
using axf::testtied::numbered;
using axf::xml::Tree;

// The class of a match by the classes of the trees it holds: RefusesAll
// where it holds a tree of that class.
std::uint8_t classOf(const std::vector<const Tree*>& held, const std::unordered_map<const Tree*, std::uint8_t>& classes) {
    for (const Tree* t : held)
        if (classes.at(t) == TiedMatchCursor::kRefusesAll) return TiedMatchCursor::kRefusesAll;
    std::uint8_t c = TiedMatchCursor::kCountsNothing;
    for (const Tree* t : held) {
        const std::uint8_t k = classes.at(t);
        if (k == TiedMatchCursor::kCountsNothing) continue;
        c = c == TiedMatchCursor::kCountsNothing ? k : std::uint8_t(TiedMatchCursor::kSeveral);
    }
    return c;
}

// Random nests of alternatives, wrapped and joined trees (a leaf now and
// then standing in two places), each leaf of a random class: from every
// match, the next one of a wanted class is the first such in list order,
// before and after some leaves change class (told to the cursor).
TEST(TiedClassSkip, NextOfClassIsTheFirstSuchInListOrder) {
    std::mt19937 random(34001);
    const std::uint8_t kinds[] = {TiedMatchCursor::kCountsNothing, TiedMatchCursor::kRefusedOne, TiedMatchCursor::kOpenOne,
                                  TiedMatchCursor::kRefusesAll};
    for (int round = 0; round < 300; ++round) {
        TiedMatches ties;
        std::vector<const Tree*> leaves;
        const Tree* top = axf::testtied::randomNest(ties, leaves, random, 4, {1, 2, 12});
        std::unordered_map<const Tree*, std::uint8_t> classes;
        for (const Tree* t : leaves) classes[t] = kinds[random() % 4];
        const TiedMatchCursor::Classify classify = [&](const Tree* t) { return classes.at(t); };
        std::vector<const Tree*> held;
        auto single = [&](const Tree* t) {
            held.push_back(t);
            return t;
        };
        auto root = [](const Tree* t) -> const axf::xml::XMLNode& { return t->value; };
        std::vector<std::vector<const Tree*>> matches;
        TiedMatchCursor all(ties, single, root);
        held.clear();
        for (const Tree* m = all.start(top); m && matches.size() < 300; m = all.next()) {
            matches.push_back(held);
            held.clear();
        }
        const std::uint8_t wanted = std::uint8_t(1 + random() % 31);
        for (std::size_t from = 0; from < matches.size(); ++from) {
            TiedMatchCursor cursor(ties, single, root);
            cursor.start(top);
            for (std::size_t i = 0; i < from; ++i) cursor.next();
            // Twice from the same cursor: the second time after some leaves
            // changed class.
            std::size_t at = from;
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1) {
                    for (const Tree* t : leaves)
                        if (random() % 4 == 0) {
                            classes[t] = kinds[random() % 4];
                            cursor.reclassify(t, classify);
                        }
                }
                held.clear();
                const Tree* m = cursor.nextOfClass(classify, wanted, 1);
                std::size_t expected = at + 1;
                while (expected < matches.size() && (classOf(matches[expected], classes) & wanted) == 0) ++expected;
                std::string where = "round ";
                where += std::to_string(round);
                where += " from ";
                where += std::to_string(from);
                where += " pass ";
                where += std::to_string(pass);
                if (expected >= matches.size()) {
                    if (matches.size() < 300) {
                        EXPECT_EQ(m, nullptr) << where;
                    }
                    break;
                }
                ASSERT_NE(m, nullptr) << where;
                ASSERT_EQ(held, matches[expected]) << where;
                at = expected;
            }
        }
    }
}

// A site of n persons, each with a name holding a value and an age.
axf::index::IndexedDocument personsDocument(std::int64_t n) {
    std::string text = "<site><people>";
    for (std::int64_t i = 0; i < n; ++i) {
        text += "<person><name>";
        text += numbered('v', std::size_t(i));
        text += "</name><age>1</age></person>";
    }
    text += "</people></site>";
    return axf::index::parseText(text);
}

// A tied entry standing for n^3 matches (the people over three persons,
// each any of n, by its name or, in the middle sibling, also by its age,
// which binds nothing), the shape of tied siblings under one name read
// with a constant. A match is refused where no name it holds still has its
// text, judged by the one person's value where one does, and accepted
// where two or more do. The walk told that its verdicts follow from the
// names that still bind leaves what every match examined in order leaves,
// in each order of the siblings, asking a few verdicts per person and
// removal and making a few matches per person and sibling.
TEST(TiedClassSkip, RemovalByClassLeavesWhatEveryMatchLeaves) {
    constexpr std::int64_t kPersons = 10;
    const axf::index::IndexedDocument doc = personsDocument(kPersons);
    const axf::index::DocumentTree& d = doc.tree;
    namespace query = axf::query;
    namespace xml = axf::xml;
    std::vector<std::int64_t> persons;
    for (std::int64_t c = 3; c <= d.last(2); c = d.last(c) + 1) persons.push_back(c);
    ASSERT_EQ(persons.size(), std::size_t(kPersons));
    constexpr std::int64_t kFirstName = 20;  // the query numbers of names: read
    // The orders of the siblings: 'n' by name alone, 'a' by name or age.
    for (const std::string order : {"nan", "nna", "ann", "nana"}) {
        TiedMatches ties;
        std::vector<const Tree*> groups;
        std::unordered_set<const Tree*> read;
        for (std::size_t s = 0; s < order.size(); ++s) {
            const std::int64_t q = 4 + std::int64_t(s);
            std::vector<const Tree*> alternatives;
            for (const std::int64_t p : persons) {
                alternatives.push_back(node("people", 3, 2, {node("person", q, p, {node("name", kFirstName + q, p + 1)})}));
                read.insert(alternatives.back());
                if (order[s] == 'a')
                    alternatives.push_back(
                        node("people", 3, 2, {node("person", q, p, {node("age", 10 + q, d.last(p + 1) + 1)})}));
            }
            const Tree* group = xml::makeTree(xml::ELNode{numbered('g', s), {}}, alternatives);
            ties.record(group, TiedMatches::Kind::Alternatives, alternatives);
            groups.push_back(group);
        }
        std::vector<const Tree*> firsts;
        for (std::size_t s = 0; s < order.size(); ++s) firsts.push_back(ties.find(groups[s])->parts[0]->children()[0]);
        const Tree* entry = node("people", 3, 2, firsts);
        ties.record(entry, TiedMatches::Kind::Joined, groups);
        const std::vector<std::vector<const Tree*>> lists{{entry}};
        const std::vector<std::size_t> joined{0};
        std::vector<std::vector<const Tree*>> every(1);
        for (const auto& e : ties.expanded({axf::index::EmbeddingEntry{0, 0, 0, 0, 0, entry}})) every[0].push_back(e.tree);
        for (const std::vector<std::int64_t>& accepted :
             std::vector<std::vector<std::int64_t>>{{}, {kPersons - 1}, {2, 7}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}) {
            auto verdict = [&](query::RemovalOverlay& o, std::size_t,
                               const Tree* m) -> std::optional<std::vector<query::NodeBinding>> {
                std::vector<std::int64_t> bound;  // the persons whose name still has its text
                for (const Tree* person : m->children()) {
                    const Tree* below = person->children()[0];
                    const std::int64_t at = query::labelNumber(below, 3);
                    if (query::labelNumber(below, 2) >= kFirstName && o.skipRemoved(at) == at && !o.childless(at))
                        bound.push_back(std::find(persons.begin(), persons.end(), query::labelNumber(person, 3)) -
                                        persons.begin());
                }
                if (bound.size() >= 2 ||
                    (bound.size() == 1 && std::find(accepted.begin(), accepted.end(), bound[0]) != accepted.end()))
                    return std::vector<query::NodeBinding>{};
                return std::nullopt;
            };
            std::size_t treesMade = 0;
            std::string label = order;
            label += " accepted ";
            label += std::to_string(accepted.size());
            const axf::testtied::TiedRemovalOutcome tied = axf::testtied::expectTiedRemovalLeavesWhatEveryMatchLeaves(
                d, every, lists, ties, joined, verdict,
                [&](std::size_t, const Tree* t) {
                    ++treesMade;
                    return read.count(t) != 0;
                },
                {[](std::size_t, std::int64_t q) { return q >= kFirstName; }, {}}, label);
            EXPECT_LE(tied.verdictsAsked, 4 * std::size_t(kPersons) * (tied.changes + 1)) << label;
            // The matches made (their trees asked whether read) grow with the
            // persons and siblings, not with the persons to the power of the
            // siblings (1,000 and 10,000 matches here).
            EXPECT_LE(treesMade, 16 * std::size_t(kPersons) * order.size()) << label;
        }
    }
}

// A site of n persons, each with a name over two children a and b.
axf::index::IndexedDocument namesDocument(std::int64_t n) {
    std::string text = "<site><people>";
    for (std::int64_t i = 0; i < n; ++i) text += "<person><name><a/><b/></name></person>";
    text += "</people></site>";
    return axf::index::parseText(text);
}

// A product of the a's of n persons, each an entry of its own, and one
// tied entry standing for the names (read), in both orders. Each entry
// removed takes an a and a name, so that every removal resets the tied
// entry. A name binds while it remains; the first half of them are
// refused, except those of even persons once their a is gone: a removal
// that reaches into a name refused alone may change its verdict. The walk
// leaves what every match examined in order leaves, and asks a few
// verdicts per person in all, not one per refused name and removal.
TEST(TiedClassSkip, RefusedAloneKeptUntilARemovalReachesIt) {
    constexpr std::int64_t kPersons = 60;
    const axf::index::IndexedDocument doc = namesDocument(kPersons);
    const axf::index::DocumentTree& d = doc.tree;
    namespace query = axf::query;
    namespace xml = axf::xml;
    std::vector<std::int64_t> persons;
    for (std::int64_t c = 3; c <= d.last(2); c = d.last(c) + 1) persons.push_back(c);
    ASSERT_EQ(persons.size(), std::size_t(kPersons));
    constexpr std::int64_t kName = 20;  // the query number of names: read
    for (const std::size_t tiedList : {std::size_t(1), std::size_t(0)}) {
        TiedMatches ties;
        std::vector<const Tree*> names, as;
        for (const std::int64_t p : persons) {
            names.push_back(node("people", 3, 2, {node("person", 4, p, {node("name", kName, p + 1)})}));
            as.push_back(node("person", 5, p, {node("name", 6, p + 1, {node("a", 7, p + 2)})}));
        }
        const Tree* entry = node("people", 3, 2, {node("person", 4, persons[0], {node("name", kName, persons[0] + 1)})});
        ties.record(entry, TiedMatches::Kind::Alternatives, names);
        std::vector<std::vector<const Tree*>> lists(2), every(2);
        lists[tiedList] = {entry};
        lists[1 - tiedList] = as;
        every[1 - tiedList] = as;
        every[tiedList] = names;
        const std::vector<std::size_t> joined{0, 1};
        auto verdict = [&](query::RemovalOverlay& o, std::size_t l,
                           const Tree* m) -> std::optional<std::vector<query::NodeBinding>> {
            const Tree* name = l == tiedList ? m->children()[0]->children()[0] : m->children()[0];
            const std::int64_t at = query::labelNumber(name, 3);
            if (l != tiedList) {
                if (o.skipRemoved(at + 1) != at + 1) return std::nullopt;
                return std::vector<query::NodeBinding>{};
            }
            const std::int64_t i = std::find(persons.begin(), persons.end(), at - 1) - persons.begin();
            if (o.skipRemoved(at) != at || o.childless(at)) return std::nullopt;
            if (i >= kPersons / 2 || (i % 2 == 0 && o.skipRemoved(at + 1) != at + 1)) return std::vector<query::NodeBinding>{};
            return std::nullopt;
        };
        const std::string label = "tied list " + std::to_string(tiedList);
        const axf::testtied::TiedRemovalOutcome tied = axf::testtied::expectTiedRemovalLeavesWhatEveryMatchLeaves(
            d, every, lists, ties, joined, verdict, [&](std::size_t l, const Tree*) { return l == tiedList; },
            {[&](std::size_t l, std::int64_t q) { return l == tiedList && q == kName; }, {}}, label);
        EXPECT_GT(tied.changes, std::uint64_t(kPersons)) << label;
        EXPECT_LE(tied.verdictsAsked, 8 * std::size_t(kPersons)) << label;
    }
}

}  // namespace
