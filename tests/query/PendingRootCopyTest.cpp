// Copies of stored searches that only the walk of an element reads: their
// roots are left pending with the rest of the copy, and made, numbered as
// the search of the node itself numbers them, only where a match reaches
// the result.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "index/DocumentIndexer.h"
#include "query/Embedding.h"
#include "query/ExtendQuery.h"
#include "query/QueryAnnotation.h"
#include "tests/query/CombinationTestUtil.h"
#include "tests/query/QueryTrees.h"
#include "xml/Arena.h"

namespace {

using namespace axf;
using namespace axf::query;
using axf::index::EmbeddingEntry;
using axf::query::testtrees::chain;
using axf::query::testtrees::nestedLists;
using axf::query::testtrees::q;
using axf::query::testutil::shape;

std::string show(const SearchResult& r) { return testutil::shownSearch(r); }

// The result and the arena bytes the search made.
std::pair<std::string, std::size_t> search(const xml::Tree* query, const index::IndexedDocument& doc, SearchMode mode,
                                           bool share) {
    const QueryAnnotation a = extendQueryOnDemand(query, 2);
    SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes, &doc.elementIndex,        &doc.textIndex,
                    &doc.mapping, kDeletionCost,    mode,           index::LookupKind::Exact, false};
    c.extendedNodes = a.nodes.get();
    c.shareCopies = share;
    const std::size_t before = xml::Arena::bytesUsed();
    const SearchResult r = evaluateQuery(a.tree, c, 2);
    return {show(r), xml::Arena::bytesUsed() - before};
}

TEST(PendingRootCopy, ChainCopiesMakeFewTreesAndTheUnsharedResult) {
    const index::IndexedDocument doc = index::parseText(nestedLists(8, 40));
    const xml::Tree* query = chain({"parlist", "listitem"}, 12, q("text"));
    for (SearchMode mode : {SearchMode::Best, SearchMode::All}) {
        const auto [sharedResult, sharedBytes] = search(query, doc, mode, true);
        const auto [ownResult, ownBytes] = search(query, doc, mode, false);
        EXPECT_EQ(sharedResult, ownResult);
        // The copies made a root and a pending node for each match they
        // copied; most of them never reach the result.
        if (mode == SearchMode::Best) {
            EXPECT_LT(sharedBytes * 40, ownBytes);
        }
    }
}

// A copy read only by walks keeps the stored trees: the walk makes the
// pending root of an entry only when it chooses it. Here the items beside
// the nesting one each hold a short list of their own, which no parent
// match of the copies chooses.
TEST(PendingRootCopy, DeepChainsMakeRootsOnlyForChosenEntries) {
    const index::IndexedDocument doc =
        index::parseText(nestedLists(6, 12, "<listitem><parlist><listitem><text>t</text></listitem></parlist></listitem>"));
    const xml::Tree* query = chain({"listitem", "parlist"}, 10, q("text"));
    for (SearchMode mode : {SearchMode::Best, SearchMode::All}) {
        const auto [sharedResult, sharedBytes] = search(query, doc, mode, true);
        const auto [ownResult, ownBytes] = search(query, doc, mode, false);
        EXPECT_EQ(sharedResult, ownResult);
        // A root for every copied entry made over an eighth of the unshared
        // search's bytes here.
        if (mode == SearchMode::Best) {
            EXPECT_LT(sharedBytes * 16, ownBytes);
        }
    }
}

}  // namespace
