// A negated rule's reduced document kept as removed positions over the
// indexed document (query::RemovalOverlay) and printed straight from the
// document's nodes, against removing from the built document tree
// (query::DocumentEditor) and printing that tree.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "common/LargeStack.h"
#include "common/Output.h"
#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "tests/support/IndentedLines.h"
#include "tests/support/RandomMatches.h"
#include "xml/Show.h"

namespace {

using axf::index::DocumentTree;
using axf::index::IndexedDocument;
using axf::xml::Tree;
using axf::xml::TreeList;
namespace app = axf::app;
namespace query = axf::query;
namespace testdocs = axf::testdocs;
namespace xml = axf::xml;

// The texts of the random documents.
const char* const kTexts[] = {"Ann", "x^y", "a & b", "12", "a text long enough to be written on three lines"};

// The embedding's nodes with their numbers and positions, in preorder.
void nodesOf(const Tree* e, std::vector<std::pair<std::int64_t, std::int64_t>>& out) {
    std::string label = query::rootLabelComponent(e, 1);
    if (label != "and")
        out.emplace_back(query::readLabelNumber(query::rootLabelComponent(e, 2)),
                         query::readLabelNumber(query::rootLabelComponent(e, 3)));
    for (const Tree* c : e->children()) nodesOf(c, out);
}

std::string printedOld(const Tree* remaining, int flag) {
    app::ResultDocument doc;
    doc.tree = xml::makeTree(xml::ELNode{"0000", {}}, {remaining});
    doc.cutBelowRoot = true;
    return app::showResultDocument(0, flag, doc);
}

std::string printedNew(const std::shared_ptr<query::RemovalOverlay>& overlay, int flag) {
    app::ResultDocument doc;
    doc.reduced = overlay;
    return app::showResultDocument(0, flag, doc);
}

TEST(ReducedDocument, RemovalsByPositionAgreeWithRemovalsFromTheTree) {
    std::mt19937 rng(251211);
    int emptied = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = testdocs::vocabularyDocument(rng, 1 + round % 5, kTexts, {4});
        SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
        IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        ASSERT_TRUE(d.byPosition());
        query::DocumentEditor editor(d.root());
        auto overlay = std::make_shared<query::RemovalOverlay>(d);
        auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
        for (int step = 0; step < 6; ++step) {
            // One embedding, or two under a boolean root.
            std::int64_t q = 2;
            const Tree* e = testdocs::randomMatch(d, rng, 1 + pick(d.last(1)), q, 3, 0, 3);
            if (pick(4) == 0)
                e = xml::makeTree(xml::ELNode{"and^1^0", {}},
                                  {e, testdocs::randomMatch(d, rng, 1 + pick(d.last(1)), q, 2, 0, 3)});
            // Bindings on some of its nodes, to some of the current sons there.
            std::vector<std::pair<std::int64_t, std::int64_t>> nodes;
            nodesOf(e, nodes);
            std::vector<query::NodeBinding> oldB, newB;
            for (const auto& [number, p] : nodes) {
                if (pick(2) == 0) continue;
                TreeList oldSons = editor.findSons(p), newSons = overlay->findSons(p);
                ASSERT_EQ(xml::showText(xml::makeTree(xml::ELNode{"sons", {}}, oldSons)),
                          xml::showText(xml::makeTree(xml::ELNode{"sons", {}}, newSons)))
                    << p;
                // The children as the document first had them stand at the
                // same positions, and bind for a removal as the current
                // ones do (every other round binds them in their place).
                TreeList firstSons = overlay->remainingSons(p);
                ASSERT_EQ(firstSons.size(), newSons.size()) << p;
                for (std::size_t i = 0; i < firstSons.size(); ++i)
                    ASSERT_EQ(query::rootLabelComponent(firstSons[i], 2), query::rootLabelComponent(newSons[i], 2)) << p;
                if (round % 2 == 1) newSons = firstSons;
                query::NodeBinding ob{number, {}}, nb{number, {}};
                for (std::size_t i = 0; i < oldSons.size(); ++i)
                    if (pick(3) != 0) {
                        ob.subtrees.push_back(oldSons[i]);
                        nb.subtrees.push_back(newSons[i]);
                    }
                oldB.push_back(std::move(ob));
                newB.push_back(std::move(nb));
            }
            SCOPED_TRACE("step " + std::to_string(step) + ": " + xml::showText(e));
            editor.remove(e, oldB);
            overlay->remove(e, newB);
            ASSERT_EQ(xml::showText(overlay->current()), xml::showText(editor.current()));
        }
        for (int flag : {1, 0}) EXPECT_EQ(printedNew(overlay, flag), printedOld(editor.current(), flag)) << "flag " << flag;
        emptied += overlay->rootRemoved();
    }
    EXPECT_GT(emptied, 10);
}

TEST(ReducedDocument, RebuiltChildrenShareWhatLostNothing) {
    // site 1, people 2, person 3, name 4, "a" 5, phone 6, person 7, name 8,
    // "b" 9, regions 10, item 11.
    IndexedDocument doc = axf::index::parseText(
        "<site><people><person><name>a</name><phone/></person><person><name>b</name></person></people>"
        "<regions><item/></regions></site>");
    const DocumentTree& d = doc.tree;
    query::RemovalOverlay overlay(d);
    overlay.remove(xml::makeTree(xml::ELNode{query::makeLabel("person", 2, 3), {}},
                                 {xml::leafNode(xml::ELNode{query::makeLabel("phone", 3, 6), {}})}),
                   {});
    const TreeList sons = overlay.findSons(1);
    ASSERT_EQ(sons.size(), 2u);
    EXPECT_EQ(sons[1], d.subtree(10));  // regions lost nothing
    const Tree* people = sons[0];
    ASSERT_EQ(people->kidCount, 2u);
    EXPECT_EQ(people->kids[1], d.subtree(7));  // nor did the second person
    const Tree* person = people->kids[0];
    ASSERT_EQ(person->kidCount, 1u);
    EXPECT_EQ(person->kids[0], d.subtree(4));
    // Asked for again, the children as the document had them are the same
    // nodes each time, and the first person's phone is still there.
    const TreeList first = overlay.remainingSons(1);
    EXPECT_EQ(first, overlay.remainingSons(1));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], d.subtree(2));
}

// A node rebuilt above a removal is kept for the next request until a
// removal below it: asking again after a removal elsewhere makes only the
// nodes above that removal.
TEST(ReducedDocument, RebuiltNodesAreKeptUntilARemovalBelowThem) {
    // site 1, people 2, person 3, name 4, "a" 5, phone 6, person 7, name 8,
    // "b" 9, phone 10.
    IndexedDocument doc = axf::index::parseText(
        "<site><people><person><name>a</name><phone/></person><person><name>b</name><phone/></person></people></site>");
    const DocumentTree& d = doc.tree;
    query::RemovalOverlay overlay(d);
    auto removePhone = [&](std::int64_t person, std::int64_t phone) {
        overlay.remove(xml::makeTree(xml::ELNode{query::makeLabel("person", 2, person), {}},
                                     {xml::leafNode(xml::ELNode{query::makeLabel("phone", 3, phone), {}})}),
                       {});
    };
    removePhone(3, 6);
    const TreeList first = overlay.findSons(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first, overlay.findSons(1));  // nothing removed since: the same nodes
    const Tree* firstPerson = first[0]->kids[0];
    removePhone(7, 10);
    const TreeList second = overlay.findSons(1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);               // people lost a node below it
    EXPECT_EQ(second[0]->kids[0], firstPerson);   // the first person did not
    EXPECT_NE(second[0]->kids[1], d.subtree(7));  // the second one is rebuilt
    EXPECT_EQ(xml::showText(second[0]),
              "Tree (ELNode \"people^2\" []) [Tree (ELNode \"person^3\" []) [Tree (ELNode \"name^4\" []) [Tree (TXNode "
              "\"a^5\") []]],Tree (ELNode \"person^7\" []) [Tree (ELNode \"name^8\" []) [Tree (TXNode \"b^9\") []]]]");
}

TEST(ReducedDocument, TextAndLeafDocuments) {
    for (const char* text : {"<site/>", "<site id=\"1\"/>", "<site>hello</site>"}) {
        SCOPED_TRACE(text);
        IndexedDocument doc = axf::index::parseText(text);
        auto overlay = std::make_shared<query::RemovalOverlay>(doc.tree);
        EXPECT_EQ(printedNew(overlay, 1), printedOld(doc.tree.root(), 1));
        overlay->remove(xml::elem(query::makeLabel(doc.tree.label(1), 2, 1)), {});
        EXPECT_EQ(printedNew(overlay, 1), "<Results>empty text</Results>\n");
    }
}

// Markup characters in texts and attribute values, and texts on either side
// of the length that puts a text element on one line: printed from the
// positions as the tree printer prints them, whole and after a removal.
TEST(ReducedDocument, EscapesAndLineLengthsAsTheTreePrinter) {
    const std::string fits(58, 'a'), over(59, 'a');  // <name> at level 3: 22 + length <= 80
    const std::string texts[] = {
        "<site><person><name>" + fits + "</name></person></site>",
        "<site><person><name>" + over + "</name></person></site>",
        "<site><person><name>" + fits.substr(4) + "&amp;&lt;" + "</name></person></site>",
        "<site><person id=\"a&amp;b&lt;c&gt;d&quot;e'f\"><name>x &gt; y &lt; z &amp; \" '</name>tail &amp;</person></site>",
        "<site><person id=\"&quot;\" name=\"\"><name>&lt;&gt;</name><age>1</age></person></site>",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        IndexedDocument doc = axf::index::parseText(text);
        query::DocumentEditor editor(doc.tree.root());
        auto overlay = std::make_shared<query::RemovalOverlay>(doc.tree);
        for (int flag : {1, 0}) EXPECT_EQ(printedNew(overlay, flag), printedOld(editor.current(), flag));
        // The last node goes: a text, a value, or a whole element.
        const std::int64_t last = doc.tree.last(1);
        const std::string label = query::makeLabel(doc.tree.label(last), 2, last);
        const Tree* e = doc.tree.isText(last) ? xml::text(label) : xml::elem(label);
        editor.remove(e, {});
        overlay->remove(e, {});
        for (int flag : {1, 0}) EXPECT_EQ(printedNew(overlay, flag), printedOld(editor.current(), flag));
    }
}

// An element with thousands of children (more than the printer keeps read
// ahead), elements with attributes and texts in turn: printed as the tree
// printer prints it, whole, with every other child removed, and with all
// but its last child (a text) removed.
TEST(ReducedDocument, WideElementAsTheTreePrinter) {
    const int width = 3000;
    std::string text = "<site id=\"s\" kind=\"wide\">";
    for (int i = 0; i < width; ++i) {
        const std::string n = std::to_string(i);
        text += i % 3 == 2 ? "t" + n + " &amp;" : "<item id=\"i" + n + "\"><name>n</name></item>";
    }
    text += "end</site>";
    IndexedDocument doc = axf::index::parseText(text);
    const DocumentTree& d = doc.tree;
    std::vector<std::int64_t> children;  // other than the attributes
    for (std::int64_t c = 2; c <= d.last(1); c = d.last(c) + 1)
        if (d.label(c).front() != '@') children.push_back(c);
    ASSERT_GT(children.size(), std::size_t(width));
    for (int stride : {0, 2, 1}) {
        SCOPED_TRACE("stride " + std::to_string(stride));
        query::DocumentEditor editor(d.root());
        auto overlay = std::make_shared<query::RemovalOverlay>(d);
        for (std::size_t i = 0; stride > 0 && i + 1 < children.size(); i += std::size_t(stride)) {
            const std::int64_t c = children[i];
            const std::string label = query::makeLabel(d.label(c), 2, c);
            const Tree* e = d.isText(c) ? xml::text(label) : xml::elem(label);
            editor.remove(e, {});
            overlay->remove(e, {});
        }
        for (int flag : {1, 0}) EXPECT_EQ(printedNew(overlay, flag), printedOld(editor.current(), flag)) << "flag " << flag;
    }
}

// Bound children of an element with about as many children as a removal
// walks before it lists them, and many more: attributes, texts, leaves and
// elements with children, bound at every place (as they are now, or as the
// document first had them), removal after removal.
TEST(ReducedDocument, BoundChildrenOfAWideElementAsTheTree) {
    std::mt19937 rng(20261214);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int width : {14, 15, 16, 17, 18, 40}) {
        std::string text = "<site><people a=\"1\" b=\"2\">";
        for (int i = 0; i < width; ++i) {
            const std::string n = std::to_string(i);
            text += i % 3 == 0 ? "<person id=\"p" + n + "\"><name>n" + n + "</name></person>" : i % 3 == 1 ? "t" + n : "<item/>";
        }
        text += "</people><item/></site>";
        IndexedDocument doc = axf::index::parseText(text);
        const DocumentTree& d = doc.tree;
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE("width " + std::to_string(width) + " round " + std::to_string(round));
            query::DocumentEditor editor(d.root());
            auto overlay = std::make_shared<query::RemovalOverlay>(d);
            const Tree* people = xml::elem(query::makeLabel("people", 2, 2));
            for (int step = 0; step < 3 && !overlay->rootRemoved(); ++step) {
                const TreeList oldSons = editor.findSons(2);
                const TreeList newSons = round % 2 == 1 ? overlay->remainingSons(2) : overlay->findSons(2);
                ASSERT_EQ(oldSons.size(), newSons.size());
                query::NodeBinding ob{2, {}}, nb{2, {}};
                for (std::size_t i = 0; i < oldSons.size(); ++i)
                    if (pick(3) == 0) {
                        ob.subtrees.push_back(oldSons[i]);
                        nb.subtrees.push_back(newSons[i]);
                    }
                editor.remove(people, std::vector<query::NodeBinding>{ob});
                overlay->remove(people, std::vector<query::NodeBinding>{nb});
                ASSERT_EQ(xml::showText(overlay->current()), xml::showText(editor.current())) << "step " << step;
            }
        }
    }
}

// Lines of every size around the printer's buffer: texts and attribute
// values from a few bytes to more than the buffer holds, full of markup
// characters, at indentations of more blanks than a run of them, so that
// lines written in place and lines written piece by piece meet at every
// place of the buffer. Printed as the tree printer prints them, whole and
// with every other text element removed.
TEST(ReducedDocument, LongLinesAndDeepIndentationAsTheTreePrinter) {
    std::string text = "<site>";
    const std::size_t sizes[] = {1, 31, 33, 64, 4000, 10000, 11000, 70000, 140000};
    for (int depth : {1, 25}) {
        for (int i = 0; i < depth; ++i) text += "<parlist>";
        for (std::size_t n : sizes) {
            std::string body;
            for (std::size_t k = 0; body.size() < n; ++k) body += k % 7 == 0 ? "&amp;&lt;&gt;&quot;" : "word ";
            text += "<item id=\"" + body + "\"><text>" + body + "</text>" + body + "<name>n</name></item>";
        }
        for (int i = 0; i < depth; ++i) text += "</parlist>";
    }
    text += "</site>";
    IndexedDocument doc = axf::index::parseText(text);
    const DocumentTree& d = doc.tree;
    query::DocumentEditor editor(d.root());
    auto overlay = std::make_shared<query::RemovalOverlay>(d);
    for (int flag : {1, 0}) EXPECT_EQ(printedNew(overlay, flag), printedOld(editor.current(), flag));
    int seen = 0;
    for (std::int64_t p = 1; p <= d.last(1); ++p)
        if (!d.isText(p) && d.label(p) == "text" && ++seen % 2 == 0) {
            const Tree* e = xml::elem(query::makeLabel("text", 2, p));
            editor.remove(e, {});
            overlay->remove(e, {});
        }
    for (int flag : {1, 0}) EXPECT_EQ(printedNew(overlay, flag), printedOld(editor.current(), flag));
}

TEST(ReducedDocument, DeepDocumentPrintsOnAnOrdinaryStack) {
    const int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<parlist>";
    text += "<text>deep</text>";
    for (int i = 0; i < depth; ++i) text += "</parlist>";
    IndexedDocument doc = axf::index::parseText(text);
    auto overlay = std::make_shared<query::RemovalOverlay>(doc.tree);
    // The text element at the bottom goes, and the chain stays.
    std::int64_t bottom = depth + 1;
    overlay->remove(xml::elem(query::makeLabel("text", 2, bottom)), {});
    // The indentation alone is quadratic: the sink keeps the lines, and
    // counts the blanks that begin them.
    axf::testsupport::IndentedLines sink;
    app::ResultDocument result;
    result.reduced = overlay;
    app::writeResultDocument(0, true, result, sink);
    const auto& lines = sink.lines();
    ASSERT_EQ(lines.size(), std::size_t(2 * depth + 2));
    EXPECT_EQ(lines[depth].second, "<parlist/>");
    EXPECT_EQ(lines[depth + 1].second, "</parlist>");
    std::size_t blanks = 0;
    for (const auto& line : lines) blanks += line.first;
    EXPECT_EQ(blanks, std::size_t(3) * depth * depth);
}

}  // namespace
