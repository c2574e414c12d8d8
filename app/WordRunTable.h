// A map keyed by short runs of machine words (the trees a match reads, a
// part with the values bound in it), for lookups made once per printed
// match: each slot holds a key's hash and length and the key itself where
// it is short (longer keys lie one after another in one block), at most
// half of the slots are used, and a lookup hashes the run once and reads
// one slot. A node-based
// map with vector keys took a division and three cache misses per lookup,
// and two allocations per key.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace axf::app {

template <class Word, class Value>
class WordRunTable {
public:
    // The value kept for the run, or nullptr.
    Value* find(std::span<const Word> run) {
        if (size_ == 0) return nullptr;
        const std::uint64_t h = hashOf(run);
        for (std::size_t i = h >> shift_;; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[i];
            if (s.value == 0) return nullptr;
            if (s.hash == h && sameRun(s, run)) return &values_[s.value - 1];
        }
    }

    // Keeps v for the run, which has none; gives where it is kept. Values stay where they are as others are added.
    Value& add(std::span<const Word> run, Value v) {
        if (size_ >= std::numeric_limits<std::uint32_t>::max() - 1 || run.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("WordRunTable::add: more keys than a table can hold");
        if ((size_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? kFirstSize : 2 * slots_.size());
        const std::uint64_t h = hashOf(run);
        std::size_t i = h >> shift_;
        while (slots_[i].value != 0) i = (i + 1) & (slots_.size() - 1);
        values_.push_back(std::move(v));
        Slot& s = slots_[i];
        s.hash = h;
        s.length = std::uint32_t(run.size());
        s.value = std::uint32_t(values_.size());
        if (run.size() <= kInline) {
            std::copy(run.begin(), run.end(), s.key.words);
        } else {
            s.key.first = words_.size();
            words_.insert(words_.end(), run.begin(), run.end());
        }
        ++size_;
        return values_.back();
    }

    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kFirstSize = 64;
    // Keys this short are held in their slot.
    static constexpr std::size_t kInline = 4;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t length = 0;
        std::uint32_t value = 0;  // its place in values_, plus 1; 0: an empty slot
        union {
            Word words[kInline];
            std::size_t first;  // a longer key: where it starts in words_
        } key{};
    };

    static std::uint64_t hashOf(std::span<const Word> run) {
        std::uint64_t h = run.size();
        for (const Word& w : run) h = (h ^ std::uint64_t(reinterpret_cast<std::uintptr_t>(w))) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    }
    bool sameRun(const Slot& s, std::span<const Word> run) const {
        if (s.length != run.size()) return false;
        const Word* key = run.size() <= kInline ? s.key.words : words_.data() + s.key.first;
        for (std::size_t i = 0; i < run.size(); ++i)
            if (key[i] != run[i]) return false;
        return true;
    }
    void grow(std::size_t size) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        shift_ = 64 - unsigned(std::countr_zero(size));
        for (const Slot& s : old) {
            if (s.value == 0) continue;
            std::size_t i = s.hash >> shift_;
            while (slots_[i].value != 0) i = (i + 1) & (size - 1);
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::vector<Word> words_;
    std::deque<Value> values_;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

}  // namespace axf::app
