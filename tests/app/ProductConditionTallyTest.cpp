// Products of whole queries under conditions that read two of them (a name
// bound in both, or a condition over names of each), counted by checking
// once each combination of what the leaves' entries bind that the
// conditions tell apart, against every entry of the whole product made and
// checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "tests/support/TallyGrowth.h"

namespace {

using namespace axf::app;
using Need = ChoiceConditions::TallyNeed;

std::string shown(const std::string& filterText, const std::string& doc) {
    try {
        return showResultDocument(0, true, evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filterText, doc), true));
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

// The ranks of every entry of the product that its conditions accept, each
// entry made and checked whole, or the message of the failure that ends it.
struct Listed {
    std::vector<int> ranks;
    std::string failure;
};
Listed listEveryEntry(const std::shared_ptr<ProductListing>& p) {
    ResultDocument doc;
    doc.product = p;
    Listed l;
    try {
        l.ranks = axf::testfilter::printedRanks(showResultDocument(0, true, plainDocument(doc)));
    } catch (const axf::Fatal& e) {
        l.failure = e.what();
    }
    return l;
}

TEST(ProductConditionTally, CountsWhatEveryEntryCheckedGives) {
    std::mt19937 rng(6565);
    const axf::testfilter::PeopleShape shape{{"Anna", "Bruno", "Alba", "Anna", "12", "7"}, 4, false, 0};
    const char* leaves[] = {"person(name(X))", "person(age(Y))", "item(name(X))",           "item()",         "people()",
                            "person()",        "item(name(Y))",  "person(name(X), age(Y))", "regions(item())"};
    const char* conditions[] = {"&X match A.*&",
                                "&X < Y&",
                                "&Y > 30&",
                                "&X match [0-9]+&, &X > 8&",
                                "&X = Y&",
                                "&X match (&",
                                "&X / 0 > 1&, &Y < 40&",
                                "&X match .*n.*&, &Y match 2.*&"};
    int counted = 0, accepted = 0, failed = 0, read2 = 0;
    for (int round = 0; round < 800; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        const std::string q = axf::testfilter::randomProductOf(rng, leaves);
        const std::string f = "filterAllBest " + q + " in file 'doc.xml' where " + conditions[rng() % 8];
        const std::shared_ptr<ProductListing> p = axf::testfilter::untiedProductUnder(f, doc);
        if (!p) continue;
        std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(*p);
        if (!byChoice) continue;
        const Listed listed = listEveryEntry(p);
        for (std::optional<std::int64_t> bound : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
                                                  std::optional<std::int64_t>(2), std::optional<std::int64_t>(5)}) {
            std::unique_ptr<ChoiceConditions> fresh = ChoiceConditions::over(*p);
            std::optional<ChoiceConditions::Tally> t;
            std::string failure;
            try {
                t = fresh->tally(bound, false, Need::Counts);
            } catch (const axf::Fatal& e) {
                failure = e.what();
            }
            ASSERT_EQ(failure, listed.failure) << f << "\n" << doc;
            if (!failure.empty()) {
                ++failed;
                continue;
            }
            ASSERT_TRUE(t) << f;
            ++counted;
            const auto within = [&](std::int64_t b) {
                return std::size_t(std::count_if(listed.ranks.begin(), listed.ranks.end(), [&](int r) { return r <= b; }));
            };
            EXPECT_EQ(std::size_t(t->accepted), listed.ranks.size()) << f << "\n" << doc;
            EXPECT_EQ(std::size_t(t->costZero), within(0)) << f << "\n" << doc;
            if (bound) {
                EXPECT_EQ(std::size_t(t->within), within(*bound)) << f << "\n" << doc;
            }
            accepted += t->accepted != 0;
        }
        read2 += listed.failure.empty() && q.find("X") != q.rfind("X");
        // The whole run: a count, and whether the exact and the best
        // listings find anything.
        const std::string count = shown("count 2 (" + f + ")", doc);
        if (!listed.failure.empty()) {
            EXPECT_EQ(count, "fails: " + listed.failure) << f << "\n" << doc;
            continue;
        }
        const std::size_t two =
            std::size_t(std::count_if(listed.ranks.begin(), listed.ranks.end(), [](int r) { return r <= 2; }));
        EXPECT_EQ(count,
                  listed.ranks.empty() ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + std::to_string(two) + "\"/>\n")
            << f << "\n"
            << doc;
        const bool anyExact = std::count(listed.ranks.begin(), listed.ranks.end(), 0) != 0;
        EXPECT_EQ(shown("filterAllExact" + f.substr(13), doc) == "<Empty Result/>\n", !anyExact) << f << "\n" << doc;
        EXPECT_EQ(shown(f, doc) == "<Empty Result/>\n", listed.ranks.empty()) << f << "\n" << doc;
    }
    // Counts of accepted entries, of none, failures and names bound in two
    // leaves are all met.
    EXPECT_GT(counted, 400);
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, counted - 50);
    EXPECT_GT(failed, 20);
    EXPECT_GT(read2, 30);
}

// The persons' and the items' names from two values each: the conditions
// are checked on each pair of names once, however many persons and items
// there are and whatever the leaves that bind nothing hold.
TEST(ProductConditionTally, ChecksEachCombinationOfValuesOnce) {
    auto document = [](int persons, int items) {
        std::string d = "<site><people>";
        for (int i = 0; i < persons; ++i) d += std::string("<person><name>") + (i % 2 ? "Anna" : "bo") + "</name></person>";
        d += "</people><regions>";
        for (int i = 0; i < items; ++i) d += std::string("<item><name>") + (i % 3 ? "Al" : "cy") + "</name></item>";
        return d + "</regions></site>";
    };
    for (const char* f : {"filterAllExact and(person(name(X)), item(), item(name(X))) in file 'doc.xml' where &X match A.*&",
                          "filterAllExact or(people(), and(item(name(Y)), item(), person(name(Y)))) in file 'doc.xml' "
                          "where &Y match A.*&"}) {
        std::array<std::size_t, 2> examined{};
        std::string counts[2];
        ASSERT_NO_FATAL_FAILURE(axf::testfilter::examineTallyAtTwoSizes(
            f, {document(8, 12), document(32, 48)}, 0,
            [&](const axf::testfilter::TallyAtSize& at) {
                EXPECT_TRUE(at.tally.accepted > 0) << f;
                counts[at.size] = shown(std::string("count (") + f + ")", at.document);
            },
            examined));
        EXPECT_LE(examined[0], 4u) << f;
        EXPECT_EQ(examined[1], examined[0]) << f;
        EXPECT_NE(counts[0], counts[1]) << f;
    }
}

// Patterns alone keep or drop each leaf entry's triples by themselves: with
// every name a value of its own, the leaf entries group by the names that
// keep a triple, and the checks stay as few for sixteen times the pairs.
TEST(ProductConditionTally, PatternsAloneCheckEachLeafEntryOnce) {
    auto document = [](int persons, int items) {
        std::string d = "<site><people>";
        for (int i = 0; i < persons; ++i)
            d += "<person><name>" + std::string(i % 2 ? "A" : "b") + std::to_string(i) + "</name><age>" + std::to_string(i) +
                 "</age></person>";
        d += "</people><regions>";
        for (int i = 0; i < items; ++i)
            d += "<item><name>" + std::string(i % 3 ? "A" : "c") + std::to_string(i) + "</name></item>";
        return d + "</regions></site>";
    };
    const char* f =
        "filterAllBest and(item(name(X)), person(name(X), age(Y))) in file 'doc.xml' where &X match A.*&, &Y match 1.*&";
    std::array<std::size_t, 2> examined{};
    ASSERT_NO_FATAL_FAILURE(axf::testfilter::examineTallyAtTwoSizes(
        f, {document(10, 10), document(40, 40)}, std::nullopt,
        [](const axf::testfilter::TallyAtSize& at) {
            EXPECT_EQ(std::size_t(at.tally.accepted), listEveryEntry(at.product).ranks.size());
        },
        examined));
    // Two groups of items and four of persons, whatever their number.
    EXPECT_LE(examined[0], 8u);
    EXPECT_LE(examined[1], 8u);
}

// Under a lone comparison `A = B` of two names, the groups of two leaves
// are paired by the classes of the values it reads: the binder is asked
// about a pair of each kind (which nodes bind the names, whether the values
// meet), not about every pair of groups, whichever leaf binds a name also
// written in the other, and each count is what every entry checked gives
// (numbers equal as numbers, words as texts).
TEST(ProductConditionTally, LoneEqualityAsksAboutEachKindOfPairOnce) {
    auto document = [](int n) {
        std::string d = "<site><people>";
        for (int i = 0; i < n; ++i) {
            d += "<person><name>" + (i % 4 == 1 ? std::to_string(i) : "P" + std::to_string(i)) + "</name>";
            d += "</person>";
        }
        d += "</people><regions>";
        for (int i = 0; i < n; ++i) {
            const std::string name = i % 3 == 0   ? "P" + std::to_string(n - 1 - i)
                                     : i % 4 == 1 ? std::to_string(i) + ".0"
                                                  : "I" + std::to_string(i);
            d += "<item><name>" + name + "</name><location>" + (i % 5 == 3 ? name : "P" + std::to_string(i)) +
                 "</location></item>";
        }
        return d + "</regions></site>";
    };
    const char* filters[] = {
        "and(person(name(X)), item(name(Y))) in file 'doc.xml' where &X = Y&",
        "and(item(name(Y)), person(name(X))) in file 'doc.xml' where &Y = X&",
        "and(person(name(X)), item(name(Y), location(X))) in file 'doc.xml' where &Y = X&",
        "and(item(location(X), name(Y)), person(name(X))) in file 'doc.xml' where &X = Y&",
    };
    int products = 0;
    for (const char* statement : {"filterAllExact ", "filterAllBest "})
        for (const char* filter : filters) {
            const std::string f = statement + std::string(filter);
            std::size_t examined[2] = {0, 0};
            for (int size = 0; size < 2; ++size) {
                const std::string doc = document(12 << (2 * size));
                const std::shared_ptr<ProductListing> p = axf::testfilter::untiedProductUnder(f, doc);
                if (!p) break;
                products += size;
                // The ranks of the entries the listing prints (exact matches:
                // each of rank 0).
                std::vector<int> ranks;
                if (f.rfind("filterAllExact", 0) == 0) {
                    const std::string printed = axf::testfilter::printedOrFailure(f, doc, false);
                    for (std::size_t at = printed.find("<ResultQuery"); at != std::string::npos;
                         at = printed.find("<ResultQuery", at + 1))
                        ranks.push_back(0);
                } else {
                    const Listed listed = listEveryEntry(p);
                    ASSERT_TRUE(listed.failure.empty()) << f;
                    ranks = listed.ranks;
                }
                for (std::optional<std::int64_t> bound :
                     {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(3)}) {
                    std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(*p);
                    ASSERT_TRUE(byChoice) << f;
                    const std::optional<ChoiceConditions::Tally> t = byChoice->tally(bound, false, Need::Counts);
                    ASSERT_TRUE(t) << f;
                    const auto within = [&](std::int64_t b) {
                        return std::size_t(std::count_if(ranks.begin(), ranks.end(), [&](int r) { return r <= b; }));
                    };
                    EXPECT_EQ(std::size_t(t->accepted), ranks.size()) << f << " " << size;
                    EXPECT_EQ(std::size_t(t->costZero), within(0)) << f << " " << size;
                    if (bound) {
                        EXPECT_EQ(std::size_t(t->within), within(*bound)) << f << " " << size;
                    }
                    examined[size] = std::max(examined[size], byChoice->examined());
                }
                EXPECT_GT(ranks.size(), 0u) << f;
            }
            // 12 and 48 persons and items: as many kinds of pairs.
            EXPECT_LE(examined[1], 16u) << f;
            EXPECT_EQ(examined[1], examined[0]) << f;
        }
    EXPECT_GE(products, 4);
}

// The count of a tied product under one `=` whose tied query binds the
// compared names in a set of alternatives, and binds a name the other
// query binds too, in either operand order: what the listing prints (each
// exact match one entry), with and without a bound, and what the list of
// every match counts under the other statements.
TEST(ProductConditionTally, TiedProductUnderOneEqualityCountsWhatIsListed) {
    std::string d = "<site><regions><europe>";
    for (int i = 0; i < 9; ++i)
        d += "<articolo><nome>" + (i % 4 == 1 ? std::to_string(i) : "A" + std::to_string(i)) + "</nome></articolo>";
    d += "</europe><samerica>";
    for (int i = 0; i < 9; ++i)
        d += "<item><description>" +
             (i % 3 == 0   ? "A" + std::to_string(8 - i)
              : i % 4 == 1 ? std::to_string(i) + ".0"
                           : "D") +
             "</description><name>" + (i == 4 ? "A1" : "N") + "</name></item>";
    d += "</samerica><africa><item/></africa><australia/></regions></site>";
    const std::string articoli = "europe(articolo(X))";
    const std::string items = "regions(samerica(item(Y) | item(description(Z) ? name(X))), africa(Y), australia())";
    for (const char* condition : {"&Z = X&", "&X = Z&"})
        for (bool itemsFirst : {false, true}) {
            const std::string q = "and(" + (itemsFirst ? items + ", " + articoli : articoli + ", " + items) +
                                  ") in file 'doc.xml' where " + condition;
            const std::string listed = axf::testfilter::printedOrFailure("filterAllExact " + q, d, false);
            std::size_t entries = 0;
            for (std::size_t at = listed.find("<ResultQuery"); at != std::string::npos; at = listed.find("<ResultQuery", at + 1))
                ++entries;
            ASSERT_GT(entries, 9u) << q;
            const std::string want = "<Results Embedding Num=\"" + std::to_string(entries) + "\"/>\n";
            for (const char* count : {"count (", "count 2 (", "count 0 ("})
                EXPECT_EQ(axf::testfilter::printedOrFailure(std::string(count) + "filterAllExact " + q + ")", d, false), want)
                    << q;
            for (const char* statement : {"filterAllBest ", "filterBestExact "})
                for (const char* count : {"count (", "count 2 ("}) {
                    const std::string f = std::string(count) + statement + q + ")";
                    EXPECT_EQ(axf::testfilter::printedOrFailure(f, d, false), axf::testfilter::printedOrFailure(f, d, true)) << f;
                }
        }
}

}  // namespace
