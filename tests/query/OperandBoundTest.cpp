// The bounds that the `or` nodes of an extension's last path hand the
// searches of their operands (SearchContext::boundOperands) against the
// search without them: the same entries, costs and match trees, tie counts
// and listed ties, in every mode, with the searches shared or not; and on
// chains whose deleted path loses, the walks do leave parent matches out.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/DescendantWalk.h"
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

// One combination from the loops of expectSameSearches. Both searches of a comparison get the same
// one, so that only the bounds can make them differ.
struct Settings {
    SearchMode mode;
    bool share;
    bool exactOnly;
    // Null, or the variables of the annotation searched; borrowed, so that annotation must outlive
    // the settings.
    const VariableList* variables;
};

// The search shown with, where ties are counted, each entry's count and
// whether it is listed, and the listed entries expanded.
std::string shownSearch(const QueryAnnotation& a, const index::IndexedDocument& doc, const Settings& s, bool bounds, int ties) {
    // Filled by position, so the order must follow the members of SearchContext. It holds
    // addresses inside `a` and `doc`, which have to outlive it.
    SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes, &doc.elementIndex,        &doc.textIndex,
                    &doc.mapping, kDeletionCost,    s.mode,         index::LookupKind::Exact, s.exactOnly};
    c.boundVariables = s.variables;
    c.extendedNodes = a.nodes.get();
    c.shareCopies = s.share;
    c.boundOperands = bounds;
    // Returns before a TieCountScope is made, so ties 0 covers the search with no scope of this
    // function around it.
    if (ties == 0) return testutil::shownSearch(evaluateQuery(a.tree, c, 2));
    TiedMatches listed;
    // Empty at first so that either form below can be built in place and live to the end of the
    // function, past the branch that makes it. Declared after `listed`, it is destroyed before the
    // list it may have been given.
    std::optional<TieCountScope> counted;
    if (ties == 1)
        counted.emplace();
    else
        counted.emplace(listed);
    const SearchResult r = evaluateQuery(a.tree, c, 2);
    std::string out = testutil::shownSearch(r);
    // Runs while the scope is still alive. With ties 1 the scope was never given `listed`, so what
    // differs from ties 0 is the counts; with ties 2 a plus marks each listed entry.
    for (const EmbeddingEntry& e : r.entries)
        out += std::to_string(static_cast<std::uint64_t>(tieCount(e.tree))) + (listed.find(e.tree) ? "+ " : " ");
    if (ties == 2)
        out += listed.inListOrder() ? testutil::shownSearch(SearchResult{listed.expanded(r.entries), nullptr}) : "out of order";
    return out;
}

void expectSameSearches(const Tree* t, const index::IndexedDocument& doc) {
    SCOPED_TRACE(shape(t));
    const QueryAnnotation a = extendQueryOnDemand(t, 2);
    // A query that gets no extended nodes is passed over with nothing compared.
    if (!a.nodes) return;
    for (SearchMode mode : {SearchMode::Best, SearchMode::All})
        for (bool share : {true, false})
            for (bool exactOnly : {false, true})
                for (const VariableList* variables : {static_cast<const VariableList*>(nullptr), &a.variables})
                    for (int ties : {0, 1, 2}) {
                        // Exact-only searches are compared without ties only. That leaves four
                        // pairs of exactOnly and ties, and with two modes, two sharings and two
                        // variable settings 32 comparisons, or 64 searches, a query.
                        if (exactOnly && ties != 0) continue;
                        const Settings s{mode, share, exactOnly, variables};
                        SCOPED_TRACE(std::to_string(int(mode)) + (share ? " shared" : "") + (exactOnly ? " exact" : "") +
                                     (variables ? " variables" : "") + " ties " + std::to_string(ties));
                        EXPECT_EQ(shownSearch(a, doc, s, true, ties), shownSearch(a, doc, s, false, ties));
                    }
}

TEST(OperandBound, ChainsAndBranchesGiveTheUnboundedResults) {
    const index::IndexedDocument doc = index::parseText(testtrees::kNestedListsDoc);
    const AttList x{{"var", "X"}};
    // chain takes names[i % size] from i = 1, so the second name comes first: length 9 gives site,
    // then parlist, listitem and so on, eight elements ending in listitem, above the bottom.
    const std::vector<std::string> alternating{"listitem", "parlist"};
    const std::vector<std::string> matching{"regions", "europe", "item", "description", "parlist", "listitem", "text"};
    const Tree* cases[] = {
        chain(alternating, 9, q("parlist")),
        chain(alternating, 10, qa("text", x)),
        chain(alternating, 9, q("text", {q("and", {q("keyword"), q("keyword")})})),
        chain({"parlist", "listitem"}, 8, xml::text("c")),
        chain(matching, 8, q("keyword")),
        chain({"item", "parlist", "listitem"}, 9, xml::text("b")),
        chain({"parlist", "listitem", "missing"}, 9, q("text")),
        chain({"listitem", "parlist"}, 8, q("or", {q("text"), q("keyword"), q("listitem")})),
        chain(alternating, 7, q("listitem", {q("xor", {q("text", {q("keyword")}), qa("text", x)})})),
        q("site", {q("or", {chain(alternating, 5, q("text")), q("listitem", {q("keyword")}), q("parlist")})}),
        q("site", {q("regions", {q("and", {q("item", {qa("name", x)}), q("description", {q("parlist", {q("text")})})})})}),
    };
    // Read before the loop, since the count may already hold what earlier searches in the process
    // added. The check below is on the sum over all the cases, so one case that leaves matches out
    // is enough.
    const std::uint64_t leftOutBefore = parentsLeftOutByBound();
    for (const Tree* t : cases) expectSameSearches(t, doc);
    // The deleted path of some of them loses against a kept element: there
    // the walks leave parent matches out.
    EXPECT_GT(parentsLeftOutByBound(), leftOutBefore);
}

// Random queries of the document's names, groups and texts.
const Tree* randomQuery(std::mt19937& rng, int depth) {
    // Gives 0 to n - 1; n must be above zero, as it is the divisor.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // Both texts occur in the document, so these leaves can match. At depth 0 no text is made.
    if (depth > 0 && pick(10) == 0) return xml::text(pick(2) ? "c" : "k");
    // The order matters: picking below 5 gives an element, while the three groups at the end are
    // reached only by picking below 8.
    const char* names[] = {"parlist", "listitem", "text", "keyword", "item", "and", "or", "xor"};
    std::string name = names[depth == 0 ? pick(5) : pick(pick(3) == 0 ? 8 : 5)];
    const bool group = name == "and" || name == "or" || name == "xor";
    AttList atts;
    if (!group && pick(6) == 0) atts.push_back({"var", "X"});
    std::vector<const Tree*> kids;
    // Only groups branch, with one to three children; an element has at most one, and none from
    // depth 9 on. Long chains are therefore common.
    const int n = group ? 1 + pick(3) : (depth < 9 && pick(6) != 0 ? 1 : 0);
    // Depth 10 ends the recursion, whatever was picked for n.
    if (depth < 10)
        for (int i = 0; i < n; ++i) kids.push_back(randomQuery(rng, depth + 1));
    // A group made at depth 10 has no children yet and gets one here, so that no group is empty.
    if (group && kids.empty()) kids.push_back(q("text"));
    return xml::makeTree(ELNode{std::move(name), std::move(atts)}, kids);
}

TEST(OperandBound, RandomQueriesGiveTheUnboundedResults) {
    const index::IndexedDocument doc = index::parseText(testtrees::kNestedListsDoc);
    // The seed is fixed and pick uses a plain remainder, not a library distribution, so each run
    // draws the same queries and a failing one can be repeated.
    std::mt19937 rng(315);
    // Every third query, 40 of the 120, is rooted at description, which lies deep in the document;
    // the others start at its root element.
    for (int i = 0; i < 120; ++i) expectSameSearches(q(i % 3 ? "site" : "description", {randomQuery(rng, 1)}), doc);
}

}  // namespace
