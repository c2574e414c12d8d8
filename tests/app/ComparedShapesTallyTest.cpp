// Products of three or more whole queries counted under one comparison of
// two names, where three queries bind the names with values the comparison
// tells apart: the count is taken shape by shape (which of the queries hold
// the triples it reads), against every entry of the whole product made and
// checked.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/TallyAgainstEveryEntry.h"
#include "tests/support/TallyGrowth.h"

namespace {

using namespace axf::app;
using Need = ChoiceConditions::TallyNeed;

TEST(ComparedShapesTally, CountsWhatEveryEntryCheckedGives) {
    std::mt19937 rng(3791);
    const axf::testfilter::PeopleShape shape{{"Anna", "12", "Bruno", "31", "Anna", "7"}, 4, false, 0};
    const char* leaves[] = {"person(name(X))", "item(name(X))", "person(name(Y))",        "item(name(Y))",
                            "person(age(Y))",  "people()",      "person(name(X), age(Y))"};
    const char* conditions[] = {"&X = Y&", "&Y = X&", "&X < Y&", "&Y >= X&", "&X + 1 = Y&", "&X > Y&"};
    int counted = 0, accepted = 0, refused = 0;
    for (int round = 0; round < 500; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        std::vector<std::string> ops;
        for (unsigned n = 3 + rng() % 2; ops.size() < n;) ops.push_back(leaves[rng() % 7]);
        // Nested to the right, so that each query binds its names; half of
        // them an `or` of the first beside the others.
        std::string q = ops.back();
        for (std::size_t i = ops.size() - 1; i-- > 0;)
            q = std::string(i == 0 && rng() % 2 ? "or(" : "and(") + ops[i] + ", " + q + ")";
        const std::string f = "filterAllBest " + q + " in file 'doc.xml' where " + conditions[rng() % 6];
        const std::shared_ptr<ProductListing> p = axf::testfilter::untiedProductUnder(f, doc);
        if (!p || !ChoiceConditions::over(*p)) continue;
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
        // Whether some entry (of cost 0) is accepted, read alone.
        for (const Need need : {Need::AnyAccepted, Need::AnyCostZero}) {
            const std::optional<ChoiceConditions::Tally> t = ChoiceConditions::over(*p)->tally(std::nullopt, false, need);
            ASSERT_TRUE(t) << f;
            const bool any = need == Need::AnyAccepted ? t->accepted != 0 : t->costZero != 0;
            const std::size_t some = need == Need::AnyAccepted ? ranks->size() : axf::testfilter::ranksWithin(*ranks, 0);
            EXPECT_EQ(any, some != 0) << f << "\n" << doc;
        }
    }
    EXPECT_GT(counted, 200);
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 50);
}

// A name bound in two queries and compared with one a third binds, each
// query's values all different: the checks grow with the entries, not with
// the product of the three queries' values.
TEST(ComparedShapesTally, ChecksGrowWithTheEntriesNotTheirProduct) {
    auto document = [](int n) {
        std::string d = "<site><people>";
        for (int i = 0; i < n; ++i)
            d += "<person><name>" + std::to_string(i) + "</name><age>" + std::to_string(2 * i) + "</age></person>";
        d += "</people><regions>";
        for (int i = 0; i < n; ++i) d += "<item><name>" + std::to_string(3 * i) + "</name></item>";
        return d + "</regions></site>";
    };
    const char* f = "filterAllBest and(person(age(X)), and(item(name(X)), person(name(Y)))) in file 'doc.xml' where &X = Y&";
    std::array<std::size_t, 2> examined{};
    ASSERT_NO_FATAL_FAILURE(axf::testfilter::examineTallyAtTwoSizes(f, {document(8), document(32)}, std::nullopt,
                                                                    axf::testfilter::expectAcceptedAsListed, examined));
    EXPECT_LE(examined[1], 5 * examined[0]);
}

}  // namespace
