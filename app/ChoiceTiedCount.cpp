#include "app/ChoiceTiedCount.h"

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

}  // namespace axf::app
