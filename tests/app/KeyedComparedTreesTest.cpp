// A product of three queries under one comparison `X = Y`, where the query
// listed last ties and reads both names through sets of alternatives (a
// closed auction's texts, and a category's name), and another query binds
// Y: under each choice of the others, the last query's matches are narrowed
// by the compared value to those whose trees may meet (the choice's value,
// or each other's where the choice binds neither name), in every order and
// nesting of the three, printing what the list of every match prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/ProductListing.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "tests/support/AndNestings.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/ProductPrinting.h"

namespace {

using axf::testfilter::printedOutcome;

const char* const kPersons = "people(persona(type()))";
const char* const kCategory = "category(name(Y))";
const char* const kAuctions = "site(closed_auctions(closed_auction(X)), categories(category(name(Y))))";

// Persons, categories and closed auctions whose texts are drawn from few
// values, so that some auction text equals some category's name (or none,
// with `meets` false); some auctions hold two texts, some categories none.
std::string randomAuctions(std::mt19937& rng, bool meets) {
    const char* names[] = {"gold ring", "red", "blue", "12"};
    const char* others[] = {"green", "7", "gold", "ring gold"};
    auto name = [&] { return std::string(names[rng() % 4]); };
    auto text = [&] { return meets && rng() % 3 == 0 ? name() : std::string(others[rng() % 4]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) d += "<persona><nome>P" + std::to_string(i) + "</nome></persona>";
    d += "</people><categories>";
    for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i)
        d += rng() % 5 ? "<category><name>" + name() + "</name></category>" : "<category><description>d</description></category>";
    d += "</categories><closed_auctions>";
    for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) {
        d += "<closed_auction><type>" + text() + "</type>";
        if (rng() % 3 == 0) d += "<price>" + text() + "</price>";
        if (rng() % 4 == 0) d += "<annotation><description>" + text() + "</description></annotation>";
        d += "</closed_auction>";
    }
    return d + "</closed_auctions></site>";
}

TEST(KeyedComparedTrees, EveryOrderPrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(24401);
    const std::vector<std::string> orders = axf::testfilter::everyAndNesting(kPersons, kCategory, kAuctions);
    ASSERT_EQ(orders.size(), 18u);
    int printedSome = 0;
    for (int round = 0; round < 150; ++round) {
        const bool meets = round % 4 != 3;
        const std::string doc = randomAuctions(rng, meets);
        const char* condition = rng() % 2 ? "&X = Y&" : "&Y = X&";
        const char* statement = rng() % 3 ? "filterAllBest " : "filterAllExact ";
        for (const std::string& q : orders) {
            const std::string f = statement + q + " in file 'doc.xml' where " + condition;
            const std::string want = printedOutcome(f, doc, true).printed;
            ASSERT_EQ(printedOutcome(f, doc, false).printed, want) << f << "\n" << doc;
            printedSome += want.find("<Empty Result/>") == std::string::npos;
        }
    }
    EXPECT_GT(printedSome, 150) << printedSome;
}

// Ten times the closed auctions that meet no category: the walk of the
// orders that list the auctions' query last reaches about as many matches
// as before beyond those it prints (it no longer steps through every
// auction text under each choice of a person and a category).
TEST(KeyedComparedTrees, TheWalkReachesTheMeetingTextsNotEveryText) {
    auto doc = [](int auctions) {
        std::string d = "<site><people>";
        for (int i = 0; i < 4; ++i) d += "<persona><nome>P" + std::to_string(i) + "</nome></persona>";
        d += "</people><categories>";
        for (int i = 0; i < 6; ++i) d += "<category><name>C" + std::to_string(i) + "</name></category>";
        d += "</categories><closed_auctions>";
        for (int i = 0; i < auctions; ++i)
            d += "<closed_auction><type>" + (i % 5 == 0 && i < 10 ? "C" + std::to_string(i % 6) : "T" + std::to_string(i)) +
                 "</type><price>T</price></closed_auction>";
        return d + "</closed_auctions></site>";
    };
    for (const std::string& q : {"and(" + std::string(kPersons) + ", and(" + kCategory + ", " + kAuctions + "))",
                                 "and(" + std::string(kPersons) + ", " + kCategory + ", " + kAuctions + ")",
                                 "and(and(" + std::string(kCategory) + ", " + kPersons + "), " + kAuctions + ")"}) {
        const std::string f = "filterAllBest " + q + " in file 'doc.xml' where &X = Y&";
        const std::string small = doc(10), large = doc(100);
        ASSERT_EQ(printedOutcome(f, large, false).printed, printedOutcome(f, large, true).printed) << f;
        const std::uint64_t a0 = axf::app::CheckedTiedWalk::reached();
        const axf::testfilter::ProductPrinting a = axf::testfilter::printProduct(f, small);
        const std::uint64_t a1 = axf::app::CheckedTiedWalk::reached();
        const axf::testfilter::ProductPrinting b = axf::testfilter::printProduct(f, large);
        const std::uint64_t b1 = axf::app::CheckedTiedWalk::reached();
        EXPECT_GT(a.entries, 0u) << f;
        EXPECT_EQ(a.entries, b.entries) << f;
        EXPECT_LE(b1 - a1, 2 * (a1 - a0) + 200) << f << ": " << (a1 - a0) << " " << (b1 - a1);
    }
}

}  // namespace
