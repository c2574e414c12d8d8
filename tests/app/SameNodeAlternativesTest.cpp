// A product under a comparison of a value of one query with a value of
// another, where the first query's matches tie in a set of alternatives of
// which several bind the compared name at the same node (text(keyword() |
// keyword(X) | keyword(X))), beside a product of other queries: each unit
// binds the name as often as such alternatives hold it, all to one value,
// so it is listed unit by unit (comparedTiedProduct) and prints what the
// list of every match prints, in every operand order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/ProductPrinting.h"
#include "tests/support/RandomDocuments.h"

namespace {

using axf::testfilter::printedOutcome;

// Texts with one to three keywords, closed auctions with a price, and a
// few persons; some keywords equal some prices.
std::string keywordsAndPrices(std::mt19937& rng) {
    const char* values[] = {"12", "7", "Anna", "30.5", "bold"};
    std::string d = "<site><regions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) {
        d += "<item><text>w";
        for (int k = 0, m = 1 + static_cast<int>(rng() % 3); k < m; ++k)
            d += "<keyword>" + std::string(values[rng() % 5]) + "</keyword>";
        d += "</text></item>";
    }
    d += "</regions><closed_auctions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
        d += "<closed_auction><price>" + std::string(values[rng() % 5]) + "</price></closed_auction>";
    d += "</closed_auctions><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 2); i < n; ++i) d += "<persona/>";
    return d + "</people></site>";
}

TEST(SameNodeAlternatives, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(29101);
    // X bound at one node by two alternatives (or by one, the control),
    // with or without an alternative that binds nothing.
    const char* xs[] = {"text(keyword() | keyword(X) | keyword(X))", "text(keyword(X) | keyword(X) | keyword())",
                        "text(keyword(X) | keyword() | keyword(X))", "text(keyword(X) | keyword(X))",
                        "text(keyword() | keyword(X))"};
    // Y beside another query, in a product of its own, or alone.
    const char* ys[] = {"and(closed_auction(price(Y)), persona())", "and(persona(), closed_auction(price(Y)))",
                        "and(closed_auctions(closed_auction(price(Y))), item())", "closed_auction(price(Y))"};
    const char* conditions[] = {"&X = Y&", "&Y = X&", "&X < Y&", "&Y >= X&", "&X = Y&, &Y match [0-9].*&"};
    int listed = 0, repeatedBeside = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = keywordsAndPrices(rng);
        const std::size_t x = rng() % 5;
        const std::size_t y = rng() % 4;
        std::vector<std::string> ops{xs[x], ys[y]};
        if (rng() % 2) std::swap(ops[0], ops[1]);
        const char* statements[] = {"filterAllBest ", "filterAllExact "};
        const std::string f = statements[rng() % 2] + std::string("and(") + ops[0] + ", " + ops[1] +
                              ") in file 'doc.xml' where " + conditions[rng() % 5];
        const std::string want = printedOutcome(f, doc, true).printed;
        ASSERT_EQ(printedOutcome(f, doc, false).printed, want) << f << "\n" << doc;
        if (!axf::testfilter::listedByUnits(f, doc)) continue;
        ++listed;
        // (beside a product, these were checked one combination at a time)
        repeatedBeside += x < 3 && y < 3;
    }
    // The sets with X twice take the listing by units beside a product too,
    // in each operand order (41 and 16 rounds when such units were not
    // keyed).
    EXPECT_GT(listed, 55) << listed;
    EXPECT_GT(repeatedBeside, 22) << repeatedBeside;
}

}  // namespace
