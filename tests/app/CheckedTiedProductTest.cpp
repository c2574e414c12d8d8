// A product whose conditions read several of its queries where a query's
// matches tie and bind what they read in a set of alternatives, and the
// values are not paired unit by unit (a variable name written in two
// queries, two conditions): listed match by match as the listing reaches
// them (checkedTiedProduct), each leaf's runs of read trees bound once and
// the runs after which nothing is accepted passed over in blocks, it prints
// what the list of every match prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ProductListing.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/ProductPrinting.h"

namespace {

using namespace axf::app;
using axf::testfilter::printedOutcome;

// Whether the filter's result over the document is a product listed match
// by match.
bool listedMatchByMatch(const std::string& filter, const std::string& document) {
    try {
        const ResultDocument d = evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filter, document), true);
        return d.product && d.product->tied && d.product->tied->checkEach;
    } catch (const axf::Fatal&) {
        return false;
    }
}

// Regions with europe articoli, south-american items with names and
// descriptions, asian items, and persons; values drawn from few, words and
// numbers, so that they repeat and relate both ways.
// What printing the product of `filter` over `document` gives, and how many
// matches the walk reached to print it.
std::pair<axf::testfilter::ProductPrinting, std::uint64_t> printedAndReached(const std::string& filter,
                                                                             const std::string& document) {
    const std::uint64_t before = CheckedTiedWalk::reached();
    axf::testfilter::ProductPrinting printed = axf::testfilter::printProduct(filter, document);
    return {std::move(printed), CheckedTiedWalk::reached() - before};
}

std::string randomRegions(std::mt19937& rng) {
    const char* values[] = {"Anna", "Bruno", "Carla", "12", "7"};
    auto value = [&] { return std::string(values[rng() % 5]); };
    std::string d = "<site><regions><europe>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) d += "<articolo>" + value() + "</articolo>";
    if (rng() % 2) d += "<item><name>" + value() + "</name></item>";
    d += "</europe><samerica>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) {
        d += "<item>";
        if (rng() % 3) d += "<description>" + value() + "</description>";
        if (rng() % 3) d += "<name>" + value() + "</name>";
        d += "</item>";
    }
    d += "</samerica><asia>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) d += "<item><name>" + value() + "</name></item>";
    d += "</asia><australia/></regions><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
        d += "<person><name>" + value() + "</name><age>" + std::to_string(5 + rng() % 20) + "</age></person>";
    return d + "</people></site>";
}

TEST(CheckedTiedProduct, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(10901);
    // X stands in two queries; Z (and Y) in alternatives of one of them.
    const char* withX[] = {"europe(articolo(X))", "europe(articolo(X) | item(name(Y)))", "people(person(name(X)))",
                           "people(person(name(X)) | person(age(Y)))"};
    const char* tied[] = {"regions(samerica(item(Y) | item(description(Z) ? name(X))), asia(Y), australia())",
                          "regions(samerica(item(Y) | item(description(Z) ? name(X))), asia(item()))",
                          "samerica(item(description(Z)) | item(name(X)))",
                          "people(person(), (person(name(X)) | person(age(Z))))"};
    const char* others[] = {"asia(item(name(Y)))", "australia()", "europe(item())"};
    const char* conditions[] = {
        "&Z = X&",      "&X < Z&", "&X match [A-B].*&", "&X = Z&, &Z match [A-C].*&", "&Z = X&, &Y match .*a.*&",
        "&X + 1 >= Z&", "&X = Y&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterAllExact ", "filterBestExact "};
    int listed = 0, tiedFirst = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = randomRegions(rng);
        std::vector<std::string> ops{withX[rng() % 4], tied[rng() % 4]};
        if (rng() % 4 == 0) ops.push_back(others[rng() % 3]);
        std::shuffle(ops.begin(), ops.end(), rng);
        std::string q = "and(";
        for (std::size_t i = 0; i < ops.size(); ++i) q += (i ? ", " : "") + ops[i];
        q += ")";
        const std::string f = statements[rng() % 4] + q + " in file 'doc.xml' where " + conditions[rng() % 7];
        const std::string want = printedOutcome(f, doc, true).printed;
        ASSERT_EQ(printedOutcome(f, doc, false).printed, want) << f << "\n" << doc;
        if (!listedMatchByMatch(f, doc)) continue;
        ++listed;
        tiedFirst += q.find(ops[0]) == 4 && std::find(std::begin(tied), std::end(tied), ops[0]) != std::end(tied);
    }
    // Many rounds take the listing match by match, in either operand order
    // (the others: statements that list no ties, nothing accepted, or a
    // shape another listing takes).
    EXPECT_GT(listed, 30) << listed;
    EXPECT_GT(tiedFirst, 10) << tiedFirst;
}

// Ten times the asian items: ten times the matches and the printed
// entries (articoli A4 to A7 equal to a description), but the runs the
// walk reaches beyond those it prints stay as they were: the refused ones
// are passed over with every match that holds them.
TEST(CheckedTiedProduct, TheWalkReachesTheRunsNotTheMatches) {
    auto doc = [](int asian) {
        std::string d = "<site><regions><europe>";
        for (int i = 0; i < 8; ++i) d += "<articolo>A" + std::to_string(i) + "</articolo>";
        d += "</europe><samerica>";
        for (int i = 0; i < 8; ++i)
            d += "<item><description>A" + std::to_string(i + 4) + "</description><name>" + (i == 3 ? "A5" : "N") +
                 "</name></item>";
        d += "</samerica><asia>";
        for (int i = 0; i < asian; ++i) d += "<item><name>I" + std::to_string(i) + "</name></item>";
        return d + "</asia></regions></site>";
    };
    for (const char* f : {"filterAllExact and(europe(articolo(X)), regions(samerica(item(Y) | item(description(Z) ? name(X))), "
                          "asia(item()))) in file 'doc.xml' where &Z = X&",
                          "filterAllBest and(europe(articolo(X)), regions(samerica(item(Y) | item(description(Z) ? name(X))), "
                          "asia(item()))) in file 'doc.xml' where &X = Z&, &Z match A[4-6]&"}) {
        const std::string small = doc(4), large = doc(40);
        ASSERT_TRUE(listedMatchByMatch(f, small)) << f;
        ASSERT_EQ(printedOutcome(f, large, false).printed, printedOutcome(f, large, true).printed) << f;
        const auto [a, smallReached] = printedAndReached(f, small);
        const auto [b, largeReached] = printedAndReached(f, large);
        EXPECT_EQ(b.entries, 10 * a.entries) << f;
        EXPECT_GT(a.entries, 0u) << f;
        EXPECT_LE(largeReached - b.entries, smallReached - a.entries + 8) << f << ": " << smallReached << " " << largeReached;
    }
}

// Under one comparison `A = B` of two names, a name also written in
// another query: n articoli and n items of which a few relate (numbers
// equal as numbers, words as texts, and an articolo of two texts read
// joined). In either operand order it prints what the list of every
// match prints; with the articoli first, the walk reaches the related
// matches of each, not every pair: four times the items, at most about
// four times the matches reached beyond those printed.
TEST(CheckedTiedProduct, OneEqualityWalksTheRelatedMatchesOnly) {
    auto doc = [](int n) {
        std::string d = "<site><regions><europe>";
        for (int i = 0; i < n; ++i)
            d += i % 9 == 4 ? "<articolo><nome>A" + std::to_string(i) + "</nome><nome>B</nome></articolo>"
                            : "<articolo>" + (i % 5 == 2 ? std::to_string(i) : "A" + std::to_string(i)) + "</articolo>";
        d += "</europe><samerica>";
        for (int i = 0; i < n; ++i) {
            const std::string related = i % 7 == 0   ? "A" + std::to_string(n - 1 - i)
                                        : i % 5 == 2 ? std::to_string(i) + ".0"
                                        : i == 3     ? "A4 B"
                                                     : "D" + std::to_string(i);
            d += "<item><description>" + related + "</description><name>N" + std::to_string(i % 3) + "</name></item>";
        }
        return d + "</samerica><africa><item>x</item></africa><australia/></regions></site>";
    };
    const std::string articoli = "europe(articolo(X))";
    const std::string items = "regions(samerica(item(Y) | item(description(Z) ? name(X))), africa(Y), australia())";
    for (const char* statement : {"filterAllExact ", "filterAllBest "})
        for (const char* condition : {"&Z = X&", "&X = Z&"})
            for (bool itemsFirst : {false, true}) {
                const std::string f = std::string(statement) + "and(" +
                                      (itemsFirst ? items + ", " + articoli : articoli + ", " + items) +
                                      ") in file 'doc.xml' where " + condition;
                const std::string small = doc(20), large = doc(80);
                ASSERT_TRUE(listedMatchByMatch(f, small)) << f;
                ASSERT_EQ(printedOutcome(f, small, false).printed, printedOutcome(f, small, true).printed) << f;
                ASSERT_EQ(printedOutcome(f, large, false).printed, printedOutcome(f, large, true).printed) << f;
                const auto [a, smallReached] = printedAndReached(f, small);
                const auto [b, largeReached] = printedAndReached(f, large);
                EXPECT_GT(a.entries, 0u) << f;
                // Beyond the matches printed (sixteen times as many: each
                // relation prints every item), the walk reaches about four
                // times as many: the tied query's matches whose read part
                // cannot meet the articolo's value are not stepped through.
                // (Items first, the outer query's own matches are reached
                // as before: only the articoli walked per match are fewer.)
                if (!itemsFirst) {
                    EXPECT_LE(largeReached - b.entries, 5 * (smallReached - a.entries))
                        << f << ": " << smallReached << " " << largeReached;
                }
            }
}

// The same comparison where every articolo binds one text: in either
// operand order the walk reaches the matches that may relate, not every
// pair. Articoli first, the tied query's matches under each are narrowed to
// the parts that may meet its value: each match reached is printed but a
// few. Items first, the tied query's set of alternatives is narrowed once to
// the parts that may meet some articolo: each match reached (a choice of
// `item(Y)` for each such part) meets an articolo, reached once more as it
// is printed. Without the narrowing every part's matches would be reached
// (n^2 of them).
TEST(CheckedTiedProduct, OneEqualityOfSingleTextsReachesTheRelatedMatchesInEitherOrder) {
    auto doc = [](int n) {
        std::string d = "<site><regions><europe>";
        for (int i = 0; i < n; ++i)
            d += "<articolo>" + (i % 5 == 2 ? std::to_string(i) : "A" + std::to_string(i)) + "</articolo>";
        d += "</europe><samerica>";
        for (int i = 0; i < n; ++i) {
            const std::string related = i % 7 == 0   ? "A" + std::to_string(n - 1 - i)
                                        : i % 5 == 2 ? std::to_string(i) + ".0"
                                                     : "D" + std::to_string(i);
            d += "<item><description>" + related + "</description><name>N" + std::to_string(i) + "</name></item>";
        }
        return d + "</samerica><africa><item>x</item></africa><australia/></regions></site>";
    };
    const std::string articoli = "europe(articolo(X))";
    const std::string items = "regions(samerica(item(Y) | item(description(Z) ? name(X))), africa(Y), australia())";
    for (const char* condition : {"&Z = X&", "&X = Z&"})
        for (bool itemsFirst : {false, true}) {
            const std::string f = "filterAllExact and(" + (itemsFirst ? items + ", " + articoli : articoli + ", " + items) +
                                  ") in file 'doc.xml' where " + condition;
            const int n = 80;
            const std::string large = doc(n);
            ASSERT_TRUE(listedMatchByMatch(f, large)) << f;
            ASSERT_EQ(printedOutcome(f, large, false).printed, printedOutcome(f, large, true).printed) << f;
            const auto [printed, reached] = printedAndReached(f, large);
            EXPECT_GT(printed.entries, std::size_t(n)) << f;
            EXPECT_LE(reached, (itemsFirst ? 2 : 1) * printed.entries + n) << f << ": " << printed.entries << " " << reached;
        }
}

}  // namespace
