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
// list after it is dirty, and none before it is refused. The matches removed
// are those that the full walk would remove at the same moments, so the
// outcome is the same; the time goes to the matches, to what the removals
// take, and to the matches each removed node makes dirty (the matches whose
// roots enclose it, or that it takes).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "common/Fatal.h"
#include "query/MatchRemoval.h"
#include "query/MatchRemovalInternal.h"

namespace axf::query {

std::size_t lowerBoundNear(std::span<const std::int64_t> sorted, std::size_t hint, std::int64_t value) {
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

namespace {

constexpr std::int64_t kUnread = std::numeric_limits<std::int64_t>::min();

// A set of indices below a size, a bit each, with a word of summary for
// every 64 words, so that the next member after an index is found in a few
// steps however sparse the set.
class IndexBits {
public:
    void fill(std::size_t n) {
        size_ = n;
        words_.assign((n + 63) / 64, 0);
        summary_.assign((words_.size() + 63) / 64, 0);
        for (std::size_t i = 0; i < n; ++i) insert(i);
    }
    bool contains(std::size_t i) const { return (words_[i >> 6] >> (i & 63) & 1) != 0; }
    bool empty() const { return count_ == 0; }
    void insert(std::size_t i) {
        if (contains(i)) return;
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
        if (from >= size_) return std::nullopt;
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

private:
    std::size_t size_ = 0, count_ = 0;
    std::vector<std::uint64_t> words_, summary_;
};

// The matches of each list, which of them are dirty, and which matches have
// their root strictly above a given document node. A match is known by its
// number: the matches of list 0, then those of list 1, and so on.
class ChoiceSchedule {
public:
    // `apart`: whether to note the matches whose nodes stand apart
    // (matchNodesStandApart).
    ChoiceSchedule(const std::vector<std::vector<const xml::Tree*>>& lists, const index::DocumentTree& document, bool apart)
        : document_(document), dirty_(lists.size()), live_(lists.size()), apart_(lists.size()) {
        std::vector<std::pair<std::int64_t, std::uint32_t>> rooted;  // (root position, match)
        std::size_t total = 0;
        for (const auto& l : lists) total += l.size();
        rooted.reserve(total);
        for (std::size_t l = 0; l < lists.size(); ++l) {
            firstOfList_.push_back(matchCount_);
            dirty_[l].fill(lists[l].size());
            live_[l].fill(lists[l].size());
            if (apart) {
                apart_[l].resize(lists[l].size());
                for (std::size_t j = 0; j < lists[l].size(); ++j) apart_[l][j] = matchNodesStandApart(lists[l][j], document);
            }
            for (std::size_t j = 0; j < lists[l].size(); ++j, ++matchCount_) {
                if (matchCount_ == std::uint32_t(std::numeric_limits<std::int32_t>::max())) throw std::bad_alloc();
                // A root whose position cannot be read fails where the
                // removal reads it, on its first removal; such a match never
                // becomes clean below, so that removal happens as it would.
                std::int64_t p = kUnread;
                try {
                    p = matchRootPosition(lists[l][j]);
                } catch (...) {
                    p = kUnread;
                }
                if (p >= 1 && p <= document_.last(1))
                    rooted.emplace_back(p, std::uint32_t(matchCount_));
                else if (p == kUnread)
                    unread_.push_back({l, j});
            }
        }
        std::sort(rooted.begin(), rooted.end());
        // The distinct roots in document order, each with its matches and
        // the nearest root that encloses it.
        std::vector<std::int32_t> open;
        matches_.reserve(rooted.size());
        roots_.reserve(rooted.size());
        enclosing_.reserve(rooted.size());
        firstMatch_.reserve(rooted.size() + 1);
        for (const auto& [position, match] : rooted) {
            if (roots_.empty() || roots_.back() != position) {
                while (!open.empty() && document_.last(roots_[std::size_t(open.back())]) < position) open.pop_back();
                enclosing_.push_back(open.empty() ? -1 : open.back());
                open.push_back(std::int32_t(roots_.size()));
                roots_.push_back(position);
                firstMatch_.push_back(std::uint32_t(matches_.size()));
            }
            matches_.push_back(match);
        }
        firstMatch_.push_back(std::uint32_t(matches_.size()));
        remaining_.resize(roots_.size());
        for (std::size_t r = 0; r < roots_.size(); ++r) remaining_[r] = std::int32_t(r);
    }

    bool dirty(std::size_t list, std::size_t index) const { return dirty_[list].contains(index); }
    bool apart(std::size_t list, std::size_t index) const { return !apart_[list].empty() && apart_[list][index] != 0; }
    bool anyDirtyFrom(std::size_t list) const {
        for (std::size_t l = list; l < dirty_.size(); ++l)
            if (!dirty_[l].empty()) return true;
        return false;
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
    }

    void clean(std::size_t list, std::size_t index) {
        for (const auto& [l, j] : unread_)
            if (l == list && j == index) return;
        dirty_[list].erase(index);
    }

    // The node at the position was removed, with its subtree: every match
    // whose root encloses it strictly is dirty, and so is every match whose
    // root went with it (its bindings are gone: the conditions may refuse
    // it now), once.
    void removed(std::int64_t position) {
        const std::size_t firstInside = firstRootFrom(position);
        const std::int64_t last = document_.last(position);
        for (std::size_t r = remainingFrom(firstInside); r < roots_.size() && roots_[r] <= last; r = remainingFrom(r + 1)) {
            dirtyAt(r);
            remaining_[r] = std::int32_t(r + 1);
        }
        std::int32_t r = std::int32_t(firstInside) - 1;
        while (r >= 0 && document_.last(roots_[std::size_t(r)]) < position) r = enclosing_[std::size_t(r)];
        for (; r >= 0; r = enclosing_[std::size_t(r)]) dirtyAt(std::size_t(r));
    }

private:
    // The index of the first root at or after the position. Removals come
    // mostly in document order: the search starts where the last one ended.
    std::size_t firstRootFrom(std::int64_t position) {
        lastFound_ = lowerBoundNear(roots_, lastFound_, position);
        return lastFound_;
    }

    // Every match at the root (by its index in roots_) is dirty.
    void dirtyAt(std::size_t root) {
        for (std::uint32_t m = firstMatch_[root]; m < firstMatch_[root + 1]; ++m) {
            const std::uint32_t match = matches_[m];
            const std::size_t l =
                std::size_t(std::upper_bound(firstOfList_.begin(), firstOfList_.end(), match) - firstOfList_.begin()) - 1;
            dirty_[l].insert(match - firstOfList_[l]);
            live_[l].insert(match - firstOfList_[l]);
        }
    }
    // The first root at or after index r that no removal has taken yet (or
    // roots_.size()), the chain of taken roots shortened on the way.
    std::size_t remainingFrom(std::size_t r) {
        std::size_t end = r;
        while (end < roots_.size() && remaining_[end] != std::int32_t(end)) end = std::size_t(remaining_[end]);
        while (r < end) {
            const std::size_t next = std::size_t(remaining_[r]);
            remaining_[r] = std::int32_t(end);
            r = next;
        }
        return end;
    }

    const index::DocumentTree& document_;
    std::vector<IndexBits> dirty_;            // by list
    std::vector<IndexBits> live_;             // by list: the matches not known to be refused
    std::vector<std::vector<char>> apart_;    // by list: matchNodesStandApart, when asked
    std::vector<std::uint32_t> firstOfList_;  // by list: the number of its first match
    std::uint32_t matchCount_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> unread_;  // matches whose root could not be read
    std::vector<std::int64_t> roots_;                          // distinct root positions, ascending
    std::vector<std::int32_t> enclosing_;                      // by root: the nearest enclosing root, or -1
    std::vector<std::int32_t> remaining_;    // by root: itself while no removal took it, else a later root (remainingFrom)
    std::vector<std::uint32_t> firstMatch_;  // by root: its first entry in matches_
    std::vector<std::uint32_t> matches_;     // grouped by root
    std::size_t lastFound_ = 0;              // the root firstRootFrom found last
};

}  // namespace

void RemovalOverlay::removeEveryChoice(const std::vector<std::vector<const xml::Tree*>>& lists,
                                       std::span<const std::size_t> joinedOrder, const MatchBindings& bindingsOf) {
    if (lists.empty() || rootRemoved_ || document_.isText(1)) return;
    for (const auto& l : lists)
        if (l.empty()) return;
    if (joinedOrder.size() != lists.size())
        throw InternalError("RemovalOverlay::removeEveryChoice: a joined order of another size");
    // Without bindings, a match whose nodes stand apart is clean right after
    // its removal: removing it again at once would take nothing. (With
    // bindings its removal can change what it binds, and so its verdict.)
    ChoiceSchedule schedule(lists, document_, !bindingsOf);
    onRemoved_ = [&schedule](std::int64_t p) { schedule.removed(p); };
    const std::size_t k = lists.size();
    std::vector<std::size_t> picked(k, 0);
    bool stopped = false;
    // Nothing below the top element remains: the entry being removed takes
    // the whole document, and nothing after it changes anything.
    auto emptied = [&] {
        if (!noChildLeft(1)) return false;
        rootRemoved_ = true;
        ++changes_;
        stopped = true;
        return true;
    };
    // The bindings of the entry's matches, all bound as the document stands
    // before the entry is removed (a match the removal of another one makes
    // dirty is removed with these too); false, with the refused match known
    // as such, when the conditions refuse one. The dirty matches are noted
    // in `dirtyBefore` and made clean: a removal in the entry that reaches
    // one makes it dirty again.
    std::vector<std::vector<NodeBinding>> bindings(k);
    std::vector<char> dirtyBefore(k);
    auto bindEntry = [&] {
        for (std::size_t l = 0; l < k; ++l) {
            bindings[l].clear();
            if (!bindingsOf) continue;
            std::optional<std::vector<NodeBinding>> b = bindingsOf(l, picked[l]);
            if (!b) {
                schedule.refuse(l, picked[l]);
                return false;
            }
            bindings[l] = std::move(*b);
        }
        for (std::size_t l = 0; l < k; ++l) {
            dirtyBefore[l] = schedule.dirty(l, picked[l]);
            schedule.clean(l, picked[l]);
        }
        return true;
    };
    auto removeEntry = [&] {
        if (!bindEntry()) return;
        for (std::size_t l : joinedOrder) {
            if (emptied()) return;
            if (!dirtyBefore[l] && !schedule.dirty(l, picked[l])) continue;
            schedule.clean(l, picked[l]);
            removeJoinedPart(lists[l][picked[l]], bindings[l]);
            if (schedule.apart(l, picked[l])) schedule.clean(l, picked[l]);
        }
        emptied();
    };
    // The entries whose first `level` matches are those picked, in order,
    // but for runs in which every match is clean. Recursion over the lists,
    // whose number the query bounds.
    auto walk = [&](const auto& self, std::size_t level) -> void {
        if (level == k) {
            removeEntry();
            return;
        }
        for (std::size_t at = 0; !stopped && at < lists[level].size();) {
            bool prefixDirty = false;
            for (std::size_t l = 0; l < level; ++l) {
                // A refused match refuses every entry that holds it, and
                // nothing changes while they are passed over.
                if (schedule.refused(l, picked[l])) return;
                prefixDirty = prefixDirty || schedule.dirty(l, picked[l]);
            }
            const bool every = prefixDirty || schedule.anyDirtyFrom(level + 1);
            std::optional<std::size_t> next = every ? schedule.nextLive(level, at) : schedule.nextDirty(level, at);
            if (!next) return;
            const std::size_t j = *next;
            picked[level] = j;
            self(self, level + 1);
            at = j + 1;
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
