// The accepted matches bound in the list's own room (keepAcceptedMatches)
// against the list acceptedMatches makes apart: the same entries, trees and
// failures over the matches of random queries with variables and conditions
// over random documents.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "app/VariablesStep.h"
#include "common/Fatal.h"
#include "index/DocumentIndexer.h"
#include "query/Embedding.h"
#include "query/ExtendQuery.h"
#include "query/QueryAnnotation.h"
#include "tests/query/CombinationTestUtil.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/RandomDocuments.h"

namespace {

using namespace axf;
using axf::query::testutil::shape;

// What a binding gives: each entry's numbers and tree, or the failure.
std::string described(const index::EntryList& entries) {
    std::string out;
    for (const index::EmbeddingEntry& e : entries)
        out += std::to_string(e.position) + "/" + std::to_string(e.cost) + " " + (e.tree ? shape(e.tree) : "-") + "\n";
    return out;
}

template <class Bind>
std::string boundOrFailure(const Bind& bind) {
    try {
        return described(bind());
    } catch (const Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

TEST(KeptAcceptedMatches, SameEntriesAsTheListMadeApart) {
    // Queries over persons and items, with and without conditions; one
    // reads a name the query lacks (a failure where the first is examined).
    const char* const filters[] = {
        "filterAllBest person(name(X)) in file 'd'",
        "filterAllBest person(name(X), age(Y)) in file 'd' where &X = Y&",
        "filterAllBest site(people(person(name(X))), regions(item(name(Y)))) in file 'd' where &X = Y&",
        "filterAllBest person(name(X)) in file 'd' where &X match [A-Z].*&",
        "filterAllBest person(emailaddress(X), age(Y)) in file 'd' where &Y match 1.*&",
        "filterAllBest item(name(X)) in file 'd' where &Z = X&",
        "filterAllBest person(name()) in file 'd'",
    };
    const filter::ResultTrees trees[] = {filter::ResultTrees::All, filter::ResultTrees::CostZero, filter::ResultTrees::None};
    std::mt19937 rng(28701);
    int accepted = 0, refused = 0, failed = 0;
    for (int round = 0; round < 60; ++round) {
        const std::string document = testdocs::personsAndItemNames(rng, 3, true);
        const index::IndexedDocument doc = index::parseText(document);
        const query::DocumentSource source = app::documentSource(doc.tree);
        for (const char* filterText : filters) {
            SCOPED_TRACE(std::string(filterText) + " over " + document);
            const filter::Rule rule = testfilter::ruleOverDocument(filterText, document);
            const query::QueryAnnotation annotation = query::extendQueryOnDemand(rule.query, 2);
            query::SearchContext c{
                &annotation.mapping, &annotation.deletionCosts, &annotation.searchTypes, &doc.elementIndex,        &doc.textIndex,
                &doc.mapping,        query::kDeletionCost,      query::SearchMode::All,  index::LookupKind::Exact, false};
            c.extendedNodes = annotation.nodes.get();
            c.boundVariables = &annotation.variables;
            const query::SearchResult found = query::evaluateQuery(annotation.tree, c, 2);
            for (const filter::ResultTrees t : trees) {
                const std::string apart = boundOrFailure(
                    [&] { return app::acceptedMatches(found.entries, annotation.variables, source, rule.conditions, t); });
                const std::string kept = boundOrFailure([&] {
                    index::EntryList list = found.entries;
                    app::keepAcceptedMatches(list, annotation.variables, source, rule.conditions, t);
                    return list;
                });
                ASSERT_EQ(kept, apart);
                if (apart.rfind("fails: ", 0) == 0)
                    ++failed;
                else if (apart.empty() && !found.entries.empty())
                    ++refused;
                else if (!apart.empty())
                    ++accepted;
            }
        }
    }
    // Each way out taken: some accepted, some lists refused whole, failures.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 10);
    EXPECT_GT(failed, 10);
}

}  // namespace
