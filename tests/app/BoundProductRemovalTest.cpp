// A negated rule without conditions over a product whose queries bind
// variables: each match removed with what it binds takes what it takes
// alone, so the product is removed from its queries' covering matches, as a
// product without variables is, and takes what the removals of the product
// of every match, each entry with its bindings, take.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/RuleEvaluation.h"
#include "app/VariablesStep.h"
#include "query/MatchRemoval.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/ProductPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

TEST(BoundProductRemoval, RemovesWhatEveryEntryRemovesWithItsBindings) {
    // Operands that overlap (a name inside a person, a person inside
    // people), share a name (an `or` then makes a product) or bind
    // nothing; each in both orders.
    const char* pairs[][2] = {
        {"people(person(Z), person(), person())", "regions()"},
        {"people(person(), person(name(X)))", "item(X)"},
        {"person(name(X))", "item(name(X))"},
        {"person(X)", "people(person(age()), person())"},
        {"name(X)", "person(name(), age(Y))"},
        {"people(person(name(X)) | person(id()))", "person(age(X))"},
    };
    const char* statements[] = {"filterAllBest", "filterAllExact", "filterOneBest", "filterBestExact"};
    const axf::testfilter::PeopleShape shape{{"Al", "bo", "Ann", "cy", "Ed", "du"}, 4, true, 0};
    std::mt19937 rng(64);
    for (int round = 0; round < 4; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        for (const char* s : statements)
            for (const auto& pair : pairs)
                for (const char* group : {"and", "or"})
                    for (int first = 0; first < 2; ++first) {
                        const std::string f = std::string(s) + " " + group + "(" + pair[first] + ", " + pair[1 - first] +
                                              ", name()) in file 'doc.xml' (N)";
                        const std::string want = printedOrFailure(f, doc, true);
                        EXPECT_EQ(printedOrFailure(f, doc, false), want) << f << "\n" << doc;
                    }
    }
}

// A group whose result is one query's matches (an `xor`, an `or` whose
// cheapest query stands alone) is searched for its covering matches and
// removed match by match with what each binds, as a single query is.
TEST(BoundProductRemoval, OneQuerysMatchesOfAGroupRemoveWhatEveryMatchRemoves) {
    const char* queries[] = {"xor(people((person(name(X)), person()) | person()), item())",
                             "xor(item(), people(person(name(X)), person()))",
                             "xor(people(person(X) | person(name())), regions(item(name(Y))))",
                             "or(people((person(name(X)), person(age())) | person()), item(name(), name()))",
                             "xor(person(name(X)), people(person(Y), person()))"};
    const char* statements[] = {"filterAllBest", "filterAllExact", "filterOneBest", "filterBestExact"};
    const axf::testfilter::PeopleShape shape{{"Al", "bo", "Ann", "cy", "Ed", "du"}, 4, true, 0};
    std::mt19937 rng(66);
    for (int round = 0; round < 4; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        for (const char* s : statements)
            for (const char* q : queries) {
                const std::string f = std::string(s) + " " + q + " in file 'doc.xml' (N)";
                EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
            }
    }
}

// Under conditions that refuse every match of a later query, no entry is
// removed, however many matches the queries before it hold; where they
// refuse some, the rest are removed as the list of every match removes
// them.
TEST(BoundProductRemoval, ConditionsRefusingALaterQueryLeaveWhatEveryEntryLeaves) {
    const char* queries[] = {"and(person(), name(), people(), name(Z))", "and(name(), person(), item(), person(name(Z)))",
                             "and(people(), item(name(Y)), name(Z))", "and(name(Z), person(), name())"};
    const char* conditions[] = {"&Z match Q.*&", "&Z match A.*&", "&Z match .*&, &Y match B.*&", "&Z = Z&"};
    const char* statements[] = {"filterAllBest", "filterAllExact", "filterOneBest", "filterBestExact"};
    const axf::testfilter::PeopleShape shape{{"Al", "bo", "Ann", "cy", "Ed", "du"}, 4, true, 0};
    std::mt19937 rng(65);
    for (int round = 0; round < 3; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        for (const char* s : statements)
            for (const char* q : queries)
                for (const char* c : conditions) {
                    const std::string f = std::string(s) + " " + q + " in file 'doc.xml' where " + c + " (N)";
                    EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
                }
    }
}

// The removals a negated filter runs over the document.
std::uint64_t removalsRun(const std::string& filter, const std::string& document) {
    const axf::app::ResultDocument r = axf::app::evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filter, document), true);
    EXPECT_TRUE(r.reduced) << filter;
    return r.reduced ? r.reduced->removalsRun() : 0;
}

// Three persons of one people make as many matches as the cube of its
// persons, and a product of three queries as many entries as the product of
// their matches; the removals stay a few for each person and item.
TEST(BoundProductRemoval, RemovalsGrowWithThePersonsNotTheirCombinations) {
    const char* filters[] = {
        "filterAllExact and(people(person(Z), person(), person()), item()) in file 'doc.xml' (N)",
        "filterAllExact and(item(), people(person(), person(), person(name(X)))) in file 'doc.xml' (N)",
        "filterBestExact or(person(name(X)), item(name(X)), name()) in file 'doc.xml' (N)",
        "filterAllBest or(name(), person(X), item(name(X))) in file 'doc.xml' (N)",
    };
    constexpr int kPersons = 30;
    const std::string doc = axf::testfilter::personsAndItems(kPersons);
    for (const char* f : filters) EXPECT_LT(removalsRun(f, doc), std::uint64_t(20 * (kPersons + 6))) << f;
}

// A variable's node that holds matched nodes binds only its other children;
// one that stands twice, or in two lists, may take another node's binding.
TEST(BoundProductRemoval, BindingsTakeMoreWhereAVariableNodeHoldsNodesOrRepeats) {
    using axf::xml::elem;
    using axf::xml::ELNode;
    using axf::xml::leafNode;
    const axf::query::VariableList variables{{"3", "X"}};
    auto node = [](const char* label) { return leafNode(ELNode{label, {}}); };
    const auto* alone = elem("person^2^10", {node("name^3^11")});
    const auto* holding = elem("person^2^10", {elem("name^3^11", {node("b^4^12")})});
    const auto* twice = elem("person^2^10", {node("name^3^11"), node("name^3^13")});
    EXPECT_TRUE(axf::app::bindingsTakeNothingMore({{alone, alone}, {node("item^5^20")}}, variables));
    EXPECT_FALSE(axf::app::bindingsTakeNothingMore({{alone, holding}}, variables));
    EXPECT_FALSE(axf::app::bindingsTakeNothingMore({{twice}}, variables));
    EXPECT_FALSE(axf::app::bindingsTakeNothingMore({{alone}, {node("name^3^14")}}, variables));
}

}  // namespace
