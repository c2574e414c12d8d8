// A product of whole queries whose variable name stands in two of them
// (`or(people(person(name(X)), person()), item(name(X)))`): each leaf entry
// still binds as it binds alone, so the conditions over the product are
// checked on bindings put together from its leaf entries', tied leaf
// entries stay standing for their ties, and the listing prints what the
// list of every match prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/ProductPrinting.h"
#include "xml/Arena.h"

namespace {

using namespace axf::app;
using axf::testfilter::PrintedOutcome;
using axf::testfilter::printedOutcome;
using axf::testfilter::randomPeople;

const axf::testfilter::PeopleShape kPeople{{"Anna", "Bruno", "Alba", "carla", "12", "7"}, 4, false, 1};

TEST(SharedNameProduct, ListsAndCountsWhatTheListOfEveryMatchGives) {
    std::mt19937 rng(6103);
    const char* tied[] = {"people(person(name(X)), person())", "people(person(), person(name(X)))",
                          "people((person(name(X)), person()) | person(name(X)))", "person(name(X))"};
    const char* other[] = {"item(name(X))", "person(name(X), age(Y))", "regions(item(name(X)), item())"};
    const char* conditions[] = {" where &X match A.*&", " where &X match [0-9]+&",         " where &X < Y&",
                                " where &X = 12&",      " where &X match .*a.*&, &X > Y&", ""};
    int tiedProducts = 0, threeOperands = 0, nonEmpty = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = randomPeople(rng, kPeople);
        std::vector<std::string> ops{tied[rng() % 4], other[rng() % 3]};
        if (rng() % 4 == 0) ops.push_back(rng() % 2 ? "item(name(X))" : "person(age(Y))");
        std::shuffle(ops.begin(), ops.end(), rng);
        std::string q = rng() % 2 ? "or(" : "and(";
        for (std::size_t i = 0; i < ops.size(); ++i) q += (i ? ", " : "") + ops[i];
        q += ")";
        const std::string statement = rng() % 2 ? "filterAllBest " : "filterAllExact ";
        const std::string f = statement + q + " in file 'doc.xml'" + conditions[rng() % 6];
        const PrintedOutcome want = printedOutcome(f, doc, true);
        const PrintedOutcome got = printedOutcome(f, doc, false);
        ASSERT_EQ(got.printed, want.printed) << f << "\n" << doc;
        ASSERT_EQ(printedOutcome("count (" + f + ")", doc, false).printed, printedOutcome("count (" + f + ")", doc, true).printed)
            << f << "\n"
            << doc;
        tiedProducts += got.tiedProduct;
        threeOperands += got.tiedProduct && ops.size() == 3;
        nonEmpty += got.printed.find("Empty Result") == std::string::npos;
    }
    // Many rounds list the product with its tied leaf entries kept whole.
    EXPECT_GT(tiedProducts, 30) << tiedProducts;
    EXPECT_GT(threeOperands, 5) << threeOperands;
    EXPECT_GT(nonEmpty, 100) << nonEmpty;
}

// Twice the persons: about four times the printed entries, but the trees
// made for printing only about twice as many (each part rebuilt once for the
// bindings it takes), in both operand orders and for both booleans.
TEST(SharedNameProduct, PrintingMakesThePartsNotTheEntries) {
    for (const char* f :
         {"filterAllBest or(people(person(name(X)), person()), item(name(X))) in file 'doc.xml' where &X match A.*&",
          "filterAllBest and(item(name(X)), people(person(name(X)), person())) in file 'doc.xml' where &X match A.*&",
          "filterAllExact and(people(person(name(X)), person()), item(name(X))) in file 'doc.xml' where &X match A.*&"}) {
        const axf::testfilter::ProductPrinting small =
            axf::testfilter::printProduct(f, axf::testfilter::personsAndItems(10, true));
        const axf::testfilter::ProductPrinting large =
            axf::testfilter::printProduct(f, axf::testfilter::personsAndItems(20, true));
        EXPECT_GT(large.entries, 3 * small.entries) << f;
        EXPECT_LT(large.arenaBytes, 3 * small.arenaBytes + 4096) << f << ": " << small.arenaBytes << " " << large.arenaBytes;
    }
}

}  // namespace
