// Listings of a `|` list's alternatives that bind a compared name to whole
// elements (`people(person(Y) | persona(Y))`, each element several texts)
// beside another query, searched with their ties merged and paired by the
// classes of the values compared; and the lookup by class itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/ComparedAlternatives.h"
#include "app/SlotComparison.h"
#include "filter/ConditionCheck.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace axf::app {
namespace {

using testfilter::printedOrFailure;

// The classes of an alternative's values: below 4 those of the numbers
// 0..3, the others of words.
std::uint64_t classAt(std::uint64_t k) { return k < 4 ? numberClass(float(k)) : k; }

// The inner alternatives related by every comparison (`=` by class, then
// where given `<` by number), in the order of RelatedEntries against the
// pairs checked one by one.
TEST(ComparedAlternatives, LookupByClassGivesThePairsThatShareOne) {
    std::mt19937 rng(33911);
    filter::ConditionValues values;
    for (int round = 0; round < 300; ++round) {
        const std::size_t outerCount = 1 + rng() % 6, innerCount = 1 + rng() % 8;
        // Each alternative: no value, one (a number key or a word's class)
        // or several classes.
        auto side = [&](std::size_t n, std::vector<std::set<std::uint64_t>>& classes, std::vector<float>& numbers) {
            SideKeys k, ordered;
            classes.assign(n, {});
            numbers.assign(n, 0);
            for (std::uint32_t i = 0; i < n; ++i) {
                const int values = int(rng() % 4);
                for (int v = 0; v < values; ++v) classes[i].insert(classAt(rng() % 7));
                if (classes[i].size() == 1 && *classes[i].begin() == classAt(1) && rng() % 2)
                    k.numbers.push_back({0, 1.0f, i});
                else if (!classes[i].empty())
                    k.equalClasses.emplace_back(i, std::vector<std::uint64_t>(classes[i].begin(), classes[i].end()));
                numbers[i] = float(rng() % 4);
                ordered.numbers.push_back({0, numbers[i], i});
            }
            return std::pair{k, ordered};
        };
        std::vector<std::set<std::uint64_t>> outerClasses, innerClasses;
        std::vector<float> outerNumbers, innerNumbers;
        const auto [outerEqual, outerOrdered] = side(outerCount, outerClasses, outerNumbers);
        const auto [innerEqual, innerOrdered] = side(innerCount, innerClasses, innerNumbers);
        const bool ordered = round % 2 == 1;
        std::vector<RelatedEntries::Compared> compared{{Relation::Equal, false, &outerEqual, &innerEqual}};
        if (ordered) compared.push_back({Relation::Less, false, &outerOrdered, &innerOrdered});
        if (round % 4 == 3) std::swap(compared.front(), compared.back());
        RelatedEntries related(compared, outerCount, innerCount, values);
        std::vector<std::size_t> found;
        for (std::size_t o = 0; o < outerCount; ++o) {
            related.of(o, found);
            std::sort(found.begin(), found.end());
            std::vector<std::size_t> expected;
            for (std::size_t i = 0; i < innerCount; ++i) {
                bool share = false;
                for (std::uint64_t c : outerClasses[o]) share = share || innerClasses[i].count(c) != 0;
                if (share && (!ordered || outerNumbers[o] < innerNumbers[i])) expected.push_back(i);
            }
            EXPECT_EQ(found, expected) << "round " << round << ", outer " << o;
        }
    }
}

// Which rules the listing searches with their ties merged first.
TEST(ComparedAlternatives, TakesTwoQueriesOneOfWhichHoldsTheAlternatives) {
    const std::string tied = "people(person(Y) | persona(Y))", other = "person(emailaddress(X))";
    struct Case {
        std::string query, conditions;
        bool taken;
    };
    const Case cases[] = {
        {"and(" + tied + ", " + other + ")", "&X = Y&", true},
        {"or(" + tied + ", " + other + ")", "&Y = X&", true},
        {"and(people(person(name(Y)) | persona(nome(Y))), item(name(X)))", "&X = Y&", true},
        {"and(" + other + ", " + tied + ")", "&X = Y&", true},
        {"or(item(name(X)), people(person(name(Y)) | persona(nome(Y))))", "&Y = X&", true},
        {"or(" + other + ", " + tied + ")", "&X < Y&", false},
        {"and(people(person(emailaddress(X)) | persona(X)), " + tied + ")", "&X = Y&", false},
        {"and(" + tied + ", " + other + ")", "&X < Y&", false},
        {"and(" + tied + ", " + other + ")", "&X = Y&, &X match m.*&", false},
        {"and(" + tied + ", " + other + ", item(name(Z)))", "&X = Y&", false},
        {"and(people(person(Y) | persona(nome(Z))), " + other + ")", "&X = Y&", false},
        {"and(" + tied + ", people(person(emailaddress(X)) | persona(X)))", "&X = Y&", false},
        {"xor(" + tied + ", " + other + ")", "&X = Y&", false},
    };
    for (const Case& c : cases) {
        const filter::Rule rule =
            testfilter::ruleOverDocument("filterAllBest " + c.query + " in file 'doc.xml' where " + c.conditions, "<site/>");
        EXPECT_EQ(alternativesComparedWithOtherQuery(rule), c.taken) << c.query << " where " << c.conditions;
    }
}

// Random people whose persons and personae hold several texts, beside
// another query: each listing is what the list of every match checked one
// by one gives.
TEST(ComparedAlternatives, ListsWholeElementsAsEveryMatchChecked) {
    std::mt19937 rng(33912);
    static const char* const texts[] = {"m1", "m2", "Rome", "7", "Ann"};
    auto text = [&] { return std::string(texts[rng() % 5]); };
    const char* const tied[] = {"people(person(Y) | persona(Y))", "people(persona(Y) | person(Y))",
                                "people(person(name(Y)) | persona(nome(Y)))"};
    const char* const others[] = {"person(emailaddress(X))", "item(name(X))", "person(X)"};
    const char* const conditions[] = {"&X = Y&", "&Y = X&"};
    const char* const statements[] = {"filterAllBest ", "filterAllExact "};
    const std::uint64_t before = relatedLookupsByClass();
    for (int round = 0; round < 150; ++round) {
        std::string d = "<site><people>";
        for (int k = 0, n = int(rng() % 5); k < n; ++k) {
            if (rng() % 2) {
                d += "<person><name>" + text() + "</name>";
                if (rng() % 3) d += "<emailaddress>" + text() + "</emailaddress>";
                if (rng() % 2) d += "<address><city>" + text() + "</city></address>";
                d += "</person>";
            } else {
                d += "<persona><nome>" + text() + "</nome>";
                if (rng() % 2) d += "<address><city>" + text() + "</city></address>";
                d += "</persona>";
            }
        }
        d += "</people><regions>";
        for (int k = 0, n = int(rng() % 3); k < n; ++k) d += "<item><name>" + text() + "</name></item>";
        d += "</regions></site>";
        std::string a = tied[rng() % 3], b = others[rng() % 3];
        if (rng() % 2 == 0) std::swap(a, b);
        const std::string f = std::string(statements[rng() % 2]) + (rng() % 2 ? "and(" : "or(") + a + ", " + b +
                              ") in file 'doc.xml' where " + conditions[rng() % 2];
        EXPECT_EQ(printedOrFailure(f, d, false), printedOrFailure(f, d, true)) << f << "\n" << d;
    }
    // The pairs were found by class, not by walking every combination.
    EXPECT_GT(relatedLookupsByClass(), before);
}

}  // namespace
}  // namespace axf::app
