// The lowest cost of every position of a result list: the bound that an
// `or` or `xor` in mode all puts on an `and` operand, whose dearer products
// it never keeps.
//
// A list that ascends by position (as most do) is held as one sorted array
// of its positions and costs, read by bisection: a long chain of nested
// `or`s holds one of these per level at once, each as long as the
// document's list, and a hash map takes three times the room and an
// allocation a position. Positions added one by one go to a hash map.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/EmbeddingEntry.h"

namespace axf::query {

using index::EmbeddingEntry;
using EntrySpan = std::span<const EmbeddingEntry>;

class LowestCosts {
public:
    LowestCosts() = default;
    explicit LowestCosts(EntrySpan entries);
    // Sets the lowest cost of a position not yet held.
    void add(std::int64_t position, std::int64_t cost) {
        if (!inSorted(position)) lowest_.emplace(position, cost);
    }
    // Lowers the cost of a position to `cost`, or sets it when not yet held.
    void lower(std::int64_t position, std::int64_t cost) {
        if (std::int64_t* held = inSorted(position)) {
            if (cost < *held) *held = cost;
            return;
        }
        auto [it, fresh] = lowest_.emplace(position, cost);
        if (!fresh && cost < it->second) it->second = cost;
    }
    // f(position, cost) for every position held, in no particular order.
    template <class F>
    void forEach(F f) const {
        for (const auto& [position, cost] : sorted_) f(position, cost);
        for (const auto& [position, cost] : lowest_) f(position, cost);
    }
    // The lowest cost of the position, or nullptr when the list has none.
    const std::int64_t* find(std::int64_t position) const;
    bool empty() const { return sorted_.empty() && lowest_.empty(); }
    // Every cost moved by `shift`.
    LowestCosts shifted(std::int64_t shift) const;
    // At every position `other` holds, the lower of the cost held here (if
    // any) and other's moved by `shift`: a merge of the two arrays when
    // both are sorted.
    void lowerTo(const LowestCosts& other, std::int64_t shift);

private:
    // The cost held for the position in sorted_, or nullptr.
    const std::int64_t* inSorted(std::int64_t position) const;
    std::int64_t* inSorted(std::int64_t position) { return const_cast<std::int64_t*>(std::as_const(*this).inSorted(position)); }
    // Ascending by position, one pair a position; no position of it is in lowest_.
    std::vector<std::pair<std::int64_t, std::int64_t>> sorted_;
    std::unordered_map<std::int64_t, std::int64_t> lowest_;
};

}  // namespace axf::query
