#include "query/NodeChangeWatch.h"

#include <algorithm>
#include <iterator>

namespace axf::query {

bool NodeChangeWatch::standsApart(std::int64_t position) const {
    auto after = watched_.upper_bound(position);
    if (after != watched_.begin()) {
        const std::int64_t before = std::prev(after)->first;
        // The same node, or one around it.
        if (before == position) return true;
        if (document_.last(before) >= position) return false;
    }
    // A node inside it.
    return after == watched_.end() || after->first > document_.last(position);
}

bool NodeChangeWatch::watch(std::span<const std::int64_t> positions, std::uint64_t owner) {
    const std::int64_t end = document_.size();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::int64_t p = positions[i];
        if (p < 1 || p >= end || !standsApart(p)) return false;
        for (std::size_t j = 0; j < i; ++j) {
            const std::int64_t o = positions[j];
            if (o != p && ((o < p && document_.last(o) >= p) || (p < o && document_.last(p) >= o))) return false;
        }
    }
    for (const std::int64_t p : positions) watched_.emplace(p, owner);
    return true;
}

void NodeChangeWatch::removed(std::int64_t position, std::vector<std::uint64_t>& reached) {
    if (watched_.empty()) return;
    // The one node watched that may hold the removal below itself (or be
    // it): the last at or before it, where it reaches that far.
    auto from = watched_.upper_bound(position);
    if (from != watched_.begin()) {
        const std::int64_t before = std::prev(from)->first;
        if (document_.last(before) >= position) from = watched_.lower_bound(before);
    }
    // Then those inside the subtree removed.
    const auto to = watched_.upper_bound(document_.last(position));
    for (auto at = from; at != to; ++at) reached.push_back(at->second);
    watched_.erase(from, to);
}

}  // namespace axf::query
