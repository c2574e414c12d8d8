/*
 * Stores each set as a run of words that point into a shared pool of distinct bindings. keep
 * writes the set's size and then one place per binding; placeOf finds an equal binding through an
 * open-addressed hash table or appends a new one, and copyTo follows the same places back. Nothing
 * is removed or moved to another place, so a place stays good as long as the object does. Subtrees
 * are hashed and compared by address, not by content.
 */
#include "app/KeptBindingSets.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

namespace axf::app {

namespace {

// Places are 32-bit: what a kept set's words and the subtrees may reach.
constexpr std::size_t kMostWords = std::numeric_limits<std::uint32_t>::max() - 1;

}  // namespace

std::uint64_t KeptBindingSets::hashOf(const query::NodeBinding& b) {
    std::uint64_t h = (0x9E3779B97F4A7C15ull ^ std::uint64_t(b.number)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ b.subtrees.size()) * 0xBF58476D1CE4E5B9ull;
    for (const xml::Tree* t : b.subtrees) h = (h ^ std::uint64_t(reinterpret_cast<std::uintptr_t>(t))) * 0xBF58476D1CE4E5B9ull;
    // The fold brings high bits into the low half: a slot's index comes from the top bits, and its
    // tag from the low 32.
    return h ^ (h >> 31);
}

bool KeptBindingSets::same(const Binding& kept, const query::NodeBinding& b) const {
    if (kept.number != b.number || kept.count != b.subtrees.size()) return false;
    return std::equal(b.subtrees.begin(), b.subtrees.end(), trees_.begin() + std::ptrdiff_t(kept.first));
}

std::uint32_t KeptBindingSets::placeOf(const query::NodeBinding& b) {
    const std::uint64_t h = hashOf(b);
    if (!slots_.empty()) {
        // At most half the slots are used, so the probe always meets an empty one and ends.
        for (std::size_t i = h >> shift_;; i = (i + 1) & (slots_.size() - 1)) {
            const std::uint64_t s = slots_[i];
            if (s == 0) break;
            const auto place = std::uint32_t((s & 0xFFFFFFFFu) - 1);
            // The tag spares most full comparisons, but unequal bindings can share it, so same
            // decides.
            if ((s >> 32) == (h & 0xFFFFFFFFu) && same(bindings_[place], b)) {
                ++shared_;
                return place;
            }
        }
    }
    // Growing comes before the free slot is sought, because it changes both shift_ and the slots.
    // With 64 slots, the 33rd binding gives 66 > 64 and doubles them; the first gives 2 > 0 and
    // makes the table.
    if ((bindings_.size() + 1) * 2 > slots_.size()) grow();
    bindings_.push_back(Binding{b.number, std::uint32_t(trees_.size()), std::uint32_t(b.subtrees.size())});
    trees_.insert(trees_.end(), b.subtrees.begin(), b.subtrees.end());
    std::size_t i = h >> shift_;
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    // The size after the push is the place plus one, so a used slot is never 0, even if the hash's
    // low half is.
    slots_[i] = (h << 32) | std::uint64_t(bindings_.size());
    return std::uint32_t(bindings_.size() - 1);
}

void KeptBindingSets::grow() {
    const std::size_t size = slots_.empty() ? kFirstSlots : 2 * slots_.size();
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(size, 0);
    // The size stays a power of two, as the probe's mask needs: 64 slots give a shift of 58, hence
    // indexes 0 to 63.
    shift_ = 64 - unsigned(std::countr_zero(size));
    // A slot holds only the low half of the hash: each binding is hashed
    // again from what is kept of it.
    query::NodeBinding b;
    for (std::uint64_t s : old) {
        if (s == 0) continue;
        const Binding& kept = bindings_[std::size_t((s & 0xFFFFFFFFu) - 1)];
        b.number = kept.number;
        b.subtrees.assign(trees_.begin() + std::ptrdiff_t(kept.first), trees_.begin() + std::ptrdiff_t(kept.first + kept.count));
        const std::uint64_t h = hashOf(b);
        std::size_t i = h >> shift_;
        while (slots_[i] != 0) i = (i + 1) & (size - 1);
        slots_[i] = (h << 32) | (s & 0xFFFFFFFFu);
    }
}

bool KeptBindingSets::hasRoomFor(const Bindings& b) const {
    std::size_t trees = 0;
    for (const query::NodeBinding& n : b) trees += n.subtrees.size();
    // Each binding may be a new distinct one, with its subtrees.
    return sets_.size() + b.size() + 1 <= kMostWords && bindings_.size() + b.size() <= kMostWords &&
           trees_.size() + trees <= kMostWords;
}

std::uint32_t KeptBindingSets::keep(const Bindings& b) {
    // Checked before anything is written, so a refused set leaves the store unchanged.
    if (!hasRoomFor(b)) throw std::length_error("KeptBindingSets::keep: more than the places can reach");
    const auto place = std::uint32_t(sets_.size());
    // A first set of two distinct bindings writes 2, 0, 1 and returns 0; an equal set kept next
    // writes the same words from place 3.
    sets_.push_back(std::uint32_t(b.size()));
    for (const query::NodeBinding& n : b) sets_.push_back(placeOf(n));
    return place;
}

void KeptBindingSets::copyTo(std::uint32_t place, Bindings& out) const {
    const std::size_t size = sets_[place];
    out.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        const Binding& kept = bindings_[sets_[place + 1 + i]];
        out[i].number = kept.number;
        out[i].subtrees.assign(trees_.begin() + std::ptrdiff_t(kept.first),
                               trees_.begin() + std::ptrdiff_t(kept.first + kept.count));
    }
}

std::size_t KeptBindingSets::bytes() const {
    // A deque's blocks hold 512 bytes; its map a pointer a block.
    constexpr std::size_t kBlock = 512;
    auto dequeBytes = [](std::size_t bytes) { return (bytes / kBlock + 1) * (kBlock + 8); };
    return sizeof(*this) + slots_.capacity() * sizeof(std::uint64_t) + dequeBytes(bindings_.size() * sizeof(Binding)) +
           dequeBytes(trees_.size() * sizeof(const xml::Tree*)) + dequeBytes(sets_.size() * sizeof(std::uint32_t));
}

}  // namespace axf::app
