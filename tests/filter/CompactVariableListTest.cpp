// The variable list of an extension made on demand, whose copies' variables
// stand as a run (query::VariableRun), against the same list made whole as
// pairs: the pairs, lookups and narrowed lists, and what the binder binds
// and rebuilds from each over the matches of random queries with variables
// at several depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/TiedListing.h"
#include "filter/VariableBinding.h"
#include "filter/VariableBindingInternal.h"
#include "index/DocumentIndexer.h"
#include "query/Embedding.h"
#include "query/ExtendQuery.h"
#include "query/MatchRemoval.h"
#include "query/QueryAnnotation.h"
#include "tests/query/CombinationTestUtil.h"
#include "tests/query/QueryTrees.h"

namespace {

using namespace axf;
using axf::query::VariableList;
using axf::query::testtrees::q;
using axf::query::testtrees::qa;
using axf::query::testutil::shape;
using axf::xml::Tree;

// A random query below `site`: mostly chains of the document's nested
// names, now and then an `and` or `or` of two, variables at random depths.
const Tree* randomNode(std::mt19937& rng, int depth) {
    static const char* names[] = {"parlist", "listitem", "text", "keyword", "item", "description", "name"};
    static const char* vars[] = {"X", "Y", "Name"};
    const std::string name = names[rng() % 7];
    xml::AttList atts;
    if (rng() % 3 == 0) atts.push_back({"var", vars[rng() % 3]});
    if (depth == 0 || rng() % 5 == 0) return qa(name, atts);
    if (rng() % 6 == 0) return q(rng() % 2 ? "and" : "or", {randomNode(rng, depth - 1), randomNode(rng, depth - 1)});
    return qa(name, atts, {randomNode(rng, depth - 1)});
}

std::unordered_set<std::string> numbersOf(const std::vector<VariableList::Pair>& pairs) {
    std::unordered_set<std::string> out;
    for (const auto& [number, name] : pairs) out.insert(number);
    return out;
}

TEST(CompactVariableList, RunAgreesWithThePairsMadeWhole) {
    std::mt19937 rng(41);
    int runs = 0;
    for (int round = 0; round < 300; ++round) {
        const Tree* query = q("site", {randomNode(rng, 2 + int(rng() % 6))});
        const std::int64_t first = 1 + std::int64_t(rng() % 5);
        SCOPED_TRACE(shape(query));
        const query::QueryAnnotation lazy = query::extendQueryOnDemand(query, first);
        const std::vector<VariableList::Pair> whole = query::extendQuery(query, first).variables.pairs();
        for (const auto& s : lazy.variables.segments()) runs += s.run ? 1 : 0;
        EXPECT_EQ(lazy.variables.pairs(), whole);
        EXPECT_EQ(lazy.variables.size(), whole.size());
        // Every number looked up, those of no variable too.
        const std::unordered_set<std::string> numbers = numbersOf(whole);
        for (std::int64_t n = 0; n <= lazy.lastNumber + 2; ++n)
            EXPECT_EQ(lazy.variables.holdsNumber(std::to_string(n)), numbers.count(std::to_string(n)) != 0) << n;
        // Each name once, in the order of its first pair.
        std::vector<std::string> names;
        for (const auto& [number, name] : whole)
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        EXPECT_EQ(lazy.variables.distinctNames(), names);
        // Narrowed to the names a condition reads, a copy read as its node.
        for (const char* read : {"X", "Name"}) {
            auto keep = [&](const std::string& name) { return filter::associationName(name) == read; };
            std::vector<VariableList::Pair> kept;
            for (const auto& p : whole)
                if (keep(p.second)) kept.push_back(p);
            const VariableList narrowed = lazy.variables.narrowed(keep);
            EXPECT_EQ(narrowed.pairs(), kept);
            if (lazy.nodes) {
                EXPECT_EQ(lazy.nodes->subtreesNumbered(narrowed), lazy.nodes->subtreesNumbered(numbersOf(kept)));
            }
        }
    }
    EXPECT_GT(runs, 100);
}

// The query numbers of the variables of some names, the copies' runs kept
// as runs, against the numbers of the pairs made whole: every number of the
// extension looked up, those of no variable too.
TEST(CompactVariableList, NumbersOfNamesAgreeWithThePairsMadeWhole) {
    std::mt19937 rng(106);
    const std::vector<std::vector<std::string>> nameSets = {{"X"}, {"Name"}, {"X", "Y"}, {"X", "Y", "Name"}, {"Z"}, {}};
    int held = 0;
    for (int round = 0; round < 300; ++round) {
        const Tree* query = q("site", {randomNode(rng, 2 + int(rng() % 7))});
        const std::int64_t first = 1 + std::int64_t(rng() % 5);
        SCOPED_TRACE(shape(query));
        const query::QueryAnnotation lazy = query::extendQueryOnDemand(query, first);
        const std::vector<VariableList::Pair> whole = query::extendQuery(query, first).variables.pairs();
        for (const std::vector<std::string>& names : nameSets) {
            std::unordered_set<std::int64_t> expected;
            for (const auto& [number, name] : whole)
                if (std::find(names.begin(), names.end(), filter::associationName(name)) != names.end())
                    expected.insert(query::readLabelNumber(number));
            const query::QueryNumberSet numbers = app::queryNumbersOf(names, lazy.variables);
            EXPECT_EQ(numbers.empty(), expected.empty());
            for (std::int64_t n = 0; n <= lazy.lastNumber + 2; ++n)
                ASSERT_EQ(numbers.contains(n), expected.count(n) != 0)
                    << "number " << n << ", first name " << (names.empty() ? "" : names.front());
            held += int(expected.size());
        }
    }
    EXPECT_GT(held, 1000);
}

// The binder's association and rebuilt tree of every match, from the run
// and from the pairs made whole.
TEST(CompactVariableList, BindsAndRebuildsAsThePairsMadeWhole) {
    const index::IndexedDocument doc = index::parseText(axf::query::testtrees::kNestedListsDoc);
    const query::DocumentSource source(doc.tree.root());
    std::mt19937 rng(7);
    int bound = 0;
    for (int round = 0; round < 200; ++round) {
        const Tree* query = q("site", {randomNode(rng, 2 + int(rng() % 6))});
        SCOPED_TRACE(shape(query));
        const query::QueryAnnotation lazy = query::extendQueryOnDemand(query, 2);
        const VariableList whole(lazy.variables.pairs());
        query::SearchContext c{
            &lazy.mapping, &lazy.deletionCosts,  &lazy.searchTypes,      &doc.elementIndex,        &doc.textIndex,
            &doc.mapping,  query::kDeletionCost, query::SearchMode::All, index::LookupKind::Exact, false};
        c.extendedNodes = lazy.nodes.get();
        c.boundVariables = &lazy.variables;
        const query::SearchResult found = query::evaluateQuery(lazy.tree, c, 2);
        for (const index::EmbeddingEntry& e : found.entries) {
            const auto [fromRun, leftRun] = filter::findVars(doc.tree.root(), lazy.variables, e.tree);
            const auto [fromPairs, leftPairs] = filter::findVars(doc.tree.root(), whole, e.tree);
            ASSERT_EQ(fromRun.size(), fromPairs.size());
            for (std::size_t i = 0; i < fromRun.size(); ++i) {
                EXPECT_EQ(fromRun[i].name, fromPairs[i].name);
                EXPECT_EQ(fromRun[i].number, fromPairs[i].number);
                EXPECT_EQ(fromRun[i].subtrees, fromPairs[i].subtrees);
            }
            EXPECT_EQ(leftRun.pairs(), leftPairs.pairs());
            bound += int(fromRun.size());
        }
        const auto a = filter::bindResults(found.entries, lazy.variables, source, {}, filter::Polarity::Positive);
        const auto b = filter::bindResults(found.entries, whole, source, {}, filter::Polarity::Positive);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(shape(a[i].tree), shape(b[i].tree));
    }
    EXPECT_GT(bound, 50);
}

}  // namespace
