// A count under conditions of an `or` of whole queries whose runs tie in
// cost and whose tied matches bind a name the conditions read in several
// of the queries: the product of the runs counted as one joined entry per
// choice of leaf costs (countJoinedLeafTies), against the count with the
// ties that bind a read name kept apart and the count of every match
// standing alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/ChoiceTiedCount.h"
#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Auctions, items and persons whose values repeat and cross the bounds the
// conditions test; some names translated, at a renaming's cost.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><open_auctions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
        const bool translated = rng() % 5 == 0;
        d += translated ? "<asta_aperta>" : "<open_auction>";
        if (rng() % 3) d += "<initial>" + std::to_string(18 + rng() % 6) + "</initial>";
        for (int k = static_cast<int>(rng() % 3); k > 0; --k)
            d += "<bidder><increase>" + std::to_string(18 + rng() % 6) + "</increase></bidder>";
        d += translated ? "</asta_aperta>" : "</open_auction>";
    }
    d += "</open_auctions><regions>";
    for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) {
        d += "<item>";
        if (rng() % 4) d += "<name>n" + std::to_string(rng() % 3) + "</name>";
        if (rng() % 2) d += "<location>" + std::to_string(19 + rng() % 4) + "</location>";
        d += "</item>";
    }
    d += "</regions><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) {
        d += "<person><name>" + std::string(rng() % 2 ? "A" : "n") + std::to_string(rng() % 3) + "</name>";
        if (rng() % 2) d += "<age>" + std::to_string(18 + rng() % 6) + "</age>";
        d += "</person>";
    }
    return d + "</people></site>";
}

// Tied siblings binding Z (or X) below different roots, so that several
// whole queries of one cost bind the same name; plain ones, and ones that
// skip a level at a cost.
const char* const kOperands[] = {
    "site(open_auctions(open_auction(Z), open_auction(Z), open_auction(Z)))",
    "site(people(person(Z), person(Z), person(Z)))",
    "site(people(person(Z), person(X)))",
    "site(regions(item(Z), item(Z)))",
    "site(people(person(name(Z)), person(age(Z))))",
    "site(open_auctions(open_auction(bidder(Z), initial(Z))))",
    "site(open_auctions(open_auction(Z)), people(person(X)))",
    "site(people(person(name(X))))",
    "site()",
    "site(person(Z), person(Z))",
    "site(item(Z))",
};

const char* const kConditions[] = {
    " where &Z match .*&",
    " where &Z match A.*&",
    " where &Z = Z&",
    " where &Z < Z&",
    " where &Z > 20&",
    " where &Z match .*1.*&, &Z match .*2.*&",
    " where &Z match n.*&, &X match A.*&",
    " where &X = Z&",
    " where &Z match [0-9]*&, &Z < 21&",
    // A name that several conditions read, each that name alone.
    " where &Z <= 20&, &Z < 22&",
    " where &Z > 19&, &Z match [0-9]*&, &Z < 22&, &Z = 21&",
    " where &Z match A.*&, &Z >= 20&",
    " where &let W = m in Z >= W&, &Z + 1 > X&",
};

TEST(JoinedLeafTiesCount, CountsWhatTheTiesKeptApartCount) {
    std::mt19937 rng(25101);
    int joined = 0, accepting = 0;
    for (int round = 0; round < 250; ++round) {
        const std::string doc = randomDocument(rng);
        std::string query = rng() % 4 ? "or(" : "xor(";
        for (int k = 2 + static_cast<int>(rng() % 3 == 0), i = 0; i < k; ++i)
            query += std::string(i ? ", " : "") + kOperands[rng() % std::size(kOperands)];
        query += ")";
        const std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + query + " in file 'doc.xml'" +
                              kConditions[rng() % std::size(kConditions)];
        for (const char* count : {"count (", "count 0 (", "count 2 ("}) {
            const std::string counted = std::string(count) + f + ")";
            const std::uint64_t before = axf::app::productsCountedAsJoinedTies();
            const std::string n = printedOrFailure(counted, doc, false);
            joined += axf::app::productsCountedAsJoinedTies() != before;
            EXPECT_EQ(n, printedOrFailure(counted, doc, true)) << counted << "\n" << doc;
            {
                const axf::app::MergedChoiceTieBudgetOverride none(0);
                EXPECT_EQ(n, printedOrFailure(counted, doc, false)) << counted << "\n" << doc;
            }
            accepting += n.find("Num=") != std::string::npos;
        }
    }
    EXPECT_GT(joined, 150) << joined;
    EXPECT_GT(accepting, 200) << accepting;
}

// The name bound in both operands and read by two conditions, over enough
// auctions that their runs, checked one by one, would pass the bound of
// the joined count: in each operand order, the same count as the ties kept
// apart, whichever way it is made.
TEST(JoinedLeafTiesCount, ManyRunsCountedAsTheTiesKeptApart) {
    std::string doc = "<site><open_auctions>";
    for (int i = 0; i < 60; ++i)
        doc += "<open_auction><initial>" + std::to_string(10 + i % 25) + "</initial><current>" + std::to_string(15 + i % 13) +
               "</current></open_auction>";
    doc += "</open_auctions></site>";
    const std::string pair = "open_auctions(open_auction(current(Z)), open_auction(current(Z)))";
    const std::string one = "open_auction(initial(Z))";
    for (const std::string& query : {"or(" + pair + ", " + one + ")", "or(" + one + ", " + pair + ")"})
        for (const char* conditions :
             {" where &Z <= 20&, &Z < 25&", " where &Z < 22&, &Z + 1 > 20&, &Z > 18&", " where &Z <= 20&, &Z = Z&"})
            for (const char* count : {"count (filterAllExact ", "count 1 (filterAllBest "}) {
                const std::string counted = std::string(count) + query + " in file 'doc.xml'" + conditions + ")";
                const std::string n = printedOrFailure(counted, doc, false);
                EXPECT_NE(n.find("Num="), std::string::npos) << counted << "\n" << n;
                const axf::app::MergedChoiceTieBudgetOverride none(0);
                EXPECT_EQ(n, printedOrFailure(counted, doc, false)) << counted;
            }
}

// Three queries binding Z, each operand order: the product's joined trees
// bind Z in the leaves joined in number order only, and so does the count.
TEST(JoinedLeafTiesCount, EveryOrderOfThreeQueries) {
    const std::string doc =
        "<site><open_auctions><open_auction><initial>A1</initial></open_auction><open_auction><initial>22</initial>"
        "</open_auction></open_auctions><people><person><name>A2</name></person><person><name>n1</name></person>"
        "</people><regions><item><name>A3</name></item><item><name>n2</name></item></regions></site>";
    std::vector<std::string> operands = {"site(open_auctions(open_auction(Z), open_auction(Z)))",
                                         "site(people(person(Z), person(Z)))", "site(regions(item(Z), item(Z)))"};
    std::sort(operands.begin(), operands.end());
    do {
        const std::string query = "or(" + operands[0] + ", " + operands[1] + ", " + operands[2] + ")";
        // Patterns are counted so; the comparison of Z's first two values
        // is counted so or by the values compared.
        for (const char* conditions : {" where &Z match A.*&", " where &Z match n.*&", " where &Z < Z&"}) {
            const std::string counted = "count (filterAllExact " + query + " in file 'doc.xml'" + conditions + ")";
            const std::uint64_t before = axf::app::productsCountedAsJoinedTies();
            const std::string n = printedOrFailure(counted, doc, false);
            if (std::string(conditions).find("match") != std::string::npos) {
                EXPECT_NE(axf::app::productsCountedAsJoinedTies(), before) << counted;
            }
            EXPECT_EQ(n, printedOrFailure(counted, doc, true)) << counted;
            const axf::app::MergedChoiceTieBudgetOverride none(0);
            EXPECT_EQ(n, printedOrFailure(counted, doc, false)) << counted;
        }
    } while (std::next_permutation(operands.begin(), operands.end()));
}

}  // namespace
