// A negated rule over tied siblings whose conditions read a name the
// siblings bind: once a removal took what a sibling's choice binds, that
// choice adds nothing to what the conditions see, and the combinations are
// judged by the choices that still bind. Documents with more auctions than
// choices bound twice can be removed at once, so that many combinations
// pass through choices that bind nothing, or through one that binds a
// value refused alone; each round compares the printed document with the
// one the list of every match leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Four to nine open auctions, each with maybe a privacy, zero to three
// bidders (an increase, maybe a date), and maybe a seller; few values pass
// the conditions, so that most combinations are refused.
std::string auctions(std::mt19937& rng) {
    const char* values[] = {"5", "7", "3", "12.5", "20", "No", "9", "8"};
    auto value = [&] { return std::string(values[rng() % 8]); };
    std::string d = "<site><people><person><name>Ann</name></person></people><open_auctions>";
    for (int i = 0, n = 4 + int(rng() % 6); i < n; ++i) {
        d += "<open_auction>";
        if (rng() % 2) d += "<privacy>" + value() + "</privacy>";
        for (int b = int(rng() % 4); b > 0; --b) {
            d += "<bidder><increase>" + value() + "</increase>";
            if (rng() % 2) d += "<date>" + value() + "</date>";
            d += "</bidder>";
        }
        if (rng() % 2) d += "<seller/>";
        d += "</open_auction>";
    }
    return d + "</open_auctions></site>";
}

TEST(NegatedTiedChoicesBindingNothing, LeavesWhatTheListOfEveryMatchLeaves) {
    std::mt19937 rng(31601);
    // Names bound at a leaf's text, and at an element (bidder(Z) binds the
    // increase and the date).
    const char* siblings[] = {"open_auction(privacy(Z) | bidder(increase(Z)))", "open_auction(privacy(Z) | seller())",
                              "open_auction(bidder(increase(Z)))", "open_auction(bidder(Z) | privacy(Z))",
                              "open_auction(bidder(date(Z)) | seller())"};
    const char* conditions[] = {"&Z > 10&",     "&Z < 4&",          "&Z = 20&",
                                "&Z + 1 > 12&", "&Z > 6&, &Z < 8&", "&Z >= 10&, &Z match [0-9]*&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    const std::uint64_t tiedBefore = axf::app::tiedSearchesOfNegatedRules();
    for (int round = 0; round < 120; ++round) {
        const std::string doc = auctions(rng);
        std::string open = "open_auctions(";
        for (int i = 0, n = 2 + int(rng() % 2); i < n; ++i) open += std::string(i ? ", " : "") + siblings[rng() % 5];
        open += ")";
        std::string query = open;
        if (rng() % 3) query = rng() % 2 ? "and(people(person(X)), " + open + ")" : "and(" + open + ", people(person(X)))";
        const std::string f =
            std::string(statements[rng() % 3]) + query + " in file 'doc.xml' where " + conditions[rng() % 6] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::tiedSearchesOfNegatedRules(), tiedBefore);
}

}  // namespace
