// Listings of one query whose `|` list joins three alternatives or more,
// linked by `=` comparisons into a tree in which the last compared
// alternative is compared with several before it
// (site(catgraph(edge(X) | edge(Y) | edge(Z))) with &X = Z&, &Y = Z&): the
// walk goes, for each tree of the first, through the trees of a side
// compared with the last alone that relate to some tree of the last that
// relates to the first's, and narrows the last to the trees that relate to
// every tree chosen before it; so that the matches checked are those
// printed, and the listing prints what the list of every match prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/TiedListing.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using namespace axf::app;
using axf::testfilter::listedCount;
using axf::testfilter::printedOrFailure;

// Stars into the last side, in both orders of each comparison, and a tree
// whose third side is compared with the last alone.
const char* const kLinks[] = {"&X = Z&, &Y = Z&", "&Z = Y&, &X = Z&", "&X = W&, &Y = W&, &Z = W&", "&X = Y&, &Z = W&, &Y = W&"};

// 16 edges, each with two values: one of 8 categories (two edges each) and
// one of four shared ones: each choice of edges the walk makes gives some
// match printed, however many combinations the comparisons refuse.
TEST(ComparedSidesThroughLast, ChecksOnlyTheMatchesPrinted) {
    std::string doc = "<site><catgraph>";
    for (int i = 0; i < 16; ++i) doc += "<edge>c" + std::to_string(i % 8) + "<zipcode/>s" + std::to_string(i % 4) + "</edge>";
    doc += "</catgraph></site>";
    for (const char* links : kLinks) {
        const std::string query = std::string(links).find('W') == std::string::npos
                                      ? "site(catgraph(edge(X) | edge(Y) | edge(Z)))"
                                      : "site(catgraph(edge(X) | edge(Y) | edge(Z) | edge(W)))";
        const std::string f = "filterAllExact " + query + " in file 'doc.xml' where " + links;
        const std::uint64_t given = MatchChecks::matchesGiven();
        const std::uint64_t choices = MatchChecks::chainedChoices();
        const std::string printed = printedOrFailure(f, doc, false);
        const std::string listed = listedCount(printed);
        ASSERT_NE(listed, "0") << f;
        // One more where the listing first looks for an accepted match.
        EXPECT_LE(MatchChecks::matchesGiven() - given, std::stoul(listed) + 1) << f;
        const std::uint64_t made = MatchChecks::chainedChoices() - choices;
        EXPECT_GT(made, 0u) << f;
        EXPECT_LE(made, std::stoul(listed) + 1) << f;
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
    }
}

// Random edges of one or two values, words and numbers among them, some
// empty, under the same links, with a pattern on one side now and then,
// listed, negated and counted: as the list of every match gives it.
TEST(ComparedSidesThroughLast, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(90413);
    auto value = [&]() -> std::string {
        switch (rng() % 8) {
            case 0: return "w" + std::to_string(rng() % 3);
            case 1: return std::to_string(rng() % 4) + ".0";
            case 2:
            case 3: return std::to_string(rng() % 4) + "<zipcode/>" + std::to_string(rng() % 4);
            default: return std::to_string(rng() % 4);
        }
    };
    const char* const own[] = {"&X match [1-3].*&", "&Z < 3&", "&Y match w.*&"};
    int listedSome = 0;
    for (int round = 0; round < 200; ++round) {
        std::string doc = "<site><catgraph>";
        for (int i = 0, n = int(rng() % 7); i < n; ++i) doc += "<edge>" + value() + "</edge>";
        if (rng() % 4 == 0) doc += "<edge/>";
        doc += "</catgraph></site>";
        const std::string links = kLinks[rng() % std::size(kLinks)];
        const bool four = links.find('W') != std::string::npos;
        std::string query = four ? "edge(X) | edge(Y) | edge(Z) | edge(W)" : "edge(X) | edge(Y) | edge(Z)";
        if (rng() % 4 == 0) query = "edge() | " + query;
        std::string where = links;
        if (rng() % 3 == 0) where = std::string(own[rng() % std::size(own)]) + ", " + where;
        const std::string rule = std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") + "site(catgraph(" + query +
                                 ")) in file 'doc.xml' where " + where;
        for (const std::string& f : {rule, rule + " (N)", "count (" + rule + ")"}) {
            const std::string printed = printedOrFailure(f, doc, false);
            ASSERT_EQ(printed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
            listedSome += f == rule && listedCount(printed) != "0";
        }
    }
    EXPECT_GT(listedSome, 30) << listedSome;
}

}  // namespace
