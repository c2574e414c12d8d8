// A positive rule over an indexed document rebuilds its results without
// copying what they bind: without conditions, its large bound elements are
// held by position (the result holds a node in place of each, and the
// printer writes the element from the document's nodes); under a pattern
// condition, a passing element's tested text is held shared with the text
// the elements nested in one another are read in. The printed results must
// be those of binding the same results in the built document tree (cut
// copies of the bound subtrees, text leaves of the tested texts), binding a
// large element must make nothing of its subtree, and nested elements must
// share their texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/VariablesStep.h"
#include "filter/VariableBinding.h"
#include "index/DocumentIndexer.h"
#include "query/NodeLabel.h"
#include "tests/support/RandomMatches.h"
#include "xml/Arena.h"

namespace {

using axf::index::DocumentTree;
using axf::index::EmbeddingEntry;
using axf::index::EntryList;
using axf::index::IndexedDocument;
using axf::xml::Tree;
using axf::xml::TreeList;
namespace app = axf::app;
namespace filter = axf::filter;
namespace query = axf::query;
namespace testdocs = axf::testdocs;
namespace xml = axf::xml;

const char* const kTexts[] = {"Ann", "x^y", "a & b", "12", "a text long enough to be written on three lines"};

std::string printed(const EntryList& accepted) {
    if (accepted.empty()) return "nothing";
    app::ResultDocument doc;
    doc.matches = accepted;
    return app::showResultDocument(0, true, doc);
}

EntryList bound(const query::DocumentSource& source, const query::VariableList& variables, const EntryList& results,
                const filter::RuleConditions& conditions = {}) {
    filter::ResultBinder binder(variables, source, conditions, filter::Polarity::Positive, filter::ResultTrees::All);
    EntryList out;
    for (const EmbeddingEntry& r : results)
        if (std::optional<EmbeddingEntry> e = binder.examine(r)) out.push_back(*e);
    return out;
}

// The nodes of the results that stand for something held: elements by
// position, tested texts shared.
std::pair<int, int> heldNodes(const EntryList& results) {
    std::pair<int, int> held{0, 0};
    for (const EmbeddingEntry& e : results) {
        std::vector<const Tree*> open{e.tree};
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            if (filter::subtreeByPosition(t)) ++held.first;
            if (filter::heldTextOf(t)) ++held.second;
            for (const Tree* c : t->children()) open.push_back(c);
        }
    }
    return held;
}

TEST(HeldBoundElements, PrintAsTheCutCopiesOfTheBuiltTree) {
    std::mt19937 rng(253001);
    int held = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string text = testdocs::vocabularyDocument(rng, 3 + round % 4, kTexts, {4, 4, 12});
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
        IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        ASSERT_TRUE(d.byPosition());
        auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
        EntryList results;
        std::int64_t numbers = 0;
        for (int k = 0; k < 4; ++k) {
            std::int64_t q = 2;
            EmbeddingEntry e;
            e.tree = testdocs::randomMatch(d, rng, 1 + pick(d.last(1)), q, 3, 0, 3);
            e.position = 1;
            results.push_back(e);
            numbers = std::max(numbers, q);
        }
        // Variables at some of the query's numbers.
        std::vector<query::VariableList::Pair> pairs;
        for (std::int64_t n = 2; n < numbers; ++n)
            if (pick(2) == 0) pairs.emplace_back(std::to_string(n), "X" + std::to_string(n));
        if (pairs.empty()) pairs.emplace_back("2", "X");
        const query::VariableList variables(pairs);
        const EntryList byPosition = bound(app::documentSource(d), variables, results);
        held += heldNodes(byPosition).first;
        EXPECT_EQ(printed(byPosition), printed(bound(query::DocumentSource(d.root()), variables, results)));
    }
    EXPECT_GT(held, 30);  // the rounds did bind elements by position
}

TEST(HeldBoundElements, TestedTextsPrintAsTheTextLeavesOfTheBuiltTree) {
    std::mt19937 rng(253002);
    int held = 0;
    const char* const patterns[] = {".*", "A.*", ".*a.*", "[a-z ]*", "x.*", ".*12.*"};
    for (int round = 0; round < 300; ++round) {
        const std::string text = testdocs::vocabularyDocument(rng, 2 + round % 5, kTexts, {4, 4, 12});
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
        IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        ASSERT_TRUE(d.byPosition());
        auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
        // Matches nested in one another and apart, one or two query nodes.
        EntryList results;
        for (int k = 0; k < 6; ++k) {
            std::int64_t q = 2;
            EmbeddingEntry e;
            e.tree = testdocs::randomMatch(d, rng, 1 + pick(d.last(1)), q, pick(2), 0, 3);
            e.position = 1;
            results.push_back(e);
        }
        const query::VariableList variables{{"2", "X"}, {"3", "Y"}};
        filter::RuleConditions conditions;
        conditions.regexConditions.push_back({"X", patterns[pick(6)]});
        if (pick(3) == 0) conditions.regexConditions.push_back({"X", patterns[pick(6)]});
        if (pick(4) == 0) conditions.expressionConditions.push_back({"X = X"});
        const EntryList byPosition = bound(app::documentSource(d), variables, results, conditions);
        held += heldNodes(byPosition).second;
        EXPECT_EQ(printed(byPosition), printed(bound(query::DocumentSource(d.root()), variables, results, conditions)));
    }
    EXPECT_GT(held, 50);  // the rounds did hold texts
}

TEST(HeldBoundElements, NestedTestedTextsShareOneText) {
    // 300 nested levels, each with a text: every level's element passes
    // `.*`, and its text is the rest of the chain's.
    std::string text = "<site>";
    for (int i = 0; i < 300; ++i) text += "<parlist><text>w" + std::to_string(i) + "</text><listitem>";
    for (int i = 0; i < 300; ++i) text += "</listitem></parlist>";
    text += "</site>";
    IndexedDocument doc = axf::index::parseText(text);
    const DocumentTree& d = doc.tree;
    ASSERT_TRUE(d.byPosition());
    EntryList results;
    for (std::int64_t p = 1; p <= d.last(1); ++p)
        if (d.label(p) == "listitem") {
            EmbeddingEntry e;
            e.tree = xml::leafNode(xml::ELNode{query::makeLabel(d.label(p), 2, p), {}});
            e.position = 1;
            results.push_back(e);
        }
    ASSERT_EQ(results.size(), 300u);
    const query::VariableList variables{{"2", "X"}};
    filter::RuleConditions conditions;
    conditions.regexConditions.push_back({"X", "w.*"});
    const EntryList byPosition = bound(app::documentSource(d), variables, results, conditions);
    ASSERT_EQ(byPosition.size(), 299u);  // the innermost listitem binds nothing
    EXPECT_EQ(heldNodes(byPosition).second, 299);
    // The held texts of the elements read in the outermost one's window
    // (those of 64 nodes or more) are pieces of its text: they print about
    // 250 * 125 * 5 bytes, and share its 1,500 or so.
    const std::string_view outermost = *filter::heldTextOf(byPosition[0].tree->kids[0]);
    for (std::size_t i = 0; i < 250; ++i) {
        const std::string_view t = *filter::heldTextOf(byPosition[i].tree->kids[0]);
        EXPECT_GE(t.data(), outermost.data());
        EXPECT_LE(t.data() + t.size(), outermost.data() + outermost.size());
    }
    EXPECT_EQ(printed(byPosition), printed(bound(query::DocumentSource(d.root()), variables, results, conditions)));
}

TEST(HeldBoundElements, BindingALargeElementMakesNothingOfItsSubtree) {
    // site over regions over 2,000 items of a few nodes each.
    std::string text = "<site><regions>";
    for (int i = 0; i < 2000; ++i)
        text += "<item id=\"i" + std::to_string(i) + "\"><name>n" + std::to_string(i) + "</name></item>";
    text += "</regions></site>";
    IndexedDocument doc = axf::index::parseText(text);
    const DocumentTree& d = doc.tree;
    ASSERT_TRUE(d.byPosition());
    EmbeddingEntry e;
    e.tree = xml::leafNode(xml::ELNode{query::makeLabel(d.label(1), 2, 1), {}});
    e.position = 1;
    const query::VariableList variables(std::vector<query::VariableList::Pair>{{"2", "X"}});
    const std::size_t before = xml::Arena::bytesUsed();
    const EntryList byPosition = bound(app::documentSource(d), variables, {e});
    const std::size_t made = xml::Arena::bytesUsed() - before;
    // A few nodes for the result and the one that stands for regions, not
    // the 10,000 nodes below it.
    EXPECT_LT(made, std::size_t(2048));
    ASSERT_EQ(byPosition.size(), 1u);
    ASSERT_EQ(byPosition[0].tree->kidCount, 1u);
    const filter::SubtreeByPosition* regions = filter::subtreeByPosition(byPosition[0].tree->kids[0]);
    ASSERT_NE(regions, nullptr);
    EXPECT_EQ(regions->position, 2);
    EXPECT_EQ(printed(byPosition), printed(bound(query::DocumentSource(d.root()), variables, {e})));
}

}  // namespace
