// Internal: for this folder and its tests. Document nodes watched for a
// removal that changes what lies at or below them, so that something known
// of a node's subtree (a verdict read from it) is kept over removals that
// fall elsewhere and dropped by the first one that reaches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "index/DocumentTree.h"

namespace axf::query {

class NodeChangeWatch {
public:
    // Over the nodes of the document, which must outlive the watch.
    explicit NodeChangeWatch(const index::DocumentTree& document) : document_(document) {}

    // Watches the nodes at the positions for `owner` (a caller's number),
    // until a removal reaches one of them. The nodes watched stand apart:
    // two of them are the same node or neither lies inside the other, so
    // that a removal finds those it reaches by two lookups. Where one of
    // the positions would break that (it lies inside or around another
    // node watched, or one of the given ones), or lies outside the
    // document, nothing is watched and the result is false.
    bool watch(std::span<const std::int64_t> positions, std::uint64_t owner);

    // The subtree at the position was removed: appends to `reached` the
    // owners of every node watched that it takes or that holds it below
    // itself, and no longer watches those nodes. An owner watching
    // several nodes may be appended more than once, and an owner reached
    // before may still be watching its other nodes.
    void removed(std::int64_t position, std::vector<std::uint64_t>& reached);

    std::size_t size() const { return watched_.size(); }

private:
    // Whether the node at the position may join the nodes watched.
    bool standsApart(std::int64_t position) const;

    const index::DocumentTree& document_;
    // The nodes watched by position, each with an owner (a node watched
    // for several owners stands here once for each).
    std::multimap<std::int64_t, std::uint64_t> watched_;
};

}  // namespace axf::query
