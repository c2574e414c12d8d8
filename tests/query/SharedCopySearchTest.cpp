// The searches shared between the nodes of one query node in an extension
// made on demand (SearchContext::shareCopies) against the search of every
// node on its own: the same entries, costs and match trees, numbers
// included, over chains whose names nest in the document, branches and
// random queries.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/Combination.h"
#include "query/Embedding.h"
#include "query/ExtendQuery.h"
#include "query/QueryAnnotation.h"
#include "query/TiedMatches.h"
#include "query/TreeJoin.h"
#include "tests/query/CombinationTestUtil.h"
#include "tests/query/QueryTrees.h"

namespace {

using namespace axf;
using namespace axf::query;
using axf::index::EmbeddingEntry;
using axf::query::testtrees::chain;
using axf::query::testtrees::q;
using axf::query::testtrees::qa;
using axf::query::testutil::shape;
using axf::xml::AttList;
using axf::xml::ELNode;
using axf::xml::Tree;

std::string show(const SearchResult& r) { return testutil::shownSearch(r); }

SearchResult searchWith(const QueryAnnotation& a, const index::IndexedDocument& doc, SearchMode mode, bool share, bool exactOnly,
                        bool coverOnly, const VariableList* bound = nullptr, std::int64_t deletionCost = kDeletionCost) {
    SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes, &doc.elementIndex,        &doc.textIndex,
                    &doc.mapping, deletionCost,     mode,           index::LookupKind::Exact, exactOnly};
    c.coverOnly = coverOnly;
    c.boundVariables = bound;
    c.extendedNodes = a.nodes.get();
    c.shareCopies = share;
    return evaluateQuery(a.tree, c, 2);
}

// The shared search gives what the unshared one gives, in every mode, with
// ties counted and listed or not.
void expectSameSearches(const Tree* t, const index::IndexedDocument& doc, std::int64_t deletionCost = kDeletionCost) {
    SCOPED_TRACE(shape(t));
    const QueryAnnotation a = extendQueryOnDemand(t, 2);
    if (!a.nodes) return;
    for (SearchMode mode : {SearchMode::Best, SearchMode::All}) {
        for (bool exactOnly : {false, true}) {
            SCOPED_TRACE(std::to_string(int(mode)) + (exactOnly ? " exact" : ""));
            EXPECT_EQ(show(searchWith(a, doc, mode, true, exactOnly, false, nullptr, deletionCost)),
                      show(searchWith(a, doc, mode, false, exactOnly, false, nullptr, deletionCost)));
            EXPECT_EQ(show(searchWith(a, doc, mode, true, exactOnly, false, &a.variables, deletionCost)),
                      show(searchWith(a, doc, mode, false, exactOnly, false, &a.variables, deletionCost)));
        }
        EXPECT_EQ(show(searchWith(a, doc, mode, true, false, true, nullptr, deletionCost)),
                  show(searchWith(a, doc, mode, false, false, true, nullptr, deletionCost)));
        // Ties counted, alone or listed, with the variables read by a
        // condition or none: a copy of a tree that stands for several
        // matches stands for as many, and expands to the copies of its
        // matches in the same order.
        for (const VariableList* bound : {static_cast<const VariableList*>(nullptr), &a.variables}) {
            std::string counted[2], listing[2], expanded[2];
            for (bool share : {false, true}) {
                {
                    TieCountScope ties;
                    const SearchResult r = searchWith(a, doc, mode, share, false, false, bound, deletionCost);
                    counted[share] = show(r);
                    for (const EmbeddingEntry& e : r.entries)
                        counted[share] += std::to_string(static_cast<std::uint64_t>(tieCount(e.tree))) + " ";
                }
                TiedMatches listed;
                TieCountScope ties(listed);
                const SearchResult r = searchWith(a, doc, mode, share, false, false, bound, deletionCost);
                listing[share] = show(r);
                for (const EmbeddingEntry& e : r.entries)
                    listing[share] +=
                        std::to_string(static_cast<std::uint64_t>(tieCount(e.tree))) + (listed.find(e.tree) ? "+" : "") + " ";
                expanded[share] = listed.inListOrder() ? show(SearchResult{listed.expanded(r.entries), nullptr}) : "out of order";
            }
            EXPECT_EQ(counted[1], counted[0]);
            EXPECT_EQ(listing[1], listing[0]);
            EXPECT_EQ(expanded[1], expanded[0]);
        }
    }
}

TEST(SharedCopySearch, ChainsAndBranchesGiveTheUnsharedResults) {
    const index::IndexedDocument doc = index::parseText(testtrees::kNestedListsDoc);
    const AttList x{{"var", "X"}};
    const std::vector<std::string> alternating{"parlist", "listitem"};
    const std::vector<std::string> matching{"regions", "europe", "item", "description", "parlist", "listitem", "text"};
    const Tree* cases[] = {
        chain(alternating, 4, q("text")),
        chain(alternating, 9, qa("text", x)),
        chain(alternating, 12, q("keyword")),
        chain({"listitem", "parlist"}, 11, xml::text("c")),
        chain(matching, 8, qa("keyword", x)),
        chain(matching, 10, q("keyword")),
        chain({"item", "parlist", "listitem"}, 9, xml::text("b")),
        chain({"parlist", "listitem", "missing"}, 9, q("text")),
        q("site", {q("regions", {q("and", {q("item", {qa("name", x)}), q("description", {q("parlist", {q("text")})})})})}),
        q("site", {q("parlist", {q("listitem", {q("or", {chain(alternating, 4, q("text")), q("listitem", {q("keyword")})})})})}),
        q("site", {q("item", {q("xor", {q("parlist", {q("keyword")}), q("description", {qa("text", x)})})})}),
        q("site", {qa("listitem", {{"type", "E"}}, {q("parlist", {q("listitem", {qa("text", x)})})})}),
        q("site", {q("parlist", {q("listitem[1]", {q("parlist", {q("listitem", {q("text")})})})})}),
        // Equal children at the bottom: their matches tie below each text.
        chain(alternating, 9, q("text", {q("and", {q("keyword"), q("keyword")})})),
        chain(alternating, 9, q("text", {q("and", {qa("keyword", x), q("keyword")})})),
        chain(alternating, 8, q("listitem", {q("and", {qa("text", x), q("text")})})),
        chain({"listitem", "parlist"}, 10, q("or", {q("text"), q("keyword")})),
        chain(matching, 7, q("listitem", {q("xor", {q("text", {q("keyword")}), qa("text", x)})})),
    };
    const std::uint64_t cutBefore = productsCutByBound();
    for (const Tree* t : cases) expectSameSearches(t, doc);
    // Some of them leave out tied products that an `or` above drops (a
    // search that did is not shared).
    EXPECT_GT(productsCutByBound(), cutBefore);
}

// A stored search keeps an entry's cost and tree in one word where the cost
// fits in it: costs on both sides of that bound (a deletion cost that puts
// the costs of deleted nodes past it, mixed with the costs of 0 of nodes
// found) are handed out again as they were found.
TEST(SharedCopySearch, CostsPastAStoredWordGiveTheUnsharedResults) {
    const index::IndexedDocument doc = index::parseText(testtrees::kNestedListsDoc);
    const AttList x{{"var", "X"}};
    const std::vector<std::string> alternating{"parlist", "listitem"};
    const Tree* cases[] = {
        chain(alternating, 9, qa("text", x)),
        chain({"parlist", "listitem", "missing"}, 9, q("text")),
        chain(alternating, 9, q("text", {q("and", {qa("keyword", x), q("keyword")})})),
    };
    for (std::int64_t deletionCost : {std::int64_t(1) << 17, (std::int64_t(1) << 19) - 1, std::int64_t(1) << 19,
                                      std::int64_t(1) << 26, std::int64_t(1) << 31}) {
        SCOPED_TRACE(deletionCost);
        for (const Tree* t : cases) expectSameSearches(t, doc, deletionCost);
    }
}

// Random queries of the document's names, groups, texts and variables.
const Tree* randomQuery(std::mt19937& rng, int depth) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    if (depth > 0 && pick(10) == 0) return xml::text(pick(2) ? "c" : "k");
    const char* names[] = {"parlist", "listitem", "text", "keyword", "item", "and", "or", "xor"};
    std::string name = names[depth == 0 ? pick(5) : pick(pick(3) == 0 ? 8 : 5)];
    const bool group = name == "and" || name == "or" || name == "xor";
    AttList atts;
    if (!group && pick(6) == 0) atts.push_back({"var", "X"});
    std::vector<const Tree*> kids;
    const int n = group ? 1 + pick(2) : (depth < 9 && pick(6) != 0 ? 1 : 0);
    if (depth < 10)
        for (int i = 0; i < n; ++i) kids.push_back(randomQuery(rng, depth + 1));
    if (group && kids.empty()) kids.push_back(q("text"));
    return xml::makeTree(ELNode{std::move(name), std::move(atts)}, kids);
}

TEST(SharedCopySearch, RandomQueriesGiveTheUnsharedResults) {
    const index::IndexedDocument doc = index::parseText(testtrees::kNestedListsDoc);
    std::mt19937 rng(11);
    for (int i = 0; i < 150; ++i) {
        const Tree* t = q("site", {randomQuery(rng, 1)});
        expectSameSearches(t, doc);
    }
}

// The searches kept for sharing are the ones a later node can still ask
// for: none of the nodes on the extension's last path (the whole chain
// deleted down to them), none of a query node with no copy left below
// the node reached on that path, and none of a kept element whose
// alternative below the same parents is stored. The shared searches are still handed out
// again. Chains below three roots: the root's matches are the parents of
// the last path.
TEST(SharedCopySearch, KeepsOnlyWhatALaterNodeCanAskFor) {
    const index::IndexedDocument doc = index::parseText(testtrees::kNestedListsDoc);
    const Tree* body = chain({"parlist", "listitem"}, 12, q("keyword"))->children()[0];
    for (const char* root : {"site", "listitem", "parlist"}) {
        SCOPED_TRACE(root);
        const QueryAnnotation a = extendQueryOnDemand(q(root, {body}), 2);
        ASSERT_TRUE(a.nodes);
        SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes,  &doc.elementIndex,        &doc.textIndex,
                        &doc.mapping, kDeletionCost,    SearchMode::All, index::LookupKind::Exact, false};
        c.extendedNodes = a.nodes.get();
        SharedSearchTally tally;
        c.sharedTally = &tally;
        const SearchResult r = evaluateQuery(a.tree, c, 2);
        EXPECT_FALSE(r.entries.empty());
        EXPECT_GT(tally.reused, 0u);
        // A kept element is asked for only through its alternative.
        EXPECT_GT(tally.keptDropped, 0u);
        // Down the last path the stored searches go; what is left at the
        // end belongs to the bottom of the chain.
        EXPECT_LE(tally.heldEntries * 4, tally.mostEntriesHeld);
    }
}

}  // namespace
