// Listings of a product of three queries, two of which share a name, under
// conditions that read only names of the third: that query's matches are
// narrowed once by them before the product is walked, and the listing must
// print exactly what the list of every match prints, in its order, where
// nothing passes as where some of its matches do.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/OwnConditions.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using namespace axf::app;
using axf::testfilter::printedOrFailure;

// Personas and texts share words; each closed auction has a buyer (a name,
// a number or nothing) one level below it, and sometimes a second one.
std::string randomAuctions(std::mt19937& rng) {
    const char* words[] = {"Al", "bo", "Cy", "7", "12"};
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
        d += "<persona>" + std::string(words[rng() % 5]) + "</persona>";
    d += "</people><description>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) {
        d += "<text>w <emph>" + std::string(words[rng() % 5]) + "</emph>";
        if (rng() % 2) d += "<bold>" + std::string(words[rng() % 5]) + "</bold>";
        d += "</text>";
    }
    d += "</description><closed_auctions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
        d += "<closed_auction><price>" + std::to_string(rng() % 20) + "</price>";
        for (int k = rng() % 5 == 0 ? 2 : 1; k > 0; --k)
            d += rng() % 4 == 0 ? std::string("<buyer/>") : "<buyer>" + std::string(words[rng() % 5]) + "</buyer>";
        d += "</closed_auction>";
    }
    return d + "</closed_auctions></site>";
}

// The three queries in every order, nested both ways.
std::vector<std::string> everyOrder(const std::string& a, const std::string& b, const std::string& c) {
    std::vector<std::string> q = {a, b, c};
    std::vector<std::string> out;
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& o : orders) {
        out.push_back("and(" + q[o[0]] + ", and(" + q[o[1]] + ", " + q[o[2]] + "))");
        out.push_back("and(and(" + q[o[0]] + ", " + q[o[1]] + "), " + q[o[2]] + ")");
    }
    return out;
}

TEST(OwnConditionsProduct, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(33701);
    const char* shared[] = {"text(emph(Y))", "text(emph(Y), bold(Y))"};
    const char* conditions[] = {"&Z match A.*&",
                                "&Z match [A-Z].*&",
                                "&Z match .*&",
                                "&Z match A.*&, &X match .*&",
                                "&Z > 5&",
                                "&Z > 5&, &X match 1.*&",
                                "&Z match [A-Z].*&, &Y match .*&",
                                "&Z match Zz&, &Y match .*o&"};
    const std::string own = "closed_auctions(closed_auction(X), buyer(Z))";
    OwnConditionsNarrowing before = ownConditionsNarrowing();
    int printing = 0;
    for (int round = 0; round < 60; ++round) {
        const std::string doc = randomAuctions(rng);
        const std::string where = conditions[rng() % 8];
        const std::vector<std::string> orders = everyOrder("persona(Y)", shared[rng() % 2], own);
        const std::string query = orders[rng() % orders.size()];
        for (const char* statement : {"filterAllBest ", "filterAllExact "}) {
            const std::string f = statement + query + " in file 'doc.xml' where " + where;
            const std::string printed = printedOrFailure(f, doc, false);
            ASSERT_EQ(printed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
            printing += printed.find("<ResultQuery>") != std::string::npos;
        }
    }
    const OwnConditionsNarrowing after = ownConditionsNarrowing();
    // Many rounds narrow the third query and some listings print results.
    // Where its own conditions leave it nothing, the listing is mostly
    // settled before (the verdict of the search with every tie merged), so
    // no count of emptied queries is asked of these rounds.
    EXPECT_GT(after.leaves - before.leaves, 10u);
    EXPECT_GT(printing, 8) << after.leaves - before.leaves << " " << after.emptied - before.emptied;
}

}  // namespace
