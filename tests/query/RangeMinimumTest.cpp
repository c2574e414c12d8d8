// Range minima against a scan of the values: every range of small arrays,
// random ranges of large ones, across block edges, with many ties and with
// values too far apart for 32 bits.
#include "query/RangeMinimum.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using axf::query::RangeMinimum;

std::uint32_t scannedMin(const std::vector<std::int64_t>& v, std::size_t lo, std::size_t hi) {
    std::size_t best = lo;
    for (std::size_t i = lo + 1; i < hi; ++i)
        if (v[i] < v[best]) best = i;
    return std::uint32_t(best);
}

std::size_t scannedRunEnd(const std::vector<std::int64_t>& v, std::size_t i) {
    std::size_t j = i + 1;
    while (j < v.size() && v[j] == v[i]) ++j;
    return j;
}

// Every value, every run end, and every range (or `samples` random ones).
void expectAsScanned(const std::vector<std::int64_t>& v, std::size_t samples, std::mt19937_64& random) {
    const RangeMinimum rmq(v);
    for (std::size_t i = 0; i < v.size(); ++i) {
        ASSERT_EQ(rmq.value(i), v[i]) << i;
        ASSERT_EQ(rmq.equalRunEnd(i), scannedRunEnd(v, i)) << i;
    }
    if (samples == 0) {
        for (std::size_t lo = 0; lo < v.size(); ++lo)
            for (std::size_t hi = lo + 1; hi <= v.size(); ++hi)
                ASSERT_EQ(rmq.leftmostMin(lo, hi), scannedMin(v, lo, hi)) << lo << ".." << hi;
        return;
    }
    for (std::size_t k = 0; k < samples; ++k) {
        std::size_t lo = random() % v.size(), hi = random() % v.size() + 1;
        if (lo >= hi) std::swap(lo, hi), ++hi;
        ASSERT_EQ(rmq.leftmostMin(lo, hi), scannedMin(v, lo, hi)) << lo << ".." << hi;
    }
}

TEST(RangeMinimum, LeftmostMinimaAndRunEndsAsAScanGivesThem) {
    std::mt19937_64 random(387);
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    struct Shape {
        std::string name;
        std::int64_t spread;  // values drawn from [0, spread), or the extremes
        std::size_t samples;  // 0: every range
    };
    const std::vector<std::size_t> sizes = {1, 2, 31, 32, 33, 64, 65, 97, 300, 1000, 40000};
    for (const Shape& shape :
         {Shape{"ties", 3, 0}, Shape{"spread", 1000000, 0}, Shape{"one value", 1, 0}, Shape{"extremes", 0, 0}}) {
        for (const std::size_t n : sizes) {
            SCOPED_TRACE(shape.name + ", " + std::to_string(n) + " values");
            std::vector<std::int64_t> v(n);
            for (std::int64_t& x : v)
                x = shape.spread > 0 ? std::int64_t(random() % std::uint64_t(shape.spread)) - shape.spread / 2
                                     : (random() % 3 == 0   ? -kHuge
                                        : random() % 2 == 0 ? kHuge
                                                            : 0);
            expectAsScanned(v, n > 300 ? 20000 : shape.samples, random);
        }
    }
    // Falling and rising runs, the deep chain's shapes, whose block masks
    // hold every index or one.
    for (const bool rising : {false, true}) {
        std::vector<std::int64_t> v(5000);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = rising ? std::int64_t(i / 3) : -std::int64_t(i / 3);
        expectAsScanned(v, 20000, random);
    }
}

}  // namespace
