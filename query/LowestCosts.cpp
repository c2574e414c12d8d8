#include "query/LowestCosts.h"

#include <algorithm>

namespace axf::query {

LowestCosts::LowestCosts(EntrySpan entries) {
    bool ascending = true;
    for (std::size_t i = 1; ascending && i < entries.size(); ++i) ascending = entries[i - 1].position <= entries[i].position;
    if (ascending) {
        for (const EmbeddingEntry& e : entries) {
            if (!sorted_.empty() && sorted_.back().first == e.position) {
                sorted_.back().second = std::min<std::int64_t>(sorted_.back().second, e.cost);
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
            sorted_.emplace_back(e.position, e.cost);
        }
        return;
    }
    lowest_.reserve(entries.size());
    for (const EmbeddingEntry& e : entries) {
        auto [it, fresh] = lowest_.emplace(e.position, e.cost);
        if (!fresh && e.cost < it->second) it->second = e.cost;
    }
}

const std::int64_t* LowestCosts::inSorted(std::int64_t position) const {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), position,
                               [](const std::pair<std::int64_t, std::int64_t>& p, std::int64_t v) { return p.first < v; });
    return it != sorted_.end() && it->first == position ? &it->second : nullptr;
}

const std::int64_t* LowestCosts::find(std::int64_t position) const {
    if (const std::int64_t* held = inSorted(position)) return held;
    if (lowest_.empty()) return nullptr;
    auto it = lowest_.find(position);
    return it == lowest_.end() ? nullptr : &it->second;
}

LowestCosts LowestCosts::shifted(std::int64_t shift) const {
    LowestCosts out = *this;
    for (auto& held : out.sorted_) held.second += shift;
    for (auto& held : out.lowest_) held.second += shift;
    return out;
}

void LowestCosts::lowerTo(const LowestCosts& other, std::int64_t shift) {
    if (!lowest_.empty() || !other.lowest_.empty()) {
        other.forEach([&](std::int64_t position, std::int64_t cost) { lower(position, cost + shift); });
        return;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    merged.reserve(sorted_.size() + other.sorted_.size());
    std::size_t i = 0, j = 0;
    while (i < sorted_.size() || j < other.sorted_.size()) {
        if (j == other.sorted_.size() || (i < sorted_.size() && sorted_[i].first < other.sorted_[j].first)) {
            merged.push_back(sorted_[i++]);
        } else if (i == sorted_.size() || other.sorted_[j].first < sorted_[i].first) {
            merged.emplace_back(other.sorted_[j].first, other.sorted_[j].second + shift);
            ++j;
        } else {
            merged.emplace_back(sorted_[i].first, std::min(sorted_[i].second, other.sorted_[j].second + shift));
            ++i;
            ++j;
        }
    }
    sorted_ = std::move(merged);
}

}  // namespace axf::query
