// Products comparing the values of nested elements with another query's:
// the value of an element of a chain is the text of its whole subtree, and
// a chain long enough is read once for its outermost element, each inner
// element's value a piece of that text. Counted, listed and negated, such
// a product prints what the list of every match prints, whichever query
// comes first.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// A chain of `depth` parlist levels, each with a short text and a listitem
// holding the next level; the texts are drawn from a few words so that
// some inner values equal some texts.
std::string randomChain(std::mt19937& rng, int depth) {
    const char* words[] = {"w1", "w2", "w 3", "10", "9"};
    std::string open, close;
    for (int level = 0; level < depth; ++level) {
        open += "<parlist><text>" + std::string(words[rng() % 5]) + "</text><listitem>";
        close += "</listitem></parlist>";
    }
    return "<site>" + open + "<text>" + words[rng() % 5] + "</text>" + close + "</site>";
}

// An element of mixed content compared across the queries of a product is
// read whole (its texts joined by blanks), not only up to where its text
// stops reading as a number: "copper  h" equals the keyword, in either
// order, listed and counted, as the one-query form finds it.
TEST(NestedValuesCompared, MixedContentComparedWhole) {
    const std::string doc =
        "<site><listitem><text>copper <bold>h</bold></text></listitem><keyword>copper  h</keyword>"
        "<parlist><listitem><text>copper <keyword>beating</keyword> silver</text></listitem></parlist></site>";
    const char* filters[] = {
        "filterAllExact and(listitem(X), keyword(Y)) in file 'doc.xml' where &X = Y&",
        "filterAllExact and(keyword(Y), listitem(X)) in file 'doc.xml' where &X = Y&",
        "count (filterAllExact and(listitem(X), keyword(Y)) in file 'doc.xml' where &X = Y&)",
        "count (filterAllBest and(parlist(X), listitem(Y)) in file 'doc.xml' where &Y > X&)",
        "filterAllBest and(parlist(X), listitem(Y)) in file 'doc.xml' where &X < Y&",
    };
    for (const char* f : filters) {
        const std::string printed = printedOrFailure(f, doc, false);
        EXPECT_EQ(printed.find("Empty Result"), std::string::npos) << f << "\n" << printed;
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
    }
}

TEST(NestedValuesCompared, ProductsOverALongChainPrintAsEveryMatch) {
    std::mt19937 rng(7901);
    const char* products[] = {"and(parlist(X), text(Y))", "and(text(Y), parlist(X))", "and(listitem(X), parlist(Y))",
                              "and(parlist(Y), listitem(X))", "and(listitem(X), text(Y), parlist())"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    const char* counted[] = {"&X = Y&", "&X < Y&", "&Y >= X&", "&X = Y&, &Y match w.*&"};
    for (int round = 0; round < 40; ++round) {
        // Deep enough that the outer elements are read in one text.
        const std::string doc = randomChain(rng, 70 + int(rng() % 60));
        const std::string product = products[rng() % 5];
        const std::string statement = statements[rng() % 4];
        // Listed and negated under `=` (few pairs pass); counted under any.
        const std::string listed = statement + product + " in file 'doc.xml' where &X = Y&" + (rng() % 2 ? " (N)" : "");
        ASSERT_EQ(printedOrFailure(listed, doc, false), printedOrFailure(listed, doc, true)) << listed << "\n" << doc;
        const std::string bound = rng() % 2 ? "count (" : "count 1 (";
        const std::string count = bound + statement + product + " in file 'doc.xml' where " + counted[rng() % 4] + ")";
        ASSERT_EQ(printedOrFailure(count, doc, false), printedOrFailure(count, doc, true)) << count << "\n" << doc;
    }
}

}  // namespace
