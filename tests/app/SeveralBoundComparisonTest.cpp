// A negated rule over two tied siblings compared by a condition whose names
// are each bound at several nodes of their sibling: where the comparison
// fails on the triples it reads, the later triples may keep both names
// bound, and the pair is still accepted. The later sibling's matches are
// looked up by value and by whether they keep a triple after such a
// failure; each round compares the printed document with the one the list
// of every match, removed entry by entry, leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Sixteen to twenty closed and open auctions, each with up to three of
// its fields: numbers from a narrow range (so that they relate both ways,
// and `Y * 2` meets them), some words, equal numbers under other texts.
std::string auctions(std::mt19937& rng) {
    const char* words[] = {"anna", "bruno", "12.0", "012"};
    auto value = [&] {
        return rng() % 6 == 0 ? std::string(words[rng() % 4]) : std::to_string(2 + int(rng() % 12) * (rng() % 3 ? 1 : 10));
    };
    auto field = [&](const std::string& name) {
        std::string f;
        if (rng() % 4) f.append("<").append(name).append(">").append(value()).append("</").append(name).append(">");
        return f;
    };
    std::string d = "<site><closed_auctions>";
    for (int i = 0, n = 16 + int(rng() % 5); i < n; ++i)
        d += "<closed_auction>" + field("quantity") + field("price") + field("seller") + "</closed_auction>";
    d += "</closed_auctions><open_auctions>";
    for (int i = 0, n = 16 + int(rng() % 5); i < n; ++i)
        d += "<open_auction>" + field("initial") + field("reserve") + field("current") + "</open_auction>";
    return d + "</open_auctions></site>";
}

TEST(SeveralBoundComparison, LeavesWhatRemovingEveryMatchLeaves) {
    std::mt19937 rng(17401);
    // Y bound at one to three nodes of a closed auction, X at one to three
    // of an open auction.
    const char* closed[] = {"closed_auction(quantity(Y), price(Y))", "closed_auction(quantity(Y), price(Y), seller(Y))",
                            "closed_auction(price(Y))", "closed_auction(quantity(Y) | price(Y))"};
    const char* open[] = {"open_auction(initial(X), reserve(X))", "open_auction(initial(X), reserve(X), current(X))",
                          "open_auction(current(X))", "open_auction(current(X) | reserve(X))"};
    const char* comparisons[] = {"&X = Y&",  "&Y = X&",  "&X < Y&",     "&Y < X&",     "&X <= Y&",    "&X > Y&",
                                 "&X >= Y&", "&Y >= X&", "&X = Y * 2&", "&Y * 2 < X&", "&X + 1 > Y&", "&Y <= X - 3&"};
    const char* own[] = {"&Y > 10&", "&X < 8&", "&Y match [0-9]+&", "&X >= 4&", "&Y < 100&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact "};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 240; ++round) {
        const std::string doc = auctions(rng);
        std::string parts[] = {closed[rng() % 4], open[rng() % 4]};
        if (rng() % 2) std::swap(parts[0], parts[1]);
        // The comparison among none, one or two conditions of one name, in
        // any order.
        std::string conditions[] = {comparisons[rng() % 12], own[rng() % 5], own[rng() % 5]};
        const std::size_t count = 1 + rng() % 3;
        std::swap(conditions[0], conditions[rng() % count]);
        std::string where = conditions[0];
        for (std::size_t i = 1; i < count; ++i) where += ", " + conditions[i];
        const std::string f = statements[rng() % 2] + std::string("and(") + parts[0] + ", " + parts[1] +
                              ") in file 'doc.xml' where " + where + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

}  // namespace
