// A map keyed by tree address, for the lookups made per node of a match as
// it is walked or printed: one open-addressed slot of a key and its value,
// at most half of the slots used, found by a multiply and a shift. A
// node-based map took a division and a cache miss per lookup, and a node
// allocation per key.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "xml/XML.h"

namespace axf::query {

template <class Value>
class TreeTable {
public:
    // The value kept for t, or nullptr. Valid until the next insertion.
    Value* find(const xml::Tree* t) {
        Slot& s = slots_[slotOf(t)];
        return s.tree == t && t ? &s.value : nullptr;
    }
    const Value* find(const xml::Tree* t) const { return const_cast<TreeTable*>(this)->find(t); }
    bool contains(const xml::Tree* t) const { return find(t) != nullptr; }

    // The value kept for t, a default one put there first where there is
    // none (then `true`). Valid until the next insertion. t is not null.
    std::pair<Value*, bool> tryEmplace(const xml::Tree* t) {
        if (Slot& s = slots_[slotOf(t)]; s.tree == t) return {&s.value, false};
        if ((size_ + 1) * 2 > slots_.size()) grow(2 * slots_.size());
        Slot& s = slots_[slotOf(t)];
        s.tree = t;
        ++size_;
        return {&s.value, true};
    }
    void insert(const xml::Tree* t, Value v) { *tryEmplace(t).first = std::move(v); }

    // As a std::unordered_map does them: emplace leaves a value there
    // as it is (and gives false), operator[] puts a default one first, at
    // throws std::out_of_range where there is none.
    bool emplace(const xml::Tree* t, Value v) {
        auto [at, fresh] = tryEmplace(t);
        if (fresh) *at = std::move(v);
        return fresh;
    }
    Value& operator[](const xml::Tree* t) { return *tryEmplace(t).first; }
    const Value& at(const xml::Tree* t) const {
        const Value* v = find(t);
        if (!v) throw std::out_of_range("TreeTable::at: a tree without a value");
        return *v;
    }
    std::size_t count(const xml::Tree* t) const { return contains(t) ? 1 : 0; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Empties the table; one emptied often drops the room it grew to where
    // that room is mostly empty, so that emptying it stays as cheap as it
    // was full.
    void clear() {
        if (size_ == 0) return;
        if (slots_.size() > 4 * size_ + kFirstSize) {
            slots_.assign(1, Slot{});
            shift_ = 63;
        } else {
            slots_.assign(slots_.size(), Slot{});
        }
        size_ = 0;
    }

private:
    static constexpr std::size_t kFirstSize = 64;
    struct Slot {
        const xml::Tree* tree = nullptr;
        Value value{};
    };
    std::size_t slotOf(const xml::Tree* t) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::size_t((reinterpret_cast<std::uintptr_t>(t) >> 3) * 0x9E3779B97F4A7C15ull) >> shift_ & mask;
        while (slots_[i].tree && slots_[i].tree != t) i = (i + 1) & mask;
        return i;
    }
    void grow(std::size_t size) {
        if (size < kFirstSize) size = kFirstSize;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        shift_ = 64 - unsigned(std::countr_zero(size));
        for (Slot& s : old)
            if (s.tree) slots_[slotOf(s.tree)] = std::move(s);
    }

    // Never empty, so that a lookup needs no test: one empty slot to start.
    std::vector<Slot> slots_ = std::vector<Slot>(1);
    std::size_t size_ = 0;
    unsigned shift_ = 63;
};

// A set of trees, kept as a TreeTable is.
class TreeSet {
public:
    bool insert(const xml::Tree* t) { return table_.tryEmplace(t).second; }
    bool contains(const xml::Tree* t) const { return table_.contains(t); }
    std::size_t count(const xml::Tree* t) const { return table_.count(t); }
    std::size_t size() const { return table_.size(); }
    bool empty() const { return table_.empty(); }
    void clear() { table_.clear(); }

private:
    TreeTable<bool> table_;
};

}  // namespace axf::query
