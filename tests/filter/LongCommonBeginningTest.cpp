// Values of bound elements whose texts differ only after a long common
// beginning. A negated rule reads an element's value only as far as its
// conditions need (its subtree made anew after each removal below it would
// otherwise be read whole each time), a caller that asks only whether a
// value is a number reads it only up to the first byte that rules one out,
// and an element that stands for the subtree the removals left at its
// position is read there: all must give what the whole values of the
// rebuilt subtrees give.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "filter/ConditionCheck.h"
#include "filter/ConditionCheckInternal.h"
#include "filter/Exp.h"
#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "tests/filter/NestedDocument.h"
#include "xml/XML.h"

namespace {

using namespace axf;

const std::string kCommon(300, 'a');

// Elements below the root whose values share the 300 bytes of kCommon
// (read across several text nodes) or are numbers.
std::string document() {
    const std::string half = kCommon.substr(0, 150);
    return "<site><e><f>" + half + "</f><f>" + half + "b</f></e>" + "<e><f>" + half + "</f><f>" + half + "</f><g>c</g></e>" +
           "<e>" + kCommon + "</e>" + "<e><f>" + kCommon + "</f><g>b</g></e>" + "<e> 12 </e>" + "<e><f>12</f><f>3</f></e>" +
           "<e><f>12.5</f></e>" + "<e><f>zz</f></e></site>";
}

// The bound elements, as the document has them (subtrees with children).
std::vector<const xml::Tree*> elements(const index::IndexedDocument& doc) {
    std::vector<const xml::Tree*> out;
    for (const xml::Tree* c : doc.tree.root()->children()[0]->children()) out.push_back(c);
    return out;
}

bool heldByWholeValues(const std::string& condition, const xml::Tree* x, const xml::Tree* y) {
    filter::ExpCondition c(condition, filter::expressionVariables(condition));
    const std::string xs = filter::conditionValue(x), ys = filter::conditionValue(y);
    const filter::ExpValue xv = filter::classifyValue(xs), yv = filter::classifyValue(ys);
    std::vector<const filter::ExpValue*> values;
    for (const std::string& name : c.names()) values.push_back(name == "X" ? &xv : &yv);
    return c.holds(values);
}

TEST(LongCommonBeginning, NegatedConditionsGiveTheVerdictsOfTheWholeValues) {
    const index::IndexedDocument doc = index::parseText(document());
    const std::vector<const xml::Tree*> es = elements(doc);
    for (const char* op : {"=", "<", "<=", ">", ">="})
        for (const char* shape : {"X @ Y", "Y @ X", "X + 1 @ Y", "let A = aaaa in X @ A"}) {
            std::string condition = shape;
            condition.replace(condition.find('@'), 1, op);
            SCOPED_TRACE(condition);
            filter::RuleConditions conditions;
            conditions.expressionConditions.push_back(filter::ExpressionCondition{condition});
            filter::ConditionChecker checker(conditions, filter::Polarity::Negated, {"X", "Y"});
            for (const xml::Tree* x : es)
                for (const xml::Tree* y : es) {
                    const std::string xs = filter::conditionValue(x), ys = filter::conditionValue(y);
                    SCOPED_TRACE("X: " + xs.substr(0, 8) + "... (" + std::to_string(xs.size()) +
                                 " bytes), Y: " + ys.substr(0, 8) + "... (" + std::to_string(ys.size()) + " bytes)");
                    const std::optional<filter::Association> kept = checker.verify({{"X", 2, {x}}, {"Y", 3, {y}}});
                    // Where the condition holds, X keeps its element (a
                    // negated rule keeps the bound elements themselves);
                    // where it fails, X loses its triple.
                    ASSERT_TRUE(kept);
                    const filter::AssocTriple* xKept = nullptr;
                    for (const filter::AssocTriple& t : *kept)
                        if (t.name == "X") xKept = &t;
                    ASSERT_EQ(xKept != nullptr, heldByWholeValues(condition, x, y));
                    if (xKept) {
                        EXPECT_EQ(xKept->subtrees, xml::TreeList{x});
                    }
                }
        }
}

TEST(LongCommonBeginning, NumberOrWordReadsOnlyWhatTellsANumber) {
    const index::IndexedDocument doc = index::parseText(document());
    filter::ConditionValues values;
    for (const xml::Tree* e : elements(doc)) {
        const std::string whole = filter::conditionValue(e);
        SCOPED_TRACE(whole.substr(0, 12));
        const filter::ExpValue expected = filter::classifyValue(whole);
        const filter::ExpValue v = values.numberOrWord(e);
        ASSERT_EQ(v.isNumber, expected.isNumber);
        if (v.isNumber) {
            EXPECT_EQ(v.number, expected.number);
            EXPECT_FALSE(v.cut);
        } else {
            // A word is read no further than its first byte past a number.
            EXPECT_TRUE(v.cut);
            EXPECT_EQ(expected.text.substr(0, v.text.size()), v.text);
            EXPECT_LE(v.text.size(), 3u);
        }
    }
}

// Nested elements whose texts share long beginnings, mixed with numbers.
std::string nestedDocument(std::mt19937& rng) {
    const std::string texts[] = {kCommon, kCommon + "b", kCommon.substr(0, 120), "12", "3.5", " 7 ", "zz", ""};
    return testdoc::nestedDocument(rng, texts, 60);
}

// Positions of what a check keeps, name by name, or "refused".
std::string keptPositions(filter::ConditionChecker& checker, const xml::TreeList& xs, const xml::TreeList& ys) {
    const std::optional<filter::Association> a = checker.verify({{"X", 2, xs}, {"Y", 3, ys}});
    if (!a) return "refused";
    std::string out;
    for (const filter::AssocTriple& t : *a) {
        out += t.name;
        for (const xml::Tree* s : t.subtrees) out += " " + std::to_string(query::labelNumber(s, 2));
        out += "; ";
    }
    return out;
}

TEST(LongCommonBeginning, ElementsAtTheirPositionsReadAsTheRebuiltSubtrees) {
    std::mt19937 rng(22101);
    int read = 0;  // elements read at their positions
    for (int round = 0; round < 12; ++round) {
        const index::IndexedDocument doc = index::parseText(nestedDocument(rng));
        const index::DocumentTree& d = doc.tree;
        query::RemovalOverlay overlay(d);
        filter::ElementsAtScope scope(&overlay);
        for (int step = 0; step < 20 && !overlay.rootRemoved(); ++step) {
            // Every remaining element that lost nodes below it but keeps
            // children, as the scope's element and as its rebuilt subtree.
            xml::TreeList at, rebuilt;
            for (std::int64_t p = overlay.skipRemoved(2); p <= d.last(1); p = overlay.skipRemoved(p + 1))
                if (!d.isText(p) && overlay.changedBelow(p) && overlay.skipRemoved(p + 1) <= d.last(p)) {
                    at.push_back(scope.elementAt(p));
                    rebuilt.push_back(overlay.currentSubtree(p));
                }
            filter::ConditionValues values;
            for (std::size_t i = 0; i < at.size(); ++i) {
                ++read;
                const std::string wholeText = filter::conditionValue(rebuilt[i]);
                const filter::ExpValue whole = filter::classifyValue(wholeText);
                ASSERT_EQ(values.value(values.idOf(at[i])).text, whole.text);
                const filter::ExpValue v = values.numberOrWord(at[i]);
                ASSERT_EQ(v.isNumber, whole.isNumber);
                if (!v.isNumber) {
                    EXPECT_EQ(whole.text.substr(0, v.text.size()), v.text);
                }
            }
            for (const char* condition : {"X < Y", "X = Y", "Y >= X", "X + 1 > Y"}) {
                SCOPED_TRACE(condition);
                filter::RuleConditions conditions;
                conditions.expressionConditions.push_back(filter::ExpressionCondition{condition});
                filter::ConditionChecker byPosition(conditions, filter::Polarity::Negated, {"X", "Y"});
                filter::ConditionChecker byTrees(conditions, filter::Polarity::Negated, {"X", "Y"});
                for (std::size_t i = 0; i < at.size(); ++i)
                    ASSERT_EQ(keptPositions(byPosition, {at[i]}, at), keptPositions(byTrees, {rebuilt[i]}, rebuilt));
            }
            const std::int64_t p = overlay.skipRemoved(2 + std::int64_t(rng() % std::uint32_t(d.last(1) - 1)));
            if (p <= d.last(1)) {
                const std::string label = query::makeLabel(d.label(p), 2, p);
                overlay.remove(d.isText(p) ? xml::text(label) : xml::leafNode(xml::ELNode{label, {}}), {});
            }
        }
    }
    EXPECT_GT(read, 100);
}

}  // namespace
