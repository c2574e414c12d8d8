// The roots that a walk over a copy of a stored search leaves to be made
// when read: a parent match that chooses a copy's entry of one match gets
// one node for its root over the copy's root, and a join, a copy or the
// result makes the root only where it reads it. The results are those of
// the unshared search, which makes every root at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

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

struct Searched {
    std::string entries, matches;
    SharedSearchTally tally;
};

// The result, each entry's count and, with ties listed, every match.
Searched search(const xml::Tree* query, const index::IndexedDocument& doc, SearchMode mode, bool share, bool listTies) {
    const QueryAnnotation a = extendQueryOnDemand(query, 2);
    SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes, &doc.elementIndex,        &doc.textIndex,
                    &doc.mapping, kDeletionCost,    mode,           index::LookupKind::Exact, false};
    c.extendedNodes = a.nodes.get();
    c.shareCopies = share;
    Searched out;
    c.sharedTally = &out.tally;
    TiedMatches listed;
    std::optional<TieCountScope> ties;
    if (listTies) ties.emplace(listed);
    const SearchResult r = evaluateQuery(a.tree, c, 2);
    out.entries = testutil::shownSearch(r);
    for (const EmbeddingEntry& e : r.entries) out.entries += std::to_string(std::uint64_t(tieCount(e.tree))) + " ";
    if (listTies)
        out.matches =
            listed.inListOrder() ? testutil::shownSearch(SearchResult{listed.expanded(r.entries), nullptr}) : "out of order";
    return out;
}

TEST(ParentRootsOnRead, WalksOverCopiesMakeOnlyTheRootsRead) {
    const index::IndexedDocument doc = index::parseText(nestedLists(8, 6));
    const xml::Tree* cases[] = {
        chain({"parlist", "listitem"}, 12, q("text")),
        // Equal costs at a parent: an `or` joins the two entries, reading
        // both roots.
        chain({"listitem", "parlist"}, 10, q("or", {q("text"), q("listitem")})),
        // Ties below the chain: a tree of several matches gets its root at once.
        chain({"parlist", "listitem"}, 9, q("listitem", {q("and", {q("text"), q("text")})})),
    };
    for (const xml::Tree* query : cases) {
        for (SearchMode mode : {SearchMode::Best, SearchMode::All}) {
            for (bool listTies : {false, true}) {
                SCOPED_TRACE(testutil::shape(query) + (mode == SearchMode::All ? " all" : " best") + (listTies ? " listed" : ""));
                const Searched shared = search(query, doc, mode, true, listTies);
                const Searched own = search(query, doc, mode, false, listTies);
                EXPECT_EQ(shared.entries, own.entries);
                EXPECT_EQ(shared.matches, own.matches);
                EXPECT_EQ(own.tally.parentRootsPending, 0u);
                // Listed in mode all, the parlists' listitems tie: every
                // tree chosen stands for several matches, and a root over
                // it is made at once.
                if (mode == SearchMode::All && listTies) continue;
                // Most parent matches are chosen by no walk above and
                // joined by no `or`: their roots are never made.
                EXPECT_GT(shared.tally.parentRootsPending, 0u);
                EXPECT_LT(shared.tally.parentRootsMade, shared.tally.parentRootsPending);
            }
        }
    }
}

// An `or` of mode all joins the equal-cost entries of a position, many of
// them over copies' roots: a join of two pending roots is one node over
// them, made only where a reader opens it (a walk above puts it below its
// root as it is). Listed or not, the matches are those of the unshared
// search, which makes every root at once.
TEST(ParentRootsOnRead, JoinsOfPendingRootsStayPending) {
    const index::IndexedDocument doc = index::parseText(nestedLists(8, 3));
    const xml::Tree* cases[] = {
        chain({"listitem", "parlist"}, 12, q("parlist")),
        chain({"parlist", "listitem"}, 16, q("text")),
        // Three operands: the third joined to the join of the first two.
        chain({"listitem", "parlist"}, 10, q("or", {q("listitem"), q("parlist"), q("text")})),
        chain({"parlist", "listitem"}, 11, q("or", {q("text"), q("listitem", {q("text")}), q("parlist", {q("text")})})),
    };
    for (const xml::Tree* query : cases) {
        for (bool listTies : {false, true}) {
            SCOPED_TRACE(testutil::shape(query) + (listTies ? " listed" : ""));
            const Searched shared = search(query, doc, SearchMode::All, true, listTies);
            const Searched own = search(query, doc, SearchMode::All, false, listTies);
            EXPECT_EQ(shared.entries, own.entries);
            EXPECT_EQ(shared.matches, own.matches);
            EXPECT_EQ(own.tally.parentRootsJoined, 0u);
            // Listed, the ties below the chain make their roots at once.
            if (listTies) continue;
            EXPECT_GT(shared.tally.parentRootsJoined, 0u);
            EXPECT_LT(shared.tally.joinedRootsMade, shared.tally.parentRootsJoined);
        }
    }
}

}  // namespace
