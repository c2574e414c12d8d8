// A negated rule whose one condition reads a name that several tied
// siblings bind (open_auctions(open_auction(privacy(Z) | ...), ...) with
// &Z > 10&): the tied entry's matches are walked one combination of the
// siblings' choices at a time. A condition over one name reads that name's
// first binding and keeps the others, so a combination is refused only
// where at most one of its choices still binds the name: a choice refused
// alone does not refuse the combinations it stands in. Each round compares
// the printed document with the one the list of every match leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Two to six open auctions, each with maybe a privacy, zero to two bidders
// with an increase, and maybe a seller; values from a narrow range, some of
// them texts, so that a choice passes, fails or binds nothing.
std::string auctions(std::mt19937& rng) {
    const char* values[] = {"5", "7", "10", "12.5", "20", "Yes", "No", "010"};
    auto value = [&] { return std::string(values[rng() % 8]); };
    std::string d = "<site><people><person><name>Ann</name></person><person/></people><open_auctions>";
    for (int i = 0, n = 2 + int(rng() % 5); i < n; ++i) {
        d += "<open_auction>";
        if (rng() % 3) d += "<privacy>" + value() + "</privacy>";
        for (int b = int(rng() % 3); b > 0; --b) d += "<bidder><increase>" + value() + "</increase></bidder>";
        if (rng() % 2) d += "<seller/>";
        d += "</open_auction>";
    }
    return d + "</open_auctions></site>";
}

TEST(NegatedTiedSiblings, TwoChoicesRefusedAloneAreRemovedTogether) {
    // 5 and 7 each fail &Z > 10&; a combination that binds Z twice drops
    // the first binding and keeps Z bound by the second: it is removed.
    // Each privacy checked alone stays.
    const std::string doc =
        "<site><people><person/></people><open_auctions><open_auction><privacy>5</privacy></open_auction>"
        "<open_auction><privacy>7</privacy></open_auction></open_auctions></site>";
    const std::string pair =
        "filterAllBest and(people(person(X)), open_auctions(open_auction(privacy(Z)), "
        "open_auction(privacy(Z)))) in file 'doc.xml' where &Z > 10& (N)";
    const std::string alone =
        "filterAllBest and(people(person(X)), open_auctions(open_auction(privacy(Z)))) in file 'doc.xml' where &Z > 10& (N)";
    const std::string removed = printedOrFailure(pair, doc, false);
    EXPECT_EQ(removed, printedOrFailure(pair, doc, true));
    EXPECT_EQ(removed.find("privacy"), std::string::npos) << removed;
    EXPECT_NE(printedOrFailure(alone, doc, false).find("<privacy>7</privacy>"), std::string::npos);
}

TEST(NegatedTiedSiblings, LeavesWhatTheListOfEveryMatchLeaves) {
    std::mt19937 rng(30301);
    const char* siblings[] = {"open_auction(privacy(Z) | bidder(increase(Z)))", "open_auction(privacy(Z) | seller())",
                              "open_auction(bidder(increase(Z)))", "open_auction(privacy(Z) | bidder(increase(Z)) | seller())"};
    const char* conditions[] = {"&Z > 10&", "&Z = Z&",       "&Z < 8&",           "&Z + 1 > 12&",
                                "&Z = 5&",  "&Z match 1.*&", "&Z > 6&, &Z < 15&", "&Z >= 10&, &Z match [0-9]*&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    const std::uint64_t tiedBefore = axf::app::tiedSearchesOfNegatedRules();
    for (int round = 0; round < 150; ++round) {
        const std::string doc = auctions(rng);
        std::string open = "open_auctions(";
        for (int i = 0, n = 2 + int(rng() % 2); i < n; ++i) open += std::string(i ? ", " : "") + siblings[rng() % 4];
        open += ")";
        std::string query = open;
        // The other query first or last: the one listed last binds.
        if (rng() % 3) query = rng() % 2 ? "and(people(person(X)), " + open + ")" : "and(" + open + ", people(person(X)))";
        const std::string f =
            std::string(statements[rng() % 3]) + query + " in file 'doc.xml' where " + conditions[rng() % 8] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::tiedSearchesOfNegatedRules(), tiedBefore);
}

}  // namespace
