// A product whose condition compares a value of one query with a value of
// another, where a query's matches tie and bind the compared value through
// several sets of alternatives (people(person(), (person(name(X)) |
// person(age(X)))): tied `|` alternatives are all kept, so each people
// match holds a person of each set and X takes both values): listed unit by
// unit (comparedTiedProduct), a match printed where one of its parts relates,
// it prints what the list of every match prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/ProductPrinting.h"
#include "tests/support/RandomDocuments.h"

namespace {

using namespace axf::app;
using axf::testfilter::printedOutcome;

TEST(ComparedTiedChoices, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(4417);
    // Over X, through two or three sets of tied alternatives, beside a tied
    // sibling before or after, or deeper.
    const char* xs[] = {
        "people(person(), (person(name(X)) | person(age(X))))", "people((person(age(X)) | person(name(X))), person())",
        "people(person(), (person(name(X)) | person(age(X)) | person(emailaddress(X))))",
        "site(people(person(), (person(name(X)) | person(emailaddress(X)))))", "people(person(name(X)) | person(age(X)))"};
    // Over Y: alike (both sides bound through several sets: listed whole),
    // in one set, or standing for itself.
    const char* ys[] = {"people(person(name(Y)))", "people(person(name(Y)) | person(emailaddress(Y)))", "item(name(Y))",
                        "person(name(Y))"};
    const char* conditions[] = {
        "&X = Y&", "&X < Y&", "&Y >= X&", "&X + 10 >= Y&", "&X = Y&, &X match [A-C].*&", "&Y match .*a.*&, &X > Y&"};
    int listed = 0, xAfterY = 0, nonEmpty = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = axf::testdocs::personsAndItemNames(rng, 4, true);
        const std::string cond = conditions[rng() % 6];
        std::vector<std::string> ops{xs[rng() % 5], ys[rng() % 4]};
        if (rng() % 5 == 0) ops.push_back("regions(item())");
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
        nonEmpty += want.find("<ResultQuery") != std::string::npos;
    }
    // Many rounds take the listing by units, in each operand order, and
    // print something (the others: both sides bound through several sets,
    // or the value bound before the tied sibling).
    EXPECT_GT(listed, 25) << listed;
    EXPECT_GT(xAfterY, 8) << xAfterY;
    EXPECT_GT(nonEmpty, 20) << nonEmpty;
}

}  // namespace
