// The bound on the work of a count of an `or` or `xor` of whole queries
// under conditions made from the queries searched with every tie merged.
//
// Searched so, such a count holds one entry for the equally cheap matches
// below each parent match, however many combinations of a read name's
// bindings they make; searched with the ties that bind a read name kept
// apart, it holds one entry per combination, but shares the ties that bind
// none of them. Which of the two is cheaper shows only in the search: many
// tied siblings binding the name favour the first, long chains whose ties
// bind nothing read favour the second. The merged search is therefore
// tried first with a limit on the ties it records, linear in the
// document's size; past it, it is abandoned and the count is made with
// the ties kept apart, to the same count. The work wasted is bounded by
// the limit, one record per eight document nodes.
//
// The search with the ties kept apart runs in turn under a bound on the
// room it takes (keptApartSearchBudget, also linear in the document's
// size): where a read name's ties multiply along a deep query's chains, it
// grows without end, and it is abandoned in its turn, the count made from
// the merged search let record what it needs (which then grows with the
// query's size only). Either search's work and room lost is bounded so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/TiedCount.h"
#include "filter/Rule.h"

namespace axf::app {

struct ProductListing;

// The most ties the merged search of such a count may record over a
// document of `nodes` nodes before it is abandoned.
std::size_t mergedChoiceTieBudget(std::int64_t nodes);

// For tests: while one lives on a thread, mergedChoiceTieBudget returns
// `records` whatever the document (0 abandons every such search at its
// first recorded tie, so that the count is made with the ties kept apart).
class MergedChoiceTieBudgetOverride {
public:
    explicit MergedChoiceTieBudgetOverride(std::size_t records);
    ~MergedChoiceTieBudgetOverride();
    MergedChoiceTieBudgetOverride(const MergedChoiceTieBudgetOverride&) = delete;
    MergedChoiceTieBudgetOverride& operator=(const MergedChoiceTieBudgetOverride&) = delete;

private:
    std::optional<std::size_t> previous_;
};

// The most bytes of tree nodes the search with the ties kept apart of such
// a count may make over a document of `nodes` nodes, once the merged
// search was abandoned, before it is abandoned in turn.
std::size_t keptApartSearchBudget(std::int64_t nodes);

// For tests: while one lives on a thread, keptApartSearchBudget returns
// `bytes` whatever the document (0 abandons every such search at once, so
// that the count is made from the merged search, whatever it records).
class KeptApartSearchBudgetOverride {
public:
    explicit KeptApartSearchBudgetOverride(std::size_t bytes);
    ~KeptApartSearchBudgetOverride();
    KeptApartSearchBudgetOverride(const KeptApartSearchBudgetOverride&) = delete;
    KeptApartSearchBudgetOverride& operator=(const KeptApartSearchBudgetOverride&) = delete;

private:
    std::optional<std::size_t> previous_;
};

// The count of the accepted entries of p's product (an `or` of whole
// queries whose runs tie in cost, searched with every tie merged and
// expanded in the ties the caller's TieCountScope lists), where its
// conditions cannot fail. The leaves' entries of each cost are taken as
// one set of alternatives, and the product's entries of each choice of
// leaf costs as one entry that joins those sets: its matches are the
// product's joined trees, and countCheckedTies counts them by the runs
// (or their states) of what the conditions read, a name bound in several
// leaves read across them as the joined tree binds it. The work grows
// with the leaves' entries and the states of their runs, not with the
// product. Absent where the product's trees do not join their leaves as
// they stand, or countCheckedTies declines (the caller counts another way).
std::optional<CheckedTieCount> countJoinedLeafTies(const ProductListing& p, filter::CountBound count);

// How many products so far (on this thread) countJoinedLeafTies counted
// (for tests).
std::uint64_t productsCountedAsJoinedTies();

}  // namespace axf::app
