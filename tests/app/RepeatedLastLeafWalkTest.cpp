// A product listed match by match whose queries include one that binds
// nothing (persons without a name read) besides a query binding a compared
// name and one whose matches tie: under each choice of the query that binds
// nothing, the walk of the query listed last repeats, and is replayed from
// the record of its first walk under the same choices of the binding
// queries. In every order and nesting of the three, under filterAllBest and
// filterAllExact, what is printed and counted is what the list of every
// match gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ProductListing.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/AndNestings.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace {

using axf::testfilter::printedOutcome;

bool listedMatchByMatch(const std::string& filter, const std::string& document) {
    try {
        const axf::app::ResultDocument d =
            axf::app::evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filter, document), true);
        return d.product && d.product->tied && d.product->tied->checkEach;
    } catch (const axf::Fatal&) {
        return false;
    }
}

// Persons (some under an Italian tag, at a cost), categories and closed
// auctions whose texts are drawn from few values, so that auction texts
// meet category names in several ways; some categories have no name.
std::string randomAuctions(std::mt19937& rng) {
    const char* values[] = {"gold ring", "red", "blue", "12", "7"};
    auto value = [&] { return std::string(values[rng() % 5]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) {
        const bool italian = rng() % 3 == 0;
        d += italian ? "<persona>" : "<person>";
        d += rng() % 4 ? "<name>P" + std::to_string(i) + "</name>" : "<phone>1</phone>";
        d += italian ? "</persona>" : "</person>";
    }
    d += "</people><categories>";
    for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i)
        d +=
            rng() % 5 ? "<category><name>" + value() + "</name></category>" : "<category><description>d</description></category>";
    d += "</categories><closed_auctions>";
    for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) {
        d += "<closed_auction><type>" + value() + "</type>";
        if (rng() % 3 == 0) d += "<price>" + value() + "</price>";
        d += "</closed_auction>";
    }
    return d + "</closed_auctions></site>";
}

TEST(RepeatedLastLeafWalk, EveryOrderPrintsAndCountsWhatTheListOfEveryMatchGives) {
    std::mt19937 rng(27301);
    // What binds nothing: persons as entries of their own (one at a cost),
    // or one entry standing for every person.
    const char* unbound[] = {"person(name())", "people(person(name()))"};
    const char* category = "category(name(Y))";
    const char* auctions[] = {"site(closed_auctions(closed_auction(X)), categories(category(name(Y))))",
                              "closed_auctions(closed_auction(X))"};
    const char* conditions[] = {"&X = Y&", "&Y = X&", "&X < Y&", "&X = Y&, &Y match .*e.*&"};
    int checked = 0, printedSome = 0;
    const std::uint64_t replayedBefore = axf::app::CheckedTiedWalk::replayed();
    for (int round = 0; round < 40; ++round) {
        const std::string doc = randomAuctions(rng);
        const char* condition = conditions[rng() % 4];
        const std::vector<std::string> orders =
            axf::testfilter::everyAndNesting(unbound[rng() % 2], category, auctions[rng() % 2]);
        for (const std::string& q : orders) {
            const char* statement = rng() % 3 ? "filterAllBest " : "filterAllExact ";
            const std::string f = statement + q + " in file 'doc.xml' where " + condition;
            const std::string want = printedOutcome(f, doc, true).printed;
            ASSERT_EQ(printedOutcome(f, doc, false).printed, want) << f << "\n" << doc;
            checked += listedMatchByMatch(f, doc);
            printedSome += want.find("<Empty Result/>") == std::string::npos;
            if (want.rfind("fails: ", 0) == 0) continue;
            // filterAllBest shows each match's rank before it.
            const std::string listed = std::string(statement) == "filterAllBest "
                                           ? std::to_string(axf::testfilter::printedRanks(want).size())
                                           : axf::testfilter::listedCount(want);
            const std::string counted = printedOutcome("count (" + f + ")", doc, false).printed;
            EXPECT_EQ(axf::testfilter::countedFigure(counted), listed) << f << "\n" << doc;
        }
    }
    EXPECT_GT(checked, 80) << checked;
    EXPECT_GT(printedSome, 120) << printedSome;
    EXPECT_GT(axf::app::CheckedTiedWalk::replayed() - replayedBefore, 100u);
}

// Under each of many persons the last query's walk is replayed, not walked
// again: the matches reached, replayed ones included, are those of walking
// each time, and all but the first person's walks are replayed.
TEST(RepeatedLastLeafWalk, EachPersonAfterTheFirstReplaysTheWalk) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 30; ++i) doc += "<person><name>P" + std::to_string(i) + "</name></person>";
    doc += "</people><categories>";
    for (int i = 0; i < 5; ++i) doc += "<category><name>C" + std::to_string(i) + "</name></category>";
    doc += "</categories><closed_auctions>";
    for (int i = 0; i < 12; ++i) doc += "<closed_auction><type>C" + std::to_string(i % 7) + "</type></closed_auction>";
    doc += "</closed_auctions></site>";
    const std::string persons = "person(name())", category = "category(name(Y))",
                      auctions = "site(closed_auctions(closed_auction(X)), categories(category(name(Y))))";
    for (const std::string& q : {"and(" + persons + ", and(" + category + ", " + auctions + "))",
                                 "and(" + category + ", and(" + persons + ", " + auctions + "))"}) {
        const std::string f = "filterAllBest " + q + " in file 'doc.xml' where &X = Y&";
        ASSERT_TRUE(listedMatchByMatch(f, doc)) << f;
        const std::uint64_t before = axf::app::CheckedTiedWalk::replayed();
        const std::string printed = printedOutcome(f, doc, false).printed;
        const std::uint64_t replays = axf::app::CheckedTiedWalk::replayed() - before;
        EXPECT_EQ(printed, printedOutcome(f, doc, true).printed) << f;
        // Five categories, the last query walked under each with each of 30
        // persons: recorded once per category (of the listing and of the
        // check that something is accepted, which stops at the first).
        EXPECT_GE(replays, 5u * 29u) << f;
        EXPECT_NE(axf::testfilter::listedCount(printed), "0") << f;
    }
}

}  // namespace
