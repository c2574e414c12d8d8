// Covering joins for a removal without bindings: each entry of a position
// after its first leaves out the first entry's leaves (see CoverScope in
// TreeJoin.h; built in TreeJoin.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "index/EmbeddingEntry.h"
#include "xml/XML.h"

namespace axf::query {

using index::EmbeddingEntry;

// While it lives with `unbound` set, the reader of a CoverScope's matches
// removes them with no bindings: a leaf below a joined root, met again after
// a removal took it or passed it over, takes nothing. A covering join then
// leaves out of each entry after the first of its position the leaves of the
// first entry (see CoverVariants). Set it only where the query binds no
// variable and nothing but that removal reads the matches.
class UnboundCoverScope {
public:
    explicit UnboundCoverScope(bool unbound);
    ~UnboundCoverScope();
    UnboundCoverScope(const UnboundCoverScope&) = delete;
    UnboundCoverScope& operator=(const UnboundCoverScope&) = delete;

private:
    bool previous_;
};

// The entries of a covering join at one position after its first, each the
// first with one operand's entry replaced by another of its run (of the same
// cost), for a removal without bindings (UnboundCoverScope). That removal
// meets the first entry before any other of the position, and every leaf
// below the first's root is then taken or lies outside what remains: met
// again below the same node, it takes nothing. So each later entry holds
// below its root only its own operand's children and the inner children of
// the other operands' first entries, in the order of the full join, at the
// cost, position and root of the full join: a position of many operands
// costs what its runs hold, not their number times the width of the query.
class CoverVariants {
public:
    // `firsts`: each operand's first entry of the run; `joined`: their
    // joinEntryList.
    CoverVariants(std::span<const EmbeddingEntry* const> firsts, const EmbeddingEntry& joined);
    // The entry with operand i's first entry replaced by `alt`; nothing
    // where it is not made so (no UnboundCoverScope, ties counted, a
    // failure, a deferred join, an entry left without children): the caller
    // then joins it whole.
    std::optional<EmbeddingEntry> replacing(std::size_t i, const EmbeddingEntry& alt);

private:
    bool usable_ = false;
    std::span<const EmbeddingEntry* const> firsts_;
    EmbeddingEntry joined_;
    std::vector<const xml::Tree*> inner_;  // the first entries' inner children, operand after operand
    std::vector<std::size_t> innerFrom_;   // where each operand's begin in inner_, and the end
    std::vector<const xml::Tree*> kids_;   // the children of the entry being made
};

}  // namespace axf::query
