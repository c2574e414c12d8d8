// Leftmost minimum over index ranges of a value array, each query in
// constant time: within a block of 32 values, a bitmask per index of the
// indices that are no greater than every later value of the block up to it;
// across blocks, a sparse table over the blocks' minima. The descendant walk
// asks it for the cheapest candidates of a large range nested in an earlier
// one.
//
// Values are kept as 32-bit offsets from the smallest where their spread
// fits in 32 bits (always in practice: costs plus depths), as 64-bit values
// otherwise; the runs of equal values as a bit per index and a word index
// per 64 of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace axf::query {

class RangeMinimum {
public:
    explicit RangeMinimum(std::vector<std::int64_t> values);

    std::int64_t value(std::size_t i) const { return wide_.empty() ? base_ + std::int64_t(narrow_[i]) : wide_[i]; }

    // Index of the leftmost minimum of [lo, hi), lo < hi.
    std::uint32_t leftmostMin(std::size_t lo, std::size_t hi) const;

    // The end of the run of equal values that holds index i: the first index
    // after i whose value differs, or the size.
    std::size_t equalRunEnd(std::size_t i) const;

private:
    static constexpr std::size_t kBlock = 32;
    using BlockMask = std::uint32_t;

    // The index of the smaller value, the lower index on ties.
    std::uint32_t better(std::uint32_t a, std::uint32_t b) const;
    // The leftmost minimum of [lo, last], both in one block.
    std::uint32_t inBlock(std::size_t lo, std::size_t last) const;
    // The leftmost minimum of block b.
    std::uint32_t blockMin(std::size_t b) const;
    // The leftmost minimum of the whole blocks [from, to), from < to.
    std::uint32_t overBlocks(std::size_t from, std::size_t to) const;

    void buildMasks();
    void buildTable();
    void buildRunStarts();

    std::size_t size_ = 0;
    std::int64_t base_ = 0;
    std::vector<std::uint32_t> narrow_;  // value - base_, where every value fits
    std::vector<std::int64_t> wide_;     // the values, where they do not
    // masks_[i]: bit j set where index (i's block start + j) <= i holds a
    // value no greater than every value after it up to i.
    std::vector<BlockMask> masks_;
    // table_[k - 1][b]: the leftmost minimum of the 2^k blocks from b.
    std::vector<std::vector<std::uint32_t>> table_;
    // Bit i set where index i starts a run of equal values (i == size too);
    // nextWordSet_[w]: the first word from w with a bit set.
    std::vector<std::uint64_t> runStarts_;
    std::vector<std::uint32_t> nextWordSet_;
};

}  // namespace axf::query
