// Products whose conditions compare the same two queries' values several
// times (`&X < Y&, &X > Y&`): only the pairs that every comparison may
// relate are walked, and what is printed and counted is what checking
// every entry of the whole product gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/PairCount.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "common/Fatal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;
using axf::testfilter::productWithConditions;

ResultDocument resultOf(const std::string& filterText, const std::string& doc) {
    return evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filterText, doc), true);
}

// How many choices forEachComparedChoice visits over the product of the
// filter; nothing where it does not apply.
std::optional<std::size_t> visitedChoices(const std::string& plain, const std::string& f, const std::string& doc) {
    const std::shared_ptr<ProductListing> p = productWithConditions(plain, f, doc);
    if (!p) return std::nullopt;
    std::size_t visited = 0;
    if (!forEachComparedChoice(*p, [&](const auto&, std::int64_t) { return ++visited, true; })) return std::nullopt;
    return visited;
}

// Persons' names and items' names drawn from numbers and words, a name of
// each once, so that several comparisons of the two walk narrowed.
TEST(SeveralComparedPairs, PrintAndCountWhatEveryEntryGives) {
    std::mt19937 rng(25401);
    const axf::testfilter::PeopleShape shape{{"12", "7", "Anna", "bruno", "30", "7.5"}, 6, false, 1};
    const char* queries[] = {"and(person(name(X)), item(name(Y)))", "and(item(name(Y)), person(name(X)))",
                             "and(person(name(X), age(A)), item(name(Y)))",
                             "and(person(age()), and(item(name(Y)), person(name(X))))"};
    const char* comparisons[] = {"&X < Y&",     "&X <= Y&",        "&X > Y&",     "&X >= Y&",    "&X = Y&",
                                 "&Y < X&",     "&Y >= X&",        "&Y < X + 5&", "&X - 1 > Y&", "&X + 0 <= Y&",
                                 "&Y = X * 1&", "&X match .*a.*&", "&Y > 10&",    "&A < Y + 2&"};
    int narrowed = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        const std::string q = queries[rng() % 4];
        std::string cond = " where ";
        for (unsigned n = 2 + rng() % 2, i = 0; i < n; ++i) {
            const std::string c = comparisons[rng() % (q.find("(A)") != std::string::npos ? 14 : 13)];
            cond += (i ? ", " : "") + c;
        }
        for (const char* statement : {"filterAllBest", "filterAllExact"}) {
            const std::string plain = std::string(statement) + " " + q + " in file 'doc.xml'";
            const std::string f = plain + cond;
            std::string printed;
            try {
                printed = showResultDocument(0, true, resultOf(f, doc));
            } catch (const axf::Fatal&) {
                continue;
            }
            const std::shared_ptr<ProductListing> everyEntry = productWithConditions(plain, f, doc);
            if (!everyEntry) continue;  // an empty side: no product
            const std::string want = axf::testfilter::printedEveryEntry(everyEntry);
            EXPECT_EQ(printed, want) << f << "\n" << doc;
            narrowed += visitedChoices(plain, f, doc).has_value();
            // Each match listed by filterAllBest shows its rank.
            if (std::string(statement) != "filterAllBest") continue;
            const std::string counted = showResultDocument(0, true, resultOf("count (" + f + ")", doc));
            const std::string n = std::to_string(axf::testfilter::printedRanks(want).size());
            EXPECT_EQ(counted, n == "0" ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + n + "\"/>\n") << f << "\n" << doc;
        }
    }
    // Most rounds walk the narrowed pairs: the comparison is not vacuous.
    EXPECT_GT(narrowed, 300) << narrowed;
}

// Over many persons and items, the pairs walked are those every comparison
// relates (the second's keys read the same way as the first's), not those
// that one comparison lets through, whatever the order of the operands.
TEST(SeveralComparedPairs, WalksOnlyThePairsEveryComparisonRelates) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 200; ++i) doc += "<person><name>" + std::to_string(i % 50) + "</name></person>";
    doc += "</people><regions>";
    for (int i = 0; i < 200; ++i) doc += "<item><name>" + std::to_string((i * 7) % 60) + "</name></item>";
    doc += "</regions></site>";
    std::vector<int> xs, ys;
    for (int i = 0; i < 200; ++i) xs.push_back(i % 50);
    for (int i = 0; i < 200; ++i) ys.push_back((i * 7) % 60);
    auto pairs = [&](auto holds) {
        std::size_t n = 0;
        for (int x : xs)
            for (int y : ys) n += holds(x, y);
        return n;
    };
    struct Case {
        const char* conditions;
        std::size_t passing;
    };
    const Case cases[] = {
        {"&X < Y&, &X > Y&", 0},
        {"&Y > X&, &Y < X&", 0},
        {"&X <= Y&, &Y <= X&", pairs([](int x, int y) { return x == y; })},
        {"&X < Y&, &Y < X + 5&", pairs([](int x, int y) { return x < y && y < x + 5; })},
        {"&Y >= X + 3&, &X + 10 > Y&", pairs([](int x, int y) { return y >= x + 3 && x + 10 > y; })},
        {"&X = Y&, &X >= Y&, &Y >= X&", pairs([](int x, int y) { return x == y; })},
    };
    // A condition of one name beside them, written anywhere: the walk stays
    // within the pairs the comparisons relate, the count exact.
    struct OwnCase {
        const char* conditions[3];
        std::size_t related, passing;
    };
    const OwnCase ownCases[] = {
        {{"&Y <= X + 3&", "&X > 20&", "&X <= Y&"},
         pairs([](int x, int y) { return x <= y && y <= x + 3; }),
         pairs([](int x, int y) { return x <= y && y <= x + 3 && x > 20; })},
        {{"&X < Y&", "&Y < 30&", "&X > Y&"}, 0, 0},
        {{"&X = Y&", "&Y >= X&", "&Y > 9&"}, pairs([](int x, int y) { return x == y; }), pairs([](int x, int y) {
             return x == y && y > 9;
         })},
    };
    for (const char* q : {"and(person(name(X)), item(name(Y)))", "and(item(name(Y)), person(name(X)))"}) {
        const std::string plain = std::string("filterAllExact ") + q + " in file 'doc.xml'";
        for (const OwnCase& c : ownCases) {
            std::vector<std::string> order(std::begin(c.conditions), std::end(c.conditions));
            std::sort(order.begin(), order.end());
            do {
                const std::string f = plain + " where " + order[0] + ", " + order[1] + ", " + order[2];
                const std::optional<std::size_t> visited = visitedChoices(plain, f, doc);
                ASSERT_TRUE(visited) << f;
                EXPECT_LE(*visited, c.related) << f;
                EXPECT_GE(*visited, c.passing) << f;
                const std::string counted = showResultDocument(0, true, resultOf("count (" + f + ")", doc));
                EXPECT_EQ(counted, c.passing == 0 ? "<Empty Result/>\n"
                                                  : "<Results Embedding Num=\"" + std::to_string(c.passing) + "\"/>\n")
                    << f;
            } while (std::next_permutation(order.begin(), order.end()));
        }
        // Conditions that compare no two queries' values: none to narrow by.
        EXPECT_FALSE(visitedChoices(plain, plain + " where &X > 3&, &Y < 40&", doc));
        for (const Case& c : cases) {
            const std::string f = plain + " where " + c.conditions;
            EXPECT_EQ(visitedChoices(plain, f, doc), std::optional<std::size_t>(c.passing)) << f;
            const std::string counted = showResultDocument(0, true, resultOf("count (" + f + ")", doc));
            EXPECT_EQ(counted,
                      c.passing == 0 ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + std::to_string(c.passing) + "\"/>\n")
                << f;
        }
    }
}

// Comparisons mixed with conditions of one query's names, in every order
// they can be written: each order walks the narrowed pairs (a condition of
// one name that runs after a comparison reading it is left to the check of
// each pair whole), and prints and counts what checking every entry gives.
TEST(SeveralComparedPairs, EveryConditionOrderWalksNarrowed) {
    std::mt19937 rng(26601);
    const axf::testfilter::PeopleShape shape{{"12", "7", "Anna", "bruno", "30", "7.5"}, 6, false, 1};
    const char* queries[] = {"and(person(name(X)), item(name(Y)))", "and(item(name(Y)), person(name(X)))"};
    const char* comparisons[] = {"&X < Y&", "&Y >= X&", "&X + 0 <= Y&", "&Y < X + 5&", "&X = Y&", "&X > Y - 20&"};
    const char* ownConditions[] = {"&X > 10&", "&Y < 20&", "&X >= 7&", "&Y match 1.*&", "&Y <= 7&"};
    for (int round = 0; round < 60; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        const std::string q = queries[rng() % 2];
        std::vector<std::string> conditions{comparisons[rng() % 6], ownConditions[rng() % 5]};
        conditions.push_back(rng() % 2 ? comparisons[rng() % 6] : ownConditions[rng() % 5]);
        std::sort(conditions.begin(), conditions.end());
        do {
            std::string cond = " where ";
            for (std::size_t i = 0; i < conditions.size(); ++i) cond += (i ? ", " : "") + conditions[i];
            const std::string plain = "filterAllBest " + q + " in file 'doc.xml'";
            const std::string f = plain + cond;
            const std::shared_ptr<ProductListing> everyEntry = productWithConditions(plain, f, doc);
            if (!everyEntry) continue;  // an empty side: no product
            EXPECT_TRUE(visitedChoices(plain, f, doc)) << f;
            const std::string want = axf::testfilter::printedEveryEntry(everyEntry);
            EXPECT_EQ(showResultDocument(0, true, resultOf(f, doc)), want) << f << "\n" << doc;
            const std::string counted = showResultDocument(0, true, resultOf("count (" + f + ")", doc));
            const std::string n = std::to_string(axf::testfilter::printedRanks(want).size());
            EXPECT_EQ(counted, n == "0" ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + n + "\"/>\n") << f << "\n" << doc;
        } while (std::next_permutation(conditions.begin(), conditions.end()));
    }
}
}  // namespace
