// A negated rule under conditions whose search with ties listed finds no
// tie takes that search as the search of every match instead of searching
// again; where it finds ties, it searches again. Either way the document
// left is the one the list of every match leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

// Persons with an age, open auctions with an initial and a current price,
// closed auctions with a price, the numbers drawn at random.
std::string auctionsDocument(unsigned seed, int each) {
    std::mt19937 rng(seed);
    auto number = [&] { return std::to_string(rng() % 60); };
    std::string d = "<site><people>";
    for (int i = 0; i < each; ++i) d += "<person><age>" + number() + "</age></person>";
    d += "</people><open_auctions>";
    for (int i = 0; i < each; ++i)
        d += "<open_auction><initial>" + number() + "</initial><current>" + number() + "</current></open_auction>";
    d += "</open_auctions><closed_auctions>";
    for (int i = 0; i < each; ++i) d += "<closed_auction><price>" + number() + "</price></closed_auction>";
    return d + "</closed_auctions></site>";
}

struct Case {
    const char* filter;
    bool taken;  // whether the search with ties listed is taken whole as the search of every match
};

TEST(NegatedSearchTaken, SearchedOnceWhereNoTieIsListed) {
    const Case cases[] = {
        {"filterAllBest and(person(age(W)), and(open_auction(initial(X)), closed_auction(price(Y)))) in file 'doc.xml' "
         "where &Y < X& (N)",
         true},
        {"filterAllBest and(closed_auction(price(Y)), open_auction(initial(X) | current(X))) in file 'doc.xml' "
         "where &X > Y + 20& (N)",
         true},
        // A condition over names of three queries: its entries are removed
        // tie by tie by what each match covers, from that same search.
        {"filterAllBest and(open_auction(initial(X)), closed_auction(price(Y)), person(age(Z))) in file 'doc.xml' "
         "where &X + Z < Y& (N)",
         false},
        // Persons tied below one parent match: listed as one entry.
        {"filterAllBest and(people(person(age(X))), closed_auction(price(Y))) in file 'doc.xml' where &X > Y& (N)", false},
        {"filterAllBest and(site(people(person(age(X)))), open_auction(initial(Y))) in file 'doc.xml' where &X = Y& (N)", false},
    };
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::string doc = auctionsDocument(seed, 12);
        for (const Case& c : cases) {
            const std::uint64_t searched = axf::app::tiedSearchesOfNegatedRules();
            const std::uint64_t taken = axf::app::tiedSearchesTakenWhole();
            const std::string printed = axf::testfilter::printedOrFailure(c.filter, doc, false);
            EXPECT_EQ(axf::app::tiedSearchesOfNegatedRules() - searched, 1u) << c.filter;
            EXPECT_EQ(axf::app::tiedSearchesTakenWhole() - taken, c.taken ? 1u : 0u) << c.filter;
            EXPECT_EQ(printed, axf::testfilter::printedOrFailure(c.filter, doc, true)) << c.filter << " seed " << seed;
        }
    }
}

}  // namespace
