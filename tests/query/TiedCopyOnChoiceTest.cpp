// Copies of stored searches whose trees stand for tied matches, read only
// by the walk of an element: a tree is copied, with its ties, only where the
// walk chooses it, its nodes below the roots left pending with their counts,
// and the listing expands to the matches of the unshared search in the same
// order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "index/DocumentIndexer.h"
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
using axf::query::testtrees::nestedLists;
using axf::query::testtrees::q;

std::string show(const SearchResult& r) { return testutil::shownSearch(r); }

// The result with each entry's count, every match it expands to, and what
// the shared searches held and copied, ties listed.
struct Listed {
    std::string entries, matches;
    SharedSearchTally tally;
};

Listed search(const xml::Tree* query, const index::IndexedDocument& doc, bool share) {
    const QueryAnnotation a = extendQueryOnDemand(query, 2);
    SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes,  &doc.elementIndex,        &doc.textIndex,
                    &doc.mapping, kDeletionCost,    SearchMode::All, index::LookupKind::Exact, false};
    c.extendedNodes = a.nodes.get();
    c.shareCopies = share;
    Listed out;
    c.sharedTally = &out.tally;
    TiedMatches listed;
    TieCountScope ties(listed);
    const SearchResult r = evaluateQuery(a.tree, c, 2);
    out.entries = show(r);
    for (const EmbeddingEntry& e : r.entries) out.entries += std::to_string(std::uint64_t(tieCount(e.tree))) + " ";
    out.matches = listed.inListOrder() ? show(SearchResult{listed.expanded(r.entries), nullptr}) : "out of order";
    return out;
}

// Lists nested `levels` deep, `wide` items a level beside the one nesting
// further, each item a text of two keywords (which tie for the two keyword
// leaves of the query, at every level above them).
std::string nestedTiedLists(int levels, int wide) {
    return nestedLists(levels, wide,
                       "<listitem><parlist><listitem><text>t<keyword>a</keyword><keyword>b</keyword></text></listitem>"
                       "</parlist></listitem>",
                       "<text>end<keyword>c</keyword><keyword>d</keyword></text>");
}

TEST(TiedCopyOnChoice, ChainsOverTiedLeavesCopyOnlyChosenTrees) {
    const index::IndexedDocument doc = index::parseText(nestedTiedLists(6, 12));
    for (int levels : {6, 9}) {
        SCOPED_TRACE(levels);
        const xml::Tree* query = chain({"parlist", "listitem"}, levels, q("text", {q("keyword"), q("keyword")}));
        const Listed shared = search(query, doc, true);
        const Listed own = search(query, doc, false);
        EXPECT_EQ(shared.entries, own.entries);
        EXPECT_EQ(shared.matches, own.matches);
        EXPECT_NE(shared.matches, "out of order");
        // Copied whole at every reuse, the nodes copied grow with the
        // depth faster than the entries held (34,000 against 7,800 at nine
        // levels); copied whole as the walks choose them, 21,000; with only
        // the roots made and the nodes below them pending, 3,600, under one
        // a held entry.
        EXPECT_GT(shared.tally.reused, 0u);
        EXPECT_LT(shared.tally.nodesCopied, shared.tally.mostEntriesHeld);
    }
}

}  // namespace
