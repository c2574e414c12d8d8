// A count under conditions of an `or` or `xor` of whole queries whose tied
// matches bind what the conditions read: the queries are searched with
// every tie merged and each tied entry counted by what the conditions
// accept of its matches, against the count with the ties that bind a read
// name kept apart and the count of every match standing alone; and the
// merged search abandoned at its limit, counted with the ties kept apart.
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

// Auctions with several bidders and prices, items with names and places,
// persons with names: values repeat and cross the bounds the conditions
// test, and some translated names cost a renaming.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><open_auctions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
        const bool translated = rng() % 4 == 0;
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
        if (rng() % 2) d += "<location>n" + std::to_string(rng() % 3) + "</location>";
        d += "</item>";
    }
    d += "</regions><people>";
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i)
        d += "<person><name>n" + std::to_string(rng() % 3) + "</name></person>";
    return d + "</people></site>";
}

// Queries whose tied matches bind Z at several places (repeated siblings,
// `|` lists, a `?` list), and plain ones, some binding nothing or another
// name, some at a cost.
const char* const kOperands[] = {
    "site(open_auctions(open_auction(Z), open_auction(Z)))",
    "site(open_auctions(open_auction(Z), open_auction(Z), open_auction(Z)))",
    "open_auctions(asta_aperta(Z), asta_aperta(Z))",
    "open_auction(bidder(increase(Z)) | initial(Z))",
    "item(name(Z) | location(Z))",
    "regions(item(name(Z)), item(location(Z) ? name(Z)))",
    "site()",
    "people()",
    "person(name(X))",
    "open_auction(initial(Z))",
    // Levels skipped: runs of cost 2 and 4, joined under an `or` at twice
    // their cost.
    "site(person())",
    "site(item(name(Z)))",
    "site(person(), item())",
    "site(open_auction(Z), open_auction(Z))",
};

const char* const kConditions[] = {
    " where &Z match .*&",
    " where &Z match 2.*&",
    " where &Z match zz&",
    " where &Z = Z&",
    " where &Z > 20&",
    " where &Z < 21&",
    " where &Z match .*1.*&, &Z > 19&",
};

TEST(ChoiceTiedCount, CountsWhatEveryMatchAloneCounts) {
    std::mt19937 rng(23601);
    int merged = 0, accepting = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        std::vector<std::string> operands;
        for (int k = 2 + static_cast<int>(rng() % 4 == 0); k > 0; --k)
            operands.push_back(kOperands[rng() % std::size(kOperands)]);
        std::string query = rng() % 2 ? "or(" : "xor(";
        for (std::size_t i = 0; i < operands.size(); ++i) query += (i ? ", " : "") + operands[i];
        query += ")";
        const std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + query + " in file 'doc.xml'" +
                              kConditions[rng() % std::size(kConditions)];
        for (const char* count : {"count (", "count 0 (", "count 2 ("}) {
            const std::string counted = std::string(count) + f + ")";
            const std::uint64_t before = axf::app::choiceCountsFromMergedTies();
            const std::string n = printedOrFailure(counted, doc, false);
            merged += axf::app::choiceCountsFromMergedTies() != before;
            EXPECT_EQ(n, printedOrFailure(counted, doc, true)) << counted << "\n" << doc;
            {
                // Every merged search abandoned at its first tie: the ties
                // that bind a read name kept apart.
                const axf::app::MergedChoiceTieBudgetOverride none(0);
                EXPECT_EQ(n, printedOrFailure(counted, doc, false)) << counted << "\n" << doc;
            }
            accepting += n.find("Num=") != std::string::npos;
        }
    }
    // Most counts go from the merged ties, and many accept some match.
    EXPECT_GT(merged, 450) << merged;
    EXPECT_GT(accepting, 300) << accepting;
}

// The operand binding Z on either side of an operand that binds nothing:
// the result is the product of both runs (`or`, equal costs), the run of
// the query binding Z, or the run of the other (`xor` keeps the first of
// equal costs, and the cheaper); each counted from the merged ties.
TEST(ChoiceTiedCount, EitherOperandOrderOfARunThatBindsTheName) {
    const std::string doc =
        "<site><open_auctions><open_auction><initial>19</initial></open_auction>"
        "<open_auction><initial>22</initial></open_auction><open_auction><bidder><increase>21</increase></bidder>"
        "</open_auction></open_auctions></site>";
    const std::string tied = "site(open_auctions(open_auction(Z), open_auction(Z), open_auction(Z)))";
    for (const char* group : {"or(", "xor("})
        for (const std::string& query : {group + tied + ", site())", std::string(group) + "site(), " + tied + ")"})
            for (const char* conditions : {" where &Z match .*&", " where &Z match 2.*&", " where &Z > 20&"}) {
                const std::string counted = "count (filterAllExact " + query + " in file 'doc.xml'" + conditions + ")";
                const std::uint64_t before = axf::app::choiceCountsFromMergedTies();
                EXPECT_EQ(printedOrFailure(counted, doc, false), printedOrFailure(counted, doc, true)) << counted;
                EXPECT_NE(axf::app::choiceCountsFromMergedTies(), before) << counted;
            }
}

// Nested lists a few dozen levels deep, each level a list of three items
// of which the first goes on: the merged search of an `or` or `xor` of
// chains over them records several ties per node and is abandoned, the
// count made with the ties kept apart, equal to every match alone.
std::string nestedLists(int depth) {
    std::string d = "<site><regions><africa><item><description>";
    for (int i = 0; i < depth; ++i) d += "<parlist><listitem>";
    d += "<text>t</text>";
    for (int i = depth; i-- > 0;)
        d += "</listitem><listitem><text>v" + std::to_string(i % 5) +
             "</text></listitem><listitem><text>w</text></listitem></parlist>";
    return d + "</description></item></africa></regions></site>";
}

TEST(ChoiceTiedCount, ChainsOfNestedListsAbandonTheMergedSearch) {
    const std::string doc = nestedLists(60);
    const std::string chain = "listitem(parlist(listitem(parlist(listitem(parlist(listitem(parlist(listitem(text(Z))))))))))";
    const std::string siblings = "parlist(listitem(text(Z)), listitem(text(Z)), listitem(text(Z)))";
    for (const std::string& query :
         {"or(" + chain + ", " + siblings + ")", "or(" + siblings + ", " + chain + ")", "xor(" + chain + ", " + siblings + ")"})
        for (const char* count : {"count (", "count 1 (", "count 0 ("}) {
            const std::string counted =
                std::string(count) + "filterAllBest " + query + " in file 'doc.xml' where &Z match [vt].*&)";
            const std::uint64_t before = axf::app::mergedChoiceSearchesAbandoned();
            const std::string n = printedOrFailure(counted, doc, false);
            EXPECT_EQ(axf::app::mergedChoiceSearchesAbandoned(), before + 1) << counted;
            EXPECT_EQ(n, printedOrFailure(counted, doc, true)) << counted;
        }
}

}  // namespace
