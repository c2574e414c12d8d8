// A product whose conditions read a name that only leaves binding nothing
// in a joined entry declare (a leaf standing before them in the joined
// tree holds higher query numbers) refuses every entry: the result must be
// the one the list of every match gives, in every operand order, for
// listings and counts, with tied alternatives in the leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/RandomDocuments.h"

namespace {

using axf::testfilter::printedOrFailure;

TEST(UnboundNameProduct, EveryOperandOrderPrintsAsEveryMatchAlone) {
    std::mt19937 rng(7711);
    const char* operands[] = {
        "person(name(Y))",          "age(Z)",           "site()",     "item(name(X))",
        "person(name(Y) | age(Y))", "regions(item(X))", "$person(Y)", "people(person(name(Y)) ? person(age(Z)))"};
    const char* conditions[] = {
        "&Y match .*&", "&Y match A.*&", "&X match .*&", "&Y = Y&", "&Z > 3&", "&X = Y&", "&Y match .*&, &Z match .*&"};
    const char* statements[] = {"filterAllExact ", "filterAllBest ", "filterOneBest ", "filterBestExact "};
    int empty = 0;
    for (int round = 0; round < 240; ++round) {
        const std::string doc = axf::testdocs::personsAndItemNames(rng, 4, false);
        std::vector<std::string> picked(operands, operands + 8);
        std::shuffle(picked.begin(), picked.end(), rng);
        picked.resize(2 + rng() % 3);
        std::string query = "and(" + picked[0];
        for (std::size_t i = 1; i < picked.size(); ++i) query += ", " + picked[i];
        std::string f = statements[rng() % 4] + query + ") in file 'doc.xml' where " + conditions[rng() % 7];
        if (rng() % 3 == 0) f = "count (" + f + ")";
        const std::string printed = printedOrFailure(f, doc, false);
        if (printed.find("<Empty Result/>") != std::string::npos) ++empty;
        ASSERT_EQ(printed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(empty, 20);  // the rounds did meet names no entry binds
}

}  // namespace
