// The leaf a walk stamps as a match is made once for the parents that choose
// it in turn (a parent and the parents nested in it), not once per parent:
// the trees are the same, only shared.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "index/DocumentIndexer.h"
#include "query/Embedding.h"
#include "query/QueryAnnotation.h"
#include "tests/query/CombinationTestUtil.h"
#include "tests/query/QueryTrees.h"

namespace {

using namespace axf;
using namespace axf::query;
using axf::query::testtrees::q;

SearchResult searchExact(const xml::Tree* query, const index::IndexedDocument& doc, SearchMode mode) {
    static const DeletionCostList noCosts{};
    static const SearchTypeList noTypes{};
    const PlainAnnotation a = plainAnnotation(query, 2);
    const SearchContext c{&a.mapping,   &noCosts,         &noTypes, &doc.elementIndex,        &doc.textIndex,
                          &doc.mapping, kNoEmbeddingCost, mode,     index::LookupKind::Exact, false};
    return evaluateQuery(a.tree, c, 2);
}

TEST(SharedStamp, NestedParentsShareTheLeafTheyChoose) {
    // Two nested listitems whose nearest parlist is the same one, and a
    // third listitem with a parlist of its own.
    const index::IndexedDocument doc = index::parseText(
        "<site><listitem><listitem><parlist/></listitem></listitem><listitem><parlist/><parlist/></listitem></site>");
    const xml::Tree* query = q("listitem", {q("parlist")});
    for (SearchMode mode : {SearchMode::Best, SearchMode::All}) {
        SCOPED_TRACE(int(mode));
        const SearchResult r = searchExact(query, doc, mode);
        const std::size_t entries = mode == SearchMode::All ? 4 : 3;
        ASSERT_EQ(r.entries.size(), entries);
        for (const auto& e : r.entries) ASSERT_EQ(e.tree->kidCount, 1u);
        const xml::Tree* outer = r.entries[0].tree->kids[0];
        EXPECT_EQ(outer, r.entries[1].tree->kids[0]);
        EXPECT_NE(outer, r.entries[2].tree->kids[0]);
        if (mode == SearchMode::All) {
            EXPECT_NE(r.entries[2].tree->kids[0], r.entries[3].tree->kids[0]);
        }
        // Each parent's root keeps its own label over the leaf of its choice.
        std::string labels = "2:2:listitem^2^2(parlist^3^4) 3:0:listitem^2^3(parlist^3^4) 5:0:listitem^2^5(parlist^3^6) ";
        if (mode == SearchMode::All) labels += "5:0:listitem^2^5(parlist^3^7) ";
        EXPECT_EQ(testutil::shownSearch(r), labels);
    }
}

}  // namespace
