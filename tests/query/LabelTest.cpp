/*
 * Checks how labels are built, split and read off tree nodes. A label is a row of components
 * joined by carets; makeLabel escapes the value so that getLabelComponent, counting from 1, gives
 * it back whole. findLabelCaret finds the next caret that really separates, and is held against a
 * plain reference reading. rootLabelComponent reads a component from the root of a tree, and
 * wrapChildren puts a list of trees under a new labelled element.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Fatal.h"
#include "query/NodeLabel.h"
#include "query/NodeLabelInternal.h"
#include "xml/XML.h"

namespace {

using namespace axf::query;
using axf::xml::elem;
using axf::xml::ELNode;
using axf::xml::makeTree;
using axf::xml::text;
using axf::xml::TreeList;

TEST(LabelComponent, ReadsComponentsOfPlainLabels) {
    struct Case {
        std::string label;
        int k;
        std::string want;
    };
    // Neighbouring carets are not merged, so a^^c has an empty second component and a^ an empty
    // last one; the empty label still has one component, the empty string.
    const std::vector<Case> cases = {
        {"site^1", 1, "site"}, {"site^1", 2, "1"}, {"name^4^17", 3, "17"}, {"and^1^0", 1, "and"}, {"and^1^0", 3, "0"},
        {"", 1, ""},           {"a^^c", 1, "a"},   {"a^^c", 2, ""},        {"a^^c", 3, "c"},      {"a^", 2, ""},
        {"^a", 1, ""},         {"^a", 2, "a"},     {"empty", 1, "empty"},  {"x^y^9", 2, "y"},     {"a^b^c^d", 2, "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(getLabelComponent(c.label, c.k), c.want) << c.label << " " << c.k;
}

TEST(LabelComponent, OutsideTheLabelIsAnInternalErrorNamingIt) {
    for (auto [label, k] : std::vector<std::pair<std::string, int>>{{"site^1", 3}, {"", 2}, {"a^b", 0}, {"a^b", -1}}) {
        try {
            getLabelComponent(label, k);
            ADD_FAILURE() << label << " " << k;
        } catch (const axf::InternalError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + label + "\""), std::string::npos) << e.what();
        }
    }
}

TEST(LabelComponent, ValueWithCaretOrBackslashStaysWhole) {
    // A document text x^y at position 9 keeps its position in component 2.
    std::string doc = makeLabel("x^y", 9);
    EXPECT_EQ(doc, "x\\^y^9");
    EXPECT_EQ(getLabelComponent(doc, 1), "x^y");
    EXPECT_EQ(getLabelComponent(doc, 2), "9");
    EXPECT_THROW(getLabelComponent(doc, 3), axf::InternalError);

    // Match roots: value, query number, position.
    for (std::string value : {"^", "a^^b^", "\\", "C:\\dir\\", "\\^", "^\\", "plain", ""}) {
        std::string m = makeLabel(value, 4, 17);
        EXPECT_EQ(getLabelComponent(m, 1), value) << m;
        EXPECT_EQ(getLabelComponent(m, 2), "4") << m;
        EXPECT_EQ(getLabelComponent(m, 3), "17") << m;
        EXPECT_THROW(getLabelComponent(m, 4), axf::InternalError) << m;
        // The first separating caret sits right behind the escaped value. For a lone backslash the
        // label is \\^4^17: the doubled backslash reads as one, and the caret at offset 2
        // separates.
        EXPECT_EQ(findLabelCaret(m), escapeLabelValue(value).size()) << m;
    }

    // A label past the inline room holds no more than its bytes: one is
    // made for each stamped match.
    std::string stamped = makeLabel("emailaddress", 12, 1234567);
    // The label takes 12 + 1 + 2 + 1 + 7 = 23 bytes. Growth by appending could leave spare
    // capacity, which this check does not allow.
    EXPECT_EQ(stamped.capacity(), stamped.size());
}

TEST(LabelComponent, LoneBackslashStandsForItself) {
    EXPECT_EQ(getLabelComponent("a\\b^3", 1), "a\\b");
    EXPECT_EQ(getLabelComponent("a\\b^3", 2), "3");
    EXPECT_EQ(getLabelComponent("ab\\", 1), "ab\\");
    EXPECT_EQ(getLabelComponent("", 1), "");
    EXPECT_THROW(getLabelComponent("", 2), axf::InternalError);
    EXPECT_EQ(getLabelComponent("a^^", 1), "a");
    EXPECT_EQ(getLabelComponent("a^^", 2), "");
    EXPECT_EQ(getLabelComponent("a^^", 3), "");
}

// Every label of up to 8 bytes of 'a', '^' and '\\', read from each of its
// component starts: the separating caret found is the one a byte-by-byte
// reading finds (a backslash before a caret or a backslash escapes it).
TEST(LabelComponent, SeparatingCaretsAsAByteByByteReadingFindsThem) {
    auto byteByByte = [](const std::string& s, std::size_t from) {
        for (std::size_t i = from; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '^' || s[i + 1] == '\\'))
                ++i;
            else if (s[i] == '^')
                return i;
        }
        return std::string::npos;
    };
    const char bytes[] = {'a', '^', '\\'};
    for (std::size_t size = 0; size <= 8; ++size) {
        std::size_t labels = 1;
        for (std::size_t i = 0; i < size; ++i) labels *= 3;
        for (std::size_t n = 0; n < labels; ++n) {
            std::string label;
            // The digits of n in base 3, lowest first, choose the bytes: for size 2, n = 5 gives 2
            // then 1, a backslash and a caret, so the caret is escaped and none is found.
            for (std::size_t i = 0, rest = n; i < size; ++i, rest /= 3) label.push_back(bytes[rest % 3]);
            for (std::size_t from = 0;;) {
                const std::size_t want = byteByByte(label, from);
                ASSERT_EQ(findLabelCaret(label, from), want) << label << " from " << from;
                if (want == std::string::npos) break;
                // The byte after a separating caret starts the next component. After a trailing
                // caret this equals the size, the start of an empty last component.
                from = want + 1;
            }
        }
    }
}

TEST(FromLabel, ReadsRootLabelOfElementsAndTextLeaves) {
    auto el = makeTree(ELNode{"item^4", {{"var", "X"}}}, {text("x^5"), elem("b^6")});
    EXPECT_EQ(rootLabelComponent(el, 1), "item");
    EXPECT_EQ(rootLabelComponent(el, 2), "4");
    auto tx = text(makeLabel("p^q", 12));
    EXPECT_EQ(rootLabelComponent(tx, 1), "p^q");
    EXPECT_EQ(rootLabelComponent(tx, 2), "12");
}

// A text with a child and a CXNode are refused for the kind of node, although component 1 could be
// read from their strings; a^1 is refused because it has no third component.
TEST(FromLabel, UncoveredRootsAreInternalErrors) {
    EXPECT_THROW(rootLabelComponent(makeTree(axf::xml::TXNode{"t^1"}, {text("u^2")}), 1), axf::InternalError);
    EXPECT_THROW(rootLabelComponent(axf::xml::leafNode(axf::xml::CXNode{"c"}), 1), axf::InternalError);
    EXPECT_THROW(rootLabelComponent(elem("a^1"), 3), axf::InternalError);
}

TEST(MakeT, NoChildrenNoTree) {
    // An empty list gives no tree at all instead of an a^1 element without children.
    EXPECT_TRUE(wrapChildren("a^1", {}).empty());
    TreeList kids = {text("t^2"), elem("b^3")};
    TreeList r = wrapChildren("a^1", kids);
    ASSERT_EQ(r.size(), 1u);
    const auto& el = std::get<ELNode>(r[0]->value);
    EXPECT_EQ(el.name, "a^1");
    EXPECT_TRUE(el.attributes.empty());
    ASSERT_EQ(r[0]->kidCount, 2u);
    // Pointers are compared here: the new element refers to the given trees themselves, not to
    // copies.
    EXPECT_EQ(r[0]->children()[0], kids[0]);
    EXPECT_EQ(r[0]->children()[1], kids[1]);
}

}  // namespace
