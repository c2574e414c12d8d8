// An `and` (or an `or`) of whole queries, one of whose leaves holds tied
// entries under a set of alternatives that bind the names read
// (and(address(city(Y)), regions(), site(categories(category(Y)) |
// catgraph(edge() | edge(X) | edge(Z))))): whether some entry is accepted is
// told from the query searched again with its ties merged and counted
// (mergedTiesAcceptSome). Negated, the document stays whole where none is
// and the entries are removed as before where some is; listed, nothing is
// listed where none is. Each round compares the printed result with the
// one the list of every match gives; the rounds meet both answers.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/MergedTiesVerdict.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// One or two persons with an address's city, one to three categories and
// one to three graph edges, then a region's item: numbers and words drawn
// from few, so that `X = Y * 2` and the patterns pass for some and fail
// for others.
std::string citiesAndGraph(std::mt19937& rng) {
    const char* values[] = {"3", "6", "12", "Ann", "b6"};
    auto value = [&] { return std::string(values[rng() % 5]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + int(rng() % 2); i < n; ++i) d += "<person><address><city>" + value() + "</city></address></person>";
    d += "</people><categories>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) d += "<category>" + value() + "</category>";
    d += "</categories><catgraph>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) d += "<edge>" + value() + "</edge>";
    d += "</catgraph><regions><europe><item>" + value() + "</item></europe></regions>";
    return d + "</site>";
}

// The tied query, the queries beside it and the conditions the rounds draw
// from.
const char* const tied[] = {"site(categories(category(Y)) | catgraph(edge() | edge(X) | edge(Z)))",
                            "site(catgraph(edge(X) | edge()) | categories(category(Y)))",
                            "site(categories(category(Y) | category()) | catgraph(edge(X)))"};
const char* const others[] = {"address(city(Y))", "regions()", "regions(europe(item(Z)))", "people(person())"};
const char* const conditions[] = {"&X = Y * 2&",   "&X = Y&",           "&X < Y&",     "&Y match [0-9]*&",
                                  "&X match zzz&", "&X > 5&, &Y < 10&", "&Z = X * 2&", "&X + Y > 100&"};

TEST(NegatedTiedProductVerdict, LeavesWhatRemovingEveryMatchLeaves) {
    std::mt19937 rng(32801);
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    const axf::app::MergedTiesVerdicts before = axf::app::mergedTiesVerdicts();
    for (int round = 0; round < 300; ++round) {
        const std::string doc = citiesAndGraph(rng);
        // The tied query mostly last, which the joined entries list first.
        std::string ops = std::string(others[rng() % 4]) + ", " + others[rng() % 4] + ", " + tied[rng() % 3];
        if (rng() % 4 == 0) ops = std::string(tied[rng() % 3]) + ", " + others[rng() % 4];
        const std::string group = rng() % 5 == 0 ? "or(" : "and(";
        const std::string f = statements[rng() % 3] + group + ops + ") in file 'doc.xml' where " + conditions[rng() % 8] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    const axf::app::MergedTiesVerdicts after = axf::app::mergedTiesVerdicts();
    EXPECT_GT(after.acceptedSome, before.acceptedSome);
    EXPECT_GT(after.acceptedNone, before.acceptedNone);
}

TEST(ListedTiedProductVerdict, ListsWhatTheListOfEveryMatchLists) {
    std::mt19937 rng(33801);
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    const axf::app::MergedTiesVerdicts before = axf::app::mergedTiesVerdicts();
    for (int round = 0; round < 300; ++round) {
        const std::string doc = citiesAndGraph(rng);
        // The tied query in every place, mostly last.
        std::string ops = std::string(others[rng() % 4]) + ", " + others[rng() % 4] + ", " + tied[rng() % 3];
        if (rng() % 3 == 0) ops = std::string(tied[rng() % 3]) + ", " + others[rng() % 4];
        if (rng() % 4 == 0) ops = std::string(others[rng() % 4]) + ", " + tied[rng() % 3] + ", " + others[rng() % 4];
        std::string f = statements[rng() % 4] + std::string("and(") + ops + ") in file 'doc.xml' where " + conditions[rng() % 8];
        if (rng() % 5 == 0) f = "count (" + f + ")";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    const axf::app::MergedTiesVerdicts after = axf::app::mergedTiesVerdicts();
    EXPECT_GT(after.acceptedSome, before.acceptedSome);
    EXPECT_GT(after.acceptedNone, before.acceptedNone);
}

}  // namespace
