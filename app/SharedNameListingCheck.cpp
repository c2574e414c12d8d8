#include "app/SharedNameListingCheck.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "filter/ConditionCheck.h"
#include "query/FailureTree.h"
#include "query/ResultSet.h"
#include "query/TiedMatches.h"

namespace axf::app {

using query::ResultCount;
using xml::Tree;

namespace {

// The bounds of the check, from the size of what the search found (the
// leaves' entries, each standing for its ties) and of the document: a
// listing that finds its first accepted entry at once costs about the
// search, and the check spends at most a small multiple of that before it
// is given up. Matches expanded: per leaf entry, per document node, and a
// floor for small documents, at most kMatchesMost whatever the document.
// Checks of the count: per leaf entry, and a floor.
constexpr std::size_t kMatchesPerEntry = 256;
constexpr std::size_t kMatchesPerNode = 3;
constexpr std::size_t kMatchesFloor = 4096;
constexpr std::size_t kMatchesMost = std::size_t(1) << 18;
constexpr std::size_t kChecksPerEntry = 64;
constexpr std::size_t kChecksFloor = 256;

// How many matches the tree stands for, up to `most` (once past it, some
// number past it).
ResultCount matchesOf(const Tree* t, const query::TiedMatches& ties, ResultCount most,
                      std::unordered_map<const Tree*, ResultCount>& known) {
    const query::TiedMatches::Expansion* x = ties.find(t);
    if (!x) return 1;
    if (auto at = known.find(t); at != known.end()) return at->second;
    const bool joined = x->kind == query::TiedMatches::Kind::Joined;
    ResultCount n = joined ? 1 : 0;
    for (const Tree* part : x->parts) {
        const ResultCount m = matchesOf(part, ties, most, known);
        n = joined ? query::checkedMultiply(n, m) : query::checkedAdd(n, m);
        n = std::min(n, most + 1);
    }
    known.emplace(t, n);
    return n;
}

}  // namespace

std::size_t sharedNameMatchesExpandedMost(std::size_t entries, std::size_t nodes) {
    const std::size_t byEntries = entries < kMatchesMost / kMatchesPerEntry ? entries * kMatchesPerEntry : kMatchesMost;
    const std::size_t byNodes = nodes < kMatchesMost / kMatchesPerNode ? nodes * kMatchesPerNode : kMatchesMost;
    return std::min(kMatchesMost, kMatchesFloor + std::min(byEntries, byNodes));
}

std::size_t sharedNameCountChecksMost(std::size_t entries) { return kChecksFloor + entries * kChecksPerEntry; }

bool sharedNameExpressionsRefuseEveryMatch(const ProductListing& p, const query::TiedMatches& ties) {
    const filter::RuleConditions& c = p.conditions;
    if (!c.regexConditions.empty() || c.expressionConditions.size() < 2 || p.variables.empty() || !p.document ||
        !filter::conditionsNeverFail(c) || !variablesUndeclared(c, p.variables).empty())
        return false;
    std::size_t entries = 0;
    for (const query::ResultSet* leaf : p.product->leaves()) entries += leaf->entries().size();
    const ResultCount most = ResultCount(sharedNameMatchesExpandedMost(entries, std::size_t(p.document->tree.size())));
    std::unordered_map<const Tree*, ResultCount> known;
    ResultCount matches = 0;
    for (const query::ResultSet* leaf : p.product->leaves())
        for (const EmbeddingEntry& e : leaf->entries()) {
            if (query::isDeferredFailure(e.tree)) return false;
            matches = query::checkedAdd(matches, matchesOf(e.tree, ties, most, known));
            if (matches > most) return false;
        }
    try {
        ProductListing every;
        every.product = expandedLeaves(*p.product, ties);
        every.variables = p.variables;
        every.source = p.source;
        every.conditions = c;
        const std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(every);
        if (!byChoice) return false;
        const bool costZero = p.listing == MatchListing::CostZeroTrees;
        const std::optional<ChoiceConditions::Tally> t = byChoice->boundedComponentTally(
            std::nullopt, false, costZero ? ChoiceConditions::TallyNeed::AnyCostZero : ChoiceConditions::TallyNeed::AnyAccepted,
            sharedNameCountChecksMost(entries));
        return t && (costZero ? t->costZero : t->accepted) == 0;
    } catch (const Fatal&) {
        return false;
    }
}

}  // namespace axf::app
