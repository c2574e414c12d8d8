// A positive rule over an indexed document whose expression conditions read
// bound elements reads their values in place, in the text of the window
// that holds them, and its rebuilt results hold the values that pass shared
// with that text rather than as copies. The printed results must be those
// of binding the same results in the built document tree, and the values of
// elements nested in one another must share one text.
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

const char* const kTexts[] = {"Ann", "x^y", "a & b", "12", "7", " 12 ", "a text long enough to be written on three lines"};

std::string printed(const EntryList& accepted) {
    if (accepted.empty()) return "nothing";
    app::ResultDocument doc;
    doc.matches = accepted;
    return app::showResultDocument(0, true, doc);
}

EntryList bound(const query::DocumentSource& source, const query::VariableList& variables, const EntryList& results,
                const filter::RuleConditions& conditions) {
    filter::ResultBinder binder(variables, source, conditions, filter::Polarity::Positive, filter::ResultTrees::All);
    EntryList out;
    for (const EmbeddingEntry& r : results)
        if (std::optional<EmbeddingEntry> e = binder.examine(r)) out.push_back(*e);
    return out;
}

// The held texts of the results' trees.
std::vector<std::string_view> heldTexts(const EntryList& results) {
    std::vector<std::string_view> held;
    for (const EmbeddingEntry& e : results) {
        std::vector<const Tree*> open{e.tree};
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            if (const std::optional<std::string_view> text = filter::heldTextOf(t)) held.push_back(*text);
            for (const Tree* c : t->children()) open.push_back(c);
        }
    }
    return held;
}

TEST(HeldComparedValues, PrintAsTheTextLeavesOfTheBuiltTree) {
    std::mt19937 rng(265001);
    int held = 0;
    // Over one name, over two in either order, with numbers; a pattern over
    // the other name; one name bound at two nodes (a condition reads the
    // first only, the other binding stays as it is).
    const char* const expressions[] = {"X = X", "X = Y", "Y = X", "X < Y", "Y < X", "X <= Y", "X < 20", "X = 12", "Y >= X"};
    for (int round = 0; round < 300; ++round) {
        const std::string text = testdocs::vocabularyDocument(rng, 3 + round % 4, kTexts, {5, 3, 14});
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
        IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        ASSERT_TRUE(d.byPosition());
        auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
        EntryList results;
        for (int k = 0; k < 6; ++k) {
            std::int64_t q = 2;
            EmbeddingEntry e;
            e.tree = testdocs::randomMatch(d, rng, 1 + pick(std::min<std::int64_t>(d.last(1), 8)), q, 1 + pick(2), 1, 2);
            e.position = 1;
            results.push_back(e);
        }
        std::vector<query::VariableList::Pair> pairs{{"2", "X"}, {"3", "Y"}};
        if (pick(4) == 0) pairs.emplace_back("4", "X");
        const query::VariableList variables(pairs);
        filter::RuleConditions conditions;
        conditions.expressionConditions.push_back({expressions[pick(9)]});
        if (pick(3) == 0) conditions.expressionConditions.push_back({expressions[pick(9)]});
        if (pick(4) == 0) conditions.regexConditions.push_back({"Y", ".*"});
        const EntryList byPosition = bound(app::documentSource(d), variables, results, conditions);
        held += int(heldTexts(byPosition).size());
        EXPECT_EQ(printed(byPosition), printed(bound(query::DocumentSource(d.root()), variables, results, conditions)));
    }
    EXPECT_GT(held, 20);  // the rounds did hold values
}

TEST(HeldComparedValues, NestedValuesShareOneText) {
    // 300 nested levels, each with a text and an attribute: every level's
    // value equals itself, and is the rest of the chain's texts.
    std::string text = "<site>";
    for (int i = 0; i < 300; ++i)
        text += "<parlist><text>w" + std::to_string(i) + "</text><listitem id=\"l" + std::to_string(i) + "\">";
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
    for (const char* condition : {"X = X", "X >= X"}) {
        SCOPED_TRACE(condition);
        filter::RuleConditions conditions;
        conditions.expressionConditions.push_back({condition});
        const EntryList byPosition = bound(app::documentSource(d), variables, results, conditions);
        ASSERT_EQ(byPosition.size(), 300u);
        // Each result holds its attribute's value as a text of its own, and
        // the value of its parlist, where that has 64 nodes or more, as a
        // piece of the outermost parlist's value.
        const std::vector<std::string_view> held = heldTexts(byPosition);
        ASSERT_GE(held.size(), 270u);
        const std::string_view outermost = held.front();
        for (const std::string_view t : held) {
            EXPECT_GE(t.data(), outermost.data());
            EXPECT_LE(t.data() + t.size(), outermost.data() + outermost.size());
        }
        EXPECT_EQ(printed(byPosition), printed(bound(query::DocumentSource(d.root()), variables, results, conditions)));
    }
}

}  // namespace
