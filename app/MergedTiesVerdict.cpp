// Whether some entry of a negated rule's product is accepted, from its
// query searched with every tie merged and counted.
#include "app/MergedTiesVerdict.h"

#include <memory>
#include <optional>

#include "app/ComparisonsOfTwoNames.h"
#include "app/PairCount.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "app/VariablesStep.h"
#include "filter/ConditionCheck.h"
#include "query/ResultSet.h"
#include "query/TiedMatches.h"
#include "query/TreeJoin.h"

namespace axf::app {

namespace {

thread_local MergedTiesVerdicts verdictsSoFar;  // see mergedTiesVerdicts

// Beyond this many matches of the leaves (over their entries), they are not
// made one by one to be grouped.
constexpr query::ResultCount kExpandedMatchesMost = query::ResultCount(1) << 20;

// Whether some choice of one match of each leaf is accepted, from the
// leaves' every match grouped by what the conditions read of them
// (ChoiceConditions::tally); nothing where the leaves stand for too many
// matches or the conditions are not checked so.
std::optional<bool> someMatchAccepted(const ProductListing& p, const query::TiedMatches& ties) {
    query::ResultCount matches = 0;
    for (const query::ResultSet* leaf : p.product->leaves())
        for (const EmbeddingEntry& e : leaf->entries()) {
            matches = query::checkedAdd(matches, query::tieCount(e.tree));
            if (matches > kExpandedMatchesMost) return std::nullopt;
        }
    ProductListing plain = p;
    plain.product = expandedLeaves(*p.product, ties);
    std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(plain);
    if (!byChoice) return std::nullopt;
    const std::optional<ChoiceConditions::Tally> t =
        byChoice->tally(std::nullopt, false, ChoiceConditions::TallyNeed::AnyAccepted);
    if (!t) return std::nullopt;
    return t->accepted != 0;
}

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
        } else if (std::optional<bool> paired = someChoicePassesComparisons(p, ties)) {
            some = paired;
        } else if (std::optional<bool> any = someMatchAccepted(p, ties)) {
            some = any;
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
