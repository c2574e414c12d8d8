// Listings of a product whose one query holds tied siblings (each match a
// part of each sibling's set), under a condition over one sibling's name and
// a comparison of another sibling's name with a name of the other query:
// what the list of every match checked one by one lists.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::countedFigure;
using axf::testfilter::printedOrFailure;

// The product of both operand orders, joined by `and` or by a tied `or`.
std::vector<std::string> productsOf(const std::string& a, const std::string& b) {
    return {"filterAllExact and(" + a + ", " + b + ")", "filterAllExact and(" + b + ", " + a + ")",
            "filterAllBest and(" + a + ", " + b + ")", "filterAllBest or(" + b + ", " + a + ")"};
}

// The siblings' matches: an age that matches 0.* (000) beside the phones 5
// and 10, both below the edge's 20; two entries, as `count` tells.
TEST(SeveralSetsComparedListing, OwnPatternAndComparisonListTheAcceptedPairs) {
    const std::string doc =
        "<site><people><person><phone>5</phone></person><person><phone>10</phone><age>000</age></person>"
        "<person><age>7</age></person></people><catgraph><edge><to>20</to></edge></catgraph></site>";
    for (const std::string& product : productsOf("edge(to(Y))", "people(person(age(Z)), person(phone(X)))")) {
        const std::string f = product + " in file 'doc.xml' where &Z match 0.*&, &X < Y&";
        const std::string printed = printedOrFailure(f, doc, false);
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        std::size_t listed = 0;
        for (std::size_t at = printed.find("<ResultQuery>"); at != std::string::npos; at = printed.find("<ResultQuery>", at + 1))
            ++listed;
        EXPECT_EQ(listed, 2u) << f << "\n" << printed;
        EXPECT_EQ(countedFigure(printedOrFailure("count 0 (" + f + ")", doc, false)), "2") << f;
    }
}

// Random persons and edges; the sibling conditions read one set, another,
// or both sets beside the compared name.
TEST(SeveralSetsComparedListing, ListsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(35301);
    static const char* const values[] = {"000", "5", "10", "7", "20", "Mo"};
    auto value = [&] { return std::string(values[rng() % 6]); };
    const char* const tied[] = {"people(person(age(Z)), person(phone(X)))", "people(person(age(Z)), person(phone(X), name(W)))",
                                "people(person(name(X), age(Z)) | person(phone(X)))"};
    const char* const conditions[] = {"&Z match 0.*&, &X < Y&",  "&Z match .*&, &X > Y&",      "&Z = Z&, &X = Y - 10&",
                                      "&Z > 5&, &Y > X&",        "&W match M.*&, &X < Y&",     "&Z match [0-9]+&, &X + Z < Y&",
                                      "&Z match 0.*&, &X >= Y&", "&W = W&, &Z < 10&, &X <= Y&"};
    for (int round = 0; round < 60; ++round) {
        std::string d = "<site><people>";
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) {
            d += "<person>";
            if (rng() % 2) d += "<phone>" + value() + "</phone>";
            if (rng() % 2) d += "<age>" + value() + "</age>";
            if (rng() % 3 == 0) d += "<name>" + value() + "</name>";
            d += "</person>";
        }
        d += "</people><catgraph>";
        for (int k = 0, n = 1 + int(rng() % 2); k < n; ++k) d += "<edge><to>" + value() + "</to></edge>";
        d += "</catgraph></site>";
        const std::string t = tied[rng() % 3];
        const std::string c = conditions[rng() % 8];
        if (t.find("(W)") == std::string::npos && c.find('W') != std::string::npos) continue;
        for (const std::string& product : productsOf("edge(to(Y))", t)) {
            const std::string f = product + " in file 'doc.xml' where " + c;
            EXPECT_EQ(printedOrFailure(f, d, false), printedOrFailure(f, d, true)) << f << "\n" << d;
        }
    }
}

}  // namespace
