// A negated rule over a product whose conditions compare the same two
// names twice (`&X > Y&, &X < Y + 5&`): the later leaf's matches are looked
// up by the range both comparisons bound, not by one side of it, each one
// found still checked by every condition. Compared with the document that
// removing every entry one by one leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Open and closed auctions with values drawn from `values` (numbers, a
// number written two ways, a word now and then), some without the node
// the query binds, some with it twice.
std::string auctions(std::mt19937& rng, int count, const std::vector<std::string>& values) {
    auto value = [&] { return values[rng() % values.size()]; };
    std::string d = "<site><open_auctions>";
    for (int i = 0; i < count; ++i) {
        d += "<open_auction>";
        if (rng() % 8) d += "<initial>" + value() + "</initial>";
        if (rng() % 10 == 0) d += "<initial>" + value() + "</initial>";
        d += "<current>" + value() + "</current></open_auction>";
    }
    d += "</open_auctions><closed_auctions>";
    for (int i = 0; i < count; ++i) {
        d += "<closed_auction>";
        if (rng() % 8) d += "<price>" + value() + "</price>";
        if (rng() % 10 == 0) d += "<price>" + value() + "</price>";
        d += "</closed_auction>";
    }
    return d + "</closed_auctions></site>";
}

TEST(ComparedRangeRemoval, LeavesWhatRemovingEveryEntryLeaves) {
    std::mt19937 rng(17901);
    const std::vector<std::string> numbers = {"1", "2", "3", "5", "8", "8.0", "13", "21", "34", "0", "-4", "2.5"};
    std::vector<std::string> withWords = numbers;
    withWords.push_back("Anna");
    const char* conditions[] = {
        "&X > Y&, &X < Y + 5&",
        "&X < Y&, &X > Y - 10&",
        "&Y < X&, &Y >= X - 3&",
        "&X >= Y&, &Y >= X&",
        "&X * 2 < Y&, &Y < X * 3&",
        "&X < Y&, &X * X > Y&",
        "&X < Y&, &X - Y > 0 - 8&, &X > 1&",
        "&X <= Y&, &X > Y - 100&, &Y match [0-9]*&",
        "&X > Y&, &X < Y * Y&",
        "&X + 1 > Y&, &Y + 1 > X&",
        "&X < Y&, &Y < X&",
        "&X < Y + 0&, &W > 3&, &X > Y - 20&",
    };
    const char* open[] = {"open_auction(initial(X))", "open_auction(initial(X), current(W))"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    const std::uint64_t before = axf::app::partsLookedUpByRange();
    for (int round = 0; round < 160; ++round) {
        const std::string doc = auctions(rng, 12 + int(rng() % 20), rng() % 3 ? numbers : withWords);
        const std::size_t c = rng() % std::size(conditions);
        std::string first = c == std::size(conditions) - 1 ? open[1] : open[rng() % 2];
        std::string second = "closed_auction(price(Y))";
        if (rng() % 3 == 0) std::swap(first, second);
        const std::string f = std::string(statements[rng() % 3]) + "and(" + first + ", " + second + ") in file 'doc.xml' where " +
                              conditions[c] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::partsLookedUpByRange(), before);
}

// Many closed auctions whose prices lie below every open auction's
// initial value, and one that lies within a narrow window of each: the
// walk finds each open auction's partner by both bounds, rather than
// checking every lower price against the window.
TEST(ComparedRangeRemoval, WindowLooksPastMatchesOutsideIt) {
    std::string d = "<site><open_auctions>";
    for (int i = 0; i < 200; ++i) d += "<open_auction><initial>" + std::to_string(1000 + 10 * i) + "</initial></open_auction>";
    d += "</open_auctions><closed_auctions>";
    for (int i = 0; i < 400; ++i) d += "<closed_auction><price>" + std::to_string(i) + "</price></closed_auction>";
    for (int i = 200; i-- > 0;) d += "<closed_auction><price>" + std::to_string(1000 + 10 * i - 1) + "</price></closed_auction>";
    d += "</closed_auctions></site>";
    const std::string f =
        "filterAllBest and(open_auction(initial(X)), closed_auction(price(Y))) in file 'doc.xml' "
        "where &X > Y&, &X < Y + 5& (N)";
    const std::uint64_t before = axf::app::conditionGroupsChecked();
    const std::string printed = printedOrFailure(f, d, false);
    // One check for each pair removed, not one for each lower price.
    EXPECT_LT(axf::app::conditionGroupsChecked() - before, 1000u);
    EXPECT_EQ(printed, printedOrFailure(f, d, true));
    EXPECT_EQ(printed.find("<initial>"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<price>399</price>"), std::string::npos) << printed;
}

}  // namespace
