// An `and` whose operand below has no match at a parent match joins nothing
// there: the tied alternatives of its other operands are never made at
// such a parent match.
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

// One open_auctions of n auctions, and an item; no location anywhere.
std::string auctions(int n) {
    std::string d = "<site><open_auctions>";
    for (int i = 0; i < n; ++i) d += "<open_auction><bidder>b" + std::to_string(i) + "</bidder></open_auction>";
    return d + "</open_auctions><item><name>i</name></item></site>";
}

std::string printed(const std::string& filter, int n) {
    return showResultDocument(0, true, evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filter, auctions(n)), true));
}

// A negated rule with a condition keeps every tie apart: the site operand
// would hold n^3 choices at the site, and has no location.
const char* const kNegated =
    "filterBestExact or(item(X), site(open_auctions(open_auction() | open_auction() | open_auction()), "
    "location())) in file 'doc.xml' where &X = X& (N)";

TEST(AndSiblingFirst, KeepsTheResult) {
    const std::string out = printed(kNegated, 3);
    EXPECT_EQ(out.find("<item>"), std::string::npos) << out;
    EXPECT_NE(out.find("<bidder>b2</bidder>"), std::string::npos) << out;
    // In the other order, and with a sibling that does match.
    EXPECT_EQ(printed("count (filterAllExact site(location(), open_auctions(open_auction(bidder(X)) | open_auction())) in file "
                      "'doc.xml' where &X = X&)",
                      3),
              printed("count (filterAllExact site(open_auctions(open_auction(bidder(X)) | open_auction())) in file 'doc.xml' "
                      "where &X = X&)",
                      0));
    EXPECT_NE(printed("count (filterAllExact site(item(), open_auctions(open_auction(bidder(X)) | open_auction())) in file "
                      "'doc.xml' where &X = X&)",
                      3)
                  .find("Num=\"9\""),
              std::string::npos);
}

TEST(AndSiblingFirst, MakesNoProductOfTies) {
    auto searchBytes = [](int n) {
        const std::size_t before = axf::xml::Arena::bytesUsed();
        printed(kNegated, n);
        return axf::xml::Arena::bytesUsed() - before;
    };
    // Four times the auctions: 64 times the choices.
    const std::size_t small = searchBytes(20);
    const std::size_t large = searchBytes(80);
    EXPECT_LT(large, 6 * small + 4096) << small << " " << large;
}

}  // namespace
