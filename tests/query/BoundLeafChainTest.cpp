// A deep chain query whose leaf carries a variable a condition reads, over
// side-by-side deep chains of lists: every tie stands alone below each node
// (none merges), so the `or` of each deleted element cuts the products
// dearer than the list before it, and the search above the cut is still
// stored and handed to every copy of its node: the search grows with the
// query's depth as the search without the variable grows, not as the
// number of ways to delete its elements.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/Combination.h"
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
using axf::query::testtrees::qa;
using axf::xml::Tree;

// Chains of alternating parlist and listitem elements of the given depths
// side by side, a text every seventh level, a list item beside the chain
// every fifth, and a text over keywords at the bottom.
std::string sideBySideChains(const std::vector<int>& depths) {
    const char* const words[] = {"alpha", "beta", "x1", "Ann"};
    std::string doc = "<site><description>";
    int n = 0;
    for (int depth : depths) {
        for (int i = 0; i < depth; ++i) {
            doc += i % 2 == 0 ? "<parlist>" : "<listitem>";
            if (i % 7 == 3) doc += std::string("<text>") + words[n++ % 4] + "</text>";
        }
        doc += std::string("<text>") + words[n++ % 4] + "<keyword>k</keyword><keyword>w</keyword></text>";
        for (int i = depth - 1; i >= 0; --i) {
            if (i % 5 == 2) doc += "<listitem><text>s</text></listitem>";
            doc += i % 2 == 0 ? "</parlist>" : "</listitem>";
        }
    }
    return doc + "</description></site>";
}

struct BoundSearch {
    SearchResult result;
    std::size_t arenaBytes;
};

BoundSearch searchBound(const Tree* query, const index::IndexedDocument& doc, bool share = true,
                        SharedSearchTally* tally = nullptr) {
    const QueryAnnotation a = extendQueryOnDemand(query, 2);
    SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes,  &doc.elementIndex,        &doc.textIndex,
                    &doc.mapping, kDeletionCost,    SearchMode::All, index::LookupKind::Exact, false};
    c.boundVariables = &a.variables;
    c.extendedNodes = a.nodes.get();
    c.shareCopies = share;
    c.sharedTally = tally;
    const std::size_t before = xml::Arena::bytesUsed();
    SearchResult r = evaluateQuery(a.tree, c, 2);
    return {std::move(r), xml::Arena::bytesUsed() - before};
}

const Tree* boundLeafChain(int levels) { return chain({"listitem", "parlist"}, levels, qa("text", {{"var", "X"}})); }

TEST(BoundLeafChain, SharedSearchGivesTheUnsharedResults) {
    const index::IndexedDocument doc = index::parseText(sideBySideChains({24, 9, 15}));
    const std::uint64_t cutBefore = productsCutByBound();
    for (int levels : {4, 6, 8}) {
        SCOPED_TRACE(levels);
        EXPECT_EQ(testutil::shownSearch(searchBound(boundLeafChain(levels), doc).result),
                  testutil::shownSearch(searchBound(boundLeafChain(levels), doc, false).result));
    }
    EXPECT_GT(productsCutByBound(), cutBefore);
}

// Random chains of the document's names, a variable at a random level and
// `or` or `xor` groups on the way: the cuts below an operand bounded by the
// list before it are left out of the searches above once, at that operand.
const Tree* randomBoundChain(std::mt19937& rng) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* const names[] = {"parlist", "listitem", "text", "keyword"};
    const int levels = 4 + pick(6);
    const int bound = pick(levels + 1);
    const Tree* t = pick(2) ? qa("text", {{"var", "X"}}) : q("keyword");
    for (int i = levels - 1; i >= 0; --i) {
        const std::string name = names[pick(3) == 0 ? pick(4) : (i % 2)];
        xml::AttList atts;
        if (i == bound) atts.push_back({"var", "X"});
        if (pick(8) == 0) {
            const Tree* other = chain({"listitem", "parlist"}, 2 + pick(3), qa("text", {{"var", "X"}}))->children()[0];
            t = q(pick(2) ? "or" : "xor", {t, other});
        }
        t = xml::makeTree(xml::ELNode{name, std::move(atts)}, {t});
    }
    return q("site", {t});
}

TEST(BoundLeafChain, RandomChainsGiveTheUnsharedResults) {
    const index::IndexedDocument doc = index::parseText(sideBySideChains({24, 9, 15, 4}));
    std::mt19937 rng(7);
    for (int i = 0; i < 120; ++i) {
        const Tree* t = randomBoundChain(rng);
        SCOPED_TRACE(testutil::shape(t));
        EXPECT_EQ(testutil::shownSearch(searchBound(t, doc).result), testutil::shownSearch(searchBound(t, doc, false).result));
    }
}

// The `or` of each deleted element below the same parent matches meets the
// same list before its operand at every copy of the element above: the
// operand's search within that bound, which cut products, is made once.
TEST(BoundLeafChain, SearchWithinABoundIsHandedOutAgainForThatBound) {
    const index::IndexedDocument doc = index::parseText(sideBySideChains({60, 40, 25, 12}));
    SharedSearchTally tally;
    const BoundSearch s = searchBound(boundLeafChain(12), doc, true, &tally);
    ASSERT_FALSE(s.result.entries.empty());
    EXPECT_GT(tally.reusedWithinBound, 0u);
}

TEST(BoundLeafChain, SearchGrowsWithTheQueryNotWithItsDeletions) {
    const index::IndexedDocument doc = index::parseText(sideBySideChains({60, 40, 25, 12}));
    const BoundSearch shallow = searchBound(boundLeafChain(10), doc);
    const BoundSearch deep = searchBound(boundLeafChain(14), doc);
    ASSERT_FALSE(shallow.result.entries.empty());
    ASSERT_FALSE(deep.result.entries.empty());
    // Four more levels: a few more searches of each node for the parent
    // matches of the chain (three times the room here), not a search of
    // every copy of it (twelve times).
    EXPECT_LT(deep.arenaBytes, 5 * shallow.arenaBytes) << shallow.arenaBytes << " -> " << deep.arenaBytes;
}

}  // namespace
