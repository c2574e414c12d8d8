// EmbeddingEntry: one indexed node of a document, or one match of a query
// node. Fields in the order the system gives them.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/PageMemory.h"
#include "xml/XML.h"

namespace axf::index {

// The depth step of one element level: an entry's depth is this times the
// number of elements around it. It is also the cost of inserting one skipped
// document level in a search (query/Costs.h's kInsertionCost is defined as
// this), so that a difference of depths is the insertion cost of the levels
// between.
inline constexpr std::int64_t kDepthPerLevel = 2;

// The renaming cost of an element found under the translation of its tag name
// (index/TranslationTable.h gives it to the translation). It is also the
// renaming cost of a search (query/Costs.h's kRenamingCost is defined as this).
inline constexpr std::int64_t kTranslationRenamingCost = 2;

// A number of an entry (a position, a depth, a renaming cost) read and
// written as an int64_t and held in 32 bits of type `Stored`, so that a run's lists of entries (one entry per match, and
// an index list per name) take two thirds of the room. A value the field
// cannot hold (a document of 2^31 nodes or more) throws
// std::length_error, reported as out of memory.
template <class Stored>
class CompactNumber {
public:
    constexpr CompactNumber() noexcept = default;
    constexpr CompactNumber(std::int64_t v) : value_(narrow(v)) {}       // NOLINT: stands for an int64_t
    constexpr operator std::int64_t() const noexcept { return value_; }  // NOLINT: read as an int64_t
    constexpr CompactNumber& operator+=(std::int64_t d) { return *this = std::int64_t(value_) + d; }
    constexpr CompactNumber& operator-=(std::int64_t d) { return *this = std::int64_t(value_) - d; }

private:
    static constexpr Stored narrow(std::int64_t v) {
        if (v < std::int64_t(std::numeric_limits<Stored>::min()) || v > std::int64_t(std::numeric_limits<Stored>::max()))
            throw std::length_error("an entry number past 32 bits");
        return Stored(v);
    }
    Stored value_ = 0;
};

using EntryNumber = CompactNumber<std::int32_t>;

struct EmbeddingEntry {
    EntryNumber position = 0;      // preorder number; the top element is 1
    EntryNumber depth = 0;         // 0 for the top element, kDepthPerLevel more per element level
    EntryNumber last = 0;          // position of the last numbered node of the subtree
    EntryNumber renamingCost = 0;  // 0, or kTranslationRenamingCost when found through a translation
    std::int64_t cost = 0;         // 0 when indexed, the embedding cost afterwards
    const xml::Tree* tree = nullptr;
};
// Lists of entries are the largest structures of many runs.
static_assert(sizeof(EmbeddingEntry) == 32, "index entries grew");

// A list of entries (a key of the index, the matches of a query node): the
// large ones on huge pages.
using EntryList = LargeVector<EmbeddingEntry>;

}  // namespace axf::index
