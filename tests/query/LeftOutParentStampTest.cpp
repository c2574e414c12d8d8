// Parent matches whose leaf child the search leaves out: the walk of their
// own node passes most of them over, so they are made into match trees only
// where it chooses them, with the labels a match made at once carries.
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
using axf::query::testtrees::q;
using axf::query::testutil::shape;

std::string show(const SearchResult& r) { return testutil::shownSearch(r); }

SearchResult search(const xml::Tree* query, const index::IndexedDocument& doc, SearchMode mode, bool share) {
    const QueryAnnotation a = extendQueryOnDemand(query, 2);
    SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes, &doc.elementIndex,        &doc.textIndex,
                    &doc.mapping, kDeletionCost,    mode,           index::LookupKind::Exact, false};
    c.extendedNodes = a.nodes.get();
    c.shareCopies = share;
    return evaluateQuery(a.tree, c, 2);
}

// A document of `without` persons with no age and one with an age.
std::string people(int without) {
    std::string doc = "<site><people>";
    for (int i = 0; i < without; ++i) doc += "<person><name>n</name></person>";
    return doc + "<person><age>7</age></person></people></site>";
}

TEST(LeftOutParentStamp, PassedOverParentsMakeNoTree) {
    const int without = 4000;
    const index::IndexedDocument doc = index::parseText(people(without));
    const xml::Tree* query = q("site", {q("person", {q("age")})});
    for (SearchMode mode : {SearchMode::Best, SearchMode::All}) {
        const std::size_t before = xml::Arena::bytesUsed();
        const SearchResult r = search(query, doc, mode, true);
        const std::size_t made = xml::Arena::bytesUsed() - before;
        ASSERT_EQ(r.entries.size(), 1u);
        // A tree for each person without an age (the search made one before)
        // takes more than 16 bytes of the arena each.
        EXPECT_LT(made, std::size_t(without) * 16) << int(mode);
    }
}

// Where the walk above does choose parents whose child is left out (no
// person has an age, or a selector picks one), each is stamped as the
// match of its query node, as the search without shared copies makes it.
TEST(LeftOutParentStamp, ChosenParentsCarryTheirMatchLabel) {
    const index::IndexedDocument none =
        index::parseText("<site><people><person/><person><name>n</name></person></people></site>");
    const index::IndexedDocument some = index::parseText(people(2));
    struct Case {
        const xml::Tree* query;
        const index::IndexedDocument* doc;
        const char* best;  // mode Best, shared copies
    };
    const Case cases[] = {
        {q("site", {q("person", {q("age")})}), &none, "1:7:site^2^1(person^4^3) "},
        {q("site", {q("people", {q("person", {q("age")})})}), &none, "1:5:site^2^1(people^4^2(person^6^3)) "},
        {q("site", {q("people", {q("person[last]", {q("age")})})}), &none, "1:5:site^2^1(people^4^2(person^6^3)) "},
        {q("site", {q("person", {xml::text("7")})}), &some, "1:4:site^2^1(person^4^9('7^5^11')) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shape(c.query));
        EXPECT_EQ(show(search(c.query, *c.doc, SearchMode::Best, true)), c.best);
        for (SearchMode mode : {SearchMode::Best, SearchMode::All})
            EXPECT_EQ(show(search(c.query, *c.doc, mode, true)), show(search(c.query, *c.doc, mode, false)));
    }
}

}  // namespace
