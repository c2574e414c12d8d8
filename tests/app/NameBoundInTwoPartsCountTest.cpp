// A count under conditions of a query whose joined tied parts bind one name
// in two of them (or at two nodes of one part): the conditions read the
// first binding in the match and leave the later one unread. Checked
// against the count of every match standing alone, over random documents
// (some bound elements empty, so that a part binds nothing there), random
// trees of comparisons and every statement.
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

// Persons with ages, closed auctions with prices, open auctions with
// initial prices, items with quantities: numbers that repeat, some words,
// some empty elements.
std::string randomDocument(std::mt19937& rng) {
    auto number = [&] {
        const unsigned pick = rng() % 9;
        return pick == 0 ? std::string("n") + std::to_string(rng() % 2) : pick == 1 ? std::string() : std::to_string(rng() % 5);
    };
    std::string d = "<site><people>";
    for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i)
        d += rng() % 5 ? "<person><age>" + number() + "</age></person>" : "<person/>";
    d += "</people><closed_auctions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
        d += "<closed_auction><price>" + number() + "</price></closed_auction>";
    d += "</closed_auctions><open_auctions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
        d += "<open_auction><initial>" + number() + "</initial></open_auction>";
    d += "</open_auctions><regions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) d += "<item><quantity>" + number() + "</quantity></item>";
    return d + "</regions></site>";
}

// Parts, each binding the name put for %s (some at two nodes, some with
// ties of their own).
const std::vector<std::vector<std::string>> kParts = {
    {"people(person(age(%s)))", "people(person(age(%s)), person(age(%s)))", "people(person(age(%s)) ? person())"},
    {"closed_auctions(closed_auction(price(%s)))", "closed_auctions(closed_auction(price(%s)), closed_auction())"},
    {"open_auctions(open_auction(initial(%s)))", "open_auctions(open_auction(initial(%s)) | open_auction())"},
    {"regions(item(quantity(%s)))"},
};
const char* const kNames[] = {"X", "Y", "Z", "W"};
const char* const kOwn[] = {"&%s > 1&", "&%s < 4&", "&%s match [0-3n].*&"};
const char* const kComparisons[] = {"&%s < %s&", "&%s <= %s&", "&%s > %s&", "&%s >= %s&", "&%s = %s&", "&%s + 1 < %s&"};

std::string filledAll(std::string shape, const std::string& name) {
    for (std::size_t at; (at = shape.find("%s")) != std::string::npos;) shape.replace(at, 2, name);
    return shape;
}

std::string filled(const char* shape, const std::string& a, const std::string& b = "") {
    std::string s = shape;
    s.replace(s.find("%s"), 2, a);
    if (s.find("%s") != std::string::npos) s.replace(s.find("%s"), 2, b);
    return s;
}

TEST(NameBoundInTwoPartsCount, CountsWhatEveryMatchAloneCounts) {
    std::mt19937 rng(5113);
    const char* const statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    JoinedCountTally tally;
    for (int round = 0; round < 240; ++round) {
        const std::string doc = randomDocument(rng);
        std::vector<std::size_t> parts{0, 1, 2, 3};
        std::shuffle(parts.begin(), parts.end(), rng);
        parts.resize(3 + rng() % 2);
        // Two parts (not always the first two) bind one name; the others a
        // name of their own.
        std::vector<std::string> names;
        for (std::size_t i = 0; i < parts.size(); ++i) names.push_back(kNames[i]);
        const std::size_t shared = 1 + rng() % (parts.size() - 1);
        names[shared] = names[rng() % shared];
        std::string q = "site(";
        for (std::size_t i = 0; i < parts.size(); ++i)
            q += (i ? ", " : "") + filledAll(kParts[parts[i]][rng() % kParts[parts[i]].size()], names[i]);
        q += ")";
        std::vector<std::string> distinct = names;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        std::shuffle(distinct.begin(), distinct.end(), rng);
        // A chain or a star of comparisons over the names, now and then an
        // own condition or a second comparison of a name.
        std::vector<std::string> conditions;
        const bool star = rng() % 2;
        for (std::size_t i = 1; i < distinct.size(); ++i) {
            std::string a = distinct[star ? 0 : i - 1], b = distinct[i];
            if (rng() % 2) std::swap(a, b);
            conditions.push_back(filled(kComparisons[rng() % 6], a, b));
        }
        if (rng() % 5 == 0) conditions.push_back(filled(kOwn[rng() % 3], distinct[rng() % distinct.size()]));
        std::shuffle(conditions.begin(), conditions.end(), rng);
        const std::string where = whereClause(conditions);
        const std::string f = statements[rng() % 8 < 6 ? rng() % 2 : 2 + rng() % 2] + q + " in file 'doc.xml'" + where;
        expectEachCountAlike(f, doc, {"count (", "count 2 ("}, tally);
    }
    // Many counts go along the parts, and many of those accept some match.
    EXPECT_GT(tally.alongParts, 120) << tally.alongParts;
    EXPECT_GT(tally.acceptingAlongParts, 40) << tally.acceptingAlongParts;
}

// A name bound in two parts is compared by the first part's value: the
// later part's runs only multiply the count, whatever they bind.
TEST(NameBoundInTwoPartsCount, TheFirstBindingIsCompared) {
    const std::string doc =
        "<site><people><person><age>1</age></person><person><age>3</age></person><person><age>5</age></person>"
        "</people><closed_auctions><closed_auction><price>2</price></closed_auction><closed_auction><price>4</price>"
        "</closed_auction></closed_auctions></site>";
    const std::string pairs = "site(people(person(age(X)), person(age(X))), closed_auctions(closed_auction(price(Y))))";
    const std::uint64_t before = axf::app::entriesCountedByComparedTies();
    // Every pair of persons (one person twice among them): the first's age
    // 1 below both prices, 3 below the price 4, 5 below none.
    const std::string counted = "count (filterAllExact " + pairs + " in file 'doc.xml' where &X < Y&)";
    EXPECT_EQ(printedOrFailure(counted, doc, false), "<Results Embedding Num=\"9\"/>\n");
    EXPECT_EQ(printedOrFailure(counted, doc, true), "<Results Embedding Num=\"9\"/>\n");
    EXPECT_EQ(axf::app::entriesCountedByComparedTies(), before + 1);
    // Read by a second condition, the later binding may step in where the
    // first is refused.
    const std::string twice = "count (filterAllExact " + pairs + " in file 'doc.xml' where &X < Y&, &X > 2&)";
    EXPECT_EQ(printedOrFailure(twice, doc, false), printedOrFailure(twice, doc, true));
}

// Where the first part binds nothing in some run (an empty element), the
// later part's binding is the one read there: the entry is counted run by
// run, as every match alone counts it.
TEST(NameBoundInTwoPartsCount, AnEmptyFirstBindingLeavesTheLaterOne) {
    const std::string doc =
        "<site><people><person><age/></person><person><age>3</age></person></people>"
        "<closed_auctions><closed_auction><price>2</price></closed_auction><closed_auction><price>4</price>"
        "</closed_auction></closed_auctions><regions><item><quantity>1</quantity></item></regions></site>";
    const std::string counted =
        "count (filterAllExact site(people(person(age(X))), closed_auctions(closed_auction(price(Y))), "
        "regions(item(quantity(X)))) in file 'doc.xml' where &X < Y&)";
    // The empty age binds nothing: the quantity 1 is read for it.
    EXPECT_EQ(printedOrFailure(counted, doc, false), "<Results Embedding Num=\"3\"/>\n");
    EXPECT_EQ(printedOrFailure(counted, doc, true), "<Results Embedding Num=\"3\"/>\n");
}

}  // namespace
