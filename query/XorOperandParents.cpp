/*
 * Narrows an operand's parent matches by the list so far: the constructor gathers the positions
 * already held at cost 0 and keeps the parents at other positions in a list of its own. A
 * per-thread flag, set by the guard object, turns this off, and a per-thread counter records each
 * narrowing.
 */
#include "query/XorOperandParents.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "query/TreeJoin.h"

namespace axf::query {

namespace {

thread_local std::uint64_t narrowedSearches = 0;
thread_local bool searchedWhole = false;

// No entry costs less: an entry of this cost settles its position.
constexpr std::int64_t kLowestCost = 0;

}  // namespace

XorOperandParents::XorOperandParents(bool narrows, const SearchResult& soFar, EntrySpan parents) : view_(parents) {
    if (!narrows || searchedWhole || parents.empty() || soFar.hasFailure() || tiesCounted()) return;
    std::vector<std::int64_t> settled;
    for (const EmbeddingEntry& e : soFar.entries)
        if (e.cost <= kLowestCost && (settled.empty() || settled.back() != e.position)) settled.push_back(e.position);
    if (settled.empty()) return;
    // Only neighbouring repeats were dropped above, so positions 7, 3, 7 still need sorting and
    // deduplicating to 3, 7; the binary search relies on that order.
    if (!std::is_sorted(settled.begin(), settled.end())) {
        std::sort(settled.begin(), settled.end());
        settled.erase(std::unique(settled.begin(), settled.end()), settled.end());
    }
    auto isSettled = [&settled](const EmbeddingEntry& p) {
        return std::binary_search(settled.begin(), settled.end(), p.position);
    };
    // Counting first leaves the view on the caller's span, with nothing copied, when no parent is
    // settled.
    const auto left = static_cast<std::size_t>(std::count_if(parents.begin(), parents.end(), isSettled));
    if (left == 0) return;
    open_.reserve(parents.size() - left);
    for (const EmbeddingEntry& p : parents)
        if (!isSettled(p)) open_.push_back(p);
    view_ = open_;
    ++narrowedSearches;
}

std::uint64_t xorOperandsNarrowed() { return narrowedSearches; }

// Keeping the previous value lets guards nest: the end of an inner one leaves the flag set for the
// outer.
XorOperandsSearchedWhole::XorOperandsSearchedWhole() : previous_(std::exchange(searchedWhole, true)) {}
XorOperandsSearchedWhole::~XorOperandsSearchedWhole() { searchedWhole = previous_; }

}  // namespace axf::query
