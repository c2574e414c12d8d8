/*
 * Keeps the minimum cost of each position in two stores, a sorted array and a hash map. An
 * ascending list fills the array in its own order, while any other list goes wholly to the map. A
 * cost newly computed for the array passes through store(), which decides whether it stays there
 * or moves to the map. Lookups try the array first and turn to the map when the position is absent
 * or marked kInMap.
 */
#include "query/LowestCosts.h"

#include <algorithm>

namespace axf::query {

namespace {

bool fits32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

LowestCosts::LowestCosts(EntrySpan entries) {
    bool ascending = true;
    for (std::size_t i = 1; ascending && i < entries.size(); ++i) ascending = entries[i - 1].position <= entries[i].position;
    if (ascending) {
        for (const EmbeddingEntry& e : entries) {
            if (!sorted_.empty() && sorted_.back().position == e.position) {
                // Equal positions are neighbours here, so comparing with the last pair is enough:
                // (3,7), (3,4), (5,2) leave (3,4), (5,2).
                Held& last = sorted_.back();
                const std::int64_t cost = last.cost == kInMap ? lowest_.at(e.position) : std::int64_t(last.cost);
                if (e.cost < cost) store(last, e.cost);
                continue;
            }
            if (sorted_.empty()) {
                // Room for one pair a position: counted first, so that the
                // array is sized once.
                std::size_t positions = 0;
                for (std::size_t i = 0; i < entries.size(); ++i)
                    positions += i == 0 || entries[i - 1].position != entries[i].position;
                sorted_.reserve(positions);
            }
            sorted_.push_back(held(e.position, e.cost));
        }
        return;
    }
    lowest_.reserve(entries.size());
    for (const EmbeddingEntry& e : entries) {
        auto [it, fresh] = lowest_.emplace(e.position, e.cost);
        if (!fresh && e.cost < it->second) it->second = e.cost;
    }
}

LowestCosts::Held LowestCosts::held(std::int64_t position, std::int64_t cost) {
    // Positions are entry numbers, which hold 32 bits.
    Held h{std::int32_t(position), 0};
    store(h, cost);
    return h;
}

void LowestCosts::store(Held& h, std::int64_t cost) {
    // The smallest 32-bit value is the marker itself, so a cost equal to it goes to the map
    // although it would fit.
    if (fits32(cost) && cost != kInMap) {
        // A cost back in range must drop its map entry, or forEach would report the position
        // twice.
        if (h.cost == kInMap) lowest_.erase(h.position);
        h.cost = std::int32_t(cost);
        return;
    }
    h.cost = kInMap;
    lowest_[h.position] = cost;
}

// The bisection stops at the first position not below the one asked for, so equality is still
// tested: among 3, 5, 9, asking for 4 stops at 5 and gives nullptr.
const LowestCosts::Held* LowestCosts::inSorted(std::int64_t position) const {
    auto it =
        std::lower_bound(sorted_.begin(), sorted_.end(), position, [](const Held& h, std::int64_t v) { return h.position < v; });
    return it != sorted_.end() && it->position == position ? &*it : nullptr;
}

std::optional<std::int64_t> LowestCosts::find(std::int64_t position) const {
    if (const Held* h = inSorted(position); h && h->cost != kInMap) return h->cost;
    if (lowest_.empty()) return std::nullopt;
    auto it = lowest_.find(position);
    if (it == lowest_.end()) return std::nullopt;
    return it->second;
}

LowestCosts LowestCosts::shifted(std::int64_t shift) const {
    LowestCosts out;
    out.sorted_.reserve(sorted_.size());
    for (const Held& h : sorted_) {
        const std::int64_t cost = h.cost == kInMap ? lowest_.at(h.position) : std::int64_t(h.cost);
        // The store is chosen anew for the moved cost: 2147483647 shifted by 1 goes to the map,
        // and a large cost shifted down can return to the array.
        out.sorted_.push_back(out.held(h.position, cost + shift));
    }
    // Marked positions were carried over by the loop above; these are the ones held in the map
    // alone.
    for (const auto& [position, cost] : lowest_)
        if (!out.inSorted(position)) out.lowest_.emplace(position, cost + shift);
    return out;
}

void LowestCosts::lowerTo(const LowestCosts& other, std::int64_t shift) {
    if (!lowest_.empty() || !other.lowest_.empty()) {
        // Positions not yet held here land in the map, so the array keeps its order without
        // insertions.
        other.forEach([&](std::int64_t position, std::int64_t cost) { lower(position, cost + shift); });
        return;
    }
    // Neither holds a cost past 32 bits: the arrays merged.
    std::vector<Held> merged;
    merged.reserve(sorted_.size() + other.sorted_.size());
    std::size_t i = 0, j = 0;
    while (i < sorted_.size() || j < other.sorted_.size()) {
        if (j == other.sorted_.size() || (i < sorted_.size() && sorted_[i].position < other.sorted_[j].position)) {
            merged.push_back(sorted_[i++]);
        } else if (i == sorted_.size() || other.sorted_[j].position < sorted_[i].position) {
            merged.push_back(held(other.sorted_[j].position, std::int64_t(other.sorted_[j].cost) + shift));
            ++j;
        } else {
            // With cost 10 here, 4 in other and a shift of 3, the pair keeps 7.
            merged.push_back(
                held(sorted_[i].position, std::min<std::int64_t>(sorted_[i].cost, std::int64_t(other.sorted_[j].cost) + shift)));
            ++i;
            ++j;
        }
    }
    sorted_ = std::move(merged);
}

}  // namespace axf::query
