// Removing every entry of a product of whole-query matches without visiting
// every entry.
//
// The entries of a product (one match of each list, the first list
// outermost, the last one fastest) are removed one after the other, each as
// its joined embedding: under the boolean root, each chosen match in turn is
// removed from the document the earlier ones left, and once nothing below the
// document's top element remains the whole document goes. A match is removed
// many times over, once for each entry that holds it, and a later removal of
// it can take more than the first did: a node the match reaches whose other
// children went with some other match in between now goes too. So the
// outcome is that of every entry in order, not of each match once.
//
// What one removal of a match does depends only on the document below the
// match's root, and on whether the root itself remains. That holds for its
// bindings too: they name children of nodes it matched, as they are before
// the entry is removed (the entry's other matches, removed before it, may
// take some of those children, and the removal passes over them), and so for
// the verdict of the conditions. A removal that left that part of the
// document as it found it leaves it so again, until some node below the root,
// or the root, is removed. A match is therefore "dirty" until it is removed,
// after any removal strictly below its root or of its root, and while its own
// last removal took something (then the removal below its root made it dirty
// again; without bindings, a match whose nodes stand apart in the document is
// clean at once, as removing it again right away takes nothing); a clean
// match's removal is skipped. A match the conditions refuse refuses every
// entry that holds it, and stays refused until a node below its root, or the
// root, goes.
//
// An entry whose matches are all clean changes nothing, and the walk below
// passes over runs of such entries: for each list it visits only the entries
// where a match of that list, of a list before it (fixed for the run) or of a
// list after it is dirty, and none before it is refused. What it asks of the
// lists before and after the one it is at is kept by list as matches turn
// dirty, clean or refused, so that it goes from a list straight to the next
// one where it does more than repeat its last pick (going down) or end its
// run (going back up), and an entry costs its dirty picks, not its lists:
// an `and` of one query many times walks in time linear in the lists. The
// matches removed are those that the full walk would remove at the same
// moments, so the outcome is the same; the time goes to the matches, to
// what the removals take, and to the matches each removed node makes dirty
// (the matches whose roots enclose it, or that it takes).
//
// Where the caller tells which query nodes bind, "below the root" narrows
// to what a match's removal and bindings actually read: the nodes it
// matched, the subtrees below those of them that bind, and whether its
// other inner nodes have a child left (ChoiceSchedule::reachNodes). A
// removal elsewhere below the root leaves the match's next removal, its
// bindings and so its verdict and cover as they were, and makes it dirty no
// more: the matches of one root (a sibling's many choices) then turn dirty
// only where a removal falls on what they match or bind.
//
// Where the conditions accept an entry by the names its matches cover
// together (removeEveryCoveringChoice; every name, or any of the sets of
// names the caller accepts), a match's cover, like its verdict,
// follows from the document below its root: it is unknown until the match
// is bound, and again once a removal makes the match dirty, and an unknown
// cover counts as every name. The matches of each list are kept by cover
// as well as live and dirty, and for each list the sets of names that one
// live match of it and of each later list can cover together are known, so
// that each list's walk visits only the matches that, with the covers of
// the matches picked before, may still cover an accepted set. An entry refused
// for covering too little holds a match whose cover was unknown: it becomes
// known there, and the walk passes over the entries it cannot complete.
//
// Where a list's entries stand for several tied matches (TiedMatches), the
// walk is the same over the entries, each tied one's matches made in turn by
// a cursor: they share the entry's root, so a removal makes them all dirty
// at once. Nothing is kept by match: a tied entry is dirty until a walk
// through all its matches bound or refused each of them with no removal below
// its root in between, and a refused match is known by its run of trees that
// the conditions read, refused until the next such removal, the cursor
// passing over the matches that hold a refused run in blocks. Where the
// verdicts follow from the trees that still bind (BoundNumbersScope), a
// refused run of two trees or more reads the document only below the
// nodes of its trees that the conditions read: it stays refused over the
// removals elsewhere below the root, until one reaches such a node, so
// that the removals of the other lists' matches do not make the entry ask
// its verdicts again; so does a tree refused alone, where the matches are
// refused by tree (RefusedByTreeScope). A tied entry rooted at the
// document's top element takes nothing as a part of a joined entry: a
// removal below its root makes it live again but never dirty, so that once
// the other lists' picks are clean the walk passes over their combinations
// whatever its verdict, rather than binding it again beside each of them.
// Once a list
// after the tied entry has no match left to remove, the walk ends before
// the entry's next match: no entry can be removed any more, and an entry
// may stand for more matches than the document has nodes. With covers
// (removeEveryTiedCoveringChoice), an entry whose matches cover too little
// together is passed over as a refused one is, but it settles nothing: a
// tied entry's matches are not kept by cover one by one. The tied entry as
// a whole is: once a walk through all its matches knew the cover of each
// one not refused (bound, or passed over by its run's known cover) with no
// removal below its root in between, the entry covers no more than their
// union until such a removal, and the walks of the lists before it pass
// over the picks that this union cannot complete, as they pass over a
// plain match's. Without it, a tied entry whose matches never cover what
// the picks before them lack keeps every combination of those picks
// walked.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/Fatal.h"
#include "common/PageMemory.h"
#include "query/ChoiceRemoval.h"
#include "query/MatchRemoval.h"
#include "query/MatchRemovalInternal.h"
#include "query/NodeChangeWatch.h"
#include "query/TiedMatches.h"

namespace axf::query {

namespace {

// lowerBoundNear over sorted values of any integer type.
template <class T>
std::size_t lowerBoundNearIn(std::span<const T> sorted, std::size_t hint, std::int64_t value) {
    const std::size_t n = sorted.size();
    hint = std::min(hint, n);
    std::size_t lo = 0, hi = n;  // the values before lo are below value, those from hi on are not
    std::size_t step = 1;
    if (hint < n && sorted[hint] < value) {
        lo = hint + 1;
        for (; lo + step < n && sorted[lo + step] < value; step *= 2) lo += step + 1;
        hi = std::min(lo + step, n);
    } else {
        hi = hint;
        for (; hi >= step && sorted[hi - step] >= value; step *= 2) hi -= step;
        lo = hi >= step ? hi - step + 1 : 0;
    }
    const auto first = sorted.begin();
    return std::size_t(std::lower_bound(first + std::ptrdiff_t(lo), first + std::ptrdiff_t(hi), value) - first);
}

}  // namespace

std::size_t lowerBoundNear(std::span<const std::int64_t> sorted, std::size_t hint, std::int64_t value) {
    return lowerBoundNearIn(sorted, hint, value);
}

namespace {

constexpr std::int64_t kUnread = std::numeric_limits<std::int64_t>::min();

// Whether every match a tied entry stands for, removed as a part of a
// joined entry, takes nothing: its root is an element at the document's top
// element, which the removal of a joined part never enters (it looks for
// the part's root below that element). The roots of a set of alternatives
// at the top are its parts' own.
bool removesNothingJoined(const TiedMatches& ties, const xml::Tree* entry) {
    std::vector<const xml::Tree*> open{entry};
    while (!open.empty()) {
        const xml::Tree* t = open.back();
        open.pop_back();
        if (const TiedMatches::Expansion* x = ties.find(t); x && x->kind == TiedMatches::Kind::Alternatives) {
            open.insert(open.end(), x->parts.begin(), x->parts.end());
            continue;
        }
        const auto* root = std::get_if<xml::ELNode>(&t->value);
        if (!root || !root->attributes.empty()) return false;
        try {
            if (matchRootPosition(t) != 1) return false;
        } catch (...) {
            return false;
        }
    }
    return true;
}

// A set of indices below a size, a bit each, with a word of summary for
// every 64 words, so that the next member after an index is found in a few
// steps however sparse the set.
class IndexBits {
public:
    // Every index below n, and nothing else.
    void fill(std::size_t n) {
        size_ = n;
        count_ = n;
        words_.assign((n + 63) / 64, ~std::uint64_t(0));
        if (n % 64 != 0) words_.back() = (std::uint64_t(1) << (n % 64)) - 1;
        summary_.assign((words_.size() + 63) / 64, ~std::uint64_t(0));
        if (words_.size() % 64 != 0) summary_.back() = (std::uint64_t(1) << (words_.size() % 64)) - 1;
    }
    // No index below n: the words are taken on the first insert.
    void clear(std::size_t n) {
        size_ = n;
        count_ = 0;
        words_.clear();
        summary_.clear();
    }
    bool contains(std::size_t i) const { return !words_.empty() && (words_[i >> 6] >> (i & 63) & 1) != 0; }
    bool empty() const { return count_ == 0; }
    void insert(std::size_t i) {
        if (contains(i)) return;
        if (words_.empty()) {
            words_.assign((size_ + 63) / 64, 0);
            summary_.assign((words_.size() + 63) / 64, 0);
        }
        words_[i >> 6] |= std::uint64_t(1) << (i & 63);
        summary_[i >> 12] |= std::uint64_t(1) << ((i >> 6) & 63);
        ++count_;
    }
    void erase(std::size_t i) {
        if (!contains(i)) return;
        std::uint64_t& w = words_[i >> 6];
        w &= ~(std::uint64_t(1) << (i & 63));
        if (w == 0) summary_[i >> 12] &= ~(std::uint64_t(1) << ((i >> 6) & 63));
        --count_;
    }
    // The least member at or after `from`, or none.
    std::optional<std::size_t> next(std::size_t from) const {
        if (from >= size_ || count_ == 0) return std::nullopt;
        std::size_t w = from >> 6;
        if (std::uint64_t m = words_[w] & (~std::uint64_t(0) << (from & 63))) return w * 64 + std::size_t(std::countr_zero(m));
        // The next word with a member, through the summary.
        std::size_t nw = w + 1;
        for (std::size_t s = nw >> 6; s < summary_.size(); ++s) {
            std::uint64_t m = summary_[s];
            if (s == nw >> 6) m &= (nw & 63) == 0 ? ~std::uint64_t(0) : ~std::uint64_t(0) << (nw & 63);
            if (m == 0) continue;
            const std::size_t word = s * 64 + std::size_t(std::countr_zero(m));
            return word * 64 + std::size_t(std::countr_zero(words_[word]));
        }
        return std::nullopt;
    }
    // The greatest member at or before `from`, or none.
    std::optional<std::size_t> prev(std::size_t from) const {
        if (count_ == 0 || size_ == 0) return std::nullopt;
        from = std::min(from, size_ - 1);
        std::size_t w = from >> 6;
        if (std::uint64_t m = words_[w] & (~std::uint64_t(0) >> (63 - (from & 63))))
            return w * 64 + 63 - std::size_t(std::countl_zero(m));
        // The previous word with a member, through the summary.
        for (std::size_t s = (w >> 6) + 1; w > 0 && s-- > 0;) {
            std::uint64_t m = summary_[s];
            if (s == w >> 6) m &= (w & 63) == 0 ? 0 : ~std::uint64_t(0) >> (64 - (w & 63));
            if (m == 0) continue;
            const std::size_t word = s * 64 + 63 - std::size_t(std::countl_zero(m));
            return word * 64 + 63 - std::size_t(std::countl_zero(words_[word]));
        }
        return std::nullopt;
    }

private:
    std::size_t size_ = 0, count_ = 0;
    std::vector<std::uint64_t> words_, summary_;
};

// The first index at or after r not taken in a chain (by index: itself
// while not taken, else a later index), or the chain's length; the chain
// of taken indices is shortened on the way.
std::size_t nextLeft(std::span<std::int32_t> chain, std::size_t r) {
    std::size_t end = r;
    while (end < chain.size() && chain[end] != std::int32_t(end)) end = std::size_t(chain[end]);
    while (r < end) {
        const std::size_t next = std::size_t(chain[r]);
        chain[r] = std::int32_t(end);
        r = next;
    }
    return end;
}

// Document positions, each with the matches that hold it in one role,
// listed once by position, and for each position the nearest one listed
// that encloses it. Positions and match numbers are 32-bit.
class NodeGroups {
public:
    // `pairs` holds every pair, each a position of the document (1 to
    // `end`) above its match's number; it is emptied. Fewer pairs than
    // positions are sorted; more are placed by a count for each position,
    // whose table (fresh memory, a word a position) is then no larger than
    // the pairs.
    void build(const index::DocumentTree& document, std::int64_t end, std::vector<std::uint64_t>& pairs) {
        const std::size_t total = pairs.size();
        if (total < std::size_t(end)) {
            std::sort(pairs.begin(), pairs.end());
            std::size_t distinct = 0;
            for (std::size_t i = 0; i < total; ++i) distinct += i == 0 || pairs[i] >> 32 != pairs[i - 1] >> 32;
            reserve(distinct);
            matches_.resize(total);
            for (std::size_t i = 0; i < total; ++i) {
                const auto position = std::int32_t(pairs[i] >> 32);
                if (positions_.empty() || positions_.back() != position) add(document, position, i);
                matches_[i] = std::uint32_t(pairs[i]);
            }
        } else {
            // By position: how many pairs it has, then where its next one goes.
            std::vector<std::uint32_t> at(std::size_t(end) + 1, 0);
            for (const std::uint64_t w : pairs) ++at[std::size_t(w >> 32)];
            reserve(std::size_t(std::count_if(at.begin(), at.end(), [](std::uint32_t n) { return n != 0; })));
            std::size_t offset = 0;
            for (std::int64_t p = 1; p <= end; ++p)
                if (const std::uint32_t n = at[std::size_t(p)]) {
                    add(document, std::int32_t(p), offset);
                    at[std::size_t(p)] = std::uint32_t(offset);
                    offset += n;
                }
            matches_.resize(total);
            for (const std::uint64_t w : pairs) matches_[at[std::size_t(w >> 32)]++] = std::uint32_t(w);
        }
        std::vector<std::uint64_t>().swap(pairs);
        first_.push_back(std::uint32_t(total));
        left_.resize(positions_.size());
        for (std::size_t i = 0; i < left_.size(); ++i) left_[i] = std::int32_t(i);
        positions_.shrink_to_fit();
        enclosing_.shrink_to_fit();
        first_.shrink_to_fit();
        open_ = {};
    }
    std::size_t size() const { return positions_.size(); }
    std::int64_t position(std::size_t i) const { return positions_[i]; }
    std::int32_t enclosing(std::size_t i) const { return enclosing_[i]; }
    std::span<const std::uint32_t> matchesAt(std::size_t i) const {
        return std::span<const std::uint32_t>(matches_.data() + first_[i], first_[i + 1] - first_[i]);
    }
    // The index of the first position at or after `position`. Removals come
    // mostly in document order: the search starts where the last one ended.
    std::size_t firstFrom(std::int64_t position) {
        lastFound_ = lowerBoundNearIn(std::span<const std::int32_t>(positions_), lastFound_, position);
        return lastFound_;
    }
    // Calls f(match) for the matches at the positions of [first, last]
    // that no call took before, and takes those positions: each is taken
    // once.
    template <class F>
    void takeRange(std::int64_t first, std::int64_t last, const F& f) {
        for (std::size_t i = nextLeft(left_, firstFrom(first)); i < positions_.size() && positions_[i] <= last;
             i = nextLeft(left_, i + 1)) {
            for (const std::uint32_t m : matchesAt(i)) f(m);
            left_[i] = std::int32_t(i + 1);
        }
    }
    // The index of the innermost position listed that encloses `position`
    // strictly, or -1.
    std::int32_t innermostAbove(std::int64_t position, const index::DocumentTree& document) {
        std::int32_t r = std::int32_t(firstFrom(position)) - 1;
        while (r >= 0 && document.last(positions_[std::size_t(r)]) < position) r = enclosing_[std::size_t(r)];
        return r;
    }

private:
    // Room for `positions` positions, taken once.
    void reserve(std::size_t positions) {
        positions_.reserve(positions);
        enclosing_.reserve(positions);
        first_.reserve(positions + 1);
    }
    // The next position, in ascending order, whose matches begin at
    // matches_[first].
    void add(const index::DocumentTree& document, std::int32_t position, std::size_t first) {
        while (!open_.empty() && document.last(positions_[std::size_t(open_.back())]) < position) open_.pop_back();
        enclosing_.push_back(open_.empty() ? -1 : open_.back());
        open_.push_back(std::int32_t(positions_.size()));
        positions_.push_back(position);
        first_.push_back(std::uint32_t(first));
    }

    std::vector<std::int32_t> positions_;  // ascending
    std::vector<std::int32_t> enclosing_;  // by position: the index of the nearest enclosing one, or -1
    std::vector<std::uint32_t> first_;     // by position: its first entry in matches_; one more at the end
    std::vector<std::uint32_t> matches_;
    std::vector<std::int32_t> left_;  // by position: the chain of those not taken (nextLeft)
    std::vector<std::int32_t> open_;  // while built: the positions that may enclose the next one
    std::size_t lastFound_ = 0;
};

// The matches of each list, which of them are dirty, and which matches have
// their root strictly above a given document node. A match is known by its
// number: the matches of list 0, then those of list 1, and so on.
//
// The roots and the matches grouped by root are laid out once in one block
// (common/PageMemory.h), sized by the number of matches: a product's lists
// hold every match of their queries, and fresh memory costs more than the
// work done with it. Lists whose roots come in document order, as a search
// hands them out, are merged into that order; others are sorted.
class ChoiceSchedule {
public:
    // `apart`: whether to note the matches whose nodes stand apart
    // (matchNodesStandApart). `binds`, where given, tells the query numbers
    // of the nodes that bind a variable: a removal then makes dirty only the
    // matches it reaches (see reachNodes); `childless` tells whether a node
    // has no child left, the removal under way counted.
    ChoiceSchedule(const std::vector<std::vector<const xml::Tree*>>& lists, const index::DocumentTree& document, bool apart,
                   const std::function<bool(std::int64_t)>& binds = nullptr,
                   std::function<bool(std::int64_t)> childless = nullptr)
        : document_(document),
          end_(document.last(1)),
          dirty_(lists.size()),
          live_(lists.size()),
          childless_(std::move(childless)) {
        std::size_t total = 0;
        for (const auto& l : lists) total += l.size();
        // Match numbers, and indices of roots, are 32-bit.
        if (total > std::size_t(std::numeric_limits<std::int32_t>::max())) throw std::bad_alloc();
        if (apart) apart_.assign((total + 63) / 64, 0);
        for (std::size_t l = 0; l < lists.size(); ++l) {
            firstOfList_.push_back(matchCount_);
            dirty_[l].fill(lists[l].size());
            live_[l].fill(lists[l].size());
            if (apart)
                for (std::size_t j = 0; j < lists[l].size(); ++j)
                    if (matchNodesStandApart(lists[l][j], document)) {
                        const std::size_t m = matchCount_ + j;
                        apart_[m >> 6] |= std::uint64_t(1) << (m & 63);
                    }
            matchCount_ += std::uint32_t(lists[l].size());
        }
        // By list, what the walk asks of every list before or after the one
        // it is at, kept as the matches turn dirty, clean or refused, so
        // that the walk does not go over the lists again at each step.
        dirtyLists_.clear(lists.size());
        spentLists_.clear(lists.size());
        pickedDirty_.clear(lists.size());
        pickedRefused_.clear(lists.size());
        moreLive_.clear(lists.size());
        moreDirty_.clear(lists.size());
        notFirstLive_.clear(lists.size());
        unbound_.clear(lists.size());
        pick_.assign(lists.size(), 0);
        lastBound_.assign(lists.size(), kNoPick);
        for (std::size_t l = 0; l < lists.size(); ++l) noteList(l);
        layOutRoots(lists, total);
        // Where each root holds one match and none encloses another, a
        // removal inside a root comes from that root's own match, which it
        // reaches anyway: the roots tell as much as the matches' nodes, and
        // the matches are not listed by their nodes.
        if (binds && childless_ && !rootsStandApart()) {
            block_.reset();
            unread_.clear();
            if (reachNodes(lists, binds)) return;
            layOutRoots(lists, total);
        }
    }

    // Counts, for each match, the removals that made it dirty (resets).
    void countResets(const std::vector<std::vector<const xml::Tree*>>& lists) {
        resets_.resize(lists.size());
        for (std::size_t l = 0; l < lists.size(); ++l) resets_[l].assign(lists[l].size(), 0);
    }
    std::uint32_t resets(std::size_t list, std::size_t index) const { return resets_[list][index]; }

    bool dirty(std::size_t list, std::size_t index) const { return dirty_[list].contains(index); }
    bool apart(std::size_t list, std::size_t index) const {
        const std::size_t m = firstOfList_[list] + index;
        return !apart_.empty() && (apart_[m >> 6] >> (m & 63) & 1) != 0;
    }
    bool anyDirtyFrom(std::size_t list) const { return dirtyLists_.next(list).has_value(); }
    // Whether some list from `list` on holds no match that may still be
    // removed (none live, none dirty): then no entry can be removed any
    // more, and nothing changes.
    bool someListSpentFrom(std::size_t list) const { return spentLists_.next(list).has_value(); }
    // The match the walk picked in the list (the first one until told).
    void pick(std::size_t list, std::size_t index) {
        pick_[list] = index;
        noteList(list);
    }
    // Whether the match picked in some list before `list` is dirty; is
    // refused.
    bool somePickDirtyBefore(std::size_t list) const { return firstBelow(pickedDirty_, list); }
    bool somePickRefusedBefore(std::size_t list) const { return firstBelow(pickedRefused_, list); }

    // What the walk asks to jump over lists (see RemovalOverlay::
    // removeChoices): the first list whose pick is dirty; is refused; the
    // last list with a dirty match; with no match left; the last list
    // up to `list` with a live match after its pick; whether the list has a
    // dirty match after its pick; the first list from `list` on whose pick
    // is not its first live match.
    std::optional<std::size_t> firstDirtyPick() const { return pickedDirty_.next(0); }
    std::optional<std::size_t> firstRefusedPick() const { return pickedRefused_.next(0); }
    std::optional<std::size_t> lastDirtyList() const { return dirtyLists_.prev(pick_.size()); }
    std::optional<std::size_t> lastSpentList() const { return spentLists_.prev(pick_.size()); }
    std::optional<std::size_t> lastWithLiveAfterPick(std::size_t list) const { return moreLive_.prev(list); }
    bool dirtyAfterPick(std::size_t list) const { return moreDirty_.contains(list); }
    std::optional<std::size_t> nextNotAtFirstLive(std::size_t list) const { return notFirstLive_.next(list); }

    // The entries' joined order (a position for each list): the picks that
    // are dirty are then found by position as well.
    void joinIn(std::span<const std::size_t> joinedOrder) {
        positionOf_.assign(pick_.size(), kNoPick);
        for (std::size_t p = 0; p < joinedOrder.size(); ++p) {
            if (joinedOrder[p] >= pick_.size() || positionOf_[joinedOrder[p]] != kNoPick)
                throw InternalError("RemovalOverlay::removeEveryChoice: a joined order that is not each list once");
            positionOf_[joinedOrder[p]] = p;
        }
        pickedDirtyJoined_.clear(pick_.size());
        for (std::size_t l = 0; l < pick_.size(); ++l) noteList(l);
    }
    std::size_t positionOf(std::size_t list) const { return positionOf_[list]; }
    // The first position in the joined order, at or after `from`, whose
    // list's pick is dirty.
    std::optional<std::size_t> nextDirtyPickJoined(std::size_t from) const { return pickedDirtyJoined_.next(from); }
    // The first list from `list` on whose pick is dirty.
    std::optional<std::size_t> nextDirtyPick(std::size_t list) const { return pickedDirty_.next(list); }
    // The first list from `list` on whose pick must be bound again: dirty,
    // refused, or not the match last bound in that list (see bound).
    std::optional<std::size_t> nextToBind(std::size_t list) const {
        std::optional<std::size_t> first = pickedDirty_.next(list);
        for (const IndexBits* bits : {&pickedRefused_, &unbound_})
            if (std::optional<std::size_t> l = bits->next(list); l && (!first || *l < *first)) first = l;
        return first;
    }
    // The list's pick was just bound.
    void bound(std::size_t list) {
        lastBound_[list] = pick_[list];
        noteList(list);
    }
    // The first dirty match of the list at or after `from`, or none.
    std::optional<std::size_t> nextDirty(std::size_t list, std::size_t from) const { return dirty_[list].next(from); }
    // The first match of the list at or after `from` that is not known to
    // be refused, or none.
    std::optional<std::size_t> nextLive(std::size_t list, std::size_t from) const { return live_[list].next(from); }
    bool refused(std::size_t list, std::size_t index) const { return !live_[list].contains(index); }

    // The match is refused by the conditions as the document stands: clean
    // and not live until some node below its root goes.
    void refuse(std::size_t list, std::size_t index) {
        clean(list, index);
        live_[list].erase(index);
        noteList(list);
        placeCover(list, index, cover_.empty() ? 0 : cover_[list][index]);
    }

    void clean(std::size_t list, std::size_t index) {
        for (const auto& [l, j] : unread_)
            if (l == list && j == index) return;
        dirty_[list].erase(index);
        noteList(list);
        placeCover(list, index, cover_.empty() ? 0 : cover_[list][index]);
    }

    // The match's removal takes nothing, whatever the document holds (see
    // removesNothingJoined): an entry whose other picks are all clean
    // changes nothing, whatever the match's verdict. It is clean from now
    // on: a removal below its root makes it live again, and counts a
    // reset, for its verdict may change, but never dirty, so that the
    // walk does not go through every entry of the other lists to bind it
    // again once theirs are clean.
    void markTakesNothing(std::size_t list, std::size_t index) {
        for (const auto& [l, j] : unread_)
            if (l == list && j == index) return;
        const std::size_t m = firstOfList_[list] + index;
        if (takesNothing_.empty()) takesNothing_.assign((std::size_t(matchCount_) + 63) / 64, 0);
        takesNothing_[m >> 6] |= std::uint64_t(1) << (m & 63);
        clean(list, index);
    }

    // Where entries are removed by what their matches cover together
    // (removeEveryCoveringChoice): the set of `names` names each match
    // covers, unknown until it is bound and again once a removal makes it
    // dirty; by list and cover, the matches live and dirty.
    // `accepted`: a bit for each set of names that accepts an entry.
    void trackCovers(const std::vector<std::vector<const xml::Tree*>>& lists, std::size_t names, std::uint64_t accepted) {
        fullCover_ = (std::uint32_t(1) << names) - 1;
        accepted_ = accepted;
        unknownCover_ = std::uint8_t(std::size_t(1) << names);
        cover_.resize(lists.size());
        liveByCover_.resize(lists.size());
        dirtyByCover_.resize(lists.size());
        for (std::size_t l = 0; l < lists.size(); ++l) {
            const std::size_t n = lists[l].size();
            cover_[l].assign(n, unknownCover_);
            liveByCover_[l].resize(std::size_t(unknownCover_) + 1);
            dirtyByCover_[l].resize(std::size_t(unknownCover_) + 1);
            for (std::size_t c = 0; c < unknownCover_; ++c) {
                liveByCover_[l][c].clear(n);
                dirtyByCover_[l][c].clear(n);
            }
            liveByCover_[l][unknownCover_].fill(n);
            dirtyByCover_[l][unknownCover_].fill(n);
        }
        ++coverVersion_;
    }
    // The names the match covers; all of them while that is unknown.
    std::uint32_t coverOf(std::size_t list, std::size_t index) const {
        const std::uint8_t c = cover_[list][index];
        return c == unknownCover_ ? fullCover_ : c;
    }
    void setCover(std::size_t list, std::size_t index, std::uint32_t covers) {
        const std::uint8_t from = cover_[list][index];
        cover_[list][index] = std::uint8_t(covers & fullCover_);
        placeCover(list, index, from);
    }
    // A number that changes whenever completes() may answer otherwise.
    std::uint64_t coverVersion() const { return coverVersion_; }
    // Whether one live match of each list from `list` on can complete the
    // names `have` into an accepted set.
    bool completes(std::size_t list, std::uint32_t have) { return (coverableFrom(list) >> (have & fullCover_) & 1) != 0; }
    // The first match of the list at or after `from`, live (`every`) or
    // dirty, that with the names `have` of the matches picked before it can
    // cover an accepted set of names with one live match of each later
    // list; or none.
    std::optional<std::size_t> nextCovering(std::size_t list, std::size_t from, bool every, std::uint32_t have) {
        const std::uint64_t later = coverableFrom(list + 1);
        std::optional<std::size_t> first;
        for (std::size_t c = 0; c <= unknownCover_; ++c) {
            const IndexBits& set = (every ? liveByCover_ : dirtyByCover_)[list][c];
            if (set.empty()) continue;
            const std::uint32_t covers = c == unknownCover_ ? fullCover_ : std::uint32_t(c);
            if ((later >> ((covers | have) & fullCover_) & 1) == 0) continue;
            if (std::optional<std::size_t> j = set.next(from); j && (!first || *j < *first)) first = j;
        }
        return first;
    }

    // The node at the position was removed, with its subtree: every match
    // whose root encloses it strictly is dirty, and so is every match whose
    // root went with it (its bindings are gone: the conditions may refuse
    // it now), once.
    void removed(std::int64_t position) {
        if (reach_) {
            removedReached(position);
            return;
        }
        const std::size_t firstInside = firstRootFrom(position);
        const std::int64_t last = document_.last(position);
        for (std::size_t r = remainingFrom(firstInside); r < rootCount_ && roots_[r] <= last; r = remainingFrom(r + 1)) {
            dirtyAt(r);
            remaining_[r] = std::int32_t(r + 1);
        }
        std::int32_t r = std::int32_t(firstInside) - 1;
        while (r >= 0 && document_.last(roots_[std::size_t(r)]) < position) r = enclosing_[std::size_t(r)];
        for (; r >= 0; r = enclosing_[std::size_t(r)]) dirtyAt(std::size_t(r));
    }

private:
    // The matches by root, in root order, each root with the nearest one
    // that encloses it.
    void layOutRoots(const std::vector<std::vector<const xml::Tree*>>& lists, std::size_t total) {
        rootCount_ = 0;
        matchesHeld_ = 0;
        open_.clear();
        unread_.clear();
        layOut(total);
        if (!mergeRoots(lists)) sortRoots(lists);
        firstMatch_[rootCount_] = matchesHeld_;
        for (std::size_t r = 0; r < rootCount_; ++r) remaining_[r] = std::int32_t(r);
    }
    // Whether each root holds one match and none encloses another.
    bool rootsStandApart() const {
        if (rootCount_ != matchesHeld_) return false;
        for (std::size_t r = 0; r < rootCount_; ++r)
            if (enclosing_[r] >= 0) return false;
        return true;
    }
    // The arrays by root and by match, carved from one block with room for
    // a root per match; only the parts written are ever touched.
    void layOut(std::size_t total) {
        const std::size_t rootsBytes = total * sizeof(std::int64_t);
        const std::size_t wordBytes = total * sizeof(std::uint32_t);
        block_.resize(rootsBytes + 4 * wordBytes + sizeof(std::uint32_t));
        char* at = block_.data();
        roots_ = reinterpret_cast<std::int64_t*>(at);
        at += rootsBytes;
        matches_ = reinterpret_cast<std::uint32_t*>(at);
        at += wordBytes;
        enclosing_ = reinterpret_cast<std::int32_t*>(at);
        at += wordBytes;
        remaining_ = reinterpret_cast<std::int32_t*>(at);
        at += wordBytes;
        firstMatch_ = reinterpret_cast<std::uint32_t*>(at);
    }

    // The root position of a match, or kUnread. A root whose position
    // cannot be read fails where the removal reads it, on its first
    // removal; such a match never becomes clean below, so that removal
    // happens as it would.
    static std::int64_t rootPosition(const xml::Tree* match) {
        try {
            return matchRootPosition(match);
        } catch (...) {
            return kUnread;
        }
    }

    // The next match in root order: its root is added, with the nearest
    // root that encloses it, when it is a new one.
    void addRooted(std::int64_t position, std::uint32_t match) {
        if (rootCount_ == 0 || roots_[rootCount_ - 1] != position) {
            while (!open_.empty() && document_.last(roots_[std::size_t(open_.back())]) < position) open_.pop_back();
            enclosing_[rootCount_] = open_.empty() ? -1 : open_.back();
            open_.push_back(std::int32_t(rootCount_));
            roots_[rootCount_] = position;
            firstMatch_[rootCount_] = matchesHeld_;
            ++rootCount_;
        }
        matches_[matchesHeld_++] = match;
    }

    // The matches whose roots lie in the document, in the order of their
    // (root position, match number), merged from the lists; false, with
    // nothing kept, when some list's roots are not in document order.
    bool mergeRoots(const std::vector<std::vector<const xml::Tree*>>& lists) {
        struct Head {
            std::int64_t position;
            std::uint32_t match;
            std::uint32_t list;
            std::size_t index;
        };
        const auto later = [](const Head& a, const Head& b) {
            return a.position != b.position ? a.position > b.position : a.match > b.match;
        };
        std::vector<Head> heads;
        // The list's first match from `index` on whose root lies in the
        // document, added to the heads; false when its root comes before
        // `atLeast`.
        const auto advance = [&](std::size_t list, std::size_t index, std::int64_t atLeast) {
            for (; index < lists[list].size(); ++index) {
                const std::int64_t p = rootPosition(lists[list][index]);
                if (p >= 1 && p <= end_) {
                    if (p < atLeast) return false;
                    heads.push_back(Head{p, firstOfList_[list] + std::uint32_t(index), std::uint32_t(list), index});
                    std::push_heap(heads.begin(), heads.end(), later);
                    return true;
                }
                if (p == kUnread) unread_.push_back({list, index});
            }
            return true;
        };
        bool inOrder = true;
        for (std::size_t l = 0; l < lists.size(); ++l) advance(l, 0, 1);
        while (inOrder && !heads.empty()) {
            std::pop_heap(heads.begin(), heads.end(), later);
            const Head h = heads.back();
            heads.pop_back();
            addRooted(h.position, h.match);
            inOrder = advance(h.list, h.index + 1, h.position);
        }
        if (!inOrder) {
            rootCount_ = 0;
            matchesHeld_ = 0;
            open_.clear();
            unread_.clear();
        }
        return inOrder;
    }

    // The same for lists in any order: the roots are sorted.
    void sortRoots(const std::vector<std::vector<const xml::Tree*>>& lists) {
        std::vector<std::pair<std::int64_t, std::uint32_t>> rooted;  // (root position, match)
        rooted.reserve(matchCount_);
        for (std::size_t l = 0; l < lists.size(); ++l)
            for (std::size_t j = 0; j < lists[l].size(); ++j) {
                const std::int64_t p = rootPosition(lists[l][j]);
                if (p >= 1 && p <= end_)
                    rooted.emplace_back(p, firstOfList_[l] + std::uint32_t(j));
                else if (p == kUnread)
                    unread_.push_back({l, j});
            }
        std::sort(rooted.begin(), rooted.end());
        for (const auto& [position, match] : rooted) addRooted(position, match);
    }

    // The index of the first root at or after the position. Removals come
    // mostly in document order: the search starts where the last one ended.
    std::size_t firstRootFrom(std::int64_t position) {
        lastFound_ = lowerBoundNear(std::span<const std::int64_t>(roots_, rootCount_), lastFound_, position);
        return lastFound_;
    }

    // Every match at the root (by its index in roots_) is dirty.
    void dirtyAt(std::size_t root) {
        for (std::uint32_t m = firstMatch_[root]; m < firstMatch_[root + 1]; ++m) makeDirty(matches_[m]);
    }
    void makeDirty(std::uint32_t match) {
        const std::size_t l =
            std::size_t(std::upper_bound(firstOfList_.begin(), firstOfList_.end(), match) - firstOfList_.begin()) - 1;
        if (!takesNothingAt(match)) dirty_[l].insert(match - firstOfList_[l]);
        live_[l].insert(match - firstOfList_[l]);
        // What it binds may change: bound again when next picked.
        if (lastBound_[l] == match - firstOfList_[l]) lastBound_[l] = kNoPick;
        noteList(l);
        if (!resets_.empty()) ++resets_[l][match - firstOfList_[l]];
        if (!cover_.empty()) {
            // What it binds may change: its cover is unknown again.
            std::uint8_t& c = cover_[l][match - firstOfList_[l]];
            const std::uint8_t from = c;
            c = unknownCover_;
            placeCover(l, match - firstOfList_[l], from);
        }
    }

    // What one removal of a match does, and what it binds, is read from
    // the document at a few places only: whether each node it matched
    // remains; below a node it matched that binds a variable, the children
    // left and their subtrees (the bindings and what the conditions read
    // of them); and at any other inner node it matched, whether a child is
    // left (the node goes with its last child). Nodes between a matched
    // node and the matched nodes below it are only passed through by
    // position. So a removal reaches a match where it takes a node the
    // match matched (or one above it), lies below a node of the match that
    // binds, or takes the last child of an inner node of the match; any
    // other removal leaves the match's next removal, bindings, verdict and
    // cover as they were. The matches are listed by those nodes, so that a
    // removal makes dirty the matches it reaches and no others. False, with
    // nothing kept, where a match's labels cannot be read: the removal
    // then fails where it reads them, as it would, with the roots kept.
    bool reachNodes(const std::vector<std::vector<const xml::Tree*>>& lists, const std::function<bool(std::int64_t)>& binds) {
        // Positions and the matches' nodes are counted in 32-bit words.
        if (end_ > std::numeric_limits<std::int32_t>::max()) return false;
        // The nodes of every match, by role (a leaf, a node that binds,
        // another inner node), each as its position and the match's number
        // in one word: the matches' labels are read once, and each group
        // is built from its own list.
        std::vector<std::uint64_t> byRole[3];
        try {
            std::vector<const xml::Tree*> open;
            std::size_t pairs = 0;
            for (std::size_t l = 0; l < lists.size(); ++l)
                for (std::size_t j = 0; j < lists[l].size(); ++j) {
                    const std::uint32_t match = firstOfList_[l] + std::uint32_t(j);
                    open.assign(1, lists[l][j]);
                    while (!open.empty()) {
                        const xml::Tree* t = open.back();
                        open.pop_back();
                        for (const xml::Tree* c : t->children()) open.push_back(c);
                        const std::int64_t p = labelNumber(t, 3);
                        if (p < 1 || p > end_) continue;
                        const int role = binds(labelNumber(t, 2)) ? 1 : t->isLeaf() ? 0 : 2;
                        if (++pairs > std::size_t(std::numeric_limits<std::uint32_t>::max())) throw std::bad_alloc();
                        byRole[role].push_back(std::uint64_t(p) << 32 | match);
                    }
                }
            leaves_.build(document_, end_, byRole[0]);
            bound_.build(document_, end_, byRole[1]);
            inner_.build(document_, end_, byRole[2]);
        } catch (...) {
            leaves_ = bound_ = inner_ = NodeGroups();
            return false;
        }
        reach_ = true;
        return true;
    }
    // removed() where the matches are listed by the nodes they reach (the
    // removal already taken: see childless_).
    void removedReached(std::int64_t position) {
        const std::int64_t last = document_.last(position);
        // The matched nodes it takes, each once: nothing taken changes again.
        const auto dirty = [this](std::uint32_t m) { makeDirty(m); };
        leaves_.takeRange(position, last, dirty);
        bound_.takeRange(position, last, dirty);
        inner_.takeRange(position, last, dirty);
        for (std::int32_t r = bound_.innermostAbove(position, document_); r >= 0; r = bound_.enclosing(std::size_t(r)))
            for (const std::uint32_t m : bound_.matchesAt(std::size_t(r))) makeDirty(m);
        // Only the innermost inner node above it can have lost its last
        // child: any other keeps the child that holds that one.
        if (const std::int32_t r = inner_.innermostAbove(position, document_);
            r >= 0 && childless_(inner_.position(std::size_t(r))))
            for (const std::uint32_t m : inner_.matchesAt(std::size_t(r))) makeDirty(m);
    }
    // The match's place among the matches by cover, once its cover (which
    // was `from`), or whether it is live or dirty, changed.
    void placeCover(std::size_t list, std::size_t index, std::uint8_t from) {
        if (cover_.empty()) return;
        const std::uint8_t to = cover_[list][index];
        std::vector<IndexBits>& live = liveByCover_[list];
        const bool fromLive = !live[from].empty(), toLive = !live[to].empty();
        live[from].erase(index);
        dirtyByCover_[list][from].erase(index);
        if (live_[list].contains(index)) live[to].insert(index);
        if (dirty_[list].contains(index)) dirtyByCover_[list][to].insert(index);
        if (fromLive == live[from].empty() || toLive == live[to].empty()) ++coverVersion_;
    }
    // By the names already covered (a bit for each such set): whether one
    // live match of each list from `list` on completes them into an
    // accepted set.
    std::uint64_t coverableFrom(std::size_t list) {
        if (coverableVersion_ != coverVersion_) {
            // The unions of one live cover of each list, from the last list
            // back; then, for each set of names, whether some union makes
            // it an accepted one.
            const std::size_t k = cover_.size();
            std::vector<std::uint64_t> unions(k + 1, 0);
            unions[k] = 1;
            coverable_.assign(k + 1, 0);
            for (std::size_t l = k + 1; l-- > 0;) {
                if (l < k)
                    for (std::size_t c = 0; c <= unknownCover_; ++c) {
                        if (liveByCover_[l][c].empty()) continue;
                        const std::uint32_t covers = c == unknownCover_ ? fullCover_ : std::uint32_t(c);
                        for (std::uint32_t u = 0; u <= fullCover_; ++u)
                            if (unions[l + 1] >> u & 1) unions[l] |= std::uint64_t(1) << (u | covers);
                    }
                for (std::uint32_t have = 0; have <= fullCover_; ++have)
                    for (std::uint32_t u = 0; u <= fullCover_; ++u)
                        if ((unions[l] >> u & 1) && (accepted_ >> (u | have) & 1)) {
                            coverable_[l] |= std::uint64_t(1) << have;
                            break;
                        }
            }
            coverableVersion_ = coverVersion_;
        }
        return coverable_[list];
    }
    // The list's place in dirtyLists_, spentLists_, pickedDirty_ and
    // pickedRefused_, after a change to its matches or its pick.
    void noteList(std::size_t l) {
        const auto place = [l](IndexBits& bits, bool in) { in ? bits.insert(l) : bits.erase(l); };
        place(dirtyLists_, !dirty_[l].empty());
        place(spentLists_, live_[l].empty() && dirty_[l].empty());
        place(pickedDirty_, dirty_[l].contains(pick_[l]));
        place(pickedRefused_, !live_[l].contains(pick_[l]));
        place(moreLive_, live_[l].next(pick_[l] + 1).has_value());
        place(moreDirty_, dirty_[l].next(pick_[l] + 1).has_value());
        place(notFirstLive_, live_[l].next(0) != std::optional<std::size_t>(pick_[l]));
        place(unbound_, lastBound_[l] != pick_[l]);
        if (!positionOf_.empty()) {
            const std::size_t p = positionOf_[l];
            dirty_[l].contains(pick_[l]) ? pickedDirtyJoined_.insert(p) : pickedDirtyJoined_.erase(p);
        }
    }
    bool takesNothingAt(std::size_t match) const {
        return !takesNothing_.empty() && (takesNothing_[match >> 6] >> (match & 63) & 1) != 0;
    }
    static bool firstBelow(const IndexBits& bits, std::size_t list) {
        const std::optional<std::size_t> first = bits.next(0);
        return first && *first < list;
    }
    // The first root at or after index r that no removal has taken yet (or
    // rootCount_), the chain of taken roots shortened on the way.
    std::size_t remainingFrom(std::size_t r) { return nextLeft(std::span<std::int32_t>(remaining_, rootCount_), r); }

    const index::DocumentTree& document_;
    const std::int64_t end_;                          // the document's last position
    std::vector<IndexBits> dirty_;                    // by list
    std::vector<IndexBits> live_;                     // by list: the matches not known to be refused
    std::vector<std::uint64_t> apart_;                // a bit by match: matchNodesStandApart, when asked
    std::vector<std::uint64_t> takesNothing_;         // a bit by match: see markTakesNothing (empty: none)
    std::vector<std::uint32_t> firstOfList_;          // by list: the number of its first match
    std::vector<std::vector<std::uint32_t>> resets_;  // by list and match, when counted
    std::uint32_t matchCount_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> unread_;  // matches whose root could not be read
    PageBlock block_;                                          // the arrays below
    std::int64_t* roots_ = nullptr;                            // distinct root positions, ascending
    std::uint32_t* matches_ = nullptr;                         // grouped by root
    std::int32_t* enclosing_ = nullptr;                        // by root: the nearest enclosing root, or -1
    std::int32_t* remaining_ = nullptr;    // by root: itself while no removal took it, else a later root (remainingFrom)
    std::uint32_t* firstMatch_ = nullptr;  // by root: its first entry in matches_; one more at the end
    std::size_t rootCount_ = 0;
    std::uint32_t matchesHeld_ = 0;   // the entries of matches_ written
    std::vector<std::int32_t> open_;  // while the roots are added: those that may enclose the next one
    std::size_t lastFound_ = 0;       // the root firstRootFrom found last
    // Where the matches are listed by the nodes they reach (reachNodes):
    // by the nodes of them that bind, the other inner ones, and the other
    // leaves (each node of a match in one of them).
    bool reach_ = false;
    NodeGroups leaves_, bound_, inner_;
    std::function<bool(std::int64_t)> childless_;
    // Covers (trackCovers): by list and match, the names it covers or
    // unknownCover_; by list and cover, its live and dirty matches.
    std::uint32_t fullCover_ = 0;
    std::uint64_t accepted_ = 0;  // by set of names: whether it accepts an entry
    std::uint8_t unknownCover_ = 0;
    std::vector<std::vector<std::uint8_t>> cover_;
    std::vector<std::vector<IndexBits>> liveByCover_, dirtyByCover_;
    // Bumped when some list's live matches of a cover run out or come
    // back; coverable_ (by list, see coverableFrom) is made for one version.
    std::uint64_t coverVersion_ = 0, coverableVersion_ = std::uint64_t(-1);
    std::vector<std::uint64_t> coverable_;
    // By list (see noteList): those with a dirty match; with no match
    // live or dirty; whose picked match is dirty; is refused.
    IndexBits dirtyLists_, spentLists_, pickedDirty_, pickedRefused_;
    // By list: with a live match after its pick; a dirty one; whose pick is
    // not its first live match; whose pick is not the match last bound.
    IndexBits moreLive_, moreDirty_, notFirstLive_, unbound_;
    IndexBits pickedDirtyJoined_;    // by position in the joined order: the picks that are dirty
    std::vector<std::size_t> pick_;  // by list: the match the walk picked
    static constexpr std::size_t kNoPick = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> lastBound_;   // by list: the match last bound, or kNoPick
    std::vector<std::size_t> positionOf_;  // by list: its position in the joined order (joinIn)
};

}  // namespace

void RemovalOverlay::removeEveryChoice(const std::vector<std::vector<const xml::Tree*>>& lists,
                                       std::span<const std::size_t> joinedOrder, const MatchBindings& bindingsOf,
                                       const QueryNumberTest& binds) {
    removeChoices(lists, joinedOrder, bindingsOf, nullptr, 0, 0, binds);
}

namespace {

// The sets of `names` names that accept an entry (a bit for each set; the
// full set alone by default), checked: a walk passes over an entry whose
// names, with whatever the matches not yet known add, make no accepted set,
// so more names must never refuse. `caller` names the function in an
// InternalError.
std::uint64_t acceptedCoverSets(std::size_t names, std::optional<std::uint64_t> acceptedCovers, const std::string& caller) {
    if (names == 0 || names > RemovalOverlay::kMostCoveredNames)
        throw InternalError("RemovalOverlay::" + caller + ": no names to cover");
    const std::uint32_t full = (std::uint32_t(1) << names) - 1;
    const std::uint64_t accepted = acceptedCovers.value_or(std::uint64_t(1) << full);
    for (std::uint32_t set = 0; set <= full; ++set)
        for (std::uint32_t more = set; more <= full; ++more)
            if ((more & set) == set && (accepted >> set & 1) && !(accepted >> more & 1))
                throw InternalError("RemovalOverlay::" + caller + ": a set of names refused above an accepted one");
    return accepted;
}

}  // namespace

void RemovalOverlay::removeEveryCoveringChoice(const std::vector<std::vector<const xml::Tree*>>& lists,
                                               std::span<const std::size_t> joinedOrder, const MatchCoverage& coverageOf,
                                               std::size_t names, std::optional<std::uint64_t> acceptedCovers,
                                               const QueryNumberTest& binds) {
    if (!coverageOf) throw InternalError("RemovalOverlay::removeEveryCoveringChoice: no names to cover");
    const std::uint64_t accepted = acceptedCoverSets(names, acceptedCovers, "removeEveryCoveringChoice");
    removeChoices(lists, joinedOrder, nullptr, coverageOf, names, accepted, binds);
}

void RemovalOverlay::removeChoices(const std::vector<std::vector<const xml::Tree*>>& lists,
                                   std::span<const std::size_t> joinedOrder, const MatchBindings& bindingsOf,
                                   const MatchCoverage& coverageOf, std::size_t names, std::uint64_t acceptedCovers,
                                   const QueryNumberTest& binds) {
    if (lists.empty() || rootRemoved_ || document_.isText(1)) return;
    for (const auto& l : lists)
        if (l.empty()) return;
    if (joinedOrder.size() != lists.size())
        throw InternalError("RemovalOverlay::removeEveryChoice: a joined order of another size");
    // Without bindings, a match whose nodes stand apart is clean right after
    // its removal: removing it again at once would take nothing. (With
    // bindings its removal can change what it binds, and so its verdict.)
    ChoiceSchedule schedule(lists, document_, !bindingsOf && !coverageOf, binds,
                            [this](std::int64_t p) { return noChildLeft(p); });
    schedule.joinIn(joinedOrder);
    if (coverageOf) schedule.trackCovers(lists, names, acceptedCovers);
    const std::uint32_t everyName = (std::uint32_t(1) << names) - 1;
    onRemoved_ = [&schedule](std::int64_t p) { schedule.removed(p); };
    const std::size_t k = lists.size();
    std::vector<std::size_t> picked(k, 0);
    bool stopped = false;
    // Nothing below the top element remains: the entry being removed takes
    // the whole document, and nothing after it changes anything.
    auto emptied = [&] {
        const bool whole = takenWhole();
        stopped = stopped || whole;
        return whole;
    };
    // The bindings of the entry's matches, all bound as the document stands
    // before the entry is removed (a match the removal of another one makes
    // dirty is removed with these too); false, with the refused match known
    // as such, when the conditions refuse one. A match that no removal has
    // made dirty since it was last bound binds what it bound then, and the
    // conditions accept it again: only the picks that are dirty, refused,
    // or not the match last bound in their list (ChoiceSchedule::
    // nextToBind) are bound, each list's bindings kept until its next one.
    // The dirty picks are noted, by position in the joined order, in
    // `dirtyBefore` and made clean: a removal in the entry that reaches one
    // makes it dirty again.
    std::vector<std::vector<NodeBinding>> bindings(k);
    IndexBits dirtyBefore;
    dirtyBefore.clear(k);
    std::vector<std::size_t> notedDirty;
    // With covers, an entry whose matches cover too little together is
    // refused with nothing made clean: their covers, now known, pass over
    // the entries that cannot cover more.
    auto bindEntry = [&] {
        if (coverageOf) {
            std::uint32_t covered = 0;
            for (std::size_t l = 0; l < k; ++l) {
                bindings[l].clear();
                std::optional<CoveringBindings> b = coverageOf(l, picked[l]);
                if (!b) {
                    schedule.refuse(l, picked[l]);
                    return false;
                }
                bindings[l] = std::move(b->bindings);
                schedule.setCover(l, picked[l], b->covers);
                covered |= b->covers;
            }
            if ((acceptedCovers >> (covered & everyName) & 1) == 0) return false;
        } else if (bindingsOf) {
            for (std::optional<std::size_t> l = schedule.nextToBind(0); l; l = schedule.nextToBind(*l + 1)) {
                bindings[*l].clear();
                std::optional<std::vector<NodeBinding>> b = bindingsOf(*l, picked[*l]);
                schedule.bound(*l);
                if (!b) {
                    schedule.refuse(*l, picked[*l]);
                    return false;
                }
                bindings[*l] = std::move(*b);
            }
        }
        for (std::optional<std::size_t> l = schedule.nextDirtyPick(0); l; l = schedule.nextDirtyPick(*l + 1)) {
            const std::size_t p = schedule.positionOf(*l);
            dirtyBefore.insert(p);
            notedDirty.push_back(p);
            schedule.clean(*l, picked[*l]);
        }
        return true;
    };
    // The picks dirty before the entry or made dirty by it, in the joined
    // order; the others are clean and their removal takes nothing.
    auto removeDirtyPicks = [&] {
        for (std::size_t p = 0;; ++p) {
            const std::optional<std::size_t> before = dirtyBefore.next(p), now = schedule.nextDirtyPickJoined(p);
            if (!before && !now) break;
            p = before && now ? std::min(*before, *now) : before ? *before : *now;
            if (emptied()) return;
            const std::size_t l = joinedOrder[p];
            schedule.clean(l, picked[l]);
            removeJoinedPart(lists[l][picked[l]], bindings[l]);
            if (schedule.apart(l, picked[l])) schedule.clean(l, picked[l]);
        }
        emptied();
    };
    auto removeEntry = [&] {
        if (!bindEntry()) return;
        removeDirtyPicks();
        for (const std::size_t p : notedDirty) dirtyBefore.erase(p);
        notedDirty.clear();
    };
    // The entries whose first `level` matches are those picked, in order,
    // but for runs in which every match is clean: at each level, the
    // matches of its list from `at` on are walked, each with the entries
    // after it, until step answers none. step: the next match the level
    // picks from `at`, or none where the level is done (and `stopped`
    // where the whole walk is).
    auto step = [&](std::size_t level, std::size_t at) -> std::optional<std::size_t> {
        if (stopped || at >= lists[level].size()) return std::nullopt;
        // A refused match refuses every entry that holds it, and
        // nothing changes while they are passed over.
        if (schedule.somePickRefusedBefore(level)) return std::nullopt;
        const bool prefixDirty = schedule.somePickDirtyBefore(level);
        std::uint32_t have = 0;  // the names the prefix covers
        if (coverageOf)
            for (std::size_t l = 0; l < level; ++l) have |= schedule.coverOf(l, picked[l]);
        const bool every = prefixDirty || schedule.anyDirtyFrom(level + 1);
        // A dirty prefix walks every later entry: not where some later
        // list has no match left to remove with it.
        if (every && schedule.someListSpentFrom(level + 1)) {
            stopped = true;
            return std::nullopt;
        }
        // With covers, only the entries that may cover an accepted set.
        return coverageOf ? schedule.nextCovering(level, at, every, have)
               : every    ? schedule.nextLive(level, at)
                          : schedule.nextDirty(level, at);
    };
    // Without covers, the walk goes from a level straight to the next one
    // where step does more than the lists in between would, from what the
    // schedule keeps by list (the first dirty and refused picks, the last
    // list with a dirty match and with none left); otherwise one level at
    // a time.
    const bool jumps = !coverageOf;
    // Going down to `level` (at 0), the first level from it on where step
    // does more than pick the match already picked there, its list's first
    // live one: every level before it repeats the picks it made last.
    // Such a level has no refused pick before it, walks every match (a
    // dirty pick before it, or a dirty match after it), and no list after
    // it is spent.
    auto downTo = [&](std::size_t level) {
        if (!jumps || level >= k) return level;
        const std::optional<std::size_t> refused = schedule.firstRefusedPick(), spent = schedule.lastSpentList();
        if ((refused && *refused < level) || (spent && *spent > level)) return level;
        const std::optional<std::size_t> dirtyPick = schedule.firstDirtyPick(), dirtyList = schedule.lastDirtyList();
        std::size_t to = schedule.nextNotAtFirstLive(level).value_or(k);
        // Past the last list with a dirty match, a level walks every match
        // only after a dirty pick, which the picks repeated may hold.
        if (!(dirtyPick && *dirtyPick < level)) to = std::min(to, dirtyList && *dirtyList > level ? *dirtyList : level);
        return to;
    };
    // Back from `level` once step there answered none: the level below it
    // where the walk goes on (step there answers a match, or stops the
    // walk), or none where the walk is done. Each level in between would
    // go on from after its pick: it answers none where a pick before it is
    // refused, or where it has no match after its pick that it would walk
    // (live where it walks every match, else dirty).
    auto upFrom = [&](std::size_t level) -> std::optional<std::size_t> {
        if (stopped || level == 0) return std::nullopt;
        std::size_t top = level - 1;
        if (!jumps) return top;
        if (const std::optional<std::size_t> refused = schedule.firstRefusedPick(); refused) {
            if (*refused < top) top = *refused;
        }
        const std::optional<std::size_t> dirtyPick = schedule.firstDirtyPick(), dirtyList = schedule.lastDirtyList(),
                                         spent = schedule.lastSpentList();
        std::optional<std::size_t> best;
        const auto consider = [&](std::size_t t) {
            if (!best || t > *best) best = t;
        };
        // Levels [lo, hi] that walk every match: each stops the walk below
        // the last spent list, or goes on with a live match after its pick.
        const auto everyBetween = [&](std::size_t lo, std::size_t hi) {
            if (lo > hi) return;
            if (spent && *spent > lo) consider(std::min(hi, *spent - 1));
            if (std::optional<std::size_t> t = schedule.lastWithLiveAfterPick(hi); t && *t >= lo) consider(*t);
        };
        if (dirtyPick && *dirtyPick < top) everyBetween(*dirtyPick + 1, top);
        if (dirtyList && *dirtyList > 0) everyBetween(0, std::min(*dirtyList - 1, top));
        // The others walk their dirty matches: only the last list with one
        // has any.
        if (dirtyList && *dirtyList <= top && (!dirtyPick || *dirtyList <= *dirtyPick) && schedule.dirtyAfterPick(*dirtyList))
            consider(*dirtyList);
        return best;
    };
    try {
        std::optional<std::size_t> level = downTo(0);
        std::size_t at = 0;
        while (level) {
            if (*level == k) {
                removeEntry();
                level = upFrom(k);
            } else if (const std::optional<std::size_t> j = step(*level, at)) {
                picked[*level] = *j;
                schedule.pick(*level, *j);
                level = downTo(*level + 1);
                at = 0;
                continue;
            } else {
                level = upFrom(*level);
            }
            if (level) at = picked[*level] + 1;
        }
    } catch (...) {
        onRemoved_ = nullptr;
        throw;
    }
    onRemoved_ = nullptr;
}

namespace {
thread_local const RefusedByTreeScope* refusedByTree = nullptr;
thread_local const BoundNumbersScope* boundNumbers = nullptr;
thread_local const RefusingTreeScope* refusingTrees = nullptr;
thread_local std::uint64_t tiedEntriesBound = 0;  // see tiedChoicesExamined
}  // namespace

std::uint64_t tiedChoicesExamined() { return tiedEntriesBound; }

RefusingTreeScope::RefusingTreeScope(Test refuses) : refuses_(std::move(refuses)), previous_(refusingTrees) {
    refusingTrees = this;
}

RefusingTreeScope::~RefusingTreeScope() { refusingTrees = previous_; }

const RefusingTreeScope::Test* RefusingTreeScope::current() {
    return refusingTrees && refusingTrees->refuses_ ? &refusingTrees->refuses_ : nullptr;
}

BoundNumbersScope::BoundNumbersScope(Test read) : read_(std::move(read)), previous_(boundNumbers) { boundNumbers = this; }

BoundNumbersScope::~BoundNumbersScope() { boundNumbers = previous_; }

const BoundNumbersScope::Test* BoundNumbersScope::current() {
    return boundNumbers && boundNumbers->read_ ? &boundNumbers->read_ : nullptr;
}

RefusedByTreeScope::RefusedByTreeScope(std::vector<bool> lists) : lists_(std::move(lists)), previous_(refusedByTree) {
    refusedByTree = this;
}

RefusedByTreeScope::~RefusedByTreeScope() { refusedByTree = previous_; }

bool RefusedByTreeScope::marks(std::size_t list) {
    return refusedByTree && list < refusedByTree->lists_.size() && refusedByTree->lists_[list];
}

void RemovalOverlay::removeEveryTiedChoice(const std::vector<std::vector<const xml::Tree*>>& lists, const TiedMatches& ties,
                                           std::span<const std::size_t> joinedOrder, const TiedMatchBindings& bindingsOf,
                                           const TreesRead& reads) {
    removeTiedChoices(lists, ties, joinedOrder, bindingsOf, nullptr, 0, 0, reads);
}

void RemovalOverlay::removeEveryTiedCoveringChoice(const std::vector<std::vector<const xml::Tree*>>& lists,
                                                   const TiedMatches& ties, std::span<const std::size_t> joinedOrder,
                                                   const TiedMatchCoverage& coverageOf, std::size_t names,
                                                   std::optional<std::uint64_t> acceptedCovers, const TreesRead& reads) {
    if (!coverageOf) throw InternalError("RemovalOverlay::removeEveryTiedCoveringChoice: no names to cover");
    const std::uint64_t accepted = acceptedCoverSets(names, acceptedCovers, "removeEveryTiedCoveringChoice");
    removeTiedChoices(lists, ties, joinedOrder, nullptr, coverageOf, (std::uint32_t(1) << names) - 1, accepted, reads);
}

void RemovalOverlay::removeTiedChoices(const std::vector<std::vector<const xml::Tree*>>& lists, const TiedMatches& ties,
                                       std::span<const std::size_t> joinedOrder, const TiedMatchBindings& bindingsOf,
                                       const TiedMatchCoverage& coverageOf, std::uint32_t everyName, std::uint64_t acceptedCovers,
                                       const TreesRead& reads) {
    if (lists.empty() || rootRemoved_ || document_.isText(1)) return;
    for (const auto& l : lists)
        if (l.empty()) return;
    if (joinedOrder.size() != lists.size())
        throw InternalError("RemovalOverlay::removeEveryTiedChoice: a joined order of another size");
    // The schedule holds the entries: the matches of a tied entry share its
    // root, so they turn dirty (and live) together.
    ChoiceSchedule schedule(lists, document_, false);
    schedule.countResets(lists);
    if (coverageOf) schedule.trackCovers(lists, std::size_t(std::bit_width(everyName)), acceptedCovers);
    // A tied entry rooted at the document's top element takes nothing as a
    // part of a joined entry: only its verdict counts, and only beside a
    // pick that is dirty.
    for (std::size_t l = 0; l < lists.size(); ++l)
        for (std::size_t j = 0; j < lists[l].size(); ++j)
            if (ties.find(lists[l][j]) && removesNothingJoined(ties, lists[l][j])) schedule.markTakesNothing(l, j);
    onRemoved_ = [&schedule](std::int64_t p) { schedule.removed(p); };
    const std::size_t k = lists.size();
    using Run = TiedMatchCursor::Run;
    // What each list has picked: an entry, and where it is tied, one of its
    // matches and that match's trees read.
    struct Pick {
        std::size_t entry = 0;
        const xml::Tree* match = nullptr;
        bool tied = false;
        bool refused = false;  // tied: the conditions refused `match` as the document stands
        bool bound = false;    // tied: `match` was bound in an entry since it was picked
        // tied, with covers: the names `match` covers, known at the entry's
        // resets `coverResets`.
        std::optional<std::uint32_t> cover;
        std::uint32_t coverResets = 0;
        Run run;
        std::unique_ptr<TiedMatchCursor> cursor;
        TiedMatchCursor::Reads reads;
        TiedMatchCursor::RefusedRun refusedRun;
        TiedMatchCursor::RefusedAlone refusedAlone;
        // Where verdicts follow from the trees that still bind (byCore):
        // a tree read counts where it still binds, and is known refused
        // where a match whose one such tree it is was refused.
        TiedMatchCursor::Classify classify;
    };
    std::vector<Pick> picked(k);
    // By list: whether its matches are refused by tree. Not with covers,
    // which follow from the run whole.
    std::vector<char> byTree(k);
    for (std::size_t l = 0; l < k; ++l) byTree[l] = !coverageOf && RefusedByTreeScope::marks(l);
    // By list: whether its verdicts follow from the trees read that still
    // bind something (BoundNumbersScope). A tree read that binds nothing
    // adds nothing to what the conditions see, so a match's verdict is
    // known by the run of its other trees read; the matches whose trees
    // read all bind nothing share one verdict, and so do those where one
    // tree alone still binds.
    const BoundNumbersScope::Test* boundRead = coverageOf ? nullptr : BoundNumbersScope::current();
    std::vector<char> byCore(k);
    for (std::size_t l = 0; l < k; ++l) byCore[l] = boundRead && !byTree[l];
    // The runs of trees read refused by the conditions, by tied entry, and
    // with covers the names each run bound covers (a match's cover follows
    // from its run as its verdict does), with the entry's resets when they
    // were known: a reset forgets them. Only so many runs are kept at once:
    // where the matches each read a run of their own, the runs would
    // otherwise grow with the matches walked, which an entry's ties
    // multiply. Once they reach that bound, every run and cover known is
    // forgotten before the next one is kept (see makeRoom): the runs of the
    // matches walked last stay known, so that a walk through an entry's
    // ties passes over what it just refused, however many runs came before;
    // a run forgotten is examined again, with the same verdict and cover.
    struct RefusedRuns {
        std::uint32_t resets = 0;
        std::set<Run> runs;
        std::map<Run, std::uint32_t> covers;
        // Where a list's matches are refused by tree (RefusedByTreeScope):
        // the trees read refused alone; of those, the ones the entry's next
        // reset forgets (the others stay until a removal reaches a node
        // they read, see refusedTreeWatch); and a number that changes
        // whenever some are forgotten.
        std::unordered_set<const xml::Tree*> alone;
        std::vector<const xml::Tree*> aloneUntilReset;
        std::uint64_t aloneGeneration = 0;
        std::uint64_t generation = 0;
        // With covers: the names covered by the runs passed over for
        // covering too little since the entry's resets were counted. A
        // cursor passes over what it found passed over before without
        // asking again (see passedOverGenerationOf): the entry's matches
        // cover those names too.
        std::uint32_t passedOverCovers = 0;
        // Where verdicts follow from the trees that still bind (byCore):
        // whether the matches none of whose trees read binds were refused;
        // the trees that were the one tree that binds of a refused match,
        // and of those the ones a reset forgets (the others stay until a
        // removal reaches the nodes they read, see refusedAloneWatch);
        // the number the cursor keeps its classes of the entry's trees
        // under (see classify), which no reset changes: the cursor is told
        // of the trees whose class a reset or a removal changes.
        bool noneBindingRefused = false;
        std::unordered_set<const xml::Tree*> refusedAloneBinding;
        std::vector<const xml::Tree*> refusedAloneUntilReset;
        std::uint64_t classes = 0;
        // Where verdicts follow from the trees that still bind (byCore):
        // the trees of the runs refused whose read nodes are watched (see
        // refusedRunWatch), and whether every run of two trees or more
        // refused has all its trees so watched. Then those runs outlive the
        // entry's resets, until a removal reaches a node that one of their
        // trees reads; the runs of one tree or none (passed over by class,
        // see noneBindingRefused and refusedAloneBinding) are forgotten at
        // each reset.
        std::unordered_set<const xml::Tree*> watchedTrees;
        bool runsWatched = true;
        std::vector<Run> runsUntilReset;
    };
    constexpr std::size_t kRunsKept = std::size_t(1) << 16;
    std::size_t runsKept = 0;
    std::unordered_map<std::uint64_t, RefusedRuns> refusedRuns;
    std::uint64_t generations = 0;
    // A run refused where the verdicts follow from the trees that still
    // bind is refused so again, whatever the removals, until one reaches a
    // node that one of its trees reads (as a tree refused alone is, see
    // refusedAloneWatch): a removal elsewhere below the entry's root, which
    // resets the entry, leaves its runs refused. Owners: by number, the
    // entry's key in refusedRuns and the tree.
    NodeChangeWatch refusedRunWatch(document_);
    std::vector<std::pair<std::uint64_t, const xml::Tree*>> runWatchOwners;
    std::vector<std::uint64_t> reachedRuns;
    std::size_t runRemovalsFollowed = removals_.size();
    // Where a list's matches are refused by tree (RefusedByTreeScope), a
    // tree refused alone reads the document at its nodes that bind what
    // the conditions read (BoundNumbersScope) and nowhere else: it is
    // refused so again, whatever the removals, until one reaches such a
    // node. So it stays known refused over the resets of its entry, which
    // any removal below the entry's root brings, its read nodes watched:
    // an entry whose other picks turn dirty one after the other then
    // passes over its refused matches in blocks each time, not one by one.
    // Owners: by number, the entry's key in refusedRuns and the tree.
    NodeChangeWatch refusedTreeWatch(document_);
    std::vector<std::pair<std::uint64_t, const xml::Tree*>> treeWatchOwners;
    auto forgetRuns = [&](RefusedRuns& r) {
        runsKept -= r.runs.size();
        r.runs.clear();
        r.runsUntilReset.clear();
        r.runsWatched = true;
        r.generation = ++generations;
    };
    // The runs of the entries whose watched trees the removals since
    // reached are forgotten, and so are the trees refused alone that they
    // reached.
    auto forgetReachedRuns = [&] {
        while (runRemovalsFollowed < removals_.size()) {
            const std::int64_t q = removals_[runRemovalsFollowed++];
            reachedRuns.clear();
            refusedRunWatch.removed(q, reachedRuns);
            for (const std::uint64_t o : reachedRuns) {
                const auto& [key, t] = runWatchOwners[o];
                const auto known = refusedRuns.find(key);
                if (known == refusedRuns.end()) continue;
                known->second.watchedTrees.erase(t);
                if (!known->second.runs.empty()) forgetRuns(known->second);
            }
            reachedRuns.clear();
            refusedTreeWatch.removed(q, reachedRuns);
            for (const std::uint64_t o : reachedRuns) {
                const auto& [key, t] = treeWatchOwners[o];
                const auto known = refusedRuns.find(key);
                if (known != refusedRuns.end() && known->second.alone.erase(t) != 0)
                    known->second.aloneGeneration = ++generations;
            }
        }
    };
    // Room for one more run or cover kept: at the bound, each entry's runs
    // and covers are forgotten, and its cursor's passings over with them.
    auto makeRoom = [&] {
        if (runsKept < kRunsKept) return;
        for (auto& [key, r] : refusedRuns) {
            if (r.runs.empty() && r.covers.empty()) continue;
            forgetRuns(r);
            runsKept -= r.covers.size();
            r.covers.clear();
        }
    };
    auto runsOf = [&](std::size_t l) -> RefusedRuns& {
        forgetReachedRuns();
        auto [at, fresh] = refusedRuns.try_emplace((std::uint64_t(l) << 32) | picked[l].entry);
        RefusedRuns& r = at->second;
        if (fresh) r.generation = r.classes = r.aloneGeneration = ++generations;
        if (const std::uint32_t now = schedule.resets(l, picked[l].entry); r.resets != now) {
            runsKept -= r.covers.size();
            if (!byCore[l] || !r.runsWatched) {
                forgetRuns(r);
            } else if (!r.runsUntilReset.empty()) {
                for (const Run& run : r.runsUntilReset) runsKept -= r.runs.erase(run);
                r.runsUntilReset.clear();
                r.generation = ++generations;
            }
            r.covers.clear();
            if (!r.aloneUntilReset.empty()) {
                for (const xml::Tree* t : r.aloneUntilReset) r.alone.erase(t);
                r.aloneUntilReset.clear();
                r.aloneGeneration = ++generations;
            }
            r.passedOverCovers = 0;
            r.noneBindingRefused = false;
            std::vector<const xml::Tree*> refusedBefore;
            refusedBefore.swap(r.refusedAloneUntilReset);
            for (const xml::Tree* t : refusedBefore) r.refusedAloneBinding.erase(t);
            r.resets = now;
            for (const xml::Tree* t : refusedBefore) picked[l].cursor->reclassify(t, picked[l].classify);
        }
        return r;
    };
    // Whether the tree read binds nothing as the document stands: each of
    // its nodes of a number the conditions read has no child left. Such a
    // tree binds nothing for good (a removal gives no node a child back);
    // one that binds something does so by the first child left of one of
    // its nodes, kept as its witness, and is judged again once a removal
    // takes that child. So each tree is judged once, and again only for a
    // removal that takes its witness, however many resets come.
    std::vector<std::unordered_map<const xml::Tree*, bool>> bindsNothingKnown(k);
    std::multimap<std::int64_t, std::pair<std::size_t, const xml::Tree*>> bindingWitnesses;
    // Gives `visit` the position of each node of t whose query number the
    // conditions read, until it returns false; false then, or where a
    // label cannot be read.
    auto visitReadNodes = [&](std::size_t l, const xml::Tree* t, const auto& visit) {
        try {
            std::vector<const xml::Tree*> open{t};
            while (!open.empty()) {
                const xml::Tree* n = open.back();
                open.pop_back();
                for (const xml::Tree* c : n->children()) open.push_back(c);
                if ((*boundRead)(l, labelNumber(n, 2)) && !visit(labelNumber(n, 3))) return false;
            }
        } catch (...) {
            return false;
        }
        return true;
    };
    // A tree whose labels cannot be read is bound as it is, and fails there.
    auto judgeBinding = [&](std::size_t l, const xml::Tree* t) {
        return visitReadNodes(l, t, [&](std::int64_t p) {
            if (p < 1 || p > document_.last(1)) return false;
            if (noChildLeft(p)) return true;
            bindingWitnesses.emplace(skipRemoved(p + 1), std::make_pair(l, t));
            return false;
        });
    };
    // A tree refused as the one tree that binds of a match is refused so
    // again, whatever the removals, until one reaches a node of it that
    // the conditions read (takes it, or something below it): the verdict
    // reads the document there alone. So such a tree is kept known refused
    // over the resets of its entry, its read nodes watched, and forgotten
    // by the removal that reaches one of them; a tree whose read nodes the
    // watch cannot take beside the others (one inside another) is
    // forgotten at the entry's next reset instead. Owners: by number, the
    // entry's key in refusedRuns and the tree.
    NodeChangeWatch refusedAloneWatch(document_);
    std::vector<std::pair<std::uint64_t, const xml::Tree*>> watchOwners;
    std::vector<std::int64_t> readNodes;
    std::vector<std::uint64_t> reachedOwners;
    // The positions of the nodes of t that the conditions read; false where
    // one cannot be read.
    auto readNodesOf = [&](std::size_t l, const xml::Tree* t) {
        readNodes.clear();
        return visitReadNodes(l, t, [&](std::int64_t p) {
            readNodes.push_back(p);
            return true;
        });
    };
    // The removals since the trees were last judged: the trees whose
    // witness they took judged again, and the cursor told of those that
    // now bind nothing; the trees known refused alone whose read nodes
    // they reached forgotten, and the cursor told of those.
    std::size_t removalsFollowed = removals_.size();
    std::vector<std::pair<std::size_t, const xml::Tree*>> judgedAgain;
    // Where verdicts follow from the trees that still bind (byCore): the
    // trees read known to refuse every match that holds them
    // (RefusingTreeScope), each judged once and again after a removal
    // reaches one of its read nodes, which are watched while it is known
    // to refuse; a tree whose read nodes cannot be watched is taken as one
    // that does not. Owners: by number, the list and the tree.
    const RefusingTreeScope::Test* refusingTest = boundRead ? RefusingTreeScope::current() : nullptr;
    std::vector<std::unordered_map<const xml::Tree*, bool>> refusesAllKnown(k);
    NodeChangeWatch refusingWatch(document_);
    std::vector<std::pair<std::size_t, const xml::Tree*>> refusingOwners;
    auto followRemovals = [&] {
        if (removalsFollowed == removals_.size()) return;
        std::vector<std::pair<std::size_t, const xml::Tree*>> changed;
        while (removalsFollowed < removals_.size()) {
            const std::int64_t q = removals_[removalsFollowed++];
            const auto first = bindingWitnesses.lower_bound(q), end = bindingWitnesses.upper_bound(document_.last(q));
            judgedAgain.clear();
            for (auto w = first; w != end; ++w) judgedAgain.push_back(w->second);
            bindingWitnesses.erase(first, end);
            for (const auto& [l, t] : judgedAgain)
                if (judgeBinding(l, t)) {
                    bindsNothingKnown[l][t] = true;
                    changed.emplace_back(l, t);
                }
            reachedOwners.clear();
            refusedAloneWatch.removed(q, reachedOwners);
            for (const std::uint64_t o : reachedOwners) {
                const auto& [key, t] = watchOwners[o];
                const auto known = refusedRuns.find(key);
                if (known != refusedRuns.end() && known->second.refusedAloneBinding.erase(t) != 0)
                    changed.emplace_back(std::size_t(key >> 32), t);
            }
            reachedOwners.clear();
            refusingWatch.removed(q, reachedOwners);
            for (const std::uint64_t o : reachedOwners) {
                const auto& [l, t] = refusingOwners[o];
                if (refusesAllKnown[l].erase(t) != 0) changed.emplace_back(l, t);
            }
        }
        for (const auto& [l, t] : changed) picked[l].cursor->reclassify(t, picked[l].classify);
    };
    auto bindsNothingNow = [&](std::size_t l, const xml::Tree* t) {
        followRemovals();
        auto [at, fresh] = bindsNothingKnown[l].try_emplace(t, false);
        if (fresh) at->second = judgeBinding(l, t);
        return at->second;
    };
    // Whether the tree read refuses every match that holds it as the
    // document stands (see refusingTest).
    auto refusesAllNow = [&](std::size_t l, const xml::Tree* t) {
        if (!refusingTest || !byCore[l]) return false;
        followRemovals();
        auto [at, fresh] = refusesAllKnown[l].try_emplace(t, false);
        if (fresh && (*refusingTest)(l, t) && readNodesOf(l, t) && refusingWatch.watch(readNodes, refusingOwners.size())) {
            refusingOwners.emplace_back(l, t);
            at->second = true;
        }
        return at->second;
    };
    auto holdsRefusingTree = [&](std::size_t l, const Run& run) {
        for (const xml::Tree* t : run)
            if (refusesAllNow(l, t)) return true;
        return false;
    };
    // The run a verdict is known by: the trees read, or with byCore those
    // of them that still bind.
    std::vector<Run> cores(k);
    auto keyOf = [&](std::size_t l, const Run& run) -> const Run& {
        if (!byCore[l]) return run;
        Run& core = cores[l];
        core.clear();
        for (const xml::Tree* t : run)
            if (!bindsNothingNow(l, t)) core.push_back(t);
        return core;
    };
    auto keepRefused = [&](std::size_t l, const Run& run) {
        if (byTree[l]) {
            RefusedRuns& r = runsOf(l);
            const std::uint64_t entryKey = (std::uint64_t(l) << 32) | picked[l].entry;
            for (const xml::Tree* t : run) {
                if (!r.alone.insert(t).second) continue;
                if (boundRead && readNodesOf(l, t) && refusedTreeWatch.watch(readNodes, treeWatchOwners.size()))
                    treeWatchOwners.emplace_back(entryKey, t);
                else
                    r.aloneUntilReset.push_back(t);
            }
        }
        const Run& key = keyOf(l, run);
        if (byCore[l] && key.empty()) runsOf(l).noneBindingRefused = true;
        // The cursor keeps the trees by class: it learns of one now known
        // refused.
        if (byCore[l] && key.size() == 1 && runsOf(l).refusedAloneBinding.insert(key[0]).second) {
            const std::uint64_t entryKey = (std::uint64_t(l) << 32) | picked[l].entry;
            if (readNodesOf(l, key[0]) && refusedAloneWatch.watch(readNodes, watchOwners.size()))
                watchOwners.emplace_back(entryKey, key[0]);
            else
                runsOf(l).refusedAloneUntilReset.push_back(key[0]);
            picked[l].cursor->reclassify(key[0], picked[l].classify);
        }
        makeRoom();
        if (!runsOf(l).runs.insert(key).second) return;
        ++runsKept;
        if (!byCore[l]) return;
        RefusedRuns& r = runsOf(l);
        if (key.size() <= 1) {
            r.runsUntilReset.push_back(key);
            return;
        }
        for (const xml::Tree* t : key) {
            if (r.watchedTrees.count(t) != 0) continue;
            if (!readNodesOf(l, t) || !refusedRunWatch.watch(readNodes, runWatchOwners.size())) {
                r.runsWatched = false;
                continue;
            }
            runWatchOwners.emplace_back((std::uint64_t(l) << 32) | picked[l].entry, t);
            r.watchedTrees.insert(t);
        }
    };
    // A run of trees each refused alone, where that refuses it.
    auto refusedByTrees = [&](std::size_t l, const Run& run) {
        if (!byTree[l]) return false;
        const std::unordered_set<const xml::Tree*>& alone = runsOf(l).alone;
        for (const xml::Tree* t : run)
            if (alone.count(t) == 0) return false;
        return true;
    };
    auto keepCover = [&](std::size_t l, const Run& run, std::uint32_t covers) {
        std::map<Run, std::uint32_t>& known = runsOf(l).covers;
        if (auto at = known.find(run); at != known.end()) {
            at->second = covers;
            return;
        }
        makeRoom();
        if (known.emplace(run, covers).second) ++runsKept;
    };
    auto refusedOf = [&](std::size_t l) -> std::set<Run>& { return runsOf(l).runs; };
    // A run whose one tree that binds is known refused alone (kept over
    // resets, see refusedAloneWatch).
    auto refusedAloneKnown = [&](std::size_t l, const Run& run) {
        if (!byCore[l]) return false;
        const Run& key = keyOf(l, run);
        return key.size() == 1 && runsOf(l).refusedAloneBinding.count(key[0]) != 0;
    };
    // With covers: the names a pick covers as the document stands (every
    // name where that is unknown), and those the picks before a list cover.
    auto coverOfPick = [&](std::size_t l) -> std::uint32_t {
        const Pick& p = picked[l];
        if (!p.tied) return schedule.coverOf(l, p.entry);
        return p.cover && p.coverResets == schedule.resets(l, p.entry) ? *p.cover : everyName;
    };
    auto coveredBefore = [&](std::size_t level) {
        std::uint32_t have = 0;
        for (std::size_t l = 0; l < level; ++l) have |= coverOfPick(l);
        return have;
    };
    // Whether a pick of the list that covers `covers` can be in no accepted
    // entry with the picks before it: every such entry is refused, and
    // nothing changes while they are passed over.
    auto coversTooLittle = [&](std::size_t l, std::uint32_t covers) {
        return coverageOf && !schedule.completes(l + 1, covers | coveredBefore(l));
    };
    // With covers, by list: the names that the matches of the tied entry
    // being walked cover, of those passed over for covering too little.
    std::vector<std::uint32_t> passedOverCovers(k, 0);
    // A run known refused, or known to cover too little there.
    auto runPassedOver = [&](std::size_t l, const Run& r) {
        RefusedRuns& known = runsOf(l);
        if (known.runs.count(keyOf(l, r)) != 0) return true;
        if (!coverageOf) return false;
        const auto c = known.covers.find(r);
        if (c == known.covers.end() || !coversTooLittle(l, c->second)) return false;
        passedOverCovers[l] |= c->second;
        known.passedOverCovers |= c->second;
        return true;
    };
    // By list: what its runs passed over follow from (its entry, what is
    // known of that entry's runs, the names the picks before it cover, and
    // what the later lists can complete), and a number for each such
    // state, which a cursor keeps the alternatives it found passed over
    // whole for: while it stands, a run passed over is passed over again.
    struct PassedOverState {
        std::size_t entry = 0;
        std::uint64_t runs = 0, coverVersion = 0;
        std::uint32_t have = 0;
        bool operator==(const PassedOverState&) const = default;
    };
    std::vector<std::optional<PassedOverState>> passedOverState(k);
    std::vector<std::uint64_t> passedOverGeneration(k, 0);
    std::uint64_t passedOverGenerations = 0;
    auto passedOverGenerationOf = [&](std::size_t l) {
        PassedOverState now;
        now.entry = picked[l].entry;
        now.runs = runsOf(l).generation;
        if (coverageOf) {
            now.coverVersion = schedule.coverVersion();
            now.have = coveredBefore(l);
        }
        if (passedOverState[l] != now) {
            passedOverState[l] = now;
            passedOverGeneration[l] = ++passedOverGenerations;
        }
        return passedOverGeneration[l];
    };
    for (std::size_t l = 0; l < k; ++l) {
        Pick& p = picked[l];
        p.reads = [&reads, l](const xml::Tree* t) { return reads(l, t); };
        p.refusedRun = [&runPassedOver, l](const Run& r) { return runPassedOver(l, r); };
        p.refusedAlone = [&runsOf, l](const xml::Tree* t) { return runsOf(l).alone.count(t) != 0; };
        p.classify = [&reads, &bindsNothingNow, &refusesAllNow, &runsOf, l](const xml::Tree* t) -> std::uint8_t {
            if (!reads(l, t)) return TiedMatchCursor::kCountsNothing;
            if (refusesAllNow(l, t)) return TiedMatchCursor::kRefusesAll;
            if (bindsNothingNow(l, t)) return TiedMatchCursor::kCountsNothing;
            return runsOf(l).refusedAloneBinding.count(t) != 0 ? TiedMatchCursor::kRefusedOne : TiedMatchCursor::kOpenOne;
        };
        p.cursor = std::make_unique<TiedMatchCursor>(
            ties,
            [&p](const xml::Tree* t) {
                if (p.reads(t)) p.run.push_back(t);
                return t;
            },
            [](const xml::Tree* t) -> const xml::XMLNode& { return t->value; });
    }
    auto refusedNow = [&](std::size_t l) {
        if (picked[l].tied ? picked[l].refused : schedule.refused(l, picked[l].entry)) return true;
        return coverageOf && coversTooLittle(l, coverOfPick(l));
    };
    bool stopped = false;
    auto emptied = [&] {
        const bool whole = takenWhole();
        stopped = stopped || whole;
        return whole;
    };
    // As removeEveryChoice binds and removes an entry; a tied entry stays
    // dirty here (its other matches are not clean with this one). With
    // covers, an entry whose matches cover too little together is refused
    // with nothing made clean or known refused: that follows from the
    // other matches too.
    std::vector<std::vector<NodeBinding>> bindings(k);
    std::vector<char> dirtyBefore(k);
    auto bindEntry = [&] {
        std::uint32_t covered = 0;
        for (std::size_t l = 0; l < k; ++l) {
            std::optional<std::vector<NodeBinding>> b;
            if (coverageOf) {
                if (std::optional<CoveringBindings> c = coverageOf(l, picked[l].match)) {
                    covered |= c->covers;
                    b = std::move(c->bindings);
                    Pick& p = picked[l];
                    if (!p.tied) {
                        schedule.setCover(l, p.entry, c->covers);
                    } else {
                        p.cover = c->covers;
                        p.coverResets = schedule.resets(l, p.entry);
                        keepCover(l, p.run, c->covers);
                    }
                }
            } else {
                b = bindingsOf(l, picked[l].match);
            }
            if (!b) {
                if (picked[l].tied) {
                    picked[l].refused = true;
                    keepRefused(l, picked[l].run);
                } else {
                    schedule.refuse(l, picked[l].entry);
                }
                return false;
            }
            bindings[l] = std::move(*b);
        }
        if (coverageOf && (acceptedCovers >> (covered & everyName) & 1) == 0) return false;
        for (std::size_t l = 0; l < k; ++l) {
            dirtyBefore[l] = schedule.dirty(l, picked[l].entry);
            if (picked[l].tied)
                picked[l].bound = true;
            else
                schedule.clean(l, picked[l].entry);
        }
        return true;
    };
    auto removeEntry = [&] {
        ++tiedEntriesBound;
        if (!bindEntry()) return;
        for (std::size_t l : joinedOrder) {
            if (emptied()) return;
            if (!dirtyBefore[l] && !schedule.dirty(l, picked[l].entry)) continue;
            if (!picked[l].tied) schedule.clean(l, picked[l].entry);
            removeJoinedPart(picked[l].match, bindings[l]);
        }
        emptied();
    };
    // Whether the pick of some list before `level` is dirty.
    auto pickDirtyBefore = [&](std::size_t level) {
        for (std::size_t l = 0; l < level; ++l)
            if (schedule.dirty(l, picked[l].entry)) return true;
        return false;
    };
    // Whether the entries after the first `level` picks are to be walked.
    auto prefixRefused = [&](std::size_t level) {
        for (std::size_t l = 0; l < level; ++l)
            if (refusedNow(l)) return true;
        return false;
    };
    // The walk of removeEveryChoice over entries; a tied entry's matches are
    // walked in turn, a refused run passed over. Once every match of it was
    // bound or refused with no reset in between, it is clean (refused, where
    // each was refused) until its next reset. Recursion over the lists.
    auto walk = [&](const auto& self, std::size_t level) -> void {
        if (level == k) {
            removeEntry();
            return;
        }
        Pick& here = picked[level];
        for (std::size_t at = 0; !stopped && at < lists[level].size();) {
            bool prefixDirty = false;
            for (std::size_t l = 0; l < level; ++l) {
                if (refusedNow(l)) return;
                prefixDirty = prefixDirty || schedule.dirty(l, picked[l].entry);
            }
            const bool every = prefixDirty || schedule.anyDirtyFrom(level + 1);
            // A dirty prefix walks every later entry: not where some later
            // list has no match left to remove with it.
            if (every && schedule.someListSpentFrom(level + 1)) {
                stopped = true;
                return;
            }
            std::optional<std::size_t> next = coverageOf ? schedule.nextCovering(level, at, every, coveredBefore(level))
                                              : every    ? schedule.nextLive(level, at)
                                                         : schedule.nextDirty(level, at);
            if (!next) return;
            const std::size_t j = *next;
            at = j + 1;
            here.entry = j;
            here.refused = false;
            here.cover.reset();
            const xml::Tree* entry = lists[level][j];
            here.tied = ties.find(entry) != nullptr;
            if (!here.tied) {
                here.match = entry;
                self(self, level + 1);
                continue;
            }
            const std::uint32_t resetsBefore = schedule.resets(level, j);
            const bool removesNothing = removesNothingJoined(ties, entry);
            bool settled = true, everyRefused = true, cut = false;
            // With covers: the names the entry's matches not refused cover
            // together, while each of them is known.
            bool coversKnown = coverageOf != nullptr;
            std::uint32_t entryCovers = 0;
            passedOverCovers[level] = 0;
            here.run.clear();
            here.match = here.cursor->start(entry);
            while (here.match) {
                if (stopped || prefixRefused(level)) return;
                // A later list with no match left to remove ends the walk:
                // no entry can be removed any more, whatever match comes.
                if (schedule.someListSpentFrom(level + 1)) {
                    stopped = true;
                    return;
                }
                const bool refusing = holdsRefusingTree(level, here.run);
                here.refused = refusing || refusedOf(level).count(keyOf(level, here.run)) != 0 ||
                               refusedByTrees(level, here.run) || refusedAloneKnown(level, here.run);
                here.bound = false;
                here.cover.reset();
                // A match passed over for covering too little there settles
                // nothing: with other picks before it, it may be removed.
                bool passedOver = here.refused || runPassedOver(level, here.run);
                if (!passedOver) self(self, level + 1);
                if (!here.refused) {
                    everyRefused = false;
                    settled = settled && here.bound;
                    if (here.cover && here.coverResets == schedule.resets(level, j))
                        entryCovers |= *here.cover;
                    else if (!passedOver)
                        coversKnown = false;
                }
                // Where the entry's matches take nothing, an entry of them
                // with every other pick clean changes nothing whatever its
                // verdict: once the picks before it and every later list are
                // clean, the rest of its matches are passed over together.
                if (removesNothing && !schedule.anyDirtyFrom(level + 1) && !pickDirtyBefore(level)) {
                    cut = true;
                    break;
                }
                passedOver = passedOver || here.refused || (coverageOf && coversTooLittle(level, coverOfPick(level)));
                // Refused where at most one of its trees read still binds:
                // so is every match whose one tree that binds is one known
                // refused so, and where none binds, every match where none
                // does. The cursor passes over them by class, not one by
                // one: it keeps, for each tree, which of these classes its
                // matches fall in. Two trees that bind are not refused
                // alike: a name bound twice keeps its second value where
                // the first fails.
                // A match holding a tree that refuses every match holding
                // it is passed over so too: its class is RefusesAll.
                const bool boundRefused = here.refused && byCore[level] && (refusing || keyOf(level, here.run).size() <= 1);
                here.run.clear();
                if (!passedOver) {
                    here.match = here.cursor->next();
                } else if (boundRefused) {
                    // The classes the cursor keeps follow every removal
                    // and reset so far.
                    followRemovals();
                    RefusedRuns& known = runsOf(level);
                    const std::uint8_t wanted =
                        TiedMatchCursor::kOpenOne | TiedMatchCursor::kSeveral |
                        (known.noneBindingRefused ? std::uint8_t(0) : std::uint8_t(TiedMatchCursor::kCountsNothing));
                    here.match = here.cursor->nextOfClass(here.classify, wanted, known.classes);
                } else if (byTree[level]) {
                    here.match = here.cursor->nextHoldingUnrefused(here.reads, here.refusedAlone, runsOf(level).aloneGeneration);
                } else {
                    here.match = here.cursor->nextNotRefused(here.reads, here.refusedRun, passedOverGenerationOf(level));
                }
            }
            here.refused = false;
            here.run.clear();
            // Every match's cover known, with no removal below the root
            // since: the entry covers no more than their union until the
            // next such removal, and the walks pass over it where that
            // cannot complete the picks before it.
            if (!cut && coversKnown && !everyRefused && schedule.resets(level, j) == resetsBefore)
                schedule.setCover(level, j, entryCovers | passedOverCovers[level] | runsOf(level).passedOverCovers);
            if (!cut && settled && schedule.resets(level, j) == resetsBefore) {
                if (everyRefused)
                    schedule.refuse(level, j);
                else
                    schedule.clean(level, j);
            }
        }
    };
    try {
        walk(walk, 0);
    } catch (...) {
        onRemoved_ = nullptr;
        throw;
    }
    onRemoved_ = nullptr;
}

}  // namespace axf::query
