// The removal of a product whose tied entry is rooted at the document's top
// element: such a part of a joined entry takes nothing, so that once the
// other picks are clean the rest of its matches are passed over together.
#include <gtest/gtest.h>

#include <algorithm>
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

// A site of n persons, each with a name and an age.
axf::index::IndexedDocument personsDocument(std::int64_t n) {
    std::string text = "<site>";
    for (std::int64_t i = 0; i < n; ++i) {
        text += "<person><name>v";
        text += std::to_string(i);
        text += "</name><age>1</age></person>";
    }
    text += "</site>";
    return axf::index::parseText(text);
}

// A product of a list of person matches (by age, or for every third person
// by name, which takes what the tied entry reads) and one tied entry rooted
// at the site standing for n^3 matches (three persons, each any of n, by
// name). A tied match is accepted where one of its persons in the accepted
// set still has its name. In both list orders and both joined orders, the
// walk leaves what every entry examined in order leaves, asking a few
// verdicts per person and removal rather than one per entry.
TEST(TiedTopEntryRemoval, LeavesWhatEveryEntryLeaves) {
    constexpr std::int64_t kPersons = 8;
    constexpr std::int64_t kFirstName = 20;  // the query numbers of names: read
    const axf::index::IndexedDocument doc = personsDocument(kPersons);
    const axf::index::DocumentTree& d = doc.tree;
    std::vector<std::int64_t> persons;
    for (std::int64_t c = 2; c <= d.last(1); c = d.last(c) + 1) persons.push_back(c);
    ASSERT_EQ(persons.size(), std::size_t(kPersons));
    TiedMatches ties;
    std::vector<const Tree*> groups;
    std::unordered_set<const Tree*> read;
    for (std::int64_t s = 0; s < 3; ++s) {
        std::vector<const Tree*> alternatives;
        for (const std::int64_t p : persons) {
            alternatives.push_back(node("site", 3, 1, {node("person", 4 + s, p, {node("name", kFirstName + s, p + 1)})}));
            read.insert(alternatives.back());
        }
        const Tree* group = xml::makeTree(xml::ELNode{"g" + std::to_string(s), {}}, alternatives);
        ties.record(group, TiedMatches::Kind::Alternatives, alternatives);
        groups.push_back(group);
    }
    std::vector<const Tree*> firsts;
    for (const Tree* g : groups) firsts.push_back(ties.find(g)->parts[0]->children()[0]);
    const Tree* entry = node("site", 3, 1, firsts);
    ties.record(entry, TiedMatches::Kind::Joined, groups);
    std::vector<const Tree*> everyTied;
    for (const auto& e : ties.expanded({axf::index::EmbeddingEntry{0, 0, 0, 0, 0, entry}})) everyTied.push_back(e.tree);
    ASSERT_EQ(everyTied.size(), std::size_t(kPersons * kPersons * kPersons));
    std::vector<const Tree*> plain;
    for (std::size_t i = 0; i < persons.size(); ++i) {
        const std::int64_t p = persons[i];
        plain.push_back(i % 3 == 1 ? node("person", 30, p, {node("name", 31, p + 1)})
                                   : node("person", 30, p, {node("age", 32, d.last(p + 1) + 1)}));
    }
    const std::vector<std::vector<std::int64_t>> acceptedSets{{}, {kPersons - 1}, {1, 4}, {0, 1, 2, 3, 4, 5, 6, 7}};
    for (const bool tiedFirst : {false, true})
        for (const bool joinedTiedFirst : {false, true})
            for (const std::vector<std::int64_t>& accepted : acceptedSets) {
                const std::size_t tiedList = tiedFirst ? 0 : 1;
                std::vector<std::vector<const Tree*>> lists(2), every(2);
                lists[tiedList] = {entry};
                every[tiedList] = everyTied;
                lists[1 - tiedList] = every[1 - tiedList] = plain;
                const std::vector<std::size_t> joined =
                    joinedTiedFirst ? std::vector<std::size_t>{tiedList, 1 - tiedList} : std::vector<std::size_t>{0, 1};
                auto verdict = [&](query::RemovalOverlay& o, std::size_t l,
                                   const Tree* m) -> std::optional<std::vector<query::NodeBinding>> {
                    if (l != tiedList) return std::vector<query::NodeBinding>{};
                    for (const Tree* person : m->children()) {
                        const std::int64_t at = query::labelNumber(person->children()[0], 3);
                        const auto i = std::find(persons.begin(), persons.end(), query::labelNumber(person, 3)) - persons.begin();
                        if (o.skipRemoved(at) == at && std::find(accepted.begin(), accepted.end(), i) != accepted.end())
                            return std::vector<query::NodeBinding>{};
                    }
                    return std::nullopt;
                };
                std::string label = tiedFirst ? "tied first" : "tied last";
                label += joinedTiedFirst ? ", joined tied first" : ", joined in order";
                label += ", accepted " + std::to_string(accepted.size());
                const axf::testtied::TiedRemovalOutcome tied = axf::testtied::expectTiedRemovalLeavesWhatEveryMatchLeaves(
                    d, every, lists, ties, joined, verdict,
                    [&](std::size_t l, const Tree* t) { return l == tiedList && read.count(t) != 0; },
                    {[](std::size_t, std::int64_t q) { return q >= kFirstName; }, {}}, label);
                // One walk of the tied matches, then a few verdicts per
                // removal: every entry examined would ask 2 * 8 * 512.
                const std::size_t tiedMatches = everyTied.size();
                EXPECT_LE(tied.verdictsAsked, 2 * tiedMatches + 16 * std::size_t(kPersons) * (tied.changes + 1)) << label;
            }
}

}  // namespace
