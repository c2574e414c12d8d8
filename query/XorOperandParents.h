// The parent matches below which a later operand of an `xor` node is
// searched.
//
// An `xor` settles each position by one list, the list so far on equal
// costs. Where the list so far holds an entry of cost 0 at a parent match,
// no later operand can be cheaper there, so nothing it finds below that
// parent is ever kept: the operand is searched below the other parents
// alone, and its entries at every other position are those of the search
// below all of them (each parent match's entries are found apart). Its
// tied runs below a settled parent, which can be the product of a tied
// `or` deep down, are then never made.
//
// Not where the operand's search may fail (a selector below it that may
// find no match fails on the parents it is searched below), nor where ties
// are counted (a count past what it can hold fails wherever it is met),
// nor after a pending failure of the list so far.
#pragma once

#include <cstdint>

#include "query/Embedding.h"

namespace axf::query {

class XorOperandParents {
public:
    // `narrows`: the node is an `xor` and no selector below the operand
    // may fail; `soFar`: the node's list so far; `parents`: the node's
    // parent matches, which outlive this object.
    XorOperandParents(bool narrows, const SearchResult& soFar, EntrySpan parents);
    XorOperandParents(const XorOperandParents&) = delete;
    XorOperandParents& operator=(const XorOperandParents&) = delete;

    // The parent matches to search the operand below: `parents` itself
    // where none is settled.
    operator EntrySpan() const { return view_; }

private:
    EntryList open_;
    EntrySpan view_;
};

// How many times so far on this thread an operand was searched below fewer
// parent matches than its node's (read by tests).
std::uint64_t xorOperandsNarrowed();

// While it lives on this thread, every operand of an `xor` is searched
// below all of its node's parent matches (the search to compare with).
class XorOperandsSearchedWhole {
public:
    XorOperandsSearchedWhole();
    ~XorOperandsSearchedWhole();
    XorOperandsSearchedWhole(const XorOperandsSearchedWhole&) = delete;
    XorOperandsSearchedWhole& operator=(const XorOperandsSearchedWhole&) = delete;

private:
    bool previous_;
};

}  // namespace axf::query
