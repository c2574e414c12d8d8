#include "app/ChoiceTiedCount.h"

namespace axf::app {
namespace {

// Ties recorded per document node, and a floor for small documents. The
// counts that gain from merging record a handful of ties (the tied
// siblings binding the read name fold into one entry per parent match);
// chains of nested lists under an `or` record several per node.
constexpr std::size_t kTiesPerNode = 1;
constexpr std::size_t kTieFloor = 1024;

thread_local std::optional<std::size_t> budgetOverride;

}  // namespace

std::size_t mergedChoiceTieBudget(std::int64_t nodes) {
    if (budgetOverride) return *budgetOverride;
    const std::size_t n = nodes > 0 ? std::size_t(nodes) : 0;
    return kTieFloor + kTiesPerNode * n;
}

MergedChoiceTieBudgetOverride::MergedChoiceTieBudgetOverride(std::size_t records) : previous_(budgetOverride) {
    budgetOverride = records;
}

MergedChoiceTieBudgetOverride::~MergedChoiceTieBudgetOverride() { budgetOverride = previous_; }

}  // namespace axf::app
