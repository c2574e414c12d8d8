// The extension made on demand (extendQueryOnDemand, ExtendedNodes) against
// the whole one (extendQuery): the same tree, labels, costs, types and
// variables node by node, and the same search results over a small document.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/Embedding.h"
#include "query/ExtendQuery.h"
#include "query/QueryAnnotation.h"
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
using axf::xml::TXNode;

// The number of an extended node stands in its element name or in its text. The quote in front of
// a text keeps it apart from an element of the same number.
std::string numberOf(const Tree* t) {
    if (const auto* e = std::get_if<ELNode>(&t->value)) return e->name;
    return "'" + std::get<TXNode>(t->value).text;
}

// The extension made on demand, made whole: its shape, and every node's
// number with its label, cost and type mark, in preorder.
struct Expanded {
    std::string shape;
    // One entry per node in preorder, number=label/cost with a closing T for a typed node, such as
    // 7=item/5T. A number without a label shows as ?, so a label missing on one side alone turns
    // up as a difference.
    std::vector<std::string> nodes;
};

// Goes down through x.children rather than through the node's own child list, and asks x for
// label, cost and type by number. A node is recorded before its children.
void expand(const ExtendedNodes& x, const Tree* t, Expanded& out) {
    const std::string n =
        std::holds_alternative<ELNode>(t->value) ? std::get<ELNode>(t->value).name : std::get<TXNode>(t->value).text;
    out.shape += numberOf(t);
    const std::string* label = x.label(n);
    out.nodes.push_back(n + "=" + (label ? *label : "?") + "/" + std::to_string(x.deletionCost(n)) + (x.typed(n) ? "T" : ""));
    auto kids = x.children(t);
    EXPECT_EQ(kids.size(), x.kidCount(t));
    if (kids.empty()) return;
    out.shape += "(";
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (i) out.shape += ",";
        expand(x, kids[i], out);
    }
    out.shape += ")";
}

// The counterpart of expand for a tree that already holds its children: it reads kids directly and
// looks the number up in mapping, deletionCosts and searchTypes. Both functions must write the
// same format, or equal extensions would compare unequal.
void expandWhole(const QueryAnnotation& a, const Tree* t, Expanded& out) {
    const std::string n =
        std::holds_alternative<ELNode>(t->value) ? std::get<ELNode>(t->value).name : std::get<TXNode>(t->value).text;
    out.shape += numberOf(t);
    const std::string* label = a.mapping.find(n);
    bool typed = false;
    for (const auto& [k, v] : a.searchTypes) typed = typed || k == n;
    out.nodes.push_back(n + "=" + (label ? *label : "?") + "/" + std::to_string(deletionCostOf(n, a.deletionCosts)) +
                        (typed ? "T" : ""));
    if (t->isLeaf()) return;
    out.shape += "(";
    for (std::size_t i = 0; i < t->kidCount; ++i) {
        if (i) out.shape += ",";
        expandWhole(a, t->kids[i], out);
    }
    out.shape += ")";
}

// Whether the subtree of the whole extension holds a number of `numbers`.
bool holdsNumber(const Tree* t, const std::unordered_set<std::string>& numbers) {
    const std::string n =
        std::holds_alternative<ELNode>(t->value) ? std::get<ELNode>(t->value).name : std::get<TXNode>(t->value).text;
    if (numbers.count(n)) return true;
    for (const Tree* c : t->children())
        if (holdsNumber(c, numbers)) return true;
    return false;
}

// Both extensions of the query from `first` agree node by node.
void expectSameExtension(const Tree* query, std::int64_t first) {
    SCOPED_TRACE(shape(query));
    const QueryAnnotation whole = extendQuery(query, first);
    const QueryAnnotation lazy = extendQueryOnDemand(query, first);
    // Ends this function when there are no on-demand nodes, because the steps below dereference
    // lazy.nodes.
    ASSERT_TRUE(lazy.nodes);
    EXPECT_EQ(lazy.lastNumber, whole.lastNumber);
    // Compared before this function asks for any child, so the variables must be complete without
    // a walk of the lazy tree.
    EXPECT_EQ(lazy.variables.pairs(), whole.variables.pairs());
    Expanded a, b;
    expandWhole(whole, whole.tree, a);
    expand(*lazy.nodes, lazy.tree, b);
    EXPECT_EQ(b.shape, a.shape);
    EXPECT_EQ(b.nodes, a.nodes);
    EXPECT_EQ(lazy.nodes->anyTyped(), !whole.searchTypes.empty());
    // The variables of a name, every instance of them, as a search binds them.
    for (const auto& [number, name] : whole.variables) {
        std::unordered_set<std::string> bound;
        // Takes the mark off a two-character name, so that X and its marked copy lead to the same
        // set; a longer name is used as it stands.
        const std::string plain = name.size() == 2 && name[0] == kCopyMark ? name.substr(1) : name;
        for (const auto& [k, v] : whole.variables)
            if (v == plain || v == std::string(1, kCopyMark) + plain) bound.insert(k);
        // The answer is keyed by nodes of the query, not of the extension: all copies of a query
        // node share one entry, while holdsNumber looks at each copy on its own. The two agree
        // only if every copy of a subtree holds a bound number whenever one does.
        const auto byQueryNode = lazy.nodes->subtreesNumbered(bound);
        // Node by node in preorder of both trees, which are made whole alike.
        std::vector<const Tree*> left{whole.tree}, right{lazy.tree};
        // Both stacks pop the last child first and push children in the same order, so l and r
        // stay counterparts. Only left is tested for empty, which relies on the equal shapes
        // compared above.
        while (!left.empty()) {
            const Tree* l = left.back();
            const Tree* r = right.back();
            left.pop_back();
            right.pop_back();
            auto it = byQueryNode.find(lazy.nodes->originalOf(r));
            EXPECT_EQ(it != byQueryNode.end() && it->second, holdsNumber(l, bound)) << numberOf(l);
            for (const Tree* c : l->children()) left.push_back(c);
            for (const Tree* c : lazy.nodes->children(r)) right.push_back(c);
        }
    }
}

TEST(ExtendOnDemand, ChainsAndBranchesMatchTheWholeExtension) {
    const AttList x{{"var", "X"}};
    const AttList typed{{"type", "E"}};
    const std::vector<std::string> alternating{"listitem", "parlist"};
    const Tree* cases[] = {
        q("site", {q("item")}),
        q("site", {xml::text("y")}),
        q("site", {q("item", {xml::text("y")})}),
        chain(alternating, 6, q("text")),
        chain(alternating, 5, qa("name", x)),
        chain(alternating, 4, qa("name", {{"var", "Long"}})),
        chain(alternating, 4, qa("name", typed, {xml::text("t")})),
        // Siblings: groups of every kind at several levels, variables on both sides.
        qa("site", x, {q("a", {q("and", {q("b", {q("c", {qa("d", x)})}), q("e", {qa("name", {{"var", "Y"}})})})})}),
        q("site", {q("or", {q("a", {q("b")}), q("xor", {qa("c", typed, {qa("d", x)}), xml::text("t")})})}),
        q("site", {q("a", {q("b", {q("and", {q("c", {q("d")}), q("e", {q("f", {qa("g", x)})})})})})}),
        qa("site", typed, {qa("a", {{"type", "E"}, {"var", "Z"}}, {q("b", {qa("c", x)})})}),
    };
    for (const Tree* t : cases) {
        expectSameExtension(t, 2);
        expectSameExtension(t, 40);
    }
}

// Random queries of elements, texts, groups, variables and type marks.
const Tree* randomQuery(std::mt19937& rng, int depth) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    if (depth > 0 && pick(8) == 0) return xml::text(pick(2) ? "t" : "u");
    const char* names[] = {"a", "b", "c", "and", "or", "xor"};
    // The root draws from the first three names only, so it is never a group, and the depth test
    // above keeps it from being a text.
    std::string name = names[depth == 0 ? pick(3) : pick(6)];
    const bool group = name == "and" || name == "or" || name == "xor";
    AttList atts;
    // A group never gets attributes. An element gets a variable one time in four, X twice as often
    // as Var.
    if (!group && pick(4) == 0) atts.push_back({"var", pick(3) ? "X" : "Var"});
    if (!group && pick(5) == 0) atts.push_back({"type", "E"});
    std::vector<const Tree*> kids;
    // A group gets one to three children, an element at most one, so siblings arise only below
    // groups. From depth 6 on an element is a leaf.
    const int n = group ? 1 + pick(3) : (depth < 6 && pick(4) != 0 ? 1 : 0);
    if (depth < 7)
        for (int i = 0; i < n; ++i) kids.push_back(randomQuery(rng, depth + 1));
    // Reached only at depth 7, where the loop above is skipped; every group thus has at least one
    // child.
    if (group && kids.empty()) kids.push_back(q("a"));
    return xml::makeTree(ELNode{std::move(name), std::move(atts)}, kids);
}

TEST(ExtendOnDemand, RandomQueriesMatchTheWholeExtension) {
    std::mt19937 rng(7);
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        const Tree* t = randomQuery(rng, 0);
        // A root without a child is skipped: extendQueryOnDemand gives no nodes for a leaf, which
        // expectSameExtension would report as a failure.
        if (t->isLeaf()) continue;
        expectSameExtension(t, 1 + std::int64_t(rng() % 50));
        ++compared;
    }
    // Keeps the test from passing with little compared. The root gets a child three times in four,
    // so about 300 of the 400 queries are expected here.
    EXPECT_GT(compared, 200);
}

// A null nodes tells that the query was not left to be extended on demand. The selector makes the
// difference between two otherwise equal queries: a[2] gives null, a[1] does not.
TEST(ExtendOnDemand, MadeWholeWhereTheWholeExtensionFailsOrReadsSelectors) {
    // A leaf, a selector that may fail, an attribute list extendQuery refuses.
    EXPECT_FALSE(extendQueryOnDemand(q("site"), 2).nodes);
    EXPECT_FALSE(extendQueryOnDemand(q("site", {q("a[2]", {q("b")})}), 2).nodes);
    EXPECT_TRUE(extendQueryOnDemand(q("site", {q("a[1]", {q("b")})}), 2).nodes);
    EXPECT_THROW(extendQueryOnDemand(q("site", {qa("a", {{"var", "X"}, {"var", "Y"}})}), 2), Fatal);
    // Past the size bound: the message of extendQuery.
    const Tree* deep = chain({"listitem", "parlist"}, 24, q("text"));
    EXPECT_THROW(extendQueryOnDemand(deep, 2), Fatal);
    EXPECT_TRUE(extendQueryOnDemand(chain({"listitem", "parlist"}, 22, q("text")), 2).nodes);
}

// ---------------------------------------------------------------------------
// Searches over both extensions.

std::string show(const SearchResult& r) {
    // Takes the entries in the order of r.all(), so two results are equal only when their order
    // agrees too.
    std::string s;
    for (const EmbeddingEntry& e : r.all())
        s += std::to_string(e.position) + ":" + std::to_string(e.cost) + ":" + shape(e.tree) + " ";
    return s;
}

// The document: nested parlist/listitem levels beside items with texts.
const char* kDoc =
    "<site><regions><europe><item><name>pen</name><description><parlist><listitem><text>a</text></listitem>"
    "<listitem><parlist><listitem><text>b<keyword>k</keyword></text></listitem></parlist></listitem></parlist>"
    "</description></item><item><description><text>c</text></description></item></europe></regions>"
    "<people><person><name>Ann</name></person></people></site>";

SearchResult searchWith(const QueryAnnotation& a, const index::IndexedDocument& doc, SearchMode mode, const VariableList* bound,
                        bool exactOnly) {
    // Filled by position, so the order here must follow the fields of SearchContext. It takes
    // addresses inside a and doc, which therefore have to outlive the evaluation.
    SearchContext c{&a.mapping,   &a.deletionCosts, &a.searchTypes, &doc.elementIndex,        &doc.textIndex,
                    &doc.mapping, kDeletionCost,    mode,           index::LookupKind::Exact, exactOnly};
    c.boundVariables = bound;
    c.extendedNodes = a.nodes.get();
    return evaluateQuery(a.tree, c, 2);
}

TEST(ExtendOnDemand, SearchesGiveTheResultsOfTheWholeExtension) {
    const index::IndexedDocument doc = index::parseText(kDoc);
    const AttList x{{"var", "X"}};
    const std::vector<std::string> alternating{"parlist", "listitem"};
    const std::vector<std::string> matching{"regions", "europe", "item", "description", "parlist", "listitem", "text"};
    const Tree* cases[] = {
        chain(alternating, 4, q("text")),
        chain(alternating, 9, qa("text", x)),
        chain(matching, 8, qa("keyword", x)),
        chain(matching, 10, q("keyword")),
        chain({"item", "parlist", "listitem"}, 7, xml::text("b")),
        q("site", {q("regions", {q("and", {q("item", {qa("name", x)}), q("description", {q("parlist", {q("text")})})})})}),
        q("site", {q("europe", {q("or", {q("item", {q("listitem", {qa("text", x)})}), q("person", {qa("name", x)})})})}),
        q("site", {q("item", {q("xor", {q("parlist", {q("keyword")}), q("description", {qa("text", x)})})})}),
        q("site", {qa("item", {{"type", "E"}}, {q("description", {q("listitem", {qa("text", x)})})})}),
        q("site", {q("item[1]", {q("parlist", {q("listitem[last]", {qa("text", x)})})})}),
    };
    for (const Tree* t : cases) {
        SCOPED_TRACE(shape(t));
        const QueryAnnotation whole = extendQuery(t, 2);
        const QueryAnnotation lazy = extendQueryOnDemand(t, 2);
        ASSERT_TRUE(lazy.nodes);
        const VariableList* none = nullptr;
        // Two modes, two settings of exactOnly, and with or without bound variables: eight
        // comparisons a query. Each side binds its own variable list, whose numbers belong to its
        // own tree.
        for (SearchMode mode : {SearchMode::Best, SearchMode::All}) {
            for (bool exactOnly : {false, true}) {
                EXPECT_EQ(show(searchWith(lazy, doc, mode, none, exactOnly)),
                          show(searchWith(whole, doc, mode, none, exactOnly)));
                EXPECT_EQ(show(searchWith(lazy, doc, mode, &lazy.variables, exactOnly)),
                          show(searchWith(whole, doc, mode, &whole.variables, exactOnly)));
            }
        }
    }
}

TEST(ExtendOnDemand, DeletedLevelsKeepTheNumbersOfTheirCopies) {
    // site(parlist(europe(listitem(text(X))))): no europe lies in a parlist,
    // so it is deleted (at 5), and the listitem and the text below it are
    // those of its copy, numbered as extendQuery numbers them, the variable
    // bound through the copy's mark.
    const index::IndexedDocument doc = index::parseText(kDoc);
    const Tree* t = q("site", {q("parlist", {q("europe", {q("listitem", {qa("text", {{"var", "X"}})})})})});
    const QueryAnnotation lazy = extendQueryOnDemand(t, 2);
    // The entry starts with position 1 and cost 26. Each label is name, query number and document
    // position, with texts counted: site 1, regions 2, europe 3, item 4, name 5, pen 6,
    // description 7, parlist 8, listitem 9, text 10. Both text nodes, 13 and 19, match position
    // 10.
    EXPECT_EQ(show(searchWith(lazy, doc, SearchMode::Best, nullptr, false)),
              "1:26:site^2^1(parlist^4^8(listitem^12^9(text^13^10)),europe^16^3(listitem^18^9(text^19^10))) ");
    EXPECT_EQ(lazy.variables.pairs(), extendQuery(t, 2).variables.pairs());
    // Only number 9 carries the plain name. The text nodes matched above, 13 and 19, both carry
    // the marked one, so X is reached there only through its copies.
    EXPECT_EQ(lazy.variables.pairs(),
              (std::vector<VariableList::Pair>{
                  {"9", "X"}, {"10", "~X"}, {"13", "~X"}, {"14", "~X"}, {"19", "~X"}, {"20", "~X"}, {"23", "~X"}, {"24", "~X"}}));
}

}  // namespace
