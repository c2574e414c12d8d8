// Products of whole queries counted under conditions whose names fall into
// groups that share no condition (`&X = X&, &Y > 30&`), or whose name is
// bound in two queries where the first query's triples already satisfy
// them: each group of queries counted apart, against every entry of the
// whole product made and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "common/Fatal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/TallyAgainstEveryEntry.h"
#include "tests/support/TallyGrowth.h"

namespace {

using namespace axf::app;
using Need = ChoiceConditions::TallyNeed;

TEST(ConditionGroupTally, CountsWhatEveryEntryCheckedGives) {
    std::mt19937 rng(6767);
    const axf::testfilter::PeopleShape shape{{"Anna", "Bruno", "Alba", "Anna", "12", "31"}, 4, false, 0};
    const char* leaves[] = {"person(name(X))", "person(age(Y))", "item(name(X))",          "item()",
                            "people()",        "item(name(Z))",  "person(name(X), age(Y))"};
    const char* conditions[] = {"&X = X&",
                                "&X = X&, &Y > 30&",
                                "&Y > 30&, &X match A.*&",
                                "&X = Z&, &Y < 40&",
                                "&X match A.*&, &X = X&",
                                "&Z = Z&, &X > 10&",
                                "&X match [AB].*&, &Y = Y&, &Z match .*a&",
                                "&X = Y&, &Z match A.*&"};
    int counted = 0, accepted = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        const std::string q = axf::testfilter::randomProductOf(rng, leaves);
        const std::string f = "filterAllBest " + q + " in file 'doc.xml' where " + conditions[rng() % 8];
        const std::shared_ptr<ProductListing> p = axf::testfilter::untiedProductUnder(f, doc);
        if (!p || !ChoiceConditions::over(*p)) continue;
        // (Nothing where a name the query lacks fails: the order of failures
        // is the other test's.)
        const std::optional<std::vector<int>> ranks = axf::testfilter::everyEntryRanks(p);
        if (!ranks) continue;
        for (std::optional<std::int64_t> bound :
             {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(3)}) {
            const std::optional<ChoiceConditions::Tally> t = ChoiceConditions::over(*p)->tally(bound, false, Need::Counts);
            ASSERT_TRUE(t) << f;
            ++counted;
            axf::testfilter::expectTallyOfRanks(*t, *ranks, bound, f + "\n" + doc);
            (t->accepted ? accepted : refused) += 1;
        }
    }
    EXPECT_GT(counted, 200);
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 50);
}

// A name bound in two queries beside a pattern over a third query: the
// checks grow with the entries, not with the product of the three queries'
// values.
TEST(ConditionGroupTally, ChecksGrowWithTheEntriesNotTheirProduct) {
    auto document = [](int n) {
        std::string d = "<site><people>";
        for (int i = 0; i < n; ++i) d += "<person><name>" + std::to_string(i) + "</name></person>";
        d += "</people><regions>";
        for (int i = 0; i < n; ++i) d += "<item><name>" + std::to_string(i) + "</name></item>";
        for (int i = 0; i < n; ++i)
            d += "<category><name>" + std::string(i % 2 ? "A" : "b") + std::to_string(i) + "</name></category>";
        return d + "</regions></site>";
    };
    const char* f =
        "filterAllBest or(category(name(Z)), and(person(name(X)), item(name(X)))) in file 'doc.xml' "
        "where &X > 3&, &Z match A.*&";
    std::array<std::size_t, 2> examined{};
    ASSERT_NO_FATAL_FAILURE(axf::testfilter::examineTallyAtTwoSizes(f, {document(8), document(32)}, std::nullopt,
                                                                    axf::testfilter::expectAcceptedAsListed, examined));
    EXPECT_LE(examined[1], 5 * examined[0]);
}

}  // namespace
