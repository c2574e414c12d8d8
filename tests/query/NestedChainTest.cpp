// An exact query of nested elements over nested document chains: the
// candidates of each level that lie inside the level above, whether they are
// one run of the name's candidates (handed on in place) or several runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/LargeStack.h"
#include "index/DocumentIndexer.h"
#include "query/Embedding.h"
#include "query/QueryAnnotation.h"
#include "tests/query/CombinationTestUtil.h"

namespace {

using namespace axf;
using namespace axf::query;

// The query parlist(listitem(parlist(...))) of `depth` nested elements.
std::string chainQuery(int depth) {
    std::string q;
    for (int i = 0; i < depth; ++i)
        q += i % 2 == 0 ? (i + 1 < depth ? "parlist(" : "parlist") : (i + 1 < depth ? "listitem(" : "listitem");
    for (int i = 1; i < depth; ++i) q += ")";
    return q;
}

// A chain of `length` nested elements, parlist and listitem in turn from
// `first` on.
std::string chain(int length, bool parlistFirst) {
    std::string open, close;
    for (int i = 0; i < length; ++i) {
        const char* name = (i % 2 == 0) == parlistFirst ? "parlist" : "listitem";
        open += std::string("<") + name + ">";
        close = std::string("</") + name + ">" + close;
    }
    return open + close;
}

// The positions of the matches of an exact search of the query.
std::vector<std::int64_t> matchPositions(const std::string& document, const std::string& query) {
    const index::IndexedDocument doc = index::parseText(document);
    const PlainAnnotation a = plainAnnotation(testutil::tree(query), 2);
    static const DeletionCostList noCosts{};
    static const SearchTypeList noTypes{};
    const SearchContext context{&a.mapping,   &noCosts,         &noTypes,        &doc.elementIndex,        &doc.textIndex,
                                &doc.mapping, kNoEmbeddingCost, SearchMode::All, index::LookupKind::Exact, false};
    std::vector<std::int64_t> positions;
    const SearchResult result = evaluateQuery(a.tree, context, 2);
    for (const index::EmbeddingEntry& e : result.all()) positions.push_back(e.position);
    return positions;
}

// The parlist elements of a chain starting at `from` (the first element's
// position) that head `depth` more levels of the chain in turn.
void addChainMatches(std::vector<std::int64_t>& out, std::int64_t from, int length, bool parlistFirst, int depth) {
    for (int i = 0; i + depth <= length; ++i)
        if ((i % 2 == 0) == parlistFirst) out.push_back(from + i);
}

TEST(NestedChain, EachLevelReadsTheCandidatesInsideTheLevelAbove) {
    runWithLargeStack([] {
        for (int depth : {2, 3, 12, 41}) {
            SCOPED_TRACE("query depth " + std::to_string(depth));
            const std::string q = chainQuery(depth);
            // One chain under a root of another name: below the first level
            // every level's candidates inside the level above are one run
            // with the chain's first or last elements left out.
            std::vector<std::int64_t> one;
            addChainMatches(one, 2, 300, true, depth);
            EXPECT_EQ(matchPositions("<site>" + chain(300, true) + "</site>", q), one);
            // Two chains, the second starting with listitem, with a lone
            // parlist and listitem between them: the candidates inside the
            // level above are two runs.
            std::vector<std::int64_t> two;
            addChainMatches(two, 2, 120, true, depth);
            addChainMatches(two, 124, 97, false, depth);
            EXPECT_EQ(matchPositions("<site>" + chain(120, true) + "<parlist/><listitem/>" + chain(97, false) + "</site>", q),
                      two);
        }
    });
}

}  // namespace
