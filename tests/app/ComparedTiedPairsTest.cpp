// A product whose condition compares a value of one query with a value of
// another, where a query's matches tie and bind the compared value in a set
// of alternatives (people(person(), person(name(X))): each people match
// stands for every choice of two persons, X bound by the second): listed
// unit by unit (comparedTiedProduct), the pairs whose values relate walked
// in the order of the list of every match, it prints what that list prints,
// and makes nothing per printed entry.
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

using namespace axf::app;
using axf::testfilter::printedOutcome;

TEST(ComparedTiedPairs, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(8201);
    // Over X, tied: the binding sibling after a tied one, before it, between
    // two, among `|` alternatives, or deeper.
    const char* xs[] = {"people(person(), person(name(X)))",           "people(person(name(X)), person())",
                        "people(person(), person(name(X)), person())", "people(person(), (person(name(X)) | person(age(X))))",
                        "site(people(person(), person(name(X))))",     "people(person(name()), person(name(X)))"};
    const char* ys[] = {"people(person(name(Y)))", "people(person(), person(age(Y)))", "item(name(Y))",
                        "regions(item(name(Y)), item())", "person(name(Y))"};
    const char* zs[] = {"item(name(Z))", "people(person(), person())", "regions(item())"};
    const char* conditions[] = {"&X = Y&",
                                "&X < Y&",
                                "&Y >= X&",
                                "&X + 10 >= Y&",
                                "&X = Y&, &X match [A-C].*&",
                                "&Y match .*a.*&, &X > Y&",
                                "&X <= Y&, &Z match [A-C].*&"};
    int listed = 0, xAfterY = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = axf::testdocs::personsAndItemNames(rng, 5, false);
        const std::string cond = conditions[rng() % 7];
        std::vector<std::string> ops{xs[rng() % 6], ys[rng() % 5]};
        if (cond.find('Z') != std::string::npos || rng() % 4 == 0)
            ops.push_back(zs[cond.find('Z') != std::string::npos ? 0 : rng() % 3]);
        std::shuffle(ops.begin(), ops.end(), rng);
        std::string q = "and(";
        for (std::size_t i = 0; i < ops.size(); ++i) q += (i ? ", " : "") + ops[i];
        q += ")";
        const char* statements[] = {"filterAllBest ", "filterAllExact "};
        const std::string f = statements[rng() % 2] + q + " in file 'doc.xml' where " + cond;
        const std::string want = printedOutcome(f, doc, true).printed;
        ASSERT_EQ(printedOutcome(f, doc, false).printed, want) << f << "\n" << doc;
        if (!axf::testfilter::listedByUnits(f, doc)) continue;
        ++listed;
        xAfterY += q.find('Y') < q.find('X');
    }
    // Many rounds take the listing by units (the others: the value bound
    // before the tied sibling, which the search keeps apart, or nothing
    // accepted), in each operand order. (A third query joined after the two
    // leaves them binding nothing: such a product is empty.)
    EXPECT_GT(listed, 80) << listed;
    EXPECT_GT(xAfterY, 30) << xAfterY;
}

// Twice the persons: about four times the printed pairs (each people
// match's X paired with the equal Y), but the parts printed (each person's
// name, rebuilt for the bindings it takes) only twice as many, in either
// operand order.
TEST(ComparedTiedPairs, PrintingMakesThePartsNotThePairs) {
    for (const char* f :
         {"filterAllBest and(people(person(), person(name(X))), people(person(name(Y)))) in file 'doc.xml' where &X = Y&",
          "filterAllBest and(people(person(name(Y))), people(person(), person(name(X)))) in file 'doc.xml' where &X = Y&",
          "filterAllExact and(item(name(Y)), people(person(), person(name(X)))) in file 'doc.xml' where &X < Y&"}) {
        const std::string small = axf::testfilter::personsAndItems(10, false);
        const std::string large = axf::testfilter::personsAndItems(20, false);
        ASSERT_TRUE(axf::testfilter::listedByUnits(f, small)) << f;
        const axf::testfilter::ProductPrinting a = axf::testfilter::printProduct(f, small);
        const axf::testfilter::ProductPrinting b = axf::testfilter::printProduct(f, large);
        EXPECT_GT(b.entries, 3 * a.entries) << f;
        EXPECT_LT(b.arenaBytes, 3 * a.arenaBytes + 4096) << f << ": " << a.arenaBytes << " " << b.arenaBytes;
    }
}

}  // namespace
