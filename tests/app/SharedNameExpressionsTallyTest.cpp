// Products of three to five whole queries under two or more expressions that
// share names (`&X = Y&, &Z = X&`): a failing expression drops the triples
// it read, and the next one reads a later query's triple of the same name.
// The tally is checked against every entry of the product made and checked
// whole, and its checks grow with the queries' groups of values, not with
// their product.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

using namespace axf::app;
using Need = ChoiceConditions::TallyNeed;

// Persons with a name and an age, items with a name and some a location,
// drawn from few values so that expressions pass and fail alike often.
std::string randomDocument(std::mt19937& rng) {
    const char* values[] = {"12", "24", "6", "12", "24", "3"};
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) {
        d += "<person><name>" + std::string(values[rng() % 6]) + "</name>";
        if (rng() % 3) d += "<age>" + std::string(values[rng() % 6]) + "</age>";
        d += "</person>";
    }
    d += "</people><regions>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) {
        d += "<item><name>" + std::string(values[rng() % 6]) + "</name>";
        if (rng() % 2) d += "<location>" + std::string(values[rng() % 6]) + "</location>";
        d += "</item>";
    }
    return d + "</regions></site>";
}

const char* const kQueries[] = {"person(name(X))",         "person(age(Y))", "item(name(X))",  "item(location(Z))",
                                "person(name(Z))",         "item(name(Y))",  "person(age(X))", "item(name(X), location(Y))",
                                "person(name(Y), age(Z))", "people()"};
const char* const kConditions[] = {"&X = Y&, &Z = X&",          "&Z = X&, &X = Y&",          "&X = Y * 2&, &Z = X&",
                                   "&X > Y&, &X = Z&",          "&Y = Y&, &X = Y&, &Z < X&", "&X = X&, &X = Y&",
                                   "&Z = Y&, &Y = X&, &X = Z&", "&X < Y&, &Y = Z&"};

// Three to five queries, one binding each of X, Y and Z among them, joined
// two by two (`and(A, and(B, C))`: an `and` of three or more lists its last
// query first, and the others then bind nothing), the first two of them
// half of the time under an `or`.
std::string randomQuery(std::mt19937& rng) {
    const char* const binding[][2] = {
        {"person(name(X))", "item(name(X))"}, {"person(age(Y))", "item(name(Y))"}, {"item(location(Z))", "person(name(Z))"}};
    std::vector<std::string> ops;
    for (const auto& b : binding) ops.push_back(b[rng() % 2]);
    for (unsigned n = 3 + rng() % 3; ops.size() < n;) ops.push_back(kQueries[rng() % std::size(kQueries)]);
    std::shuffle(ops.begin(), ops.end(), rng);
    if (rng() % 2) {
        ops[1] = "or(" + ops[0] + ", " + ops[1] + ")";
        ops.erase(ops.begin());
    }
    std::string q = ops.back();
    for (std::size_t i = ops.size() - 1; i-- > 0;) q = "and(" + ops[i] + ", " + q + ")";
    return q;
}

TEST(SharedNameExpressionsTally, CountsWhatEveryEntryCheckedGives) {
    std::mt19937 rng(32701);
    int counted = 0, accepted = 0, refused = 0;
    for (int round = 0; round < 700; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string f =
            "filterAllBest " + randomQuery(rng) + " in file 'doc.xml' where " + kConditions[rng() % std::size(kConditions)];
        const std::shared_ptr<ProductListing> p = axf::testfilter::untiedProductUnder(f, doc);
        if (!p || !ChoiceConditions::over(*p)) continue;
        const std::optional<std::vector<int>> ranks = axf::testfilter::everyEntryRanks(p);
        if (!ranks) continue;
        for (std::optional<std::int64_t> bound :
             {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(2)}) {
            const std::optional<ChoiceConditions::Tally> t = ChoiceConditions::over(*p)->tally(bound, false, Need::Counts);
            if (!t) continue;
            ++counted;
            axf::testfilter::expectTallyOfRanks(*t, *ranks, bound, f + "\n" + doc);
            (t->accepted ? accepted : refused) += 1;
        }
    }
    EXPECT_GT(counted, 300);
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

// Under a bound on its checks, the count gives the every-entry figures or
// no answer at all, never a partial figure; a caller that reads only
// whether some entry (of cost 0) is accepted is told that truly. Bounds
// from none to plenty, on the products above.
TEST(SharedNameExpressionsTally, BoundedCountIsRightOrSilent) {
    std::mt19937 rng(33601);
    int answered = 0, silent = 0, silentOnlyWhenBound = 0;
    for (int round = 0; round < 500; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string f =
            "filterAllBest " + randomQuery(rng) + " in file 'doc.xml' where " + kConditions[rng() % std::size(kConditions)];
        const std::shared_ptr<ProductListing> p = axf::testfilter::untiedProductUnder(f, doc);
        if (!p || !ChoiceConditions::over(*p)) continue;
        const std::optional<std::vector<int>> ranks = axf::testfilter::everyEntryRanks(p);
        if (!ranks) continue;
        const std::size_t zero = axf::testfilter::ranksWithin(*ranks, 0);
        const bool unbounded =
            ChoiceConditions::over(*p)->boundedComponentTally(std::nullopt, false, Need::Counts, 1u << 30).has_value();
        for (std::size_t checks :
             {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(10), std::size_t(40), std::size_t(1) << 30}) {
            for (Need need : {Need::Counts, Need::AnyAccepted, Need::AnyCostZero}) {
                const std::optional<ChoiceConditions::Tally> t =
                    ChoiceConditions::over(*p)->boundedComponentTally(std::optional<std::int64_t>(1), false, need, checks);
                if (!t) {
                    ++silent;
                    silentOnlyWhenBound += unbounded ? 1 : 0;
                    continue;
                }
                ++answered;
                if (need == Need::Counts) {
                    axf::testfilter::expectTallyOfRanks(*t, *ranks, 1, f + "\n" + doc);
                } else if (need == Need::AnyAccepted) {
                    EXPECT_EQ(t->accepted > 0, !ranks->empty()) << f << "\n" << doc;
                } else {
                    EXPECT_EQ(t->costZero > 0, zero > 0) << f << "\n" << doc;
                }
            }
        }
    }
    EXPECT_GT(answered, 1000);
    EXPECT_GT(silentOnlyWhenBound, 300);
    EXPECT_GE(silent, silentOnlyWhenBound);
}

// The listing, the count and the negated rule of such products where an
// `or` of two queries makes the product's entries stand for their ties,
// against the list of every match: the listing is told at once where the
// bounded count finds nothing accepted, and goes its usual way otherwise.
TEST(SharedNameExpressionsTally, TiedProductsPrintWhatEveryMatchGives) {
    std::mt19937 rng(33602);
    int tied = 0;
    for (int round = 0; round < 250; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = "and(" + std::string(kQueries[rng() % 4]) + ", and(" + kQueries[rng() % 9] + ", " + kQueries[rng() % 9] +
                        "), or(people(person(), " + kQueries[rng() % 9] + "), regions(" + kQueries[rng() % 9] + ")))";
        const std::string c = kConditions[rng() % std::size(kConditions)];
        const std::string over = " in file 'doc.xml' where " + c;
        const std::string filters[] = {"filterAllExact " + q + over, "filterAllBest " + q + over,
                                       "count (filterAllExact " + q + over + ")", "filterAllExact " + q + over + " (N)"};
        for (const std::string& f : filters) {
            const axf::testfilter::PrintedOutcome o = axf::testfilter::printedOutcome(f, doc, false);
            tied += o.tiedProduct ? 1 : 0;
            ASSERT_EQ(o.printed, axf::testfilter::printedOrFailure(f, doc, true)) << f << "\n" << doc;
        }
    }
    EXPECT_GT(tied, 20);
}

// The reviewer's shape: a name read by both expressions, bound in the first
// and last queries; every entry refused. The checks grow with the values of
// the queries, not with the product of their entries.
TEST(SharedNameExpressionsTally, ChecksGrowWithTheGroupsNotTheirProduct) {
    auto document = [](int n) {
        std::string d = "<site><people>";
        for (int i = 0; i < n; ++i)
            d += "<person><name>" + std::to_string(i) + "</name><age>" + std::to_string(2 * i + 1) + "</age></person>";
        d += "</people><regions>";
        for (int i = 0; i < n; ++i)
            d += "<item><name>" + std::to_string(i) + "</name><location>L" + std::to_string(i) + "</location></item>";
        return d + "</regions></site>";
    };
    const char* f =
        "filterAllBest and(person(age(Y)), item(name(X)), item(location(Z)), person(name(Z)), person(name(X))) in file 'doc.xml' "
        "where &X = Y * 2&, &Z = X&";
    std::size_t examined[2] = {0, 0};
    for (int size = 0; size < 2; ++size) {
        const std::shared_ptr<ProductListing> p = axf::testfilter::untiedProductUnder(f, document(6 << (2 * size)));
        ASSERT_TRUE(p);
        std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(*p);
        ASSERT_TRUE(byChoice);
        const std::optional<ChoiceConditions::Tally> t = byChoice->tally(std::nullopt, false, Need::Counts);
        ASSERT_TRUE(t);
        EXPECT_EQ(std::size_t(t->accepted), 0u);
        if (size == 0) {
            EXPECT_EQ(axf::testfilter::printedRanks(axf::testfilter::printedEveryEntry(p)).size(), 0u);
        }
        examined[size] = byChoice->examined();
    }
    // Four times the entries in each of five queries: 1024 times the product.
    EXPECT_LE(examined[1], 20 * examined[0]);
}

}  // namespace
