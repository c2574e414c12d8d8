#include "query/DescendantWalk.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/Fatal.h"
#include "common/PageMemory.h"
#include "query/EmbeddingInternal.h"
#include "query/FailureTree.h"
#include "query/MatchStamp.h"
#include "query/RangeMinimum.h"
#include "query/TreeJoin.h"

namespace axf::query {

using xml::ELNode;
using xml::Tree;

namespace {

thread_local std::uint64_t rangeMinimumQueries = 0;  // see rangeMinimumQueriesMade
thread_local std::uint64_t parentsOverBound = 0;     // see parentsLeftOutByBound
thread_local std::uint64_t tieCountsSummed = 0;      // see tieCountsReadForSums
thread_local bool parentRootsLeftOut = false;        // see ParentRootsUnreadScope

// Index of the first entry at or after `from` whose position is greater than
// `position`. The search gallops forward from `from` before it bisects, so
// finding an entry d places ahead reads O(log d) entries near `from`: the
// walk's successive searches stay local in the list instead of bisecting its
// whole rest each time.
std::size_t firstAfter(EntrySpan list, std::size_t from, std::int64_t position) {
    const std::size_t n = list.size();
    if (from >= n || list[from].position > position) return from;
    std::size_t below = from;  // list[below].position <= position
    std::size_t step = 1;
    while (step < n - below && list[below + step].position <= position) {
        below += step;
        step *= 2;
    }
    const std::size_t end = std::min(n, below + step);
    auto it = std::upper_bound(list.begin() + std::ptrdiff_t(below) + 1, list.begin() + std::ptrdiff_t(end), position,
                               [](std::int64_t p, const EmbeddingEntry& e) { return p < e.position; });
    return std::size_t(it - list.begin());
}

// Whether t is an element index leaf as a walk that leaves a child out
// unstamped keeps it: a lone element whose name, an XML name, holds no
// caret (a match's label always holds two).
bool isUnstampedLeaf(const Tree* t) {
    if (!t || !t->isLeaf()) return false;
    const auto* e = std::get_if<ELNode>(&t->value);
    return e && e->name.find('^') == std::string::npos;
}

// The candidates inside one parent's subtree: [lo, hi) of the list; nested
// when the parent lies inside an earlier parent's subtree.
struct CandidateRange {
    std::size_t lo = 0, hi = 0;
    bool nested = false;
};

// The candidates a parent chooses, ascending: runs [begin, end) of the
// candidate list, so that a long run of ties is held in one record.
class ChosenRuns {
public:
    void clear() {
        runs_.clear();
        size_ = 0;
    }
    void add(std::size_t i) { addRun(i, i + 1); }
    void addRun(std::size_t begin, std::size_t end) {
        if (!runs_.empty() && runs_.back().second == begin)
            runs_.back().second = end;
        else
            runs_.emplace_back(begin, end);
        size_ += end - begin;
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::size_t front() const { return runs_.front().first; }
    std::size_t back() const { return runs_.back().second - 1; }
    const std::vector<std::pair<std::size_t, std::size_t>>& runs() const { return runs_; }
    // f(k, i) for the k-th chosen candidate i, k in [from, to).
    template <typename F>
    void forEach(std::size_t from, std::size_t to, F&& f) const {
        std::size_t k = 0;
        for (const auto& [begin, end] : runs_) {
            if (k >= to) return;
            const std::size_t runSize = end - begin;
            if (k + runSize > from)
                for (std::size_t j = std::max(from, k) - k; j < runSize && k + j < to; ++j) f(k + j, begin + j);
            k += runSize;
        }
    }

private:
    std::vector<std::pair<std::size_t, std::size_t>> runs_;
    std::size_t size_ = 0;
};

// The walk over the parents, ascending by position, with a cursor over the
// candidate list that moves forward with them.
class DescendantWalk {
public:
    DescendantWalk(const CandidateView& cands, const WalkSettings& settings)
        : cands_(cands), s_(settings), list_(cands.list), n_(cands.list.size()) {}

    SearchResult run(EntrySpan parents) {
        SearchResult out;
        // One entry per parent (except for ties in mode all) where the list
        // takes a mapping of its own, whose pages past the entries written
        // are never touched. A smaller list grows in the heap from nothing:
        // a chunk reserved for every parent, of which a walk that most
        // parents leave without entries writes a little, spreads the heap
        // and raises its resident size.
        if (parents.size() * sizeof(EmbeddingEntry) >= kSmallBlockBytes) out.entries.reserve(parents.size());
        try {
            for (const EmbeddingEntry& x : parents) step(x, out.entries);
        } catch (const Fatal&) {
            out.failure = std::current_exception();
        } catch (const InternalError&) {
            out.failure = std::current_exception();
        }
        return out;
    }

private:
    std::int64_t cost(const EmbeddingEntry& e) const {
        return e.cost + cands_.addCost + (cands_.addRenaming ? std::int64_t(e.renamingCost) : 0);
    }
    // The tree of candidate i as the walk puts it below a parent. A stamp
    // depends on the candidate alone, so the parents that choose one
    // candidate in turn (a parent and the parents nested in it) share the
    // stamped leaf made last.
    const Tree* tree(std::size_t i) const {
        const EmbeddingEntry& e = list_[i];
        if (cands_.madeWhenChosen) return cands_.madeWhenChosen(i, e.tree);
        const std::string* stamp = cands_.stamp;
        if (!stamp && cands_.stampLeftOut && isUnstampedLeaf(e.tree)) stamp = cands_.stampLeftOut;
        if (!stamp) return e.tree;
        if (lastStamped_ != i || !lastStampedTree_) {
            lastStampedTree_ = stampLeaf(e.tree, *stamp, e.position, "descendantWalk");
            lastStamped_ = i;
        }
        return lastStampedTree_;
    }

    // The candidates inside x's subtree. A parent nested in an earlier one
    // searches from the first candidate of the parent before it; any other
    // from the cursor, which it moves past its own subtree.
    CandidateRange rangeOf(const EmbeddingEntry& x) {
        CandidateRange r;
        r.nested = x.position <= outerLast_;
        r.lo = firstAfter(list_, r.nested ? lastLo_ : cursor_, x.position);
        if (r.nested && lastHi_ > r.lo && list_[lastHi_ - 1].position > x.last) {
            std::size_t above = lastHi_ - 1, step = 1;  // list_[above].position > x.last
            while (above - r.lo >= step && list_[above - step].position > x.last) {
                above -= step;
                step *= 2;
            }
            const std::size_t from = above - r.lo >= step ? above - step : r.lo;
            auto it = std::upper_bound(list_.begin() + std::ptrdiff_t(from), list_.begin() + std::ptrdiff_t(above), x.last,
                                       [](std::int64_t p, const EmbeddingEntry& e) { return p < e.position; });
            r.hi = std::size_t(it - list_.begin());
        } else {
            r.hi = firstAfter(list_, std::max(r.lo, r.nested ? lastHi_ : r.lo), x.last);
        }
        lastHi_ = r.hi;
        lastLo_ = r.lo;
        if (!r.nested) {
            outerLast_ = x.last;
            cursor_ = r.hi;
        }
        return r;
    }

    // The walk's step for one parent: its entries, appended to out.
    void step(const EmbeddingEntry& x, EntryList& out) {
        const CandidateRange r = rangeOf(x);
        // The search of this parent reads up to the first candidate past
        // its subtree; the end of the list is where a pending failure sits.
        if (r.hi == n_ && cands_.failure) std::rethrow_exception(cands_.failure);
        chosen_.clear();
        std::int64_t best = 0;
        const std::optional<std::int64_t> parentBound = s_.bound && s_.branch == 0 ? s_.bound->find(x.position) : std::nullopt;
        const std::int64_t* bound = parentBound ? &*parentBound : nullptr;
        if (r.lo < r.hi) {
            if (r.nested && r.hi - r.lo > 256) {
                if (!chooseByRangeMinimum(r, x, best, bound)) return;
            } else {
                chooseByScan(r, best);
            }
        }
        if (bound && overBound(x, best, *bound)) return;
        emit(x, best, out);
    }

    // Whether the cheapest entry of parent x (best: the cheapest candidate's
    // cost plus depth, chosen_ its ties) costs more than the bound; the
    // parent is then counted as left out.
    bool overBound(const EmbeddingEntry& x, std::int64_t best, std::int64_t bound) const {
        const bool canLeaveOut = s_.altCost != kNoEmbeddingCost;
        if (chosen_.empty() && !canLeaveOut) return false;  // it has no entry anyway
        std::int64_t cheapest = chosen_.empty() ? s_.altCost : best - x.depth - s_.insCost;
        if (canLeaveOut) cheapest = std::min(cheapest, s_.altCost);
        if (cheapest <= bound) return false;
        ++parentsOverBound;
        return true;
    }

    // The cheapest candidates of a large nested range, read from the range
    // minimum built for the first of them; false when exactOnly or the
    // parent's bound drops the parent before its ties are gathered.
    bool chooseByRangeMinimum(const CandidateRange& r, const EmbeddingEntry& x, std::int64_t& best, const std::int64_t* bound) {
        if (!rmq_) {
            std::vector<std::int64_t> values(n_);
            for (std::size_t i = 0; i < n_; ++i) values[i] = cost(list_[i]) + list_[i].depth;
            rmq_ = std::make_unique<RangeMinimum>(std::move(values));
        }
        std::uint32_t i = rmq_->leftmostMin(r.lo, r.hi);
        ++rangeMinimumQueries;
        best = rmq_->value(i);
        if (s_.exactOnly && best - x.depth - s_.insCost > 0 && s_.altCost > 0) return false;
        if (bound) {
            chosen_.add(i);
            if (overBound(x, best, *bound)) return false;
            chosen_.clear();
        }
        if (!s_.allMode) {
            chosen_.add(i);
            return true;
        }
        // Every tie, a run of equal values at a time.
        for (;;) {
            const std::size_t end = std::min(rmq_->equalRunEnd(i), r.hi);
            chosen_.addRun(i, end);
            if (end == r.hi) break;
            i = rmq_->leftmostMin(end, r.hi);
            ++rangeMinimumQueries;
            if (rmq_->value(i) != best) break;
        }
        return true;
    }

    // The cheapest candidates of a range read one by one.
    void chooseByScan(const CandidateRange& r, std::int64_t& best) {
        best = cost(list_[r.lo]) + list_[r.lo].depth;
        chosen_.add(r.lo);
        for (std::size_t i = r.lo + 1; i < r.hi; ++i) {
            std::int64_t d = cost(list_[i]) + list_[i].depth;
            if (d < best) {
                best = d;
                chosen_.clear();
                chosen_.add(i);
            } else if (d == best && s_.allMode) {
                chosen_.add(i);
            }
        }
    }

    // The entries of parent x: the child left out, or the chosen candidates
    // the branch number picks, each under a new root of x's label.
    void emit(const EmbeddingEntry& x, std::int64_t best, EntryList& out) const {
        const bool canLeaveOut = s_.altCost != kNoEmbeddingCost;
        if (chosen_.empty() && !canLeaveOut) return;
        const std::int64_t via = chosen_.empty() ? s_.altCost : best - x.depth - s_.insCost;
        const bool leaveOut = chosen_.empty() || (canLeaveOut && via > s_.altCost);
        if (s_.exactOnly && (leaveOut ? s_.altCost : via) > 0) return;
        const std::string& q = *s_.parentNumber;
        if (leaveOut) {
            EmbeddingEntry e = x;
            e.cost = s_.altCost;
            e.tree = s_.leaveOutUnstamped ? x.tree : stampLeaf(x.tree, q, x.position, "descendantWalk");
            out.push_back(e);
            return;
        }
        const std::int64_t branch = s_.branch;
        if (branch > 0 && std::int64_t(chosen_.size()) < branch)
            throw Fatal("Attention: the " + std::to_string(branch) + "th son of the tag specified couldn't be found");
        // x's label, made for the first root that takes it: a walk whose
        // chosen candidates leave their roots to be made when read makes
        // none.
        std::string label;
        bool labelMade = false;
        // A candidate's tree under a new root of x's label; a failure stays
        // as it is. The last root made takes the label itself (most parents
        // make one), the others a copy.
        auto wrapKid = [&](const Tree* kid, bool lastRoot) {
            if (isDeferredFailure(kid)) return kid;
            if (!labelMade) {
                label = resultLabel(index::getMapName(x.position, *s_.mapping), q, x.position);
                labelMade = true;
            }
            const Tree* wrapped = xml::makeTree(ELNode{lastRoot ? std::move(label) : label, {}}, {kid});
            JoinScope::noteParent(wrapped, kid);
            return wrapped;
        };
        // Candidate i's, standing for the matches the candidate stands for
        // (a stamp keeps the count); with `rootLater`, one that stands for
        // one match leaves its root to be made when read.
        auto wrap = [&](std::size_t i, bool lastRoot, bool rootLater = true) {
            if (rootLater && cands_.rootWhenRead && tieCount(list_[i].tree) == 1)
                return cands_.rootWhenRead(i, list_[i].tree, x.position);
            if (rootLater && passesAsParentTree(i)) return tree(i);
            const Tree* const kid[1] = {tree(i)};
            const Tree* wrapped = wrapKid(kid[0], lastRoot);
            const ResultCount n = tieCount(list_[i].tree);
            return wrapped != kid[0] ? freshWithTies(wrapped, n, TiedMatches::Kind::Wrapped, kid)
                                     : withTies(wrapped, n, TiedMatches::Kind::Wrapped, kid);
        };
        auto emitTree = [&](const Tree* t) {
            out.push_back(EmbeddingEntry{x.position, x.depth, x.last, x.renamingCost, via, t});
        };
        // `count`: how many matches the entry stands for, where ties are counted.
        auto emitOne = [&](std::size_t i, ResultCount count) {
            if (count == 1 && cands_.rootWhenRead && tieCount(list_[i].tree) == 1)
                return emitTree(cands_.rootWhenRead(i, list_[i].tree, x.position));
            if (count == 1 && passesAsParentTree(i)) return emitTree(tree(i));
            const Tree* kid = tree(i);
            const Tree* wrapped = wrapKid(kid, true);
            emitTree(wrapped != kid ? freshWithTieCount(wrapped, count) : withTieCount(wrapped, count));
        };
        if (branch == 0 && tiesCounted() && s_.mergeTies) {
            // Every tie in one entry, the first standing for them all.
            ResultCount count = 0;
            for (const auto& [begin, end] : chosen_.runs())
                count = checkedAdd(count, tieSum(begin, end));  // a stamp keeps the count
            if (TiedMatches* listed = listedTies(); listed && count > 1) {
                // Listed: the entry expands into each choice's matches in turn.
                if (chosen_.size() == 1) return emitTree(wrap(chosen_.front(), true));
                if (parentRootsUnread()) {
                    // One root of x's label over the alternatives of every
                    // choice: the same matches, in the same order, as a
                    // root over each choice. Under a count of bound nodes
                    // (ParentRootsUnreadScope) every reader, a join's and a
                    // selector's too, expands the nested alternatives down
                    // to the candidates; a listing or a product outside it
                    // would take each block as one choice, so they keep the
                    // root over each choice below.
                    const Tree* const kid[1] = {alternativesOfBlocks(count)};
                    const Tree* wrapped = wrapKid(kid[0], true);
                    return emitTree(wrapped != kid[0] ? freshWithTies(wrapped, count, TiedMatches::Kind::Wrapped, kid)
                                                      : withTies(wrapped, count, TiedMatches::Kind::Wrapped, kid));
                }
                std::vector<const Tree*> choices;
                choices.reserve(chosen_.size());
                chosen_.forEach(0, chosen_.size(), [&](std::size_t k, std::size_t i) {
                    choices.push_back(wrap(i, k + 1 == chosen_.size(), false));
                });
                return emitTree(withTies(choices.front(), count, TiedMatches::Kind::Alternatives, choices));
            }
            emitOne(chosen_.front(), count);
        } else if (branch == 0) {
            std::size_t from = 0, to = chosen_.size();
            if (s_.keepTies > 0 && std::uint64_t(s_.keepTies) < chosen_.size()) {
                if (s_.keepLastTies)
                    from = to - std::size_t(s_.keepTies);
                else
                    to = std::size_t(s_.keepTies);
            }
            // A long run of ties grows the list in one step, not by doubling
            // (which touches twice the memory, all of it fresh).
            if (out.capacity() - out.size() < to - from) out.reserve(std::max(out.size() + (to - from), 2 * out.capacity()));
            chosen_.forEach(from, to, [&](std::size_t k, std::size_t i) { emitTree(wrap(i, k + 1 == to)); });
        } else if (branch > 0) {
            const std::size_t k = std::size_t(branch - 1);
            chosen_.forEach(k, k + 1, [&](std::size_t, std::size_t i) { emitOne(i, 1); });
        } else {
            emitOne(chosen_.back(), 1);
        }
    }

    // Whether candidate i, chosen, is its parent's entry tree as it is
    // (CandidateView::chosenAsParentTree): it stands for one match and no
    // listed expansion holds it.
    bool passesAsParentTree(std::size_t i) const {
        if (!cands_.chosenAsParentTree || cands_.rootWhenRead || tieCount(list_[i].tree) != 1) return false;
        const TiedMatches* listed = listedTies();
        return !listed || !listed->find(list_[i].tree);
    }

    // Where ties are listed under a ParentRootsUnreadScope: the choices of
    // a parent whose ties are `count` matches over several of them, as the
    // alternatives of the aligned blocks of candidates that cover its runs
    // (the candidates' own trees: the caller puts one root over the whole).
    // A block of 2^k candidates from a multiple of 2^k on is made once, as
    // the alternatives of its two halves, and shared by every parent whose
    // runs cover it: parents nested in one another choose runs that overlap
    // (a deep chain's parents each choose every candidate below them), and
    // each then costs a few blocks in place of a node per choice. The
    // alternatives stay in the order of the candidates.
    const Tree* alternativesOfBlocks(ResultCount count) const {
        std::vector<const Tree*>& parts = blockParts_;
        parts.clear();
        for (const auto& [begin, end] : chosen_.runs())
            for (std::size_t at = begin; at < end;) {
                const unsigned level = largestAlignedLevel(at, end);
                parts.push_back(block(level, at >> level));
                at += std::size_t(1) << level;
            }
        // Runs that are one block: that block is the whole set (its count is
        // the runs' count).
        if (parts.size() == 1) return parts.front();
        return withTies(parts.front(), count, TiedMatches::Kind::Alternatives, parts);
    }
    // The level of the largest block that starts at candidate `at` (a
    // multiple of its size) and ends at or before `end`.
    static unsigned largestAlignedLevel(std::size_t at, std::size_t end) {
        unsigned level = 0;
        while (level + 1 < kMostLevels && at % (std::size_t(2) << level) == 0 && at + (std::size_t(2) << level) <= end) ++level;
        return level;
    }
    // The tree of the block of candidates [index * 2^level, (index + 1) *
    // 2^level): candidate i's own tree at level 0. Recursion over the
    // levels, at most one per bit of a candidate's index.
    const Tree* block(unsigned level, std::size_t index) const {
        const std::uint64_t key = (std::uint64_t(index) << kLevelBits) | level;
        if (auto it = blocks_.find(key); it != blocks_.end()) return it->second;
        const Tree* made = nullptr;
        if (level == 0) {
            made = tree(index);
        } else {
            const Tree* const halves[2] = {block(level - 1, 2 * index), block(level - 1, 2 * index + 1)};
            const std::size_t begin = index << level;
            made = withTies(halves[0], tieSum(begin, begin + (std::size_t(1) << level)), TiedMatches::Kind::Alternatives, halves);
        }
        blocks_.emplace(key, made);
        return made;
    }
    // A block's key: its index above its level's kLevelBits bits.
    static constexpr unsigned kLevelBits = 6;
    static constexpr unsigned kMostLevels = 64 - kLevelBits;

    // The sum of the tie counts of candidates [begin, end). A long run reads
    // it from prefix sums of the whole list, made the first time one is
    // asked for: in 64 bits where the list's total fits there, else each
    // prefix modulo 2^128 beside how many times it wrapped, so that a run's
    // sum is exact wherever it fits and a run that does not fit is told
    // apart in constant time. That one gives what adding one candidate at a
    // time gives: the overflowed count.
    ResultCount tieSum(std::size_t begin, std::size_t end) const {
        if (end - begin > kLongTieRun) {
            if (tiePrefix_.empty() && widePrefix_.empty()) buildTiePrefix();
            if (!tiePrefix_.empty()) return tiePrefix_[end] - tiePrefix_[begin];
            const ResultCount low = widePrefix_[end] - widePrefix_[begin];
            const std::uint64_t wraps = wideWraps_[end] - wideWraps_[begin] - (widePrefix_[end] < widePrefix_[begin] ? 1 : 0);
            return wraps == 0 ? low : overflowedCount();
        }
        ResultCount sum = 0;
        for (std::size_t i = begin; i < end; ++i) sum = checkedAdd(sum, tieCount(list_[i].tree));
        tieCountsSummed += end - begin;
        return sum;
    }
    void buildTiePrefix() const {
        tiePrefix_.resize(n_ + 1);
        tiePrefix_[0] = 0;
        for (std::size_t i = 0; i < n_; ++i) {
            const ResultCount c = tieCount(list_[i].tree);
            if (c > std::numeric_limits<std::uint64_t>::max() - tiePrefix_[i]) {
                std::vector<std::uint64_t>().swap(tiePrefix_);
                return buildWidePrefix();
            }
            tiePrefix_[i + 1] = tiePrefix_[i] + std::uint64_t(c);
        }
        tieCountsSummed += n_;
    }
    void buildWidePrefix() const {
        widePrefix_.resize(n_ + 1);
        wideWraps_.resize(n_ + 1);
        widePrefix_[0] = 0;
        wideWraps_[0] = 0;
        for (std::size_t i = 0; i < n_; ++i) {
            widePrefix_[i + 1] = widePrefix_[i] + tieCount(list_[i].tree);
            wideWraps_[i + 1] = wideWraps_[i] + (widePrefix_[i + 1] < widePrefix_[i] ? 1 : 0);
        }
        tieCountsSummed += n_;
    }
    static constexpr std::size_t kLongTieRun = 64;

    const CandidateView& cands_;
    const WalkSettings& s_;
    EntrySpan list_;
    std::size_t n_;
    std::unique_ptr<RangeMinimum> rmq_;  // built for the first large nested range
    std::size_t lastHi_ = 0;             // the last parent's end: a nested parent's end lies at or before it
    std::int64_t outerLast_ = std::numeric_limits<std::int64_t>::min();
    std::size_t cursor_ = 0;  // candidates before it lie at or before every later parent
    std::size_t lastLo_ = 0;  // parents ascend, so each one's first candidate does too
    ChosenRuns chosen_;
    // The candidate stamped last and its stamped leaf (see tree).
    mutable std::size_t lastStamped_ = 0;
    mutable const Tree* lastStampedTree_ = nullptr;
    mutable std::vector<std::uint64_t> tiePrefix_;  // tiePrefix_[i]: the tie counts of candidates before i
    // Where their total passes 64 bits: widePrefix_[i], that sum modulo
    // 2^128; wideWraps_[i], how many times it wrapped.
    mutable std::vector<ResultCount> widePrefix_;
    mutable std::vector<std::uint64_t> wideWraps_;
    // The blocks of candidates made so far (see alternativesOfBlocks), by
    // index and level, and the blocks of the parent at hand.
    mutable std::unordered_map<std::uint64_t, const Tree*> blocks_;
    mutable std::vector<const Tree*> blockParts_;
};

}  // namespace

SearchResult descendantWalk(EntrySpan parents, const CandidateView& candidates, const WalkSettings& settings) {
    return DescendantWalk(candidates, settings).run(parents);
}

std::uint64_t rangeMinimumQueriesMade() { return rangeMinimumQueries; }

std::uint64_t parentsLeftOutByBound() { return parentsOverBound; }

std::uint64_t tieCountsReadForSums() { return tieCountsSummed; }

ParentRootsUnreadScope::ParentRootsUnreadScope() : previous_(parentRootsLeftOut) { parentRootsLeftOut = true; }

ParentRootsUnreadScope::~ParentRootsUnreadScope() { parentRootsLeftOut = previous_; }

bool parentRootsUnread() { return parentRootsLeftOut; }

SearchResult descendantJoin(EntrySpan parents, const SearchResult& candidates, const std::string& parentNumber,
                            std::int64_t insCost, std::int64_t altCost, const index::Mapping& mapping, std::int64_t branch,
                            SearchMode mode) {
    CandidateView view;
    view.list = candidates.entries;
    view.failure = candidates.failure;
    WalkSettings settings;
    settings.insCost = insCost;
    settings.altCost = altCost;
    settings.branch = branch;
    settings.allMode = mode == SearchMode::All;
    settings.parentNumber = &parentNumber;
    settings.mapping = &mapping;
    return descendantWalk(parents, view, settings);
}

}  // namespace axf::query
