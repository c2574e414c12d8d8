// Sets of printed bindings (a query node's number and the subtrees bound
// there, in order) kept for a walk's verdicts, held flat: each distinct
// binding once among all the sets (its subtrees in one block of pointers),
// and a set as its size and its bindings' places, one after another in one
// block of words. The distinct bindings come from what the product's
// leaves bind, so that a set kept per verdict costs a word per binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "query/MatchRemoval.h"
#include "xml/XML.h"

namespace axf::app {

class KeptBindingSets {
public:
    using Bindings = std::vector<query::NodeBinding>;

    // Keeps a copy of b (which hasRoomFor); gives its place.
    std::uint32_t keep(const Bindings& b);
    // Writes the set kept at `place` into out, whose room is reused.
    void copyTo(std::uint32_t place, Bindings& out) const;
    // Whether b may be kept (the places are 32-bit).
    bool hasRoomFor(const Bindings& b) const;
    // About what the sets hold, in bytes.
    std::size_t bytes() const;
    // The distinct bindings kept, and how many bindings of the sets kept
    // share one kept before.
    std::size_t distinct() const { return bindings_.size(); }
    std::uint64_t shared() const { return shared_; }

private:
    static constexpr std::size_t kFirstSlots = 64;
    struct Binding {
        std::int64_t number = 0;
        std::uint32_t first = 0;  // its subtrees in trees_
        std::uint32_t count = 0;
    };
    static std::uint64_t hashOf(const query::NodeBinding& b);
    bool same(const Binding& kept, const query::NodeBinding& b) const;
    std::uint32_t placeOf(const query::NodeBinding& b);
    void grow();

    std::deque<Binding> bindings_;
    std::deque<const xml::Tree*> trees_;
    // (low half of the hash << 32) | (place in bindings_ + 1); 0: empty.
    std::vector<std::uint64_t> slots_;
    unsigned shift_ = 64;
    std::deque<std::uint32_t> sets_;  // by set: its size, then its bindings' places
    std::uint64_t shared_ = 0;
};

}  // namespace axf::app
