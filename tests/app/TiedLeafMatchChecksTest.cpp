// A product of whole queries under conditions that each read one of them,
// where a tied query binds what they read after a tied sibling
// (`people(person(), person(name(X)))`): an entry's matches bind it apart, so
// each is checked on its own. The entry's sets of alternatives are narrowed
// to the matches accepted (AcceptedLeafMatches) and the product is printed
// pair by pair from its leaves' entries, as the list of every match prints
// it, without a tree per printed pair.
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

namespace {

using namespace axf::app;
using axf::testfilter::PrintedOutcome;
using axf::testfilter::printedOutcome;
using axf::testfilter::randomPeople;

// Persons with zero to two names (some with ids and ages), items with
// names: the tied queries below bind X in some of their matches only.
const axf::testfilter::PeopleShape kPeople{{"Anna", "Bruno", "Alba", "carla", "12", "Al"}, 5, true, 0};

TEST(TiedLeafMatchChecks, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(6201);
    // X bound after a tied sibling, in a set of alternatives, or beside
    // another variable the conditions may read.
    const char* tied[] = {"people(person(), person(name(X)))", "people(person(), person(), person(name(X)))",
                          "people(person(), (person(name(X)) | person(id())))",
                          "people((person(name(X)), person()) | person(id()))",
                          "people(person(), person(name(X)), person(age(Z)))"};
    const char* other[] = {"item(name())", "item(name(Y))", "regions(item(), item(name(Y)))"};
    // Accepting some, every and no match; with an unbound X refused or
    // accepted; over one leaf, two leaves, or two tied siblings.
    const char* conditions[] = {" where &X match A.*&",
                                " where &X match .*&",
                                " where &X match Q.*&",
                                " where &X > 5&",
                                " where &Y match A.*&, &X match .*a.*&",
                                " where &Z > 30&",
                                " where &X = Y&",
                                " where &X match A.*&, &Z > 30&"};
    int streamed = 0, nonEmpty = 0, threeOperands = 0, tiedLast = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = randomPeople(rng, kPeople);
        std::vector<std::string> ops{tied[rng() % 5], other[rng() % 3]};
        if (rng() % 4 == 0) ops.push_back("item(name())");
        std::shuffle(ops.begin(), ops.end(), rng);
        std::string q = rng() % 2 ? "or(" : "and(";
        for (std::size_t i = 0; i < ops.size(); ++i) q += (i ? ", " : "") + ops[i];
        q += ")";
        const std::string f =
            std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'" + conditions[rng() % 8];
        const PrintedOutcome want = printedOutcome(f, doc, true);
        const PrintedOutcome got = printedOutcome(f, doc, false);
        ASSERT_EQ(got.printed, want.printed) << f << "\n" << doc;
        ASSERT_EQ(printedOutcome("count (" + f + ")", doc, false).printed, printedOutcome("count (" + f + ")", doc, true).printed)
            << f << "\n"
            << doc;
        streamed += got.tiedProduct;
        nonEmpty += got.tiedProduct && want.printed.find("Empty Result") == std::string::npos;
        threeOperands += got.tiedProduct && ops.size() == 3;
        tiedLast += got.tiedProduct && ops.back().find("people") != std::string::npos;
    }
    // Many rounds list the product with its tied leaf entries kept whole
    // (the others: conditions over two leaves, or nothing accepted), in
    // each operand order and with three operands.
    EXPECT_GT(streamed, 60) << streamed;
    EXPECT_GT(nonEmpty, 60) << nonEmpty;
    EXPECT_GT(threeOperands, 5) << threeOperands;
    EXPECT_GT(tiedLast, 35) << tiedLast;
}

// Twice the persons: about four times the printed entries (eight times with
// three persons tied), but the trees made for printing only about twice as
// many (each person's name rebuilt once for its bindings), whichever operand
// comes first.
TEST(TiedLeafMatchChecks, PrintingMakesThePartsNotTheEntries) {
    for (const char* f :
         {"filterAllBest and(people(person(), person(name(X))), item(name())) in file 'doc.xml' where &X match A.*&",
          "filterAllBest or(item(name()), people(person(), person(name(X)))) in file 'doc.xml' where &X match B.*&",
          "filterAllExact and(people(person(), person(), person(name(X))), item(name())) in file 'doc.xml' where &X match "
          "A.*&"}) {
        const axf::testfilter::ProductPrinting small =
            axf::testfilter::printProduct(f, axf::testfilter::personsAndItems(10, true));
        const axf::testfilter::ProductPrinting large =
            axf::testfilter::printProduct(f, axf::testfilter::personsAndItems(20, true));
        EXPECT_GT(large.entries, 3 * small.entries) << f;
        EXPECT_LT(large.arenaBytes, 3 * small.arenaBytes + 4096) << f << ": " << small.arenaBytes << " " << large.arenaBytes;
    }
}

}  // namespace
