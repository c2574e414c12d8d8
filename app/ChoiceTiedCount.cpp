#include "app/ChoiceTiedCount.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "app/VariablesStep.h"
#include "filter/ConditionCheck.h"
#include "filter/VariableBinding.h"
#include "query/FailureTree.h"
#include "query/MatchRemoval.h"
#include "query/QueryAnnotation.h"
#include "query/TreeJoin.h"

namespace axf::app {
namespace {

// Document nodes per tie the merged search may record, and a floor for
// small documents. The counts that gain from merging record a handful of
// ties (the tied siblings binding the read name fold into one entry per
// parent match, and a parent match spans several nodes); chains of nested
// lists under an `or` record several per node, and what the search did
// before it is given up is lost: the smaller the bound, the less is lost.
constexpr std::size_t kNodesPerTie = 8;
constexpr std::size_t kTieFloor = 1024;

thread_local std::optional<std::size_t> budgetOverride;

// Bytes of tree nodes per document node the search with the ties kept
// apart may make, and a floor for small documents. Where that search is
// the cheaper one (long chains whose ties bind nothing read), it makes a
// few kilobytes per node; where a read name's ties multiply along a deep
// query, it outgrows any such bound, and the merged search counts in a
// small part of it.
constexpr std::size_t kKeptApartBytesPerNode = 65536;
constexpr std::size_t kKeptApartFloor = std::size_t(48) << 20;

thread_local std::optional<std::size_t> keptApartOverride;

// The most runs of a joined count's entries checked one by one (see
// countJoinedLeafTies), a bound of the same order as the merged search's.
std::size_t joinedRunLimit(std::int64_t nodes) {
    const std::size_t n = nodes > 0 ? std::size_t(nodes) : 0;
    return kTieFloor + n / kNodesPerTie;
}
thread_local std::uint64_t joinedLeafCounts = 0;  // see productsCountedAsJoinedTies

// The most choices of leaf costs a product is counted by, one joined entry
// each: a count of an `or` joins runs of one cost each, a few costs at most
// where levels are skipped.
constexpr std::size_t kMostCostChoices = 256;

// The entries of one leaf of one cost, as one set of alternatives, and the
// tree over it that a joined entry takes as its part (its root over each
// of those entries).
struct CostRun {
    std::int64_t cost = 0;
    const xml::Tree* alternatives = nullptr;
    const xml::Tree* part = nullptr;
    query::ResultCount matches = 0;
    const EmbeddingEntry* first = nullptr;
};

// The variables a product's joined tree binds (see leafBinding): a leaf
// numbered below one joined before it binds nothing, so its variables are
// left out, and the runs of what the conditions read lie in the leaves
// that bind. Absent where a name the conditions read stands only in such
// leaves (it would be read as undeclared).
std::optional<query::VariableList> boundInJoinedTrees(const query::VariableList& variables, const LeafBinding& binding,
                                                      const filter::RuleConditions& conditions) {
    if (std::all_of(binding.binds.begin(), binding.binds.end(), [](bool b) { return b; })) return variables;
    std::vector<query::VariableList::Pair> kept;
    std::vector<std::string> keptNames;
    for (const auto& pair : variables.pairs()) {
        const std::int64_t number = query::readLabelNumber(pair.first);
        const auto after = std::upper_bound(binding.firsts.begin(), binding.firsts.end(), number);
        // Before the first leaf: a query the product left out, bound nowhere.
        if (after != binding.firsts.begin() && !binding.binds[std::size_t(after - binding.firsts.begin()) - 1]) continue;
        kept.push_back(pair);
        keptNames.push_back(filter::associationName(pair.second));
    }
    for (const std::string& name : filter::conditionVariables(conditions))
        if (std::find(keptNames.begin(), keptNames.end(), name) == keptNames.end()) return std::nullopt;
    return query::VariableList(std::move(kept));
}

}  // namespace

std::size_t mergedChoiceTieBudget(std::int64_t nodes) {
    if (budgetOverride) return *budgetOverride;
    const std::size_t n = nodes > 0 ? std::size_t(nodes) : 0;
    return kTieFloor + n / kNodesPerTie;
}

MergedChoiceTieBudgetOverride::MergedChoiceTieBudgetOverride(std::size_t records) : previous_(budgetOverride) {
    budgetOverride = records;
}

MergedChoiceTieBudgetOverride::~MergedChoiceTieBudgetOverride() { budgetOverride = previous_; }

std::size_t keptApartSearchBudget(std::int64_t nodes) {
    if (keptApartOverride) return *keptApartOverride;
    const std::size_t n = nodes > 0 ? std::size_t(nodes) : 0;
    constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
    if (n > (kMost - kKeptApartFloor) / kKeptApartBytesPerNode) return kMost;
    return kKeptApartFloor + n * kKeptApartBytesPerNode;
}

KeptApartSearchBudgetOverride::KeptApartSearchBudgetOverride(std::size_t bytes) : previous_(keptApartOverride) {
    keptApartOverride = bytes;
}

KeptApartSearchBudgetOverride::~KeptApartSearchBudgetOverride() { keptApartOverride = previous_; }

std::optional<CheckedTieCount> countJoinedLeafTies(const ProductListing& p, filter::CountBound count) {
    query::TiedMatches* ties = query::listedTies();
    if (!ties || !p.product || !p.product->isProduct() || !filter::conditionsNeverFail(p.conditions)) return std::nullopt;
    const query::ResultSet& product = *p.product;
    // Every leaf tree joins as itself, in this order, under the product's root.
    const std::optional<LeafBinding> binding = leafBinding(product, p.variables, SharedNames::Allowed);
    if (!binding) return std::nullopt;
    const std::vector<const query::ResultSet*> leaves = product.leaves();
    if (binding->order.size() != leaves.size()) return std::nullopt;
    std::vector<std::vector<CostRun>> runs(leaves.size());
    std::size_t choices = 1;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        std::map<std::int64_t, std::vector<const EmbeddingEntry*>> byCost;
        for (const EmbeddingEntry& e : leaves[i]->entries()) {
            // A failure in place of a match is met only in the list of
            // every match.
            if (!e.tree || query::isDeferredFailure(e.tree)) return std::nullopt;
            byCost[e.cost].push_back(&e);
        }
        if (byCost.empty()) return std::nullopt;
        choices *= byCost.size();
        if (choices > kMostCostChoices) return std::nullopt;
        for (const auto& [cost, entries] : byCost) {
            CostRun r;
            r.cost = cost;
            r.first = entries.front();
            std::vector<const xml::Tree*> trees;
            trees.reserve(entries.size());
            for (const EmbeddingEntry* e : entries) {
                trees.push_back(e->tree);
                r.matches = query::checkedAdd(r.matches, query::tieCount(e->tree));
            }
            // The set's own tree is its first match: the first entry's tree.
            const xml::Tree* first = trees.front();
            r.alternatives = trees.size() == 1 ? first
                                               : query::freshWithTies(xml::makeTree(first->value, first->children()), r.matches,
                                                                      query::TiedMatches::Kind::Alternatives, trees);
            runs[i].push_back(r);
        }
    }
    // The joined entries, one per choice of a cost run of each leaf, their
    // root that of the product's entry of the first entries of those runs.
    EntryList joined;
    joined.reserve(choices);
    std::vector<std::size_t> at(leaves.size(), 0);
    for (;;) {
        query::ResultSet::Choice picked(leaves.size());
        std::int64_t cost = 0;
        query::ResultCount matches = 1;
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            const CostRun& r = runs[i][at[i]];
            picked[i] = r.first;
            cost += r.cost;
            matches = query::checkedMultiply(matches, r.matches);
        }
        EmbeddingEntry e = labelCombinedRoot(product.entryOf(picked, cost));
        // The product's tree holds each leaf's first entry's tree, in
        // joined order, as its children; otherwise it is counted another way.
        if (!e.tree || e.tree->kidCount != leaves.size()) return std::nullopt;
        std::vector<const xml::Tree*> kids(leaves.size());
        std::vector<const xml::Tree*> parts(leaves.size());
        for (std::size_t j = 0; j < leaves.size(); ++j) {
            const std::size_t leaf = binding->order[j];
            if (e.tree->kids[j] != picked[leaf]->tree) return std::nullopt;
            CostRun& r = runs[leaf][at[leaf]];
            if (!r.part) {
                const xml::Tree* alternatives[1] = {r.alternatives};
                r.part = query::freshWithTies(xml::makeTree(e.tree->value, std::span<const xml::Tree* const>(alternatives)),
                                              r.matches, query::TiedMatches::Kind::Wrapped, alternatives);
            }
            kids[j] = r.alternatives;
            parts[j] = r.part;
        }
        e.tree = query::freshWithTies(xml::makeTree(e.tree->value, kids), matches, query::TiedMatches::Kind::Joined, parts);
        joined.push_back(e);
        std::size_t i = leaves.size();
        while (i > 0 && ++at[i - 1] == runs[i - 1].size()) at[--i] = 0;
        if (i == 0) break;
    }
    const query::SearchResult found{std::move(joined), nullptr};
    const std::optional<query::VariableList> variables = boundInJoinedTrees(p.variables, *binding, p.conditions);
    if (!variables) return std::nullopt;
    // Runs checked one by one cost what the product's matches cost: past a
    // number linear in the document's size, the count is left to the ties
    // kept apart, which share what binds no read name. Told before the
    // conditions are made ready: what that leaves behind would lie among
    // what the search frees, and slow the count that follows.
    const std::size_t runLimit = joinedRunLimit(p.document->tree.size());
    if (!checkedTiesWithin(found, *ties, p.conditions, *variables, runLimit)) return std::nullopt;
    const std::unique_ptr<filter::ResultBinder> binder =
        resultBinder(*variables, p.source, p.conditions, filter::ResultTrees::None);
    std::optional<CheckedTieCount> counted = countCheckedTies(found, *ties, count, *binder, p.conditions, *variables, runLimit);
    if (counted) ++joinedLeafCounts;
    return counted;
}

std::uint64_t productsCountedAsJoinedTies() { return joinedLeafCounts; }

}  // namespace axf::app
