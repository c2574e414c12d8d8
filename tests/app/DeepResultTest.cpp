// Statements whose result is as deep as the document, run whole on an
// ordinary 8 MiB stack: a variable binds a chain of 100,000 nested elements,
// which the listing statements print, the conditions read as a text, and the
// negated filter removes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/FilterRun.h"
#include "app/ResultPrinter.h"
#include "app/ResultPrinterInternal.h"
#include "common/Output.h"
#include "tests/support/IndentedLines.h"
#include "tests/support/OrdinaryStack.h"
#include "xml/XML.h"

namespace {

constexpr int kDepth = 100000;

using axf::testsupport::IndentedLines;
using Shape = std::vector<axf::testsupport::IndentedLine>;

// An element over one text, at an indentation of `blanks`: one line, or
// three where the line would pass 80 columns.
void addTextElement(Shape& out, std::size_t blanks, const std::string& open, const std::string& name, const std::string& text) {
    if (blanks + 2 * name.size() + text.size() + 5 <= 80) {
        out.emplace_back(blanks, open + text + "</" + name + ">");
        return;
    }
    out.insert(out.end(), {{blanks, open}, {blanks + 3, text}, {blanks, "</" + name + ">"}});
}

// site over the chain of `depth` persons over <name>x</name>, at `level`.
void addChain(Shape& out, std::size_t level, int depth) {
    out.emplace_back(3 * level, "<site>");
    for (int i = 1; i <= depth; ++i) out.emplace_back(3 * (level + std::size_t(i)), "<person>");
    addTextElement(out, 3 * (level + std::size_t(depth) + 1), "<name>", "name", "x");
    for (int i = depth; i >= 1; --i) out.emplace_back(3 * (level + std::size_t(i)), "</person>");
    out.emplace_back(3 * level, "</site>");
}

// The whole chain bound to X, as the listing statements print it.
Shape plain() {
    Shape s{{0, "<Results>"}};
    addChain(s, 1, kDepth);
    s.emplace_back(0, "</Results>");
    return s;
}

Shape ranked() {
    Shape s{{0, "<Results>"}, {3, "<Query Rank rank=\"0\"/>"}};
    addChain(s, 1, kDepth);
    s.emplace_back(0, "</Results>");
    return s;
}

// The chain beside the name it holds, in one result query.
Shape joined() {
    Shape s{{0, "<Results>"}, {3, "<ResultQuery>"}};
    addChain(s, 2, kDepth);
    s.insert(s.end(), {{6, "<name>x</name>"}, {3, "</ResultQuery>"}, {0, "</Results>"}});
    return s;
}

Shape joinedRanked() {
    Shape s = joined();
    s.insert(s.begin() + 1, {3, "<Query Rank rank=\"0\"/>"});
    return s;
}

// Each statement is a test of its own, so that they run side by side.
class DeepDocument : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[] = "/tmp/axf_deep_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
        std::ofstream f(path_);
        f << "<site>";
        for (int i = 0; i < kDepth; ++i) f << "<person>";
        f << "<name>x</name>";
        for (int i = 0; i < kDepth; ++i) f << "</person>";
        f << "</site>";
    }
    static void TearDownTestSuite() { std::remove(path_.c_str()); }

    // Runs `before in file 'DOC'after` on an ordinary stack and expects the
    // result to print as `shape`.
    static void expectPrints(const std::string& before, const std::string& after, const Shape& shape) {
        const std::string filter = before + " in file '" + path_ + "'" + after;
        SCOPED_TRACE(filter);
        IndentedLines out;
        int status = -1;
        axf::testsupport::runOnStack([&] { status = axf::app::filterXML(filter, out); });
        EXPECT_EQ(status, 0);
        // The result, then an empty line, the time lines and the last line end.
        ASSERT_EQ(out.lines().size(), shape.size() + 4);
        out.lines().resize(shape.size());
        EXPECT_TRUE(out.lines() == shape);
    }

    static std::string path_;
};
std::string DeepDocument::path_;

TEST_F(DeepDocument, AllExactListsTheChain) { expectPrints("filterAllExact site(X)", "", plain()); }
TEST_F(DeepDocument, BestExactListsTheChain) { expectPrints("filterBestExact site(X)", "", plain()); }
TEST_F(DeepDocument, AllBestListsTheChain) { expectPrints("filterAllBest site(X)", "", ranked()); }
TEST_F(DeepDocument, OneBestListsTheChain) { expectPrints("filterOneBest site(X)", "", ranked()); }
TEST_F(DeepDocument, JoinedQueriesListTheChain) { expectPrints("filterAllExact and(site(X), name(Y))", "", joined()); }
TEST_F(DeepDocument, AlternativesListTheChain) { expectPrints("filterAllBest or(site(X), name(Y))", "", joinedRanked()); }
TEST_F(DeepDocument, ConditionReadsTheChainAsAText) {
    expectPrints("filterAllExact site(X)", " where &X match .*x.*&",
                 {{0, "<Results>"}, {3, "<site>x </site>"}, {0, "</Results>"}});
}
TEST_F(DeepDocument, NegatedFilterRemovesTheChain) {
    expectPrints("filterAllExact site(X)", " (N)", {{0, "<Results>empty text</Results>"}});
}
TEST_F(DeepDocument, NegatedFilterUnderAConditionRemovesTheChain) {
    expectPrints("filterAllBest person(X)", " where &X match x.*& (N)", {{0, "<Results>"}, {3, "<site/>"}, {0, "</Results>"}});
}
TEST_F(DeepDocument, CountOfTheChain) {
    expectPrints("count (filterAllExact site(X)", ")", {{0, "<Results Embedding Num=\"1\"/>"}});
}
TEST_F(DeepDocument, CountOfEveryLevelUnderACondition) {
    expectPrints("count (filterAllBest person(X)", " where &X match .*x.*&)", {{0, "<Results Embedding Num=\"100000\"/>"}});
}

TEST(DeepCutPrinter, DocumentTreeAsDeepAsTheDocumentPrintsOnAnOrdinaryStack) {
    // Labels as the document gives them (name^position), an '@' element at
    // the bottom: the printer cuts the labels and turns the attribute.
    const axf::xml::Tree* t =
        axf::xml::elem("name^9", {axf::xml::elem("@id^7", {axf::xml::text("p1^8")}), axf::xml::text("x^10")});
    for (int i = kDepth; i >= 1; --i) {
        std::string label = "person^";
        label += std::to_string(i);
        t = axf::xml::elem(label, {t});
    }
    IndentedLines out;
    axf::testsupport::runOnStack([&] { axf::app::writeCutFormattedXML(0, true, t, out); });
    Shape expected;
    for (int i = 0; i < kDepth; ++i) expected.emplace_back(3 * std::size_t(i), "<person>");
    addTextElement(expected, 3 * std::size_t(kDepth), "<name id=\"p1\">", "name", "x");
    for (int i = kDepth - 1; i >= 0; --i) expected.emplace_back(3 * std::size_t(i), "</person>");
    ASSERT_EQ(out.lines().size(), expected.size() + 1);
    out.lines().pop_back();
    EXPECT_TRUE(out.lines() == expected);
}

}  // namespace
