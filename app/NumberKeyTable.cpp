/*
 * Maps fixed-width number keys to values through an open-addressed table with linear probing. add
 * appends the key and its value at the next place and records that place in a slot; find probes
 * from the same starting slot and compares the stored key. Entries are never removed, so a probe
 * may stop at the first empty slot.
 */
#include "app/NumberKeyTable.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

namespace axf::app {

std::uint64_t NumberKeyTable::hashOf(std::span<const std::uint32_t> key) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    for (std::uint32_t x : key) h = (h ^ x) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

// Reads width_ numbers of the key unchecked, so find must be given a key of that width.
bool NumberKeyTable::holds(std::size_t place, std::span<const std::uint32_t> key) const {
    const std::size_t first = place * width_;
    for (std::size_t i = 0; i < width_; ++i)
        if (keys_[first + i] != key[i]) return false;
    return true;
}

const std::uint32_t* NumberKeyTable::find(std::span<const std::uint32_t> key) const {
    // Until the first add there are no slots and shift_ is 64, a shift that is undefined for a
    // 64-bit hash.
    if (slots_.empty()) return nullptr;
    const std::uint64_t h = hashOf(key);
    const std::uint64_t tag = h << 32;
    for (std::size_t i = h >> shift_;; i = (i + 1) & (slots_.size() - 1)) {
        const std::uint64_t s = slots_[i];
        if (s == 0) return nullptr;
        if ((s & ~std::uint64_t(0xFFFFFFFFu)) == tag && holds(std::size_t(s & 0xFFFFFFFFu) - 1, key))
            return &values_[std::size_t(s & 0xFFFFFFFFu) - 1];
    }
}

void NumberKeyTable::add(std::span<const std::uint32_t> key, std::uint32_t value) {
    if (key.size() != width_) throw std::logic_error("NumberKeyTable::add: a key of another width");
    // The bound keeps place + 1 within the slot's low 32 bits.
    if (values_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("NumberKeyTable::add: more keys than a table can hold");
    // Keeps at least half the slots empty, so that probes end. An equal key is not looked for
    // here: callers must know it is absent.
    if ((values_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t h = hashOf(key);
    std::size_t i = h >> shift_;
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    keys_.insert(keys_.end(), key.begin(), key.end());
    values_.push_back(value);
    slots_[i] = (h << 32) | std::uint64_t(values_.size());
}

void NumberKeyTable::grow() {
    const std::size_t size = slots_.empty() ? kFirstSlots : 2 * slots_.size();
    // The old slots can be dropped, since keys_ holds every key in place order.
    slots_.assign(size, 0);
    shift_ = 64 - unsigned(std::countr_zero(size));
    // Each key hashed again: the slots hold only the low half of its hash.
    std::vector<std::uint32_t> key(width_);
    for (std::size_t place = 0; place < values_.size(); ++place) {
        std::copy_n(keys_.begin() + std::ptrdiff_t(place * width_), width_, key.begin());
        const std::uint64_t h = hashOf(key);
        std::size_t i = h >> shift_;
        while (slots_[i] != 0) i = (i + 1) & (size - 1);
        slots_[i] = (h << 32) | std::uint64_t(place + 1);
    }
}

std::size_t NumberKeyTable::bytes() const {
    // A deque's blocks hold 512 bytes; its map a pointer a block.
    constexpr std::size_t kBlock = 512;
    // Rounds up to whole blocks: 100 words are 400 bytes, counted as one block of 520.
    auto dequeBytes = [](std::size_t words) { return (words * sizeof(std::uint32_t) / kBlock + 1) * (kBlock + 8); };
    return sizeof(*this) + slots_.capacity() * sizeof(std::uint64_t) + dequeBytes(keys_.size()) + dequeBytes(values_.size());
}

}  // namespace axf::app
