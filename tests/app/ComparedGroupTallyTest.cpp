// Counts of products under a lone comparison of two names other than
// `A = B` (< <= > >=, and sides that are expressions of one name each):
// the groups of the two queries told apart are paired by the values the
// comparison reads, sorted, against every entry of the whole product made
// and checked, and against the list of every match.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "common/Fatal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/TallyGrowth.h"

namespace {

using namespace axf::app;
using Need = ChoiceConditions::TallyNeed;

// What a bound variable binds: one value, a few of them (numbers, words,
// now and then both), or nothing. Numbers repeat and are written two ways,
// words sort among the numbers' texts.
std::string randomValue(std::mt19937& rng, bool mixed) {
    const char* const single[] = {"0", "1", "2", "2.0", "3", "10", "7.5", "amber", "gold", "10a", "Z", "1 2"};
    switch (rng() % 10) {
        case 0: return "<bold>" + std::to_string(rng() % 4) + "</bold><emph>" + std::to_string(rng() % 12) + "</emph>";
        case 1: return rng() % 2 ? "<bold>amber</bold><emph>gold</emph>" : "<bold>3a</bold><emph>Z</emph>";
        case 2: return mixed ? "<bold>4</bold><emph>gold</emph>" : "";
        default: return single[rng() % 12];
    }
}

// Articoli below europe, items below samerica (some with a description and
// a name, some with a value of their own) and below africa.
std::string randomDocument(std::mt19937& rng, int n, bool mixed) {
    std::string d = "<site><regions><europe>";
    for (int i = 0; i < n; ++i) d += "<articolo>" + randomValue(rng, mixed) + "</articolo>";
    d += "</europe><samerica>";
    for (int i = 0; i < n; ++i)
        d += rng() % 2 ? "<item><description>" + randomValue(rng, mixed) + "</description><name>" + randomValue(rng, mixed) +
                             "</name></item>"
                       : "<item>" + randomValue(rng, mixed) + "</item>";
    d += "</samerica><africa>";
    for (int i = 0, m = 1 + int(rng() % 3); i < m; ++i) d += "<item>" + randomValue(rng, mixed) + "</item>";
    return d + "</africa><australia/></regions></site>";
}

// Queries whose products bind the compared names: X in both (the first
// binding read), Z in one, some binding a name at two nodes.
const char* const kLeaves[] = {
    "europe(articolo(X))",
    "regions(samerica(item(Y) | item(description(Z) ? name(X))), africa(Y), australia())",
    "samerica(item(description(Z)))",
    "samerica(item(description(Z), name(X)))",
    "europe(articolo(Z))",
    "africa(item(X))",
    "regions(europe(articolo(X)), africa(item(X)))",
};
const char* const kComparisons[] = {"&Z < X&",      "&X <= Z&",    "&Z > X&",     "&X >= Z&",        "&Z + 1 < X&",
                                    "&X * 2 >= Z&", "&Z - 1 = X&", "&X / 0 > Z&", "&Z + 0 <= X + 0&"};

// A product of two or three of the queries that bind both names, in a
// random order, now and then the last two joined apart.
std::string randomProduct(std::mt19937& rng) {
    for (;;) {
        std::vector<std::size_t> picked{0, 1, 2, 3, 4, 5, 6};
        std::shuffle(picked.begin(), picked.end(), rng);
        picked.resize(2 + rng() % 2);
        std::string q = "and(";
        for (std::size_t i = 0; i < picked.size(); ++i)
            q += (i == 0 ? "" : i == 1 && picked.size() == 3 && rng() % 2 ? ", and(" : ", ") + std::string(kLeaves[picked[i]]);
        q += std::count(q.begin(), q.end(), '(') - std::count(q.begin(), q.end(), ')') == 2 ? "))" : ")";
        if (q.find('X') != std::string::npos && q.find('Z') != std::string::npos) return q;
    }
}

TEST(ComparedGroupTally, CountsWhatEveryEntryCheckedGives) {
    std::mt19937 rng(16901);
    int counted = 0, accepted = 0, fewChecks = 0;
    for (int round = 0; round < 400; ++round) {
        const bool mixed = round % 4 == 0;
        const std::string doc = randomDocument(rng, 2 + int(rng() % 6), mixed);
        const std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + randomProduct(rng) +
                              " in file 'doc.xml' where " + kComparisons[rng() % 9];
        const std::shared_ptr<ProductListing> p = axf::testfilter::untiedProductUnder(f, doc);
        if (!p) continue;
        // The exact statements list each exact match once, of rank 0.
        std::vector<int> ranks;
        if (f.rfind("filterAllExact", 0) == 0) {
            const std::string printed = axf::testfilter::printedOrFailure(f, doc, false);
            for (std::size_t at = printed.find("<ResultQuery"); at != std::string::npos;
                 at = printed.find("<ResultQuery", at + 1))
                ranks.push_back(0);
        } else {
            ranks = axf::testfilter::printedRanks(axf::testfilter::printedEveryEntry(p));
        }
        for (std::optional<std::int64_t> bound : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
                                                  std::optional<std::int64_t>(1), std::optional<std::int64_t>(3)}) {
            std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(*p);
            if (!byChoice) break;
            const std::optional<ChoiceConditions::Tally> t = byChoice->tally(bound, false, Need::Counts);
            ASSERT_TRUE(t) << f << "\n" << doc;
            const auto within = [&](std::int64_t b) {
                return std::size_t(std::count_if(ranks.begin(), ranks.end(), [&](int r) { return r <= b; }));
            };
            EXPECT_EQ(std::size_t(t->accepted), ranks.size()) << f << "\n" << doc;
            EXPECT_EQ(std::size_t(t->costZero), within(0)) << f << "\n" << doc;
            if (bound) {
                EXPECT_EQ(std::size_t(t->within), within(*bound)) << f << "\n" << doc;
            }
            ++counted;
            fewChecks += byChoice->examined() < 8 ? 1 : 0;
        }
        accepted += ranks.empty() ? 0 : 1;
    }
    EXPECT_GT(counted, 600);
    EXPECT_GT(accepted, 60);
    EXPECT_GT(fewChecks, 200);
}

// The whole program, both ways: the count as the product counts it, and as
// the list of every match counts it, under each statement, with and without
// a count bound, in every operand order.
TEST(ComparedGroupTally, CountsWhatEveryMatchAloneCounts) {
    std::mt19937 rng(16902);
    const char* const statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    for (int round = 0; round < 120; ++round) {
        const std::string doc = randomDocument(rng, 2 + int(rng() % 4), round % 3 == 0);
        const std::string f =
            std::string(statements[rng() % 4]) + randomProduct(rng) + " in file 'doc.xml' where " + kComparisons[rng() % 9];
        for (const char* count : {"count (", "count 2 ("}) {
            const std::string counted = std::string(count) + f + ")";
            EXPECT_EQ(axf::testfilter::printedOrFailure(counted, doc, false),
                      axf::testfilter::printedOrFailure(counted, doc, true))
                << counted << "\n"
                << doc;
        }
    }
}

// The binder is asked about a pair of each kind (which nodes bind the
// names, whether the comparison holds), not about every pair of groups: as
// many checks for 12 articoli and items as for 48.
TEST(ComparedGroupTally, AsksAboutEachKindOfPairOnce) {
    auto document = [](int n) {
        std::string d = "<site><regions><europe>";
        for (int i = 0; i < n; ++i)
            d += "<articolo>" + std::string(i % 3 == 0 ? "w" : "") + std::to_string(i % 3 == 0 ? i : i % 7) + "</articolo>";
        d += "</europe><samerica>";
        for (int i = 0; i < n; ++i)
            d += i % 2 ? "<item><description>" + std::to_string(i % 5) + "</description><name>" + std::to_string(n - i) +
                             "</name></item>"
                       : "<item>v" + std::to_string(i) + "</item>";
        return d + "</samerica><africa><item>1</item></africa><australia/></regions></site>";
    };
    const std::string articoli = "europe(articolo(X))";
    const std::string items = "regions(samerica(item(Y) | item(description(Z) ? name(X))), africa(Y), australia())";
    for (const char* condition : {"&Z < X&", "&X >= Z&", "&Z + 1 <= X&"})
        for (bool itemsFirst : {false, true}) {
            const std::string f = "filterAllBest and(" + (itemsFirst ? items + ", " + articoli : articoli + ", " + items) +
                                  ") in file 'doc.xml' where " + condition;
            std::array<std::size_t, 2> examined{};
            ASSERT_NO_FATAL_FAILURE(axf::testfilter::examineTallyAtTwoSizes(
                f, {document(12), document(48)}, 2,
                [&](const axf::testfilter::TallyAtSize& at) {
                    const std::size_t listed =
                        axf::testfilter::printedRanks(axf::testfilter::printedEveryEntry(at.product)).size();
                    EXPECT_EQ(std::size_t(at.tally.accepted), listed) << f << " " << at.size;
                    EXPECT_GT(listed, 0u) << f;
                },
                examined));
            EXPECT_LE(examined[1], 16u) << f;
            EXPECT_EQ(examined[1], examined[0]) << f;
        }
}

// A query that binds both names first, its prefix refused alone: the later
// queries, one binding each name, are walked by the nodes at which their
// groups bind the names, not group by group (the comparison read the first
// query's values, and only whether the names stay bound decides). As many
// checks for 12 articoli and items as for 48, and the count of every entry.
TEST(ComparedGroupTally, RefusedFirstQueryWalksTheLaterOnesByNodes) {
    auto document = [](int n) {
        std::string d = "<site><regions><europe>";
        for (int i = 0; i < n; ++i) d += "<articolo>" + std::to_string(i % 9) + "</articolo>";
        d += "</europe><samerica>";
        for (int i = 0; i < n; ++i)
            d +=
                "<item><description>" + std::to_string(i % 4) + "</description><name>" + std::to_string(i % 6) + "</name></item>";
        d += "</samerica><africa>";
        for (int i = 0; i < n; ++i) d += "<item>" + std::string(i % 2 ? "w" : "") + std::to_string(i) + "</item>";
        return d + "</africa><australia/></regions></site>";
    };
    const char* const filters[] = {
        "filterAllBest and(regions(samerica(item(description(Z), name(X)))), and(europe(articolo(X)), africa(item(Z)))) in file "
        "'doc.xml' where &Z < X&",
        "filterAllBest and(regions(samerica(item(description(X), name(Z)))), and(europe(articolo(Z)), africa(item(X)))) in file "
        "'doc.xml' where &Z + 1 >= X&",
    };
    for (const char* f : filters) {
        std::array<std::size_t, 2> examined{};
        ASSERT_NO_FATAL_FAILURE(axf::testfilter::examineTallyAtTwoSizes(
            f, {document(12), document(48)}, 1,
            [&](const axf::testfilter::TallyAtSize& at) {
                const std::vector<int> ranks = axf::testfilter::printedRanks(axf::testfilter::printedEveryEntry(at.product));
                EXPECT_EQ(std::size_t(at.tally.accepted), ranks.size()) << f << " " << at.size;
                EXPECT_EQ(std::size_t(at.tally.within),
                          std::size_t(std::count_if(ranks.begin(), ranks.end(), [](int r) { return r <= 1; })))
                    << f << " " << at.size;
                EXPECT_GT(ranks.size(), 0u) << f;
            },
            examined));
        EXPECT_LE(examined[1], 3 * 48u) << f;
        EXPECT_LT(examined[1], 2 * examined[0] + 48) << f;
    }
}

}  // namespace
