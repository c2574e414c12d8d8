/*
 * Implements sorted-vector set operations, a store that builds position sets as shared trees of
 * cells, and two structures over that store which answer what may follow a position. FollowChains
 * walks linked target sets towards the root, while FollowIndex selects runs of target sets by
 * construct depth. Both keep SetRef indices into the store and expand them to ascending vectors
 * only when a result is read. Broken ordering or range rules throw InternalError. A FollowIndex
 * needs its constructs added from the root down, and sortDepths called before depthOf.
 */
#include "regex/PositionSets.h"

#include <algorithm>
#include <limits>

namespace axf::regex {

// Binary search, so s must be ascending.
bool posMember(Pos x, const PosSet& s) { return std::binary_search(s.begin(), s.end(), x); }

// A linear merge of two ascending inputs; a member of both comes out once, so {1,3} and {3,5} give
// {1,3,5}.
PosSet posUnion(const PosSet& a, const PosSet& b) {
    PosSet out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

PosSet posMinus(const PosSet& a, const PosSet& b) {
    PosSet out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

PosSet posIntersect(const PosSet& a, const PosSet& b) {
    PosSet out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

PosSet bagToSet(const PosBag& a) {
    PosSet out;
    out.reserve(a.size());
    // A bag is sorted with one entry per member, so the copied keys are already a valid set.
    for (const auto& entry : a) out.push_back(entry.first);
    return out;
}

// ---------------------------------------------------------------------------
// PositionStore

SetRef PositionStore::single(Pos p) {
    // The new cell's index is the current size, so it must fit in a SetRef before the push.
    if (cells_.size() >= std::size_t(std::numeric_limits<SetRef>::max())) throw InternalError("PositionStore: too many sets");
    cells_.push_back(Cell{1, p, p, kEmptySet, kEmptySet});
    return SetRef(cells_.size() - 1);
}

// An empty operand returns the other ref unchanged, so no cell has an empty child. The walks rely
// on this: they push both children of a larger cell without testing them.
SetRef PositionStore::concat(SetRef a, SetRef b) {
    if (a == kEmptySet) return b;
    if (b == kEmptySet) return a;
    const Cell& l = cell(a);
    const Cell& r = cell(b);
    // The strict order keeps operands disjoint, so sizes can simply be added and a left-to-right
    // walk is ascending. {1,2} with {3} gives size 3, lo 1, hi 3; {1,3} with {2} throws because 3
    // >= 2.
    if (l.hi >= r.lo) throw InternalError("PositionStore::concat: sets not in order");
    if (cells_.size() >= std::size_t(std::numeric_limits<SetRef>::max())) throw InternalError("PositionStore: too many sets");
    // Built as a local before the push, because push_back may reallocate cells_ and leave l and r
    // dangling.
    Cell c{l.size + r.size, l.lo, r.hi, a, b};
    cells_.push_back(c);
    return SetRef(cells_.size() - 1);
}

void PositionStore::appendTo(SetRef s, PosSet& out) const {
    if (s == kEmptySet) return;
    // Left to right through the cells, on a stack of its own.
    std::vector<SetRef> stack{s};
    while (!stack.empty()) {
        const Cell& c = cell(stack.back());
        stack.pop_back();
        if (c.size == 1) {
            out.push_back(c.lo);
        } else {
            // Right goes on first so that left is popped first; this alone makes the output
            // ascending.
            stack.push_back(c.right);
            stack.push_back(c.left);
        }
    }
}

PosSet PositionStore::toSet(SetRef s) const {
    PosSet out;
    out.reserve(std::size_t(size(s)));
    appendTo(s, out);
    return out;
}

// Among two or more distinct refs kEmptySet is not allowed, as cell() throws on it. The walk
// writes the mutable marks, so calls on one store must not overlap between threads despite the
// const.
PosSet PositionStore::unionOf(std::vector<SetRef> sets) const {
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    if (sets.empty()) return {};
    if (sets.size() == 1) return toSet(sets.front());
    // Sets made from one another share cells, and every position has one
    // single cell: a walk that enters each cell once reads each member once,
    // however much the sets overlap.
    if (seen_.size() < cells_.size()) seen_.resize(cells_.size(), 0);
    // A new stamp per call makes old marks stale without clearing them. When the counter wraps to
    // 0, old marks could match again, so they are wiped and counting restarts at 1; 0 stays the
    // value of a cell never entered.
    if (++visit_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        visit_ = 1;
    }
    PosSet out;
    std::vector<SetRef> stack;
    for (SetRef s : sets) {
        stack.push_back(s);
        while (!stack.empty()) {
            SetRef r = stack.back();
            stack.pop_back();
            const Cell& c = cell(r);
            if (seen_[std::size_t(r)] == visit_) continue;
            seen_[std::size_t(r)] = visit_;
            if (c.size == 1) {
                out.push_back(c.lo);
            } else {
                stack.push_back(c.right);
                stack.push_back(c.left);
            }
        }
    }
    // Sets may interleave or come in any order, such as {4,5} before {1,2}, so the result needs a
    // sort but no removal of repeats.
    std::sort(out.begin(), out.end());
    return out;
}

void PositionStore::appendUnseen(SetRef s, std::vector<std::uint32_t>& seen, std::uint32_t mark, PosSet& out,
                                 std::vector<SetRef>& stack) const {
    if (s == kEmptySet) return;
    // The marks belong to the caller and are not grown here; FollowChains::unionOf sizes them
    // first.
    if (seen.size() < cells_.size()) throw InternalError("PositionStore::appendUnseen: marks too few");
    stack.clear();
    stack.push_back(s);
    while (!stack.empty()) {
        const SetRef r = stack.back();
        stack.pop_back();
        const Cell& c = cell(r);
        if (seen[std::size_t(r)] == mark) continue;
        seen[std::size_t(r)] = mark;
        if (c.size == 1) {
            out.push_back(c.lo);
        } else {
            stack.push_back(c.right);
            stack.push_back(c.left);
        }
    }
}

// ---------------------------------------------------------------------------
// FollowChains

FollowChains::FollowChains(std::shared_ptr<const PositionStore> store, std::vector<Link> links, std::vector<std::int32_t> heads,
                           std::vector<std::pair<const void*, NodeLinks>> nodes)
    : store_(std::move(store)), links_(std::move(links)), heads_(std::move(heads)), nodes_(std::move(nodes)) {
    std::sort(nodes_.begin(), nodes_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    height_.resize(links_.size());
    nearestUncounted_.resize(links_.size());
    for (std::size_t i = 0; i < links_.size(); ++i) {  // a link's upper links come before it
        const std::int32_t up = links_[i].up;
        // Checked before the arrays are read at up: one forward pass works only if the upper
        // link's values are already filled in.
        if (up >= std::int32_t(i)) throw InternalError("FollowChains: link above its follower");
        height_[i] = up < 0 ? 0 : height_[std::size_t(up)] + 1;
        // For a chain 2 -> 1 -> 0 where only link 1 is counted, the heights are 0, 1, 2 and the
        // nearest uncounted links 0, 0, 2.
        nearestUncounted_[i] = !links_[i].counted ? std::int32_t(i) : up < 0 ? -1 : nearestUncounted_[std::size_t(up)];
    }
}

std::int32_t FollowChains::head(Pos p) const {
    if (p < 1 || std::size_t(p) >= heads_.size()) throw InternalError("FollowChains: position outside the tree");
    return heads_[std::size_t(p)];
}

FollowChains::NodeLinks FollowChains::linksOf(const void* node) const {
    auto it = std::lower_bound(nodes_.begin(), nodes_.end(), node, [](const auto& e, const void* n) { return e.first < n; });
    if (it == nodes_.end() || it->first != node) throw InternalError("FollowChains::linksOf: node not recorded");
    return it->second;
}

// Height falls by one per step up, so only the lowest eligible link needs comparing with stop. If
// link 2 of chain 2 -> 1 -> 0 is counted and stop is 1, the answer is true with counted links, but
// false without them, since the first eligible link is then 1 itself. That stop lies on the chain
// is not checked here.
bool FollowChains::anyBelow(std::int32_t from, std::int32_t stop, bool withoutCounted) const {
    if (from < 0) return false;
    const std::int32_t first = withoutCounted ? nearestUncounted_.at(std::size_t(from)) : from;
    if (first < 0) return false;
    return stop < 0 || height_[std::size_t(first)] > height_.at(std::size_t(stop));
}

PosSet FollowChains::stretch(std::int32_t from, std::int32_t stop, bool withoutCounted) const {
    PosSet out;
    std::int32_t l = from;
    for (; l >= 0 && l != stop; l = links_[std::size_t(l)].up) {
        const Link& link = links_.at(std::size_t(l));
        if (!(withoutCounted && link.counted)) store_->appendTo(link.targets, out);
    }
    // A stop of -1 matches the chain's end. Any other stop that was never met leaves l negative
    // and throws; from equal to stop gives the empty set.
    if (l != stop) throw InternalError("FollowChains::stretch: the stop is not on the chain");
    // Sets of nested loops overlap.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

PosSet FollowChains::unionOf(const std::vector<Pos>& ps, Scratch& scratch) const {
    if (scratch.seenLinks.size() < links_.size()) scratch.seenLinks.resize(links_.size(), 0);
    if (scratch.seenCells.size() < store_->cellCount()) scratch.seenCells.resize(store_->cellCount(), 0);
    // Links and cells share one mark, so a wrap must clear both arrays.
    if (++scratch.mark == 0) {
        std::fill(scratch.seenLinks.begin(), scratch.seenLinks.end(), 0);
        std::fill(scratch.seenCells.begin(), scratch.seenCells.end(), 0);
        scratch.mark = 1;
    }
    PosSet out;
    for (Pos p : ps) {
        if (p < 1 || std::size_t(p) >= heads_.size()) throw InternalError("FollowChains: position outside the tree");
        // A link already entered has had its whole chain read.
        for (std::int32_t l = heads_[std::size_t(p)]; l >= 0 && scratch.seenLinks[std::size_t(l)] != scratch.mark;
             l = links_[std::size_t(l)].up) {
            scratch.seenLinks[std::size_t(l)] = scratch.mark;
            store_->appendUnseen(links_[std::size_t(l)].targets, scratch.seenCells, scratch.mark, out, scratch.stack);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------------------
// FollowIndex

void FollowIndex::add(SetRef from, SetRef to, std::int32_t d, bool counted) {
    // Dropping empty targets keeps kEmptySet out of the query results, which
    // PositionStore::unionOf needs.
    if (to == kEmptySet) return;
    std::vector<std::vector<FollowRun>>& table = counted ? counted_ : plain_;
    for (Pos p : store_->toSet(from)) {
        if (p < 1 || std::size_t(p) >= table.size()) throw InternalError("FollowIndex::add: position outside the tree");
        std::vector<FollowRun>& runs = table[std::size_t(p)];
        // Targets are compared by ref, not by content. Loops at depths 2 and 3 over one set give
        // the run {2,3}; a different set at depth 5 then starts {5,5}. Depths must rise strictly
        // within each table, because the queries search by them.
        if (!runs.empty() && runs.back().targets == to) {
            if (runs.back().maxDepth >= d) throw InternalError("FollowIndex::add: constructs out of order");
            runs.back().maxDepth = d;
        } else {
            if (!runs.empty() && runs.back().maxDepth >= d) throw InternalError("FollowIndex::add: constructs out of order");
            runs.push_back(FollowRun{d, d, to});
        }
    }
}

void FollowIndex::sortDepths() { std::sort(depth_.begin(), depth_.end()); }

std::int32_t FollowIndex::depthOf(const void* node) const {
    // Pairs sort by node, then depth, so pairing the node with the smallest depth lands on its
    // first entry.
    auto it = std::lower_bound(depth_.begin(), depth_.end(), std::make_pair(node, std::numeric_limits<std::int32_t>::min()));
    if (it == depth_.end() || it->first != node) throw InternalError("FollowIndex::depthOf: node not indexed");
    return it->second;
}

const std::vector<FollowRun>& FollowIndex::runs(const std::vector<std::vector<FollowRun>>& table, Pos p) const {
    if (p < 1 || std::size_t(p) >= table.size()) throw InternalError("FollowIndex: position outside the tree");
    return table[std::size_t(p)];
}

void FollowIndex::below(const std::vector<FollowRun>& runs, std::int32_t d, std::vector<SetRef>& out) const {
    // Runs have rising maxDepth, so the selected ones form a suffix. With maxDepth 1, 4, 6 and d =
    // 4 only the last qualifies, as a construct at d itself is not below it.
    auto from = std::partition_point(runs.begin(), runs.end(), [d](const FollowRun& r) { return r.maxDepth <= d; });
    for (auto it = from; it != runs.end(); ++it) out.push_back(it->targets);
}

void FollowIndex::allFrom(Pos p, std::vector<SetRef>& out) const {
    for (const FollowRun& r : runs(plain_, p)) out.push_back(r.targets);
    for (const FollowRun& r : runs(counted_, p)) out.push_back(r.targets);
}

void FollowIndex::plainBelow(Pos p, std::int32_t d, std::vector<SetRef>& out) const { below(runs(plain_, p), d, out); }

void FollowIndex::plainAbove(Pos p, std::int32_t d, std::vector<SetRef>& out) const {
    const std::vector<FollowRun>& rs = runs(plain_, p);
    // minDepth rises too, so the matches are a prefix. A run {2,4} with d = 3 is returned both
    // here and by plainBelow, having constructs on each side; a run {3,3} is returned by neither.
    for (auto it = rs.begin(); it != rs.end() && it->minDepth < d; ++it) out.push_back(it->targets);
}

void FollowIndex::allBelow(Pos p, std::int32_t d, std::vector<SetRef>& out) const {
    // Depth order holds only within a table, so each is searched separately; the combined refs are
    // not in depth order and may repeat.
    below(runs(plain_, p), d, out);
    below(runs(counted_, p), d, out);
}

}  // namespace axf::regex
