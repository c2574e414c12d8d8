// The lowest cost of every position of a result list: the bound that an
// `or` or `xor` in mode all puts on an `and` operand, whose dearer products
// it never keeps.
//
// A list that ascends by position (as most do) is held as one sorted array
// of its positions and costs, read by bisection: a long chain of nested
// `or`s holds one of these per level at once, each as long as the
// document's list, and a hash map takes three times the room and an
// allocation a position. The array holds each pair in 8 bytes (a position
// and a cost of 32 bits); a cost past 32 bits, and positions added one by
// one, go to a hash map.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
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
        if (Held* held = inSorted(position)) {
            if (held->cost != kInMap) {
                if (cost < held->cost) store(*held, cost);
                return;
            }
        }
        auto [it, fresh] = lowest_.emplace(position, cost);
        if (!fresh && cost < it->second) it->second = cost;
    }
    // f(position, cost) for every position held, in no particular order.
    template <class F>
    void forEach(F f) const {
        for (const Held& h : sorted_)
            if (h.cost != kInMap) f(std::int64_t(h.position), std::int64_t(h.cost));
        for (const auto& [position, cost] : lowest_) f(position, cost);
    }
    // The lowest cost of the position, or nothing when the list has none.
    std::optional<std::int64_t> find(std::int64_t position) const;
    bool empty() const { return sorted_.empty() && lowest_.empty(); }
    // Every cost moved by `shift`.
    LowestCosts shifted(std::int64_t shift) const;
    // At every position `other` holds, the lower of the cost held here (if
    // any) and other's moved by `shift`: a merge of the two arrays when
    // both are sorted.
    void lowerTo(const LowestCosts& other, std::int64_t shift);

private:
    // A position of the sorted array and its cost; a cost of kInMap means
    // that the position's cost, past 32 bits, is held in lowest_.
    struct Held {
        std::int32_t position;
        std::int32_t cost;
    };
    static constexpr std::int32_t kInMap = std::numeric_limits<std::int32_t>::min();
    // The pair of a position and its cost, the cost kept in lowest_ where
    // the array cannot hold it.
    Held held(std::int64_t position, std::int64_t cost);
    // Sets the cost of a pair of the array.
    void store(Held& h, std::int64_t cost);
    // The pair of the position in sorted_, or nullptr.
    const Held* inSorted(std::int64_t position) const;
    Held* inSorted(std::int64_t position) { return const_cast<Held*>(std::as_const(*this).inSorted(position)); }
    // Ascending by position, one pair a position; a position of it is in
    // lowest_ only where its cost here is kInMap.
    std::vector<Held> sorted_;
    std::unordered_map<std::int64_t, std::int64_t> lowest_;
};

}  // namespace axf::query
