// Listings whose conditions compare names bound across the alternatives of
// a `|` list, one of them holding tied siblings
// (site(catgraph(edge(from(Z)), edge(to(Y))) | categories(X)) with
// &Y = X&): an entry's matches are a join, nested, of each sibling's
// matches and the other alternative's, and a name may bind several
// subtrees of one match (categories(X) binds every category). Each side is
// decided once by the values it reads, and the checks walk only the matches
// whose sides relate, in the order of the list of every match, which they
// print.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;

std::string printedOrFailure(const std::string& f, const std::string& doc, bool alone) {
    std::optional<EveryMatchAlone> everyMatch;
    if (alone) everyMatch.emplace();
    try {
        return showResultDocument(0, true, evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, doc), true));
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

// Values that repeat, words and numbers, so that comparisons tie and text
// and number readings meet.
const char* const kValues[] = {"c1", "c2", "a3", "ab", "12", "7", "3.5"};

std::string randomDocument(std::mt19937& rng) {
    auto value = [&] { return std::string(kValues[rng() % 7]); };
    std::string d = "<site><categories>";
    for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) {
        switch (rng() % 4) {
            case 0: d += "<category>" + value() + "</category>"; break;
            case 1: d += "<category><name>" + value() + "</name></category>"; break;
            case 2:
                d += "<category><name>" + value() + "</name><description><text>" + value() + "</text></description></category>";
                break;
            default: d += "<category id=\"" + value() + "\"><name>" + value() + "</name></category>";
        }
    }
    d += "</categories><catgraph>";
    for (int i = 0, n = static_cast<int>(rng() % 8); i < n; ++i) {
        d += "<edge";
        if (rng() % 8) d += " from=\"" + value() + "\"";
        if (rng() % 8) d += " to=\"" + value() + "\"";
        d += "/>";
    }
    return d + "</catgraph></site>";
}

std::string randomFilter(std::mt19937& rng) {
    const char* edges[] = {"catgraph(edge(from(Z)), edge(to(Y)))", "catgraph(edge(to(Y)), edge(from(Z)))",
                           "catgraph(edge(from()), edge(to(Y)))", "catgraph(edge(from(Z)), edge(to(Y)), edge(from(W)))",
                           "catgraph(edge(from(Z), to(W)), edge(to(Y)))"};
    const char* categories[] = {"categories(X)", "categories(category(X))", "categories(category(name(X)))",
                                "categories(category(name(X)), category())"};
    const char* conditions[] = {"&Y = X&",
                                "&X = Y&",
                                "&Y < X&",
                                "&X >= Y&",
                                "&Z match .*1.*&, &Y = X&",
                                "&Y = X&, &Z match [ac].*&",
                                "&Y = X&, &Z < W&",
                                "&Z match a.*&, &X match c.*&, &Y <= X&",
                                "&Y + 1 = X&",
                                "&Z = X&",
                                "&Z match .*&, &X match c.*&, &Y = X&"};
    const std::string e = edges[rng() % 5], c = categories[rng() % 4];
    const std::string body = rng() % 2 ? "site(" + e + " | " + c + ")" : "site(" + c + " | " + e + ")";
    return std::string(rng() % 2 ? "filterAllExact " : "filterAllBest ") + body + " in file 'doc.xml' where " +
           conditions[rng() % 11];
}

TEST(AlternativeTiedSides, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(23407);
    int planned = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string f = randomFilter(rng);
        const std::uint64_t walked = ComparedTieSides::entriesWalked();
        const std::string listed = printedOrFailure(f, doc, false);
        planned += ComparedTieSides::entriesWalked() > walked;
        ASSERT_EQ(listed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(planned, 100) << planned;
}

// Forty edges and twelve categories, a few of whose names are an edge's
// target: the checks give the matches whose target is a category's name
// (one each, whichever alternative comes first and whichever sibling binds
// the target), or none, not the 1600 pairs of edges; a category bound
// whole binds its name and description, and relates where one of them does.
TEST(AlternativeTiedSides, WalksOnlyTheEdgePairsWhoseSidesRelate) {
    std::string doc = "<site><categories>";
    for (int i = 0; i < 12; ++i)
        doc += "<category><name>c" + std::to_string(i * 7) + "</name>" +
               (i % 2 ? "" : "<description><text>d" + std::to_string(i) + "</text></description>") + "</category>";
    doc += "</categories><catgraph>";
    for (int i = 0; i < 40; ++i)
        doc += "<edge from=\"" + std::string(i % 3 ? "c" : "x") + std::to_string(i) + "\" to=\"c" + std::to_string(i) + "\"/>";
    doc += "</catgraph></site>";
    const std::string tied[] = {"catgraph(edge(from(Z)), edge(to(Y)))", "catgraph(edge(to(Y)), edge(from(Z)))"};
    const std::string bound[] = {"categories(category(name(X)))", "categories(X)", "categories(category(X))"};
    struct Case {
        const char* conditions;
        std::uint64_t mostGiven;
    };
    const Case cases[] = {
        {"&Y = X&, &Z match c.*&", 6 * 27},  // targets c0, c7, ..., c35, each with the 27 sources c*
        {"&X = Y&, &Z match c.*&", 6 * 27},
        {"&Y = X&, &Z match q.*&", 0},
        {"&Y = X&, &Z match .*&", 6 * 40},
        {"&Z match c.*&, &X match c[0-9]*&, &Y = X&", 6 * 27},
        // A category of a name alone, bound whole, keeps its text and a blank.
        {"&Z match c.*&, &X match c[0-9]*.*&, &Y = X&", 6 * 27},
    };
    for (const std::string& edges : tied)
        for (const std::string& categories : bound)
            for (const Case& c : cases)
                for (const bool edgesFirst : {true, false}) {
                    const std::string body = edgesFirst ? edges + " | " + categories : categories + " | " + edges;
                    const std::string f = "filterAllExact site(" + body + ") in file 'doc.xml' where " + c.conditions;
                    const std::uint64_t walked = ComparedTieSides::entriesWalked();
                    const std::uint64_t given = MatchChecks::matchesGiven();
                    const std::string printed = printedOrFailure(f, doc, false);
                    EXPECT_GT(ComparedTieSides::entriesWalked(), walked) << f;
                    // Checked once as the listing is made, and once as it is printed.
                    EXPECT_LE(MatchChecks::matchesGiven() - given, 2 * c.mostGiven + 2) << f;
                    EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
                }
}

}  // namespace
