// Matches whose trees nothing reads (an exact count without conditions):
// the search gives them one shared tree, with the positions, costs and tie
// counts of the full search, and makes no tree per match and query level.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/LargeStack.h"
#include "index/DocumentIndexer.h"
#include "query/Embedding.h"
#include "query/FailureTree.h"
#include "query/QueryAnnotation.h"
#include "query/TreeJoin.h"
#include "tests/query/CombinationTestUtil.h"
#include "xml/Arena.h"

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

// `length` nested elements, parlist and listitem in turn; every `forkEvery`
// levels above level `forksAbove` a parlist holds beside the chain's
// listitem a second chain of `forkLength` elements from a listitem on, so
// that a parlist match there has two equally cheap matches below it (and
// every match above it stands for several).
std::string forkedChain(int length, int forkEvery, int forksAbove, int forkLength) {
    std::string fork;
    for (int i = 0; i < forkLength; ++i) fork += i % 2 == 0 ? "<listitem>" : "<parlist>";
    for (int i = forkLength - 1; i >= 0; --i) fork += i % 2 == 0 ? "</listitem>" : "</parlist>";
    std::string open, close;
    for (int i = 0; i < length; ++i) {
        const bool parlist = i % 2 == 0;
        open += parlist ? "<parlist>" : "<listitem>";
        const bool forks = parlist && i < forksAbove && i % forkEvery == 0;
        close = (forks ? fork : std::string()) + (parlist ? "</parlist>" : "</listitem>") + close;
    }
    return "<site>" + open + close + "</site>";
}

struct Counted {
    std::vector<std::int64_t> positions, costs;
    std::vector<ResultCount> ties;
    std::size_t arenaBytes = 0;  // what the search made
    bool operator==(const Counted& o) const { return positions == o.positions && costs == o.costs && ties == o.ties; }
};

// The matches of an exact search of the query, in mode all with ties
// counted or in mode best, with (`unread`) or without an UnreadTreesScope.
Counted countedSearch(const index::IndexedDocument& doc, const std::string& query, bool unread,
                      SearchMode mode = SearchMode::All) {
    const PlainAnnotation a = plainAnnotation(testutil::tree(query), 2);
    static const DeletionCostList noCosts{};
    static const SearchTypeList noTypes{};
    const SearchContext context{&a.mapping,   &noCosts,         &noTypes, &doc.elementIndex,        &doc.textIndex,
                                &doc.mapping, kNoEmbeddingCost, mode,     index::LookupKind::Exact, false};
    std::optional<UnreadTreesScope> treesUnread;
    if (unread) treesUnread.emplace();
    std::optional<TieCountScope> ties;
    if (mode == SearchMode::All) ties.emplace();
    Counted c;
    const std::size_t before = xml::Arena::bytesUsed();
    const SearchResult result = evaluateQuery(a.tree, context, 2);
    c.arenaBytes = xml::Arena::bytesUsed() - before;
    for (const index::EmbeddingEntry& e : result.all()) {
        c.positions.push_back(e.position);
        c.costs.push_back(e.cost);
        c.ties.push_back(tieCount(e.tree));
    }
    return c;
}

TEST(UnreadMatchTrees, CountsAsTheFullSearchWithoutATreePerMatchAndLevel) {
    runWithLargeStack([] {
        // Ties at every few levels of the whole chain, and only near its top.
        for (const int forksAbove : {1500, 30}) {
            for (const int depth : {2, 5, 40}) {
                const index::IndexedDocument doc = index::parseText(forkedChain(1500, 8, forksAbove, depth - 1));
                SCOPED_TRACE("query depth " + std::to_string(depth) + ", forks above " + std::to_string(forksAbove));
                const std::string q = chainQuery(depth);
                const Counted full = countedSearch(doc, q, false);
                const Counted unread = countedSearch(doc, q, true);
                ASSERT_FALSE(full.positions.empty());
                EXPECT_EQ(unread, full);
                bool tied = false;
                for (ResultCount n : full.ties) tied = tied || n > 1;
                EXPECT_TRUE(tied);
                // The full search makes a root per match and level; the
                // unread one only for the matches that stand for ties.
                if (depth == 40 && forksAbove < 1500) {
                    EXPECT_LT(unread.arenaBytes * 10, full.arenaBytes);
                }
                // Mode best keeps one match below each parent match, and
                // every entry stands for one match.
                const Counted fullBest = countedSearch(doc, q, false, SearchMode::Best);
                const Counted unreadBest = countedSearch(doc, q, true, SearchMode::Best);
                EXPECT_EQ(unreadBest, fullBest);
                EXPECT_EQ(fullBest.positions.size(), full.positions.size());
                if (depth == 40) {
                    EXPECT_LT(unreadBest.arenaBytes * 10, fullBest.arenaBytes);
                }
            }
        }
    });
}

TEST(UnreadMatchTrees, OnlyWhereNoTiesAreListedAndFailuresStay) {
    EXPECT_FALSE(matchTreesUnread());
    UnreadTreesScope scope;
    EXPECT_TRUE(matchTreesUnread());  // every match stands alone
    {
        TiedMatches listed;
        TieCountScope ties(listed);
        EXPECT_FALSE(matchTreesUnread());  // a listing reads the trees
        SeparateTiesScope apart;
        EXPECT_FALSE(matchTreesUnread());
    }
    TieCountScope ties;
    EXPECT_TRUE(matchTreesUnread());
    const xml::Tree* a = testutil::tree("a^2^1");
    const xml::Tree* b = testutil::tree("b^3^2");
    EXPECT_EQ(unreadMatchTree(a), unreadMatchTree(b));
    EXPECT_EQ(tieCount(unreadMatchTree(a)), ResultCount(1));
    // A failure goes up as it is, for whoever reads it to raise.
    const xml::Tree* failure = makeDeferredFailure("Attention: a failure below");
    EXPECT_EQ(unreadMatchTree(failure), failure);
}

}  // namespace
