// A negated rule over one query whose tied matches join parts (persons,
// closed auctions, open auctions under one site) walks them part by part:
// a choice of the first parts that a group of conditions refuses is passed
// over with every later part. Each round compares the printed document with
// the one the list of every match, removed entry by entry, leaves.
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

// Seven to ten persons (some without an age, some with two), closed
// auctions with a price and open auctions with an initial price and a
// current one: values from narrow ranges, so that they relate both ways.
std::string personsAndAuctions(std::mt19937& rng) {
    const char* names[] = {"Anna", "Bruno", "Carla", "dario"};
    auto between = [&](int low, int high) { return std::to_string(low + int(rng() % unsigned(high - low + 1))); };
    std::string d = "<site><people>";
    for (int i = 0, n = 7 + int(rng() % 4); i < n; ++i) {
        d += "<person><name>" + std::string(names[rng() % 4]) + "</name>";
        if (rng() % 5) d += "<age>" + between(10, 60) + "</age>";
        if (rng() % 6 == 0) d += "<age>" + between(10, 60) + "</age>";
        d += "</person>";
    }
    d += "</people><closed_auctions>";
    for (int i = 0, n = 7 + int(rng() % 4); i < n; ++i)
        d += "<closed_auction><price>" + between(5, 80) + "</price></closed_auction>";
    d += "</closed_auctions><open_auctions>";
    for (int i = 0, n = 7 + int(rng() % 4); i < n; ++i)
        d +=
            "<open_auction><initial>" + between(20, 150) + "</initial><current>" + between(20, 150) + "</current></open_auction>";
    return d + "</open_auctions></site>";
}

TEST(JoinedPartsRemoval, LeavesWhatRemovingEveryMatchLeaves) {
    std::mt19937 rng(5517);
    const char* persons[] = {"people(person(age(X)))", "people(person(name(W), age(X)))"};
    const char* closed[] = {"closed_auctions(closed_auction(price(Y)))"};
    const char* open[] = {"open_auctions(open_auction(initial(Z)))", "open_auctions(open_auction(initial(Z), current(U)))"};
    const char* conditions[] = {"&X < Y&, &Z > 100&",
                                "&Y < Z&",
                                "&X < Y&, &Y < Z&",
                                "&X = Z&",
                                "&Z > X&, &W match [A-C].*&",
                                "&Y > 50&",
                                "&X < Y&, &U > Z&",
                                "&Z > 100&, &X < Y&, &Y < 30&",
                                "&X + Z > 1000&",
                                "&X match 1.*&, &Y > X&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 120; ++round) {
        const std::string doc = personsAndAuctions(rng);
        std::string parts[] = {persons[rng() % 2], closed[0], open[rng() % 2]};
        // The parts in the document's order, or two of them swapped.
        if (rng() % 3 == 0) std::swap(parts[rng() % 3], parts[rng() % 3]);
        const std::string f = statements[rng() % 4] + std::string("site(") + parts[0] + ", " + parts[1] + ", " + parts[2] +
                              ") in file 'doc.xml' where " + conditions[rng() % 10] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

// A name bound at several nodes of the walked parts (two persons, or a
// person and an open auction): a comparison with a name bound once reads
// its first triple alone, and the matches are told apart by it; a pattern,
// or a condition over the name alone, reads the later triples too.
TEST(JoinedPartsRemoval, NameBoundAtSeveralNodes) {
    std::mt19937 rng(8123);
    const char* persons[] = {"people(person(age(X)), person(age(X)))", "people(person(age(X)))",
                             "people(person(name(W), age(X)), person(age(X)))"};
    const char* closed[] = {"closed_auctions(closed_auction(price(Y)))"};
    const char* open[] = {"open_auctions(open_auction(initial(Z)))", "open_auctions(open_auction(initial(X), current(Z)))"};
    const char* conditions[] = {"&X < Y&",           "&X > Y&, &Z > 100&",
                                "&X > 30&",          "&X match [1-3].*&",
                                "&Y > X + 20&",      "&X < Y&, &X > 25&",
                                "&X = Y&, &Z < 90&", "&X < Y&, &W match [A-C].*&",
                                "&X + Z > 150&",     "&Z < X&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 120; ++round) {
        const std::string doc = personsAndAuctions(rng);
        std::string parts[] = {persons[rng() % 3], closed[0], open[rng() % 2]};
        if (rng() % 3 == 0) std::swap(parts[rng() % 3], parts[rng() % 3]);
        const std::string f = statements[rng() % 4] + std::string("site(") + parts[0] + ", " + parts[1] + ", " + parts[2] +
                              ") in file 'doc.xml' where " + conditions[rng() % 10] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

// Values that `=` relates across their forms: numbers equal under other
// texts ("12", "12.0", "012"), words, and numbers written as words of one
// text. Sixteen to twenty persons and closed auctions, so that the walk
// takes them.
std::string equalValues(std::mt19937& rng) {
    const char* values[] = {"12", "12.0", "012", "7", "Anna", "anna", "Bruno", "7.5", "07.50", "0", "0.0"};
    auto value = [&] { return std::string(values[rng() % 11]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 16 + int(rng() % 5); i < n; ++i) {
        d += "<person>";
        if (rng() % 7) d += "<name>" + value() + "</name>";
        if (rng() % 3 == 0) d += "<age>" + value() + "</age>";
        d += "</person>";
    }
    d += "</people><closed_auctions>";
    for (int i = 0, n = 16 + int(rng() % 5); i < n; ++i) {
        d += "<closed_auction>";
        if (rng() % 7) d += "<price>" + value() + "</price>";
        d += "</closed_auction>";
    }
    return d + "</closed_auctions></site>";
}

// Two siblings compared by `=` alone: the later sibling's matches are
// looked up by the classes of their values, in either order of the
// siblings and of the comparison's sides, beside other conditions.
TEST(JoinedPartsRemoval, EqualityLooksUpTheLaterSibling) {
    std::mt19937 rng(40129);
    const char* persons[] = {"people(person(name(X)))", "people(person(name(X), age(W)))"};
    const char* closed = "closed_auctions(closed_auction(price(Y)))";
    const char* conditions[] = {"&X = Y&", "&Y = X&", "&X = Y&, &W match [0-9].*&", "&W = 12&, &X = Y&", "&X = Y&, &W = Y&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact "};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 80; ++round) {
        const std::string doc = equalValues(rng);
        std::string parts[] = {persons[rng() % 2], closed};
        if (rng() % 2) std::swap(parts[0], parts[1]);
        const std::string f = statements[rng() % 2] + std::string("site(") + parts[0] + ", " + parts[1] +
                              ") in file 'doc.xml' where " + conditions[rng() % 5] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

// The earlier sibling's name bound at several sons (a person's name and
// age): its match is looked up under each of their values.
TEST(JoinedPartsRemoval, EqualityLooksUpEveryValueOfTheEarlierSibling) {
    std::mt19937 rng(40132);
    const char* conditions[] = {"&X = Y&", "&Y = X&"};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 40; ++round) {
        const std::string doc = equalValues(rng);
        const std::string f =
            "filterAllExact site(people(person(X)), closed_auctions(closed_auction(price(Y)))) in file "
            "'doc.xml' where " +
            std::string(conditions[rng() % 2]) + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

// Tied siblings below the query's root (persons under `people` under
// `site`): walked as those under the root, the roots above put back over
// each joined match.
TEST(JoinedPartsRemoval, TiedSiblingsBelowTheRoot) {
    std::mt19937 rng(40130);
    const char* queries[] = {"site(people(person(name(X)), person(name(Y))))", "site(people(person(name(X)), person(age(Y))))",
                             "people(person(name(X)), person(name(Y)))",
                             "site(people(person(name(X)), person(name(Y)), person(age(W))))",
                             "site(closed_auctions(closed_auction(price(X)), closed_auction(price(Y))))"};
    const char* conditions[] = {"&X = Y&", "&X < Y&", "&Y match [0-9].*&, &X = Y&", "&X = Y&, &W = 7&", "&X match A.*&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact "};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 80; ++round) {
        const std::string doc = equalValues(rng);
        const std::string f = statements[rng() % 2] + std::string(queries[rng() % 5]) + " in file 'doc.xml' where " +
                              conditions[rng() % 5] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

// Two siblings compared by an ordering: the later sibling's matches are
// looked up by their least or greatest number, those with a word (compared
// as texts) always, in either order of the siblings and of the
// comparison's sides, with equal numbers under other texts, a name bound
// at two nodes, and other conditions beside.
TEST(JoinedPartsRemoval, OrderingLooksUpTheLaterSibling) {
    std::mt19937 rng(40131);
    const char* persons[] = {"people(person(name(X)))", "people(person(name(X), age(W)))",
                             "people(person(name(X)), person(age(X)))"};
    const char* closed = "closed_auctions(closed_auction(price(Y)))";
    const char* conditions[] = {
        "&X < Y&",         "&Y < X&", "&X <= Y&", "&Y <= X&", "&X > Y&", "&Y >= X&, &W match [0-9].*&", "&W = 12&, &X >= Y&",
        "&X > Y&, &W < 8&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact "};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 120; ++round) {
        const std::string doc = equalValues(rng);
        std::string parts[] = {persons[rng() % 3], closed};
        if (rng() % 2) std::swap(parts[0], parts[1]);
        const std::string f = statements[rng() % 2] + std::string("site(") + parts[0] + ", " + parts[1] +
                              ") in file 'doc.xml' where " + conditions[rng() % 8] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

// So many persons, closed auctions and open auctions, each with one value.
std::string manyAuctions(int persons, int age, const std::vector<std::pair<int, int>>& prices, int opened, int initial) {
    std::string d = "<site><people>";
    for (int i = 0; i < persons; ++i) d += "<person><age>" + std::to_string(age) + "</age></person>";
    d += "</people><closed_auctions>";
    for (const auto& [count, price] : prices)
        for (int i = 0; i < count; ++i) d += "<closed_auction><price>" + std::to_string(price) + "</price></closed_auction>";
    d += "</closed_auctions><open_auctions>";
    for (int i = 0; i < opened; ++i) d += "<open_auction><initial>" + std::to_string(initial) + "</initial></open_auction>";
    return d + "</open_auctions></site>";
}

const char* const kPersonsBelowPrices =
    "filterAllBest site(people(person(age(X))), closed_auctions(closed_auction(price(Y))), "
    "open_auctions(open_auction(initial(Z)))) in file 'doc.xml' where &X < Y&, &Z > 100& (N)";

// No open auction passes its own condition: no choice of a person and a
// closed auction can make one pass, so the walk ends at the first choice
// rather than trying every pair.
TEST(JoinedPartsRemoval, SiblingThatAcceptsNoneEndsTheWalk) {
    const std::string doc = manyAuctions(120, 30, {{120, 50}}, 120, 20);
    const std::uint64_t before = axf::app::partMatchesLookedAt();
    const std::string printed = printedOrFailure(kPersonsBelowPrices, doc, false);
    EXPECT_LT(axf::app::partMatchesLookedAt() - before, 100u);
    EXPECT_EQ(printed.find("fails"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<initial>20</initial>"), std::string::npos) << printed;
}

// Closed auctions that no person's age lies below come first: each
// removal looks past them by their prices, rather than checking every one
// of them again against the next person.
TEST(JoinedPartsRemoval, OrderingPassesOverRefusedMatchesByValue) {
    const std::string doc = manyAuctions(100, 50, {{100, 10}, {100, 100}}, 100, 200);
    const std::uint64_t before = axf::app::conditionGroupsChecked();
    const std::string printed = printedOrFailure(kPersonsBelowPrices, doc, false);
    EXPECT_LT(axf::app::conditionGroupsChecked() - before, 1000u);
    // Every person, open auction and closed auction of price 100 is removed.
    EXPECT_EQ(printed.find("<age>"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("<price>100</price>"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<price>10</price>"), std::string::npos) << printed;
}

// The same with another condition over the compared names beside the
// comparison: the comparison still narrows the closed auctions looked at,
// each of them checked by all the conditions over those names.
TEST(JoinedPartsRemoval, OrderingBesideAnotherConditionPassesOverByValue) {
    const std::string doc = manyAuctions(100, 50, {{100, 10}, {100, 100}}, 100, 200);
    for (const char* extra : {"&X > 5&", "&Y match [0-9].*&"}) {
        const std::string f =
            "filterAllBest site(people(person(age(X))), closed_auctions(closed_auction(price(Y))), "
            "open_auctions(open_auction(initial(Z)))) in file 'doc.xml' where &X < Y&, " +
            std::string(extra) + ", &Z > 100& (N)";
        const std::uint64_t before = axf::app::conditionGroupsChecked();
        const std::string printed = printedOrFailure(f, doc, false);
        EXPECT_LT(axf::app::conditionGroupsChecked() - before, 1000u) << f;
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        EXPECT_EQ(printed.find("<price>100</price>"), std::string::npos) << printed;
        EXPECT_NE(printed.find("<price>10</price>"), std::string::npos) << printed;
    }
}

// A removal can give a later sibling's match a value it did not have: an
// address that loses its country reads as its city from then on. Under `=`
// the walk files such a match again under its new value, so that a later
// country of that value still finds it; many addresses that no country
// meets between, so that the walk takes the siblings.
TEST(JoinedPartsRemoval, EqualityFindsAValueARemovalLeft) {
    auto address = [](const std::string& city, const std::string& country) {
        return "<person><address><city>" + city + "</city>" + (country.empty() ? "" : "<country>" + country + "</country>") +
               "</address></person>";
    };
    // The first country meets the second address, and the removal of the
    // two takes the first address's country: that address reads as Rome,
    // which the last country meets.
    std::string d = "<site><people>" + address("Rome", "Oslo") + address("Oslo", "");
    for (int i = 0; i < 130; ++i) d += address(std::to_string(i) + "Z", "");
    d += address("Lima", "Rome") + "</people></site>";
    const char* f =
        "filterAllExact site(people(person(address(country(W)))), people(person(X))) in file 'doc.xml' where &W = X& (N)";
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    const std::string printed = printedOrFailure(f, d, false);
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
    EXPECT_EQ(printed, printedOrFailure(f, d, true));
    EXPECT_EQ(printed.find("<country>"), std::string::npos) << printed;
}

// Forty persons, closed auctions and open auctions: checking each pair of
// a person and a closed auction once takes more checks than this.
constexpr std::uint64_t kFewChecks = 600;

// The three siblings as tied parts of one query and as a product of whole
// queries, with the conditions given.
std::vector<std::string> personsAuctionsOpen(const std::string& conditions) {
    return {
        "filterAllBest site(people(person(age(X))), closed_auctions(closed_auction(price(Y))), "
        "open_auctions(open_auction(initial(Z)))) in file 'doc.xml' where " +
            conditions + " (N)",
        "filterAllBest and(person(age(X)), and(closed_auction(price(Y)), open_auction(initial(Z)))) in file 'doc.xml' "
        "where " +
            conditions + " (N)"};
}

// A comparison whose sides are expressions of one name each (a name plus,
// minus or times a number): the closed auctions are still looked up by the
// value of their side, under an ordering and under `=`, in either order of
// the sides.
TEST(JoinedPartsRemoval, ExpressionSidesPassOverByValue) {
    const std::string doc = manyAuctions(40, 50, {{40, 10}, {40, 100}}, 40, 200);
    for (const char* comparison : {"&X + 10 < Y&", "&Y - 10 > X&", "&X * 2 <= Y&", "&Y >= 2 * X&", "&X * 2 = Y&", "&Y = X + 50&"})
        for (const std::string& f : personsAuctionsOpen(comparison + std::string(", &Z > 100&"))) {
            const std::uint64_t before = axf::app::conditionGroupsChecked();
            const std::string printed = printedOrFailure(f, doc, false);
            EXPECT_LT(axf::app::conditionGroupsChecked() - before, kFewChecks)
                << f << " " << axf::app::conditionGroupsChecked() - before;
            EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
            EXPECT_EQ(printed.find("<price>100</price>"), std::string::npos) << f << printed;
            EXPECT_NE(printed.find("<price>10</price>"), std::string::npos) << f << printed;
        }
}

// Both compared names bound at two nodes: a comparison that the first
// values fail drops those alone, and the second ones keep both names bound,
// so every pair is accepted and removed, whatever the values and whatever
// the sides of the comparison (a name alone or an expression of it).
TEST(JoinedPartsRemoval, ExpressionSidesOverNamesBoundTwiceRefuseNothing) {
    std::string doc = "<site><open_auctions>";
    for (int i = 0; i < 17; ++i) doc += "<open_auction><initial>100</initial><current>5</current></open_auction>";
    doc += "</open_auctions><closed_auctions>";
    for (int i = 0; i < 17; ++i) doc += "<closed_auction><price>1</price><quantity>2</quantity></closed_auction>";
    doc += "</closed_auctions></site>";
    for (const char* condition : {"&X + 0 < Y&", "&X < Y&", "&Y = X&"}) {
        const std::string f =
            "filterAllBest and(open_auction(initial(X) | current(X)), closed_auction(price(Y) | quantity(Y))) in "
            "file 'doc.xml' where " +
            std::string(condition) + " (N)";
        const std::string printed = printedOrFailure(f, doc, false);
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        EXPECT_EQ(printed.find("<initial>"), std::string::npos) << f << printed;
    }
}

// A condition over one compared name alone refuses most of what the
// comparison lets through: it is checked on each sibling's matches once,
// not on each pair the comparison lets through, whichever sibling it reads
// and wherever it stands among the conditions. Every value differs, so
// that no verdict on a pair stands for another.
TEST(JoinedPartsRemoval, ConditionOverOneNameCheckedBeforeThePairs) {
    struct Case {
        const char* conditions;
        const char* kept;   // a value left in the document
        const char* taken;  // a value removed (none where nothing is)
    };
    const Case cases[] = {{"&X < Y&, &Y < 50&", "<price>100</price>", "<price>20</price>"},
                          {"&Y < 50&, &X < Y&", "<price>100</price>", "<price>20</price>"},
                          {"&X < Y&, &Y match [2-4].*&", "<price>100</price>", "<price>20</price>"},
                          {"&X > 5&, &X < Y&", "<age>1.01</age>", nullptr}};
    // Persons of ages 1.01 to 1.40, closed auctions of prices 100 to 139
    // and 20 to 39.
    std::string doc = "<site><people>";
    for (int i = 1; i <= 40; ++i)
        doc += "<person><age>1." + std::string(i < 10 ? "0" : "") + std::to_string(i) + "</age></person>";
    doc += "</people><closed_auctions>";
    for (int i = 0; i < 40; ++i) doc += "<closed_auction><price>" + std::to_string(100 + i) + "</price></closed_auction>";
    for (int i = 0; i < 20; ++i) doc += "<closed_auction><price>" + std::to_string(20 + i) + "</price></closed_auction>";
    doc += "</closed_auctions><open_auctions><open_auction><initial>200</initial></open_auction></open_auctions></site>";
    for (const Case& c : cases)
        for (const std::string& f : personsAuctionsOpen(c.conditions)) {
            const std::uint64_t before = axf::app::conditionGroupsChecked();
            const std::string printed = printedOrFailure(f, doc, false);
            EXPECT_LT(axf::app::conditionGroupsChecked() - before, kFewChecks)
                << f << " " << axf::app::conditionGroupsChecked() - before;
            EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
            EXPECT_NE(printed.find(c.kept), std::string::npos) << f << printed;
            if (c.taken) {
                EXPECT_EQ(printed.find(c.taken), std::string::npos) << f << printed;
            }
        }
}

// A sibling that no condition compares with the others comes first: once
// the others accept no choice with its first match, they accept none with
// any other, and the walk ends there rather than trying them again for each.
TEST(JoinedPartsRemoval, SiblingsNoConditionReadsEndTheWalk) {
    const std::string doc = manyAuctions(40, 30, {{40, 100}}, 40, 20);
    for (const std::string& f : personsAuctionsOpen("&Z > Y&")) {
        const std::uint64_t before = axf::app::partMatchesLookedAt();
        const std::string printed = printedOrFailure(f, doc, false);
        EXPECT_LT(axf::app::partMatchesLookedAt() - before, 400u) << f << " " << axf::app::partMatchesLookedAt() - before;
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        EXPECT_NE(printed.find("<age>30</age>"), std::string::npos) << f << printed;
    }
}

}  // namespace
