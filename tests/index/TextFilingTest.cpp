// The filing of texts in a large document, where short texts that come back
// often are found in a small table of their own before the table of texts
// found lately: every text reads back as pushed, whichever table found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "index/Mapping.h"

namespace axf::index {
namespace {

// Random texts of a few letters (many of them alike, differing in one byte
// or in their length), a few of them very often, most rarely, pushed in
// place (from a buffer written over at each flush, as the walk's window
// is) or copied, with flushes and names between them: a mapping reserved
// for a large document and one for a small document (whose texts are each
// filed once through the large table) read back every text as pushed, and
// the small table keeps the texts that come back often in one place.
TEST(TextFiling, RandomTextsReadBackAsPushedInLargeAndSmallDocuments) {
    std::mt19937_64 random(25601);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) {
        const std::size_t length = random() % 72;
        std::string t;
        for (std::size_t k = 0; k < length; ++k) t.push_back("ab\xff "[random() % 4]);
        vocabulary.push_back(t);
    }
    // Skewed: the first texts of the vocabulary come far more often.
    constexpr std::size_t kOften = 40;
    std::vector<std::size_t> picks;
    for (int i = 0; i < 300000; ++i) {
        const std::size_t pick = static_cast<std::size_t>(random() % vocabulary.size());
        picks.push_back(random() % 4 == 0 ? pick : pick % kOften);
    }
    for (const std::size_t reservedBytes : {std::size_t(1) << 30, std::size_t(100) << 20, std::size_t(1) << 20}) {
        SCOPED_TRACE("reserved for a document of " + std::to_string(reservedBytes) + " bytes");
        Mapping m;
        m.reserve(0, reservedBytes);
        const std::uint32_t name = m.nameNumber("a");
        std::vector<std::size_t> textAt;  // the position of each text
        std::vector<char> window(1 << 16);
        std::size_t windowUsed = 0;
        const auto flush = [&] {
            m.flushTexts();
            std::fill(window.begin(), window.begin() + windowUsed, '#');
            windowUsed = 0;
        };
        for (const std::size_t pick : picks) {
            const std::string& text = vocabulary[pick];
            if (random() % 10 == 0) {
                m.pushText(text);
            } else {
                if (window.size() - windowUsed < text.size()) flush();
                std::copy(text.begin(), text.end(), window.begin() + windowUsed);
                m.pushTextInPlace(std::string_view(window.data() + windowUsed, text.size()));
                windowUsed += text.size();
            }
            textAt.push_back(m.size() - 1);
            if (random() % 50 == 0) m.pushName(name);
            if (random() % 1000 == 0) flush();
        }
        m.finishBuilding();
        for (std::size_t i = 0; i < picks.size(); ++i) ASSERT_EQ(m[textAt[i]], vocabulary[picks[i]]) << i;
        // The texts that come back often and are short enough to be filed
        // once are each kept in very few places.
        std::vector<std::vector<std::uint32_t>> places(kOften);
        for (std::size_t i = 0; i < picks.size(); ++i)
            if (picks[i] < kOften && vocabulary[picks[i]].size() <= 64) places[picks[i]].push_back(m.raw()[textAt[i]]);
        for (std::size_t k = 0; k < kOften; ++k) {
            std::sort(places[k].begin(), places[k].end());
            places[k].erase(std::unique(places[k].begin(), places[k].end()), places[k].end());
            EXPECT_LE(places[k].size(), 3u) << k;
        }
    }
}

}  // namespace
}  // namespace axf::index
