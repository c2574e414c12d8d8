// Listings of one query whose sibling subtrees bind the two names of several
// comparisons (site(people(person(name(X))), open_auctions(open_auction(
// initial(Y))))) with &X < Y&, &Y < X + 5&): the walk goes, for each person,
// only through the auctions related to it by every comparison, so that the
// matches checked follow the pairs that pass them all, and the listing
// prints what the list of every match prints.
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

// A value: mostly small numbers, which tie and compare equal, some with
// a fraction, some words, now and then two of them in one element.
std::string randomValue(std::mt19937& rng) {
    switch (rng() % 10) {
        case 0: return "w" + std::to_string(rng() % 4);
        case 1: return std::to_string(rng() % 12) + ".5";
        case 2: return std::to_string(rng() % 12) + "<zipcode/>" + std::to_string(rng() % 12);
        default: return std::to_string(rng() % 12);
    }
}

// Persons with a name and a phone (either may be missing, a name may come
// twice), auctions with an initial value.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><people>";
    for (int i = 0, n = static_cast<int>(rng() % 7); i < n; ++i) {
        d += "<person>";
        for (int k = rng() % 8 == 0 ? 2 : rng() % 8 == 0 ? 0 : 1; k > 0; --k) d += "<name>" + randomValue(rng) + "</name>";
        if (rng() % 2) d += "<phone>" + randomValue(rng) + "</phone>";
        d += "</person>";
    }
    d += "</people><open_auctions>";
    for (int i = 0, n = static_cast<int>(rng() % 7); i < n; ++i) {
        d += "<open_auction>";
        if (rng() % 8) d += "<initial>" + randomValue(rng) + "</initial>";
        d += "</open_auction>";
    }
    return d + "</open_auctions></site>";
}

TEST(SeveralComparedSides, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(26401);
    const char* people[] = {"people(person(name(X)))", "people(person(name(X)) | person(phone(X)))",
                            "people(person(phone(X)), person(name(X)))"};
    const char* auctions[] = {"open_auctions(open_auction(initial(Y)))",
                              "open_auctions(open_auction(initial(Y)), open_auction())"};
    const char* comparisons[] = {"&X < Y&", "&X > Y&",     "&X <= Y&",    "&Y >= X&",     "&X = Y&",
                                 "&Y = X&", "&Y < X + 5&", "&X + 2 > Y&", "&X * 2 >= Y&", "&Y - 3 <= X&"};
    const char* own[] = {"&X match [1-5].*&", "&Y > 3&", "&X < 9&"};
    int walked = 0;
    for (int round = 0; round < 240; ++round) {
        const std::string doc = randomDocument(rng);
        std::string query = people[rng() % 3], other = auctions[rng() % 2];
        if (rng() % 2) std::swap(query, other);
        std::vector<std::string> conditions;
        for (int c = 2 + static_cast<int>(rng() % 2); c > 0; --c) conditions.push_back(comparisons[rng() % 10]);
        // An own condition, mostly first (after a comparison of its name
        // it leaves the split).
        if (rng() % 3 == 0) {
            const auto at = rng() % 4 ? 0 : static_cast<long>(rng() % (conditions.size() + 1));
            conditions.insert(conditions.begin() + at, own[rng() % 3]);
        }
        std::string where = conditions[0];
        for (std::size_t i = 1; i < conditions.size(); ++i) where += ", " + conditions[i];
        const std::string f = std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") + "site(" + query + ", " + other +
                              ") in file 'doc.xml' where " + where;
        const std::uint64_t before = ComparedTieSides::entriesWalked();
        const std::string printed = printedOrFailure(f, doc, false);
        walked += ComparedTieSides::entriesWalked() > before;
        ASSERT_EQ(printed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    // Many rounds take the walk by the compared sides (not those whose
    // persons bind X twice, or whose own conditions come in the way).
    EXPECT_GT(walked, 30) << walked;
}

// 60 persons and 60 auctions with distinct numbers: every comparison alone
// lets through about half of the 3600 pairs, all of them together a few or
// none, and the checks give the matches printed (and the first accepted
// one once more), in either order of the comparisons and of their operands.
TEST(SeveralComparedSides, ChecksOnlyThePairsEveryComparisonRelates) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 60; ++i) doc += "<person><name>" + std::to_string(3 * i) + "</name></person>";
    doc += "</people><open_auctions>";
    for (int i = 0; i < 60; ++i) doc += "<open_auction><initial>" + std::to_string(2 * i + 1) + "</initial></open_auction>";
    doc += "</open_auctions></site>";
    const std::string query = "site(people(person(name(X))), open_auctions(open_auction(initial(Y))))";
    struct Case {
        const char* conditions;
        const char* listed;
    };
    const Case cases[] = {
        {"&X < Y&, &X > Y&", "0"},      {"&Y > X&, &Y < X&", "0"},      {"&X <= Y&, &X >= Y&", "20"},
        {"&X < Y&, &Y < X + 5&", "79"}, {"&Y < X + 5&, &X < Y&", "79"}, {"&X > Y&, &Y > X - 4&", "60"},
        {"&Y + 4 > X&, &Y < X&", "60"},
    };
    for (const char* statement : {"filterAllExact ", "filterAllBest "})
        for (const Case& c : cases) {
            const std::string f = statement + query + " in file 'doc.xml' where " + c.conditions;
            const std::uint64_t walked = ComparedTieSides::entriesWalked();
            const std::uint64_t given = MatchChecks::matchesGiven();
            const std::string printed = printedOrFailure(f, doc, false);
            EXPECT_GT(ComparedTieSides::entriesWalked(), walked) << f;
            // (filterAllBest prints each match with its rank beside it.)
            if (std::string(statement) == "filterAllExact ") {
                EXPECT_EQ(listedCount(printed), c.listed) << f;
            }
            // One more where the listing first looks for an accepted match.
            EXPECT_LE(MatchChecks::matchesGiven() - given, std::stoul(c.listed) + 1) << f;
            EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        }
}

}  // namespace
