// A negated product walked part by part whose tied entry joins a part the
// conditions read and parts that bind nothing (tied `|` alternatives), beside
// a query that binds nothing and lies inside what the read part binds: the
// sweeps of the unread parts are cut short between two parts of the tied
// entry, so that removing the other query's matches does not walk every
// choice of the tied entry again. Each case compares the printed document
// with the one the list of every entry, removed entry by entry, leaves.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Persons, most with an address, and a category graph of edges.
std::string randomSite(unsigned seed, int people, int edges) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string d = "<site><people>";
    for (int p = 0; p < people; ++p) {
        d += "<person><name>P" + std::to_string(pick(20)) + "</name>";
        if (pick(4) != 0) d += "<address><city>C" + std::to_string(pick(9)) + "</city></address>";
        d += "</person>";
    }
    d += "</people><catgraph>";
    for (int e = 0; e < edges; ++e) d += "<edge from=\"c" + std::to_string(pick(5)) + "\" to=\"c1\"/>";
    return d + "</catgraph></site>";
}

const char* const kTiedSite = "site(people(person(X)) | catgraph(edge() | edge()))";
const char* const kTiedSiteReadLast = "site(catgraph(edge() | edge()) | people(person(X)))";

TEST(TiedEntrySplitWalk, LeavesWhatRemovingEveryEntryLeaves) {
    const char* conditions[] = {"&X match .*&", "&X match .*P1.*&", "&X match .*C[0-4].*&", "&X match qqq&"};
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const std::string doc = randomSite(seed, 4 + int(seed), 3 + int(seed % 3));
        for (const char* statement : {"filterAllBest ", "filterAllExact "})
            for (const char* op : {"or", "and"})
                for (bool tiedFirst : {false, true})
                    for (const char* tied : {kTiedSite, kTiedSiteReadLast})
                        for (const char* c : conditions) {
                            const std::string product = std::string(op) + "(" + (tiedFirst ? tied : "address()") + ", " +
                                                        (tiedFirst ? "address()" : tied) + ")";
                            const std::string f = statement + product + " in file 'doc.xml' where " + c + " (N)";
                            EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
                        }
    }
}

// Each address removed lies inside a person the conditions read: a sweep
// settled over every later part would be walked again for each address,
// the examinations growing with the addresses times every choice of the
// tied entry (here about 25 * 25 * 12 * 12).
TEST(TiedEntrySplitWalk, AddressRemovalsDoNotWalkEveryTiedChoiceAgain) {
    const std::string doc = randomSite(7, 25, 12);
    const std::string f = std::string("filterAllBest or(address(), ") + kTiedSite + ") in file 'doc.xml' where &X match .*& (N)";
    const std::uint64_t before = axf::app::entriesPassedOverUnchanged();
    const std::string walked = printedOrFailure(f, doc, false);
    const std::uint64_t passedOver = axf::app::entriesPassedOverUnchanged() - before;
    EXPECT_LT(passedOver, 10000u);
    EXPECT_EQ(walked, printedOrFailure(f, doc, true));
}

// Whichever operand comes first and wherever the read part stands in the
// tied entry, the walk is split where neither side has many choices: split
// after the read part alone, every address and edge choice would be swept
// for each person (or each address), the examinations growing with the
// product of all of them.
TEST(TiedEntrySplitWalk, EveryOperandOrderSweepsFewChoices) {
    const std::string doc = randomSite(7, 25, 12);
    // With the walk split after the read part alone, these passed over
    // about 2100, 52000 and 360 entries.
    const std::pair<std::string, std::uint64_t> products[] = {
        {std::string("or(") + kTiedSite + ", address())", 1000},
        {std::string("or(address(), ") + kTiedSiteReadLast + ")", 10000},
        {std::string("or(") + kTiedSiteReadLast + ", address())", 1000},
    };
    for (const auto& [product, most] : products) {
        const std::string f = "filterAllBest " + product + " in file 'doc.xml' where &X match .*& (N)";
        const std::uint64_t before = axf::app::entriesPassedOverUnchanged();
        const std::string walked = printedOrFailure(f, doc, false);
        EXPECT_LT(axf::app::entriesPassedOverUnchanged() - before, most) << f;
        EXPECT_EQ(walked, printedOrFailure(f, doc, true)) << f;
    }
}

}  // namespace
