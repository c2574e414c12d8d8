// Copies of stored searches that only the walk of an element reads keep the
// stored trees: the walk makes the pending root of an entry only when it
// chooses it, so that the entries no parent match chooses (most of them
// where lists nest deep) make no tree.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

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
using axf::query::testtrees::chain;
using axf::query::testtrees::q;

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
    return {testutil::shownSearch(r), xml::Arena::bytesUsed() - before};
}

// Lists nested `levels` deep, each level a parlist of `wide` items that
// each hold a short list of their own, beside the item nesting further.
std::string nestedLists(int levels, int wide) {
    std::string doc = "<site>";
    for (int i = 0; i < levels; ++i) {
        doc += "<parlist>";
        for (int k = 0; k < wide; ++k) doc += "<listitem><parlist><listitem><text>t</text></listitem></parlist></listitem>";
        doc += "<listitem>";
    }
    doc += "<text>end</text>";
    for (int i = 0; i < levels; ++i) doc += "</listitem></parlist>";
    return doc + "</site>";
}

TEST(ChosenRootCopy, DeepChainsMakeRootsOnlyForChosenEntries) {
    const index::IndexedDocument doc = index::parseText(nestedLists(6, 12));
    const xml::Tree* query = chain({"listitem", "parlist"}, 10, q("text"));
    for (SearchMode mode : {SearchMode::Best, SearchMode::All}) {
        const auto [sharedResult, sharedBytes] = search(query, doc, mode, true);
        const auto [ownResult, ownBytes] = search(query, doc, mode, false);
        EXPECT_EQ(sharedResult, ownResult);
        // The chain's copies are read by walks alone; the items beside the
        // nesting one are chosen by no parent match of the copies, and make
        // no pending root (a root for every copied entry made over an
        // eighth of the unshared search's bytes here).
        if (mode == SearchMode::Best) {
            EXPECT_LT(sharedBytes * 16, ownBytes);
        }
    }
}

}  // namespace
