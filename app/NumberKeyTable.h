// A map from keys of a fixed number of 32-bit numbers to a 32-bit value,
// held flat for walks that keep a record per combination of numbered
// choices: the keys lie one after another in one block of words, the
// values in another, and the table's slots hold only a part of each key's
// hash and its place (at most half of them used). A key costs its words,
// its value and a slot or two, not a node and a heap block of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace axf::app {

class NumberKeyTable {
public:
    explicit NumberKeyTable(std::size_t width = 0) : width_(width) {}

    // How many numbers each key has.
    std::size_t width() const { return width_; }
    // The value kept for the key (of width() numbers), or nullptr; valid
    // until the next add.
    const std::uint32_t* find(std::span<const std::uint32_t> key) const;
    // Keeps the value for the key, which has none.
    void add(std::span<const std::uint32_t> key, std::uint32_t value);
    std::size_t size() const { return values_.size(); }
    // About what the table holds, in bytes.
    std::size_t bytes() const;

private:
    static constexpr std::size_t kFirstSlots = 64;
    static std::uint64_t hashOf(std::span<const std::uint32_t> key);
    bool holds(std::size_t place, std::span<const std::uint32_t> key) const;
    void grow();

    std::size_t width_;
    // (low half of the hash << 32) | (place + 1); 0: an empty slot.
    std::vector<std::uint64_t> slots_;
    unsigned shift_ = 64;               // a hash's slot: its top bits
    std::deque<std::uint32_t> keys_;    // width_ numbers a key, by place
    std::deque<std::uint32_t> values_;  // by place
};

}  // namespace axf::app
