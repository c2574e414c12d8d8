// A selector reads, below each parent match, one of its node's cheapest
// matches: the tied alternatives and tied siblings below it are made only
// as far as that match, never as their whole product.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"

namespace {

using namespace axf::app;

// One open_auctions of n auctions, each with a bidder and a seller that name it.
std::string auctions(int n) {
    std::string d = "<site><open_auctions>";
    for (int i = 0; i < n; ++i)
        d +=
            "<open_auction><bidder>b" + std::to_string(i) + "</bidder><seller>s" + std::to_string(i) + "</seller></open_auction>";
    return d + "</open_auctions></site>";
}

std::string printed(const std::string& query, int n) {
    const ResultDocument r = evaluateRuleOnSource(
        axf::testfilter::ruleOverDocument("filterAllExact " + query + " in file 'doc.xml'", auctions(n)), true);
    return showResultDocument(0, true, r);
}

// The pair of auctions a selector picks from the product of two tied lists,
// first operand outer.
TEST(SelectorTieCut, PicksTheMatchOfTheWholeProduct) {
    struct Case {
        const char* selector;
        const char* join;
        const char* bidder;
        const char* seller;
    };
    const Case cases[] = {{"2", " | ", "b0", "s1"},
                          {"7", " | ", "b1", "s0"},
                          {"last", " | ", "b5", "s5"},
                          {"2", ", ", "b0", "s1"},
                          {"last", ", ", "b5", "s5"}};
    for (const Case& c : cases) {
        const std::string q =
            std::string("site(open_auctions[") + c.selector + "](open_auction(bidder(X))" + c.join + "open_auction(seller(Y))))";
        const std::string out = printed(q, 6);
        const std::size_t b = out.find(std::string("<bidder>") + c.bidder + "</bidder>");
        const std::size_t s = out.find(std::string("<seller>") + c.seller + "</seller>");
        EXPECT_NE(b, std::string::npos) << q << "\n" << out;
        EXPECT_NE(s, std::string::npos) << q << "\n" << out;
        EXPECT_LT(b, s) << q << "\n" << out;
    }
    EXPECT_THROW(printed("site(open_auctions[40](open_auction() | open_auction()))", 6), axf::Fatal);
}

// Three tied alternatives of n auctions: n^3 joined matches below the
// selector, of which it reads the second. What the search makes grows with
// the auctions, not with their product.
TEST(SelectorTieCut, MakesNoProductOfTies) {
    auto searchBytes = [](int n) {
        const std::size_t before = axf::xml::Arena::bytesUsed();
        printed("site(open_auctions[2](open_auction() | open_auction() | open_auction()))", n);
        return axf::xml::Arena::bytesUsed() - before;
    };
    // Four times the auctions: 64 times the product.
    const std::size_t small = searchBytes(20);
    const std::size_t large = searchBytes(80);
    EXPECT_LT(large, 6 * small + 4096) << small << " " << large;
}

}  // namespace
