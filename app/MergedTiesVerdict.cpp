// Whether some entry of a negated rule's product is accepted, from its
// query searched with every tie merged and counted.
#include "app/MergedTiesVerdict.h"

#include <memory>
#include <optional>

#include "app/PairCount.h"
#include "app/RuleEvaluationInternal.h"
#include "app/VariablesStep.h"
#include "filter/ConditionCheck.h"
#include "query/ResultSet.h"
#include "query/TiedMatches.h"
#include "query/TreeJoin.h"

namespace axf::app {

namespace {

thread_local MergedTiesVerdicts verdictsSoFar;  // see mergedTiesVerdicts

}  // namespace

std::optional<bool> mergedTiesAcceptSome(const filter::Rule& rule, const query::VariableList& variables, const EvalContext& ctx,
                                         const std::shared_ptr<index::IndexedDocument>& doc) {
    if (rule.conditions.empty() || variables.empty() || !filter::conditionsNeverFail(rule.conditions) ||
        !variablesUndeclared(rule.conditions, variables).empty() || !ctx.namesRead.empty())
        return std::nullopt;
    std::optional<bool> some;
    // Its own scope notes a count that does not fit; the caller's is left
    // as its own search left it.
    query::UnreadCountsScope uncounted;
    try {
        Lazy<QueryResults> results = evaluateQueryTree(ctx, 2, rule.query).results;
        query::TiedMatches ties;
        query::TieCountScope scope(ties);
        ProductListing p;
        p.product = results.get().product;
        if (!p.product) return std::nullopt;
        p.variables = variables;
        p.document = doc;
        p.source = documentSource(doc->tree);
        p.conditions = rule.conditions;
        if (std::optional<query::ResultSetPtr> kept = acceptedTiedLeaves(p, ties)) {
            some = *kept && (*kept)->size() != 0;
        } else if (std::optional<ComparedCount> n =
                       countComparedTiedLeaves(p, ties, filter::CountBound{filter::CountBound::Kind::CountAll, 0})) {
            some = n->anyAccepted;
        } else if (std::optional<ComparedCount> n =
                       countSharedNameConditions(p, ties, filter::CountBound{filter::CountBound::Kind::CountAll, 0})) {
            some = n->anyAccepted;
        }
    } catch (...) {
        return std::nullopt;
    }
    if (uncounted.overflowed()) return std::nullopt;
    if (some) ++(*some ? verdictsSoFar.acceptedSome : verdictsSoFar.acceptedNone);
    return some;
}

MergedTiesVerdicts mergedTiesVerdicts() { return verdictsSoFar; }

}  // namespace axf::app
