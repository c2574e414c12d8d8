/*
 * Answers minimum queries by splitting a range into a partial block at each end and the whole
 * blocks between, then combining their candidates as indices, so a tie can be settled by position.
 * The constructor's order matters: the values must be stored before the masks, and the masks
 * before the table, whose entries start from block minima read off the masks. The bits marking
 * where equal values begin serve equalRunEnd alone.
 */
#include "query/RangeMinimum.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace axf::query {

RangeMinimum::RangeMinimum(std::vector<std::int64_t> values) : size_(values.size()) {
    if (!values.empty()) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        // The spread of two int64_t values is exact in unsigned arithmetic.
        if (std::uint64_t(*high) - std::uint64_t(*low) <= std::numeric_limits<std::uint32_t>::max()) {
            base_ = *low;
            narrow_.resize(size_);
            for (std::size_t i = 0; i < size_; ++i) narrow_[i] = std::uint32_t(std::uint64_t(values[i]) - std::uint64_t(base_));
            // Frees the 64-bit copy before the index structures are built; value() rebuilds each
            // number from its offset.
            std::vector<std::int64_t>().swap(values);
        } else {
            wide_ = std::move(values);
        }
    }
    buildMasks();
    buildTable();
    buildRunStarts();
}

void RangeMinimum::buildMasks() {
    masks_.resize(size_);
    for (std::size_t start = 0; start < size_; start += kBlock) {
        const std::size_t end = std::min(size_, start + kBlock);
        BlockMask kept = 0;  // the indices no greater than every later one so far
        for (std::size_t i = start; i < end; ++i) {
            const std::int64_t v = value(i);
            // Drops indices whose value is greater than the new one; equal ones stay, so the
            // leftmost tie wins. Values 3, 1, 2 give the masks 001, 010, 110.
            while (kept != 0) {
                const int top = std::bit_width(kept) - 1;
                if (value(start + std::size_t(top)) <= v) break;
                kept &= ~(BlockMask(1) << top);
            }
            kept |= BlockMask(1) << (i - start);
            masks_[i] = kept;
        }
    }
}

void RangeMinimum::buildTable() {
    const std::size_t blocks = (size_ + kBlock - 1) / kBlock;
    // Single blocks get no level, as the masks already answer them. Five blocks give levels of 4
    // and 2 entries.
    for (std::size_t w = 1; 2 * w <= blocks; w *= 2) {
        std::vector<std::uint32_t> next(blocks - 2 * w + 1);
        if (w == 1) {
            for (std::size_t b = 0; b < next.size(); ++b) next[b] = better(blockMin(b), blockMin(b + 1));
        } else {
            const auto& prev = table_.back();
            for (std::size_t b = 0; b < next.size(); ++b) next[b] = better(prev[b], prev[b + w]);
        }
        table_.push_back(std::move(next));
    }
}

void RangeMinimum::buildRunStarts() {
    // The extra word leaves room for the bit at the size itself, even when that is a multiple of
    // 64.
    const std::size_t words = size_ / 64 + 1;
    runStarts_.assign(words, 0);
    for (std::size_t i = 1; i < size_; ++i)
        if (value(i) != value(i - 1)) runStarts_[i / 64] |= std::uint64_t(1) << (i % 64);
    runStarts_[size_ / 64] |= std::uint64_t(1) << (size_ % 64);
    nextWordSet_.resize(words);
    // Runs backwards so that each empty word copies its successor's answer. The last word holds
    // the end bit, so w + 1 stays in range.
    for (std::size_t w = words; w-- > 0;) nextWordSet_[w] = runStarts_[w] != 0 ? std::uint32_t(w) : nextWordSet_[w + 1];
}

std::uint32_t RangeMinimum::leftmostMin(std::size_t lo, std::size_t hi) const {
    const std::size_t bl = lo / kBlock, bh = (hi - 1) / kBlock;
    if (bl == bh) return inBlock(lo, hi - 1);
    // For [10, 100) this covers 10 to 31, then blocks 1 and 2, then 96 to 99.
    std::uint32_t best = inBlock(lo, (bl + 1) * kBlock - 1);
    if (bh - bl > 1) best = better(best, overBlocks(bl + 1, bh));
    return better(best, inBlock(bh * kBlock, hi - 1));
}

std::size_t RangeMinimum::equalRunEnd(std::size_t i) const {
    const std::size_t from = i + 1;
    std::size_t w = from / 64;
    std::uint64_t bits = runStarts_[w] & (~std::uint64_t(0) << (from % 64));
    if (bits == 0) {
        // The sentinel bit at the size ends every search.
        w = nextWordSet_[w + 1];
        bits = runStarts_[w];
    }
    return w * 64 + std::size_t(std::countr_zero(bits));
}

std::uint32_t RangeMinimum::better(std::uint32_t a, std::uint32_t b) const {
    const std::int64_t va = value(a), vb = value(b);
    if (vb < va || (vb == va && b < a)) return b;
    return a;
}

std::uint32_t RangeMinimum::inBlock(std::size_t lo, std::size_t last) const {
    const std::size_t start = lo - lo % kBlock;
    // Clears candidates before `lo`. Bit `last` is set in its own mask, so one always remains, and
    // the lowest is the leftmost minimum.
    const BlockMask kept = masks_[last] & (~BlockMask(0) << (lo - start));
    return std::uint32_t(start + std::size_t(std::countr_zero(kept)));
}

std::uint32_t RangeMinimum::blockMin(std::size_t b) const { return inBlock(b * kBlock, std::min(size_, (b + 1) * kBlock) - 1); }

std::uint32_t RangeMinimum::overBlocks(std::size_t from, std::size_t to) const {
    // Two windows of 2^k blocks cover the range and may overlap harmlessly: for [2, 7), k is 2 and
    // they start at 2 and 3.
    const int k = std::bit_width(to - from) - 1;
    if (k == 0) return blockMin(from);
    const auto& level = table_[std::size_t(k) - 1];
    return better(level[from], level[to - (std::size_t(1) << k)]);
}

}  // namespace axf::query
