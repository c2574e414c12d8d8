// The threads of a walk along the input that wait at later places, in their
// priority order (see Search::listFromStart in regex/Execute.h).
//
// A thread here is an input place and an interned position set. The list is
// linked; each thread carries an order label that grows along the list, so
// that two threads are compared without walking between them, and new threads
// take a label between their neighbours' (all labels are dealt out afresh,
// evenly spaced, when two neighbours leave no room). The threads of one place
// are chained apart, reached through a ring of chain heads by place, so that
// a walk standing at a place touches the threads of that place and no other.
// The thread of a given place and set, if one is listed, is found among the
// threads of its place, or in a table once the list is long.
// Removed threads are reused, so the memory is that of the threads listed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/Fatal.h"

namespace axf::regex::detail {

class WaitingThreads {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;

    // Empties the list; `at` is the place the walk stands at, before every
    // place a thread is listed at.
    void reset(std::size_t at) {
        nodes_.clear();
        free_.clear();
        heads_.assign(heads_.empty() ? kFewestRingSlots : heads_.size(), kNone);
        keys_.clear();
        keyed_ = false;
        first_ = kNone;
        count_ = 0;
        at_ = at;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t placeOf(std::uint32_t id) const { return nodes_[id].off; }
    std::uint32_t setOf(std::uint32_t id) const { return nodes_[id].set; }
    // Whether thread a stands before thread b in the list.
    bool before(std::uint32_t a, std::uint32_t b) const { return nodes_[a].label < nodes_[b].label; }

    // The listed thread of that place and set, or kNone.
    std::uint32_t find(std::size_t off, std::uint32_t set) const {
        if (keyed_) return keys_.find(off, set);
        if (off < at_ || off - at_ >= heads_.size()) return kNone;
        for (std::uint32_t id = heads_[off & (heads_.size() - 1)]; id != kNone; id = nodes_[id].placeNext)
            if (nodes_[id].set == set) return id;
        return kNone;
    }

    // Lists a thread at the end (an empty list only, for the first thread)
    // or just before `next`; returns its number. Its place lies after the
    // place the walk stands at.
    std::uint32_t insert(std::size_t off, std::uint32_t set, std::uint32_t next) {
        if (off < at_) throw InternalError("WaitingThreads: a thread before the walk's place");
        if (next == kNone && first_ != kNone) throw InternalError("WaitingThreads: appended to a list");
        if (off - at_ >= heads_.size()) widenRing(off - at_ + 1);
        std::uint64_t low = 0, high = kLabelEnd;
        std::uint32_t prev = kNone;
        if (next != kNone) {
            prev = nodes_[next].prev;
            if (prev != kNone) low = nodes_[prev].label;
            high = nodes_[next].label;
            if (high - low < 2) {
                relabel();
                low = prev == kNone ? 0 : nodes_[prev].label;
                high = nodes_[next].label;
            }
        }
        std::uint32_t id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
        } else {
            if (nodes_.size() >= kNone) throw InternalError("WaitingThreads: too many threads");
            id = std::uint32_t(nodes_.size());
            nodes_.emplace_back();
        }
        Node& n = nodes_[id];
        n.off = off;
        n.set = set;
        n.label = low + (high - low) / 2;
        n.listed = true;
        n.prev = prev;
        n.next = next;
        if (prev == kNone)
            first_ = id;
        else
            nodes_[prev].next = id;
        if (next != kNone) nodes_[next].prev = id;
        std::uint32_t& head = heads_[off & (heads_.size() - 1)];
        n.placePrev = kNone;
        n.placeNext = head;
        if (head != kNone) nodes_[head].placePrev = id;
        head = id;
        ++count_;
        if (keyed_) {
            keys_.put(off, set, id);
        } else if (count_ >= kKeyedFrom) {
            for (std::uint32_t k = first_; k != kNone; k = nodes_[k].next) {
                keys_.put(nodes_[k].off, nodes_[k].set, k);
                ++touched_;
            }
            keyed_ = true;
        }
        ++touched_;
        return id;
    }

    void remove(std::uint32_t id) {
        Node& n = nodes_[id];
        if (!n.listed) throw InternalError("WaitingThreads: removed twice");
        if (n.prev == kNone)
            first_ = n.next;
        else
            nodes_[n.prev].next = n.next;
        if (n.next != kNone) nodes_[n.next].prev = n.prev;
        if (n.placePrev == kNone)
            heads_[n.off & (heads_.size() - 1)] = n.placeNext;
        else
            nodes_[n.placePrev].placeNext = n.placeNext;
        if (n.placeNext != kNone) nodes_[n.placeNext].placePrev = n.placePrev;
        n.listed = false;
        free_.push_back(id);
        --count_;
        if (keyed_) {
            keys_.erase(n.off, n.set);
            if (count_ < kKeyedFrom / 4) {
                for (std::uint32_t k = first_; k != kNone; k = nodes_[k].next) {
                    keys_.erase(nodes_[k].off, nodes_[k].set);
                    ++touched_;
                }
                keyed_ = false;
            }
        }
    }

    // Removes the thread and every thread after it.
    void removeFrom(std::uint32_t id) {
        while (id != kNone) {
            const std::uint32_t next = nodes_[id].next;
            remove(id);
            id = next;
        }
    }

    // Moves the walk to the nearest place a thread is listed at and puts in
    // `out` the threads listed there, in list order. The list is not empty.
    std::size_t advance(std::vector<std::uint32_t>& out) {
        if (count_ == 0) throw InternalError("WaitingThreads: advanced on an empty list");
        const std::size_t mask = heads_.size() - 1;
        while (heads_[at_ & mask] == kNone) {
            ++at_;
            ++touched_;
        }
        out.clear();
        for (std::uint32_t id = heads_[at_ & mask]; id != kNone; id = nodes_[id].placeNext) out.push_back(id);
        if (out.size() == 2) {
            if (before(out[1], out[0])) std::swap(out[0], out[1]);
        } else if (out.size() > 2) {
            std::sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) { return before(a, b); });
        }
        touched_ += out.size();
        return at_;
    }

    // Steps made: threads listed, places passed, threads given labels afresh.
    std::uint64_t touched() const { return touched_; }

private:
    struct Node {
        std::size_t off = 0;
        std::uint64_t label = 0;
        std::uint32_t set = 0;
        std::uint32_t prev = kNone, next = kNone;            // along the list
        std::uint32_t placePrev = kNone, placeNext = kNone;  // among the threads of its place
        bool listed = false;
    };

    // Places and sets of the listed threads to their numbers, open addressing
    // with linear probing.
    class Keys {
    public:
        void clear() {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            used_ = 0;
        }
        std::uint32_t find(std::size_t off, std::uint32_t set) const {
            if (slots_.empty()) return kNone;
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t i = hash(off, set) & mask;; i = (i + 1) & mask) {
                const Slot& s = slots_[i];
                if (s.id == kNone) return kNone;
                if (s.off == off && s.set == set) return s.id;
            }
        }
        void put(std::size_t off, std::uint32_t set, std::uint32_t id) {
            if (2 * (used_ + 1) > slots_.size()) grow();
            if (place(Slot{off, set, id})) ++used_;
        }
        // Takes the key out, moving back the keys of its probe sequence that
        // lie after it, so that no search stops short of them.
        void erase(std::size_t off, std::uint32_t set) {
            const std::size_t mask = slots_.size() - 1;
            std::size_t i = hash(off, set) & mask;
            while (slots_[i].off != off || slots_[i].set != set) {
                if (slots_[i].id == kNone) throw InternalError("WaitingThreads: a listed thread without its key");
                i = (i + 1) & mask;
            }
            for (std::size_t j = (i + 1) & mask; slots_[j].id != kNone; j = (j + 1) & mask) {
                // The key at j may fill the gap at i when its home slot does
                // not lie cyclically in (i, j].
                const std::size_t home = hash(slots_[j].off, slots_[j].set) & mask;
                if (((j - home) & mask) >= ((j - i) & mask)) {
                    slots_[i] = slots_[j];
                    i = j;
                }
            }
            slots_[i] = Slot{};
            --used_;
        }

    private:
        struct Slot {
            std::size_t off = 0;
            std::uint32_t set = 0;
            std::uint32_t id = kNone;
        };
        static std::size_t hash(std::size_t off, std::uint32_t set) {
            std::uint64_t h = (std::uint64_t(off) * 0x9E3779B97F4A7C15ull) ^ set;
            h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
            return std::size_t(h ^ (h >> 33));
        }
        // False when the key was there (its thread number is replaced).
        bool place(const Slot& v) {
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t i = hash(v.off, v.set) & mask;; i = (i + 1) & mask) {
                Slot& s = slots_[i];
                if (s.id == kNone || (s.off == v.off && s.set == v.set)) {
                    const bool fresh = s.id == kNone;
                    s = v;
                    return fresh;
                }
            }
        }
        void grow() {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
            for (const Slot& s : old)
                if (s.id != kNone) place(s);
        }
        std::vector<Slot> slots_;
        std::size_t used_ = 0;
    };

    static constexpr std::uint64_t kLabelEnd = std::uint64_t(1) << 63;
    static constexpr std::size_t kFewestRingSlots = 64;
    // The list's length from which the table of places and sets is kept;
    // below a quarter of it the threads of the place are read through.
    static constexpr std::size_t kKeyedFrom = 32;

    void relabel() {
        const std::uint64_t step = kLabelEnd / (std::uint64_t(count_) + 1);
        std::uint64_t label = 0;
        for (std::uint32_t id = first_; id != kNone; id = nodes_[id].next) {
            label += step;
            nodes_[id].label = label;
            ++touched_;
        }
    }

    // Makes the ring hold places up to `span` after the walk's place.
    void widenRing(std::size_t span) {
        std::size_t slots = heads_.size();
        while (slots < 2 * span) slots *= 2;
        std::vector<std::uint32_t> heads(slots, kNone);
        for (std::uint32_t head : heads_)
            if (head != kNone) heads[nodes_[head].off & (slots - 1)] = head;
        heads_ = std::move(heads);
    }

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> heads_;  // by place modulo its size: the first thread listed there
    Keys keys_;
    bool keyed_ = false;
    std::uint32_t first_ = kNone;
    std::size_t count_ = 0;
    std::size_t at_ = 0;
    std::uint64_t touched_ = 0;
};

}  // namespace axf::regex::detail
