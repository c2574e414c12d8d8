// The negated product walk where two comparisons bound the same two names
// (`&X > Y&, &X < Y + 5&`), at its edges: keys that do not follow the
// values (`X * X`, `0 - X`), a name bound at two nodes of one leaf, words
// and empty texts beside numbers, a number written two ways, another
// condition between the two comparisons, three leaves, and leaves over the
// same elements so that a removal reaches the other part's matches. Each
// compared with the document that removing every entry one by one leaves.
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

// Open auctions with an initial value, a current one and a bid, and closed
// auctions with a price and a seller, each present zero to two times.
std::string auctions(std::mt19937& rng, int count, const std::vector<std::string>& values) {
    auto value = [&] { return values[rng() % values.size()]; };
    auto some = [&](const char* tag, std::string& d) {
        static constexpr int kTimes[] = {0, 1, 1, 1, 2};
        for (int n = kTimes[rng() % std::size(kTimes)]; n > 0; --n)
            d += std::string("<") + tag + ">" + value() + "</" + tag + ">";
    };
    std::string d = "<site><open_auctions>";
    for (int i = 0; i < count; ++i) {
        d += "<open_auction>";
        some("initial", d);
        some("current", d);
        if (rng() % 3 == 0) d += "<bidder><increase>" + value() + "</increase></bidder>";
        d += "</open_auction>";
    }
    d += "</open_auctions><closed_auctions>";
    for (int i = 0; i < count; ++i) {
        d += "<closed_auction>";
        some("price", d);
        if (rng() % 3 == 0) d += "<seller>" + value() + "</seller>";
        d += "</closed_auction>";
    }
    return d + "</closed_auctions></site>";
}

TEST(ComparedRangeReview, EdgeShapesLeaveWhatRemovingEveryEntryLeaves) {
    std::mt19937 rng(18201);
    const std::vector<std::string> numbers = {"1",  "2", "3",  "5",  "8",   "8.0",  "08", "012", "12", "13",
                                              "21", "0", "-0", "-4", "2.5", "-2.5", "7",  "6",   "9",  "1e1"};
    std::vector<std::string> withWords = numbers;
    for (const char* w : {"Anna", "", "x12"}) withWords.push_back(w);
    const char* conditions[] = {
        "&X * X > Y&, &X < Y + 5&",
        "&0 - X < Y&, &X > Y / 2&",
        "&Y - 6 < 0 - X&, &Y >= X + 4&",
        "&X > Y&, &X > 5&, &X < Y + 5&",
        "&Y <= X&, &Y match [0-9]*&, &X <= Y + 3&",
        "&X > Y&, &X < Y + 5&, &X > Y + 2&",
        "&Y >= X * 0&, &X >= Y - 1&",
        "&X > Y&, &Y > X&",
        "&3 - X > Y + 8&, &Y * Y > X&",
        "&X >= Y&, &X = Y&, &Y >= X&",
    };
    const std::pair<const char*, const char*> leaves[] = {
        {"open_auction(initial(X), current(X))", "closed_auction(price(Y))"},
        {"open_auction(initial(X) | current(X))", "closed_auction(price(Y) | seller(Y))"},
        {"open_auction(current(X))", "open_auction(initial(Y))"},
        {"bidder(increase(X))", "open_auction(current(Y))"},
        {"open_auction(initial(X))", "open_auction(bidder(increase(Y)))"},
    };
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    const std::uint64_t before = axf::app::partsLookedUpByRange();
    for (int round = 0; round < 200; ++round) {
        const std::string doc = auctions(rng, 6 + int(rng() % 14), rng() % 3 ? numbers : withWords);
        const auto& [x, y] = leaves[rng() % std::size(leaves)];
        std::vector<std::string> parts = {x, y};
        if (rng() % 4 == 0) parts.insert(parts.begin() + rng() % 3, "closed_auction()");
        if (rng() % 3 == 0) std::swap(parts.front(), parts.back());
        std::string joined;
        for (const std::string& p : parts) joined += (joined.empty() ? "" : ", ") + p;
        const std::string f = std::string(statements[rng() % std::size(statements)]) + "and(" + joined +
                              ") in file 'doc.xml' where " + conditions[rng() % std::size(conditions)] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::partsLookedUpByRange(), before);
}

}  // namespace
