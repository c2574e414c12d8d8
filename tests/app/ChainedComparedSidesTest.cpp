// Listings of one query whose `|` list joins three alternatives or more,
// linked by `=` comparisons into a chain or a tree
// (site(catgraph(edge(X) | edge(Y) | edge(Z))) with &X = Y&, &Y = Z&): the
// search merges their ties, and the walk goes, for each tree of the first
// compared alternative, through those of each later one that share a value
// with the tree chosen for the one it is compared with, so that the matches
// checked are those printed, and the listing prints what the list of every
// match prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/TiedListing.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using namespace axf::app;
using axf::testfilter::listedCount;
using axf::testfilter::printedOrFailure;

// A value: mostly small numbers, some with a fraction, some words, now and
// then two of them in one element (equal to either).
std::string randomValue(std::mt19937& rng) {
    switch (rng() % 10) {
        case 0: return "w" + std::to_string(rng() % 3);
        case 1: return std::to_string(rng() % 5) + ".0";
        case 2:
        case 3: return std::to_string(rng() % 5) + "<zipcode/>" + std::to_string(rng() % 5);
        default: return std::to_string(rng() % 5);
    }
}

std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><catgraph>";
    for (int i = 0, n = static_cast<int>(rng() % 7); i < n; ++i) d += "<edge>" + randomValue(rng) + "</edge>";
    if (rng() % 4 == 0) d += "<edge/>";
    return d + "</catgraph></site>";
}

TEST(ChainedComparedSides, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(90405);
    const char* queries[] = {
        "site(catgraph(edge(X) | edge(Y) | edge(Z)))",           "site(catgraph(edge(X) | edge(Y) | edge(Z) | edge(W)))",
        "site(catgraph(edge(X) | edge() | edge(Y) | edge(Z)))",  "site(catgraph(edge(Z) | edge(Y) | edge(X)))",
        "site(catgraph(edge(X) | edge(Y)) ? catgraph(edge(Z)))", "site(catgraph(edge(X) | edge(Y) | edge(Z)), catgraph(edge()))",
    };
    // Chains, stars, and a tree whose order of sides the walk does not
    // follow (Z compared with two sides before it).
    const char* links[] = {"&X = Y&, &Y = Z&", "&X = Y&, &X = Z&",          "&Z = Y&, &Y = X&",
                           "&X = Z&, &Y = Z&", "&X = Y&, &Y = Z&, &Z = W&", "&X = Y&, &Y = Z&, &X = W&"};
    const char* own[] = {"&X match [1-3].*&", "&Z < 4&", "&Y match w.*&"};
    int walked = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string query = queries[rng() % 6];
        std::string where = links[rng() % 6];
        if (rng() % 3 == 0) where = std::string(own[rng() % 3]) + ", " + where;
        const std::string f =
            std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") + query + " in file 'doc.xml' where " + where;
        const std::uint64_t before = ComparedTieSides::entriesWalked();
        const std::string printed = printedOrFailure(f, doc, false);
        walked += ComparedTieSides::entriesWalked() > before;
        ASSERT_EQ(printed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(walked, 40) << walked;
}

// 20 edges, each with two values: one of 10 categories (two edges each) and
// one of four shared ones: the walk's checks give the matches printed, and
// its choices of edges lead each to some, however many combinations of
// three or four edges the comparisons refuse.
TEST(ChainedComparedSides, ChecksOnlyTheMatchesPrinted) {
    std::string doc = "<site><catgraph>";
    for (int i = 0; i < 20; ++i) doc += "<edge>c" + std::to_string(i % 10) + "<zipcode/>s" + std::to_string(i % 4) + "</edge>";
    doc += "</catgraph></site>";
    const char* cases[] = {
        "site(catgraph(edge(X) | edge(Y) | edge(Z))) in file 'doc.xml' where &X = Y&, &Y = Z&",
        "site(catgraph(edge(X) | edge(Y) | edge(Z))) in file 'doc.xml' where &X = Y&, &X = Z&",
        "site(catgraph(edge(X) | edge(Y) | edge(Z) | edge(W))) in file 'doc.xml' where &X = Y&, &Y = Z&, &Z = W&",
        "site(catgraph(edge(V) | edge(X) | edge(Y) | edge(Z))) in file 'doc.xml' where &V match c1.*&, &X = Y&, &Y = Z&",
    };
    for (const char* c : cases) {
        const std::string f = std::string("filterAllExact ") + c;
        const std::uint64_t walked = ComparedTieSides::entriesWalked();
        const std::uint64_t given = MatchChecks::matchesGiven();
        const std::uint64_t choices = MatchChecks::chainedChoices();
        const std::string printed = printedOrFailure(f, doc, false);
        EXPECT_GT(ComparedTieSides::entriesWalked(), walked) << f;
        const std::string listed = listedCount(printed);
        ASSERT_NE(listed, "0") << f;
        // One more where the listing first looks for an accepted match.
        EXPECT_LE(MatchChecks::matchesGiven() - given, std::stoul(listed) + 1) << f;
        // Each choice of the compared edges before the last gives some
        // match: none is made that the later ones refuse.
        const std::uint64_t made = MatchChecks::chainedChoices() - choices;
        EXPECT_GT(made, 0u) << f;
        EXPECT_LE(made, std::stoul(listed) + 1) << f;
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
    }
}

}  // namespace
