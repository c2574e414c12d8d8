// Exact counts under conditions of one query read of each match only the
// nodes its variables bind: the search leaves out the roots above them, and
// the counts stay those of the whole trees, ties included.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tests/support/EveryMatchPrinting.h"
#include "xml/Arena.h"

namespace {

using axf::testfilter::printedOrFailure;

// The query parlist(listitem(parlist(...(inner)))) of `depth` nested elements.
std::string chainQuery(int depth, const std::string& inner) {
    std::string q;
    for (int i = 0; i < depth; ++i) q += i % 2 == 0 ? "parlist(" : "listitem(";
    q += inner;
    for (int i = 0; i < depth; ++i) q += ")";
    return q;
}

// `length` nested elements, parlist and listitem in turn, over the text d;
// every `forkEvery` levels a parlist holds beside the chain a fork of
// `forkLength` elements from a listitem on, over a text w0, w1 or w2 in
// turn: the parlist's matches there tie, and their ties bind apart.
std::string forkedChain(int length, int forkEvery, int forkLength) {
    std::string open, close;
    for (int i = 0; i < length; ++i) {
        const bool parlist = i % 2 == 0;
        open += parlist ? "<parlist>" : "<listitem>";
        std::string fork;
        if (parlist && i % forkEvery == 0) {
            for (int j = 0; j < forkLength; ++j) fork += j % 2 == 0 ? "<listitem>" : "<parlist>";
            fork += "<text>w" + std::to_string(i / forkEvery % 3) + "</text>";
            for (int j = forkLength - 1; j >= 0; --j) fork += j % 2 == 0 ? "</listitem>" : "</parlist>";
        }
        close = fork + (parlist ? "</parlist>" : "</listitem>") + close;
    }
    return "<site>" + open + "<text>d</text>" + close + "</site>";
}

std::string countLine(const char* n) { return std::string("<Results Embedding Num=\"") + n + "\"/>\n"; }

TEST(ParentRootsUnread, CountsUnderConditionsAsTheWholeTreesWithoutARootPerMatchAndLevel) {
    const std::string doc = forkedChain(3000, 6, 12);
    const struct {
        int depth;
        const char* inner;
        const char* condition;
        const char* count;  // nullptr: nothing accepted
    } cases[] = {
        {4, "X", "&X match d.*&", "1499"},
        {4, "X", "&X match w1&", nullptr},
        {4, "X", "&X match w[02].*&", "1997"},
        {4, "text(X)", "&X match d.*&", "210"},
        {4, "text(X)", "&X match w1&", "34895"},
        {4, "text(X)", "&X match w[02].*&", "69615"},
        {40, "X", "&X match d.*&", "1481"},
        {40, "X", "&X match w[02].*&", "1975"},
        {40, "text(X)", "&X match d.*&", "861"},
        {40, "text(X)", "&X match w1&", "142065"},
        {40, "text(X)", "&X match w[02].*&", "282449"},
    };
    for (const auto& c : cases) {
        const std::string filter =
            "count (filterAllExact " + chainQuery(c.depth, c.inner) + " in file 'doc.xml' where " + c.condition + ")";
        EXPECT_EQ(printedOrFailure(filter, doc, false), c.count ? countLine(c.count) : "<Empty Result/>\n") << filter;
    }
}

TEST(ParentRootsUnread, DeepQueryMakesNoRootPerMatchAndLevel) {
    // A chain without forks: every match binds the text d, and the trees
    // the count makes do not grow with the query's depth.
    const std::string doc = forkedChain(6000, 6000, 0);
    std::size_t made[2] = {0, 0};
    for (const int depth : {2, 40}) {
        const std::string query = chainQuery(depth, "X");
        const std::string filter = "count (filterAllExact " + query + " in file 'doc.xml' where &X match d.*&)";
        const std::size_t before = axf::xml::Arena::bytesUsed();
        const std::string printed = printedOrFailure(filter, doc, false);
        made[depth == 40] = axf::xml::Arena::bytesUsed() - before;
        EXPECT_EQ(printed, printedOrFailure("count (filterAllExact " + query + " in file 'doc.xml')", doc, false)) << depth;
    }
    EXPECT_LT(made[1], made[0] + made[0] / 4);
}

}  // namespace
