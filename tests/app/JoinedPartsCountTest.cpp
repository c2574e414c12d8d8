// A count under conditions of a query whose joined tied parts (three to
// five) each bind one name: a comparison of two of them, and conditions
// that read one part each, in any order of the parts and of the
// conditions. The accepted matches are the accepted pairs of the two
// compared parts times the accepted runs of every other; checked against
// the count of every match standing alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/TiedCount.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/JoinedCounts.h"

namespace {

using axf::testfilter::expectEachCountAlike;
using axf::testfilter::JoinedCountTally;
using axf::testfilter::printedOrFailure;
using axf::testfilter::whereClause;

// Persons with ages or names, closed auctions with prices, open auctions
// with initial prices, items with quantities: numbers that repeat and cross
// the bounds the conditions test, some words among them.
std::string randomDocument(std::mt19937& rng) {
    auto number = [&] { return rng() % 7 == 0 ? std::string("n") + std::to_string(rng() % 3) : std::to_string(rng() % 6); };
    std::string d = "<site><people>";
    for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i) {
        d += "<person>";
        if (rng() % 4) d += "<age>" + number() + "</age>";
        if (rng() % 3 == 0) d += "<name>n" + std::to_string(rng() % 3) + "</name>";
        d += "</person>";
    }
    d += "</people><closed_auctions>";
    for (int i = 0, n = 2 + static_cast<int>(rng() % 2); i < n; ++i)
        d += rng() % 5 ? "<closed_auction><price>" + number() + "</price></closed_auction>" : "<closed_auction/>";
    d += "</closed_auctions><open_auctions>";
    for (int i = 0, n = 2 + static_cast<int>(rng() % 2); i < n; ++i)
        d += "<open_auction><initial>" + number() + "</initial></open_auction>";
    d += "</open_auctions><regions>";
    for (int i = 0, n = 2 + static_cast<int>(rng() % 2); i < n; ++i) d += "<item><quantity>" + number() + "</quantity></item>";
    return d + "</regions></site>";
}

// Each part binds one name; some with ties of their own (`|`, `?`, a
// sibling that binds nothing).
const std::vector<std::vector<std::string>> kParts = {
    {"people(person(age(X)))", "people(person(age(X)) ? person(name(X)))", "people(person(age(X), name()))"},
    {"closed_auctions(closed_auction(price(Y)))", "closed_auctions(closed_auction(price(Y)), closed_auction())"},
    {"open_auctions(open_auction(initial(Z)))", "open_auctions(open_auction(initial(Z)) | open_auction())"},
    {"regions(item(quantity(W)))"},
    {"people(person(name(V)))"},
};
const char* const kNames[] = {"X", "Y", "Z", "W", "V"};
const char* const kOwn[] = {"&%s > 1&", "&%s < 5&", "&%s match [0-4n].*&", "&%s >= 1&"};
const char* const kComparisons[] = {"&%s < %s&", "&%s <= %s&", "&%s > %s&", "&%s >= %s&", "&%s = %s&", "&%s + 1 < %s&"};

std::string filled(const char* shape, const std::string& a, const std::string& b = "") {
    std::string s = shape;
    s.replace(s.find("%s"), 2, a);
    if (s.find("%s") != std::string::npos) s.replace(s.find("%s"), 2, b);
    return s;
}

TEST(JoinedPartsCount, CountsWhatEveryMatchAloneCounts) {
    std::mt19937 rng(4211);
    JoinedCountTally tally;
    for (int round = 0; round < 200; ++round) {
        const std::string doc = randomDocument(rng);
        std::vector<std::size_t> parts{0, 1, 2, 3, 4};
        std::shuffle(parts.begin(), parts.end(), rng);
        parts.resize(3 + rng() % 3);
        std::string q = "site(";
        for (std::size_t i = 0; i < parts.size(); ++i) q += (i ? ", " : "") + kParts[parts[i]][rng() % kParts[parts[i]].size()];
        q += ")";
        // Own conditions on some parts, the comparison (if any) between
        // two parts somewhere among them.
        std::vector<std::string> conditions;
        for (std::size_t p : parts)
            if (rng() % 2) conditions.push_back(filled(kOwn[rng() % 4], kNames[p]));
        if (rng() % 5) {
            const std::string c = filled(kComparisons[rng() % 6], kNames[parts[0]], kNames[parts[1]]);
            conditions.insert(conditions.begin() + std::ptrdiff_t(rng() % (conditions.size() + 1)), c);
        }
        if (conditions.empty()) conditions.push_back(filled(kOwn[0], kNames[parts[2]]));
        const std::string where = whereClause(conditions);
        const std::string f = std::string(rng() % 4 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'" + where;
        expectEachCountAlike(f, doc, {"count (", "count 0 (", "count 2 ("}, tally);
    }
    // Many counts go by the parts' runs, and many accept some match.
    EXPECT_GT(tally.alongParts, 180) << tally.alongParts;
    EXPECT_GT(tally.accepting, 120) << tally.accepting;
}

// Comparisons that join the parts in a tree (a chain, a star, several
// trees), some of their names read by two comparisons, some parts binding
// their name at two nodes, in any order of the parts, the conditions and
// the operands: counted along the tree of parts, as every match alone
// counts them.
const std::vector<std::vector<std::string>> kTreeParts = {
    {"people(person(age(X)))", "people(person(age(X)), person(age(X)))", "people(person(age(X)) ? person(name(X)))"},
    {"closed_auctions(closed_auction(price(Y)))", "closed_auctions(closed_auction(price(Y)), closed_auction(price(Y)))"},
    {"open_auctions(open_auction(initial(Z)))", "open_auctions(open_auction(initial(Z)) | open_auction())"},
    {"regions(item(quantity(W)))"},
};

TEST(JoinedPartsCount, ComparisonsJoiningThePartsInATreeCountWhatEveryMatchAloneCounts) {
    std::mt19937 rng(977);
    const char* const statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    JoinedCountTally tally;
    for (int round = 0; round < 200; ++round) {
        const std::string doc = randomDocument(rng);
        std::vector<std::size_t> parts{0, 1, 2, 3};
        std::shuffle(parts.begin(), parts.end(), rng);
        parts.resize(3 + rng() % 2);
        std::string q = "site(";
        for (std::size_t i = 0; i < parts.size(); ++i)
            q += (i ? ", " : "") + kTreeParts[parts[i]][rng() % kTreeParts[parts[i]].size()];
        q += ")";
        std::vector<std::string> conditions;
        for (std::size_t p : parts)
            if (rng() % 4 == 0) conditions.push_back(filled(kOwn[rng() % 4], kNames[p]));
        // Each part after the first compared with one before it (mostly):
        // the first part a star's centre, or the one before a chain's.
        const bool star = rng() % 2;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (rng() % 6 == 0) continue;
            std::string a = kNames[parts[star ? 0 : i - 1]], b = kNames[parts[i]];
            if (rng() % 2) std::swap(a, b);
            conditions.push_back(filled(kComparisons[rng() % 6], a, b));
        }
        if (conditions.empty()) conditions.push_back(filled(kOwn[0], kNames[parts[0]]));
        std::shuffle(conditions.begin(), conditions.end(), rng);
        const std::string where = whereClause(conditions);
        const std::string f = statements[rng() % 8 < 6 ? rng() % 2 : 2 + rng() % 2] + q + " in file 'doc.xml'" + where;
        expectEachCountAlike(f, doc, {"count (", "count 2 ("}, tally);
    }
    // Many counts go along the parts, and many of those accept some match.
    EXPECT_GT(tally.alongParts, 100) << tally.alongParts;
    EXPECT_GT(tally.acceptingAlongParts, 35) << tally.acceptingAlongParts;
}

// A chain of two comparisons sharing a part, its middle part's values each
// counted with those below and above it.
TEST(JoinedPartsCount, AChainOfComparisonsIsCountedAlongTheParts) {
    const std::string doc =
        "<site><people><person><age>1</age></person><person><age>3</age></person></people>"
        "<closed_auctions><closed_auction><price>2</price></closed_auction><closed_auction><price>4</price>"
        "</closed_auction></closed_auctions><open_auctions><open_auction><initial>3</initial></open_auction>"
        "<open_auction><initial>5</initial></open_auction></open_auctions></site>";
    const std::string q =
        "site(people(person(age(X))), closed_auctions(closed_auction(price(Y))), open_auctions(open_auction(initial(Z))))";
    const std::string counted = "count (filterAllBest " + q + " in file 'doc.xml' where &X < Y&, &Y < Z&)";
    const std::uint64_t before = axf::app::entriesCountedByComparedTies();
    // (1,2,3) (1,2,5) (1,4,5) (3,4,5)
    EXPECT_EQ(printedOrFailure(counted, doc, false), "<Results Embedding Num=\"4\"/>\n");
    EXPECT_EQ(axf::app::entriesCountedByComparedTies(), before + 1);
    // Two comparisons of one pair of parts stay run by run.
    const std::string twice = "count (filterAllBest " + q + " in file 'doc.xml' where &X < Y&, &Y < X + 3&)";
    EXPECT_EQ(printedOrFailure(twice, doc, false), printedOrFailure(twice, doc, true));
    EXPECT_EQ(axf::app::entriesCountedByComparedTies(), before + 1);
}

}  // namespace
