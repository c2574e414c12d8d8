// Products whose conditions compare one pair of queries more than once
// (`&X < Y&, &X + 5 > Y&`) beside other queries: counted, and told whether
// some entry is accepted, from the pairs that relate and the other queries'
// totals, against every entry of the product made and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/PairCount.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "query/TreeJoin.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;
using axf::filter::CountBound;
using axf::query::ResultCount;

std::string shown(const std::string& filterText, const std::string& doc) {
    try {
        return showResultDocument(0, true, evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filterText, doc), true));
    } catch (const axf::Fatal& e) {
        return e.what();
    }
}

CountBound countOf(std::optional<int> bound) {
    CountBound c;
    c.kind = bound ? CountBound::Kind::CountUpToCost : CountBound::Kind::CountAll;
    c.costBound = bound.value_or(0);
    return c;
}

// What tallyComparedChoices tells of a product, and how many entries its
// conditions examined; nothing where it does not apply.
struct Tallied {
    ResultCount accepted = 0, within = 0, costZero = 0;
    std::size_t examined = 0;
};
std::optional<Tallied> tallied(const ProductListing& p, CountBound count) {
    // Under a count, a leaf entry weighs the matches it stands for.
    std::optional<axf::query::TieCountScope> ties;
    if (count.counts()) ties.emplace();
    std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(p);
    if (!byChoice) return std::nullopt;
    Tallied t;
    auto visit = [](const axf::query::ResultSet::Choice&, std::int64_t) { return true; };
    if (!tallyComparedChoices(p, *byChoice, count, visit, t.accepted, t.within, t.costZero)) return std::nullopt;
    t.examined = byChoice->examined();
    return t;
}

// Persons and items whose names are mostly small numbers; some a word, some
// two values (a text beside an element), a person sometimes without an age.
std::string randomDocument(std::mt19937& rng) {
    auto value = [&] {
        switch (rng() % 8) {
            case 0: return std::string("abc");
            case 1: return std::to_string(rng() % 10) + "<bold>" + std::to_string(rng() % 10) + "</bold>";
            default: return std::to_string(rng() % 12);
        }
    };
    std::string d = "<site><regions><europe>";
    for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i)
        d += "<item><name>" + value() + "</name>" + (rng() % 2 ? "<location>" + value() + "</location>" : "") + "</item>";
    d += "</europe></regions><people>";
    for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i)
        d += "<person><name>" + value() + "</name>" + (rng() % 3 ? "<age>" + value() + "</age>" : "") + "</person>";
    d += "</people><open_auctions>";
    for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i)
        d += "<open_auction><initial>" + value() + "</initial>" + (rng() % 2 ? "<current>1</current>" : "") + "</open_auction>";
    return d + "</open_auctions></site>";
}

// One pair of queries (X in the first, Y in the second) compared twice,
// beside one to three other queries nested around it in some order, one of
// which may bind a name of its own (Z) under a condition.
std::string randomFilter(std::mt19937& rng) {
    const char* firsts[] = {"person(name(X))", "person(name(X), age())", "open_auction(initial(X))"};
    const char* seconds[] = {"item(name(Y))", "item(name(Y), location())", "person(age(Y))"};
    const char* others[] = {"person()", "person(age())", "open_auction(current())", "item(location(Z))", "people(person())"};
    const char* comparisons[] = {"X < Y", "X + 5 > Y", "X <= Y", "Y < X + 4", "X = Y", "X > Y", "Y >= X - 2"};
    const std::string x = firsts[rng() % 3], y = seconds[rng() % 3];
    std::string pair = rng() % 2 ? "and(" + x + ", " + y + ")" : "and(" + y + ", " + x + ")";
    std::vector<std::string> rest;
    bool z = false;
    for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i) {
        std::string o = others[rng() % 5];
        if (o == "item(location(Z))") {
            if (z) o = "person()";
            z = true;
        }
        rest.push_back(o);
    }
    std::string q = pair;
    for (const std::string& o : rest) q = rng() % 2 ? "and(" + o + ", " + q + ")" : "and(" + q + ", " + o + ")";
    std::vector<std::string> conditions = {comparisons[rng() % 7], comparisons[rng() % 7]};
    if (rng() % 3 == 0) conditions.push_back("X >= 2");
    if (z) conditions.insert(conditions.begin() + std::ptrdiff_t(rng() % 2), rng() % 2 ? "Z match [0-9]*" : "Z < 6");
    std::string f = "filterAllBest " + q + " in file 'doc.xml'";
    for (std::size_t i = 0; i < conditions.size(); ++i) f += (i ? ", &" : " where &") + conditions[i] + "&";
    return f;
}

// The counts of random filters, through the whole run and from the tally,
// against every entry of the product checked whole; and whether some entry
// is accepted.
TEST(ComparedChoiceTally, RandomPairsBesideOtherQueriesCountAsEveryEntryChecked) {
    std::mt19937 rng(302);
    std::uint64_t run = 0;
    int tallied_ = 0, accepting = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string f = randomFilter(rng);
        const std::shared_ptr<ProductListing> every =
            axf::testfilter::productWithConditions(f.substr(0, f.find(" where ")), f, doc);
        if (!every) continue;
        // Every leaf entry one match.
        if (every->tied) {
            every->product = expandedLeaves(*every->product, every->tied->ties);
            every->tied = nullptr;
        }
        const std::vector<int> listed = axf::testfilter::printedRanks(axf::testfilter::printedEveryEntry(every));
        if (!listed.empty()) ++accepting;
        for (std::optional<int> bound : {std::optional<int>(), std::optional<int>(0), std::optional<int>(5)}) {
            const std::size_t within =
                !bound ? listed.size()
                       : std::size_t(std::count_if(listed.begin(), listed.end(), [&](int r) { return r <= *bound; }));
            const std::string counted = (!bound ? "count (" : "count " + std::to_string(*bound) + " (") + f + ")";
            const std::uint64_t before = productsTalliedByRelatedPairs();
            EXPECT_EQ(shown(counted, doc),
                      listed.empty() ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + std::to_string(within) + "\"/>\n")
                << counted << "\n"
                << doc;
            run += productsTalliedByRelatedPairs() - before;
            if (std::optional<Tallied> t = tallied(*every, countOf(bound))) {
                ++tallied_;
                EXPECT_EQ(std::size_t(t->accepted), listed.size()) << counted << "\n" << doc;
                if (bound) {
                    EXPECT_EQ(std::size_t(t->within), within) << counted << "\n" << doc;
                }
            }
        }
        // Without a count: whether some entry is accepted, as 1 or 0.
        if (std::optional<Tallied> t = tallied(*every, CountBound{})) {
            EXPECT_EQ(t->accepted, listed.empty() ? 0u : 1u) << f << "\n" << doc;
        }
    }
    // The tally is met often, in the whole run too, with entries accepted
    // and without.
    EXPECT_GT(run, 200u);
    EXPECT_GT(tallied_, 300);
    EXPECT_GT(accepting, 30);
    EXPECT_LT(accepting, 350);
}

// 16 persons named 0 to 15, and items named as given.
std::string peopleAndItems(const std::vector<int>& items) {
    std::string d = "<site><regions><europe>";
    for (int i : items) d += "<item><name>" + std::to_string(i) + "</name></item>";
    d += "</europe></regions><people>";
    for (int i = 0; i < 16; ++i) d += "<person><name>" + std::to_string(i) + "</name></person>";
    return d + "</people></site>";
}

// and(person(), and(person(), ... person())) of n queries.
std::string nestedPersons(int n) {
    std::string q = "person()";
    for (int i = 1; i < n; ++i) q = "and(person(), " + q + ")";
    return q;
}

// Beside a product of many other queries, each pair that relates is
// examined once: the others' choices are multiplied in. Items 3 and 10 relate
// to persons 0-2 and 6-9 under both comparisons: 7 pairs.
TEST(ComparedChoiceTally, ManyOtherQueriesExamineEachPairOnce) {
    const std::string some = peopleAndItems({3, 10}), none = peopleAndItems({0});
    const std::string where = " in file 'doc.xml' where &X < Y&, &X + 5 > Y&";
    const std::string pair = "and(person(name(X)), item(name(Y)))";
    for (const std::string& q : {"and(" + nestedPersons(4) + ", " + pair + ")", "and(" + pair + ", " + nestedPersons(4) + ")"}) {
        const std::string f = "filterAllBest " + q + where;
        const std::shared_ptr<ProductListing> p =
            axf::testfilter::productWithConditions("filterAllBest " + q + " in file 'doc.xml'", f, some);
        ASSERT_TRUE(p) << q;
        const std::optional<Tallied> t = tallied(*p, countOf(std::nullopt));
        ASSERT_TRUE(t) << q;
        EXPECT_EQ(t->accepted, 7u * 16 * 16 * 16 * 16) << q;
        EXPECT_LE(t->examined, 16u * 2) << q;
        const std::optional<Tallied> listed = tallied(*p, CountBound{});
        ASSERT_TRUE(listed) << q;
        EXPECT_EQ(listed->accepted, 1u);
        EXPECT_LE(listed->examined, 16u * 2);
        EXPECT_EQ(shown("count (" + f + ")", some), "<Results Embedding Num=\"458752\"/>\n") << q;
        EXPECT_EQ(shown("count 0 (" + f + ")", some), "<Results Embedding Num=\"458752\"/>\n") << q;
        EXPECT_EQ(shown("count (" + f + ")", none), "<Empty Result/>\n") << q;
    }
}

// 40 other queries: 7 * 16^40 entries are more than a count holds; where no
// pair relates there are none, and no choice is visited.
TEST(ComparedChoiceTally, FortyOtherQueries) {
    const std::string some = peopleAndItems({3, 10}), none = peopleAndItems({0});
    const std::string where = " in file 'doc.xml' where &X < Y&, &X + 5 > Y&";
    const std::string pair = "and(person(name(X)), item(name(Y)))";
    for (const std::string& q :
         {"and(" + nestedPersons(40) + ", " + pair + ")", "and(" + pair + ", " + nestedPersons(40) + ")"}) {
        for (const char* head : {"count (filterAllExact ", "count 3 (filterAllBest "}) {
            EXPECT_EQ(shown(std::string(head) + q + where + ")", some), "Attention: the number of results is too large to count")
                << q;
            EXPECT_EQ(shown(std::string(head) + q + where + ")", none), "<Empty Result/>\n") << q;
        }
        EXPECT_EQ(shown("filterAllExact " + q + where, none), "<Empty Result/>\n") << q;
        const std::shared_ptr<ProductListing> p = axf::testfilter::productWithConditions(
            "filterAllBest " + q + " in file 'doc.xml'", "filterAllBest " + q + where, none);
        ASSERT_TRUE(p) << q;
        int visited = 0;
        EXPECT_TRUE(
            forEachComparedChoice(*p, [&](const axf::query::ResultSet::Choice&, std::int64_t) { return ++visited, true; }));
        EXPECT_EQ(visited, 0);
    }
}

}  // namespace
