// The flat tables a walk keeps its verdicts in: keys of numbers with a
// value each, and sets of printed bindings, each distinct binding once.
// Random keys and sets, with repeats, against a map of what was kept.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/KeptBindingSets.h"
#include "app/NumberKeyTable.h"
#include "query/MatchRemoval.h"
#include "xml/XML.h"

namespace {

using axf::app::KeptBindingSets;
using axf::app::NumberKeyTable;

// Keys drawn from a small range (so that many are looked up again) and
// from the whole one, of each width from none to five, well past the
// table's first growths.
TEST(KeptVerdictTables, NumberKeysFindWhatWasAdded) {
    std::mt19937 rng(28801);
    for (std::size_t width = 0; width <= 5; ++width) {
        NumberKeyTable table(width);
        std::map<std::vector<std::uint32_t>, std::uint32_t> kept;
        std::size_t bytes = table.bytes();
        for (int i = 0; i < 20000; ++i) {
            std::vector<std::uint32_t> key(width);
            const bool narrow = rng() % 4 != 0;
            for (std::uint32_t& x : key) x = narrow ? std::uint32_t(rng() % 12) : std::uint32_t(rng());
            const std::uint32_t* found = table.find(key);
            const auto at = kept.find(key);
            ASSERT_EQ(found != nullptr, at != kept.end()) << width << " " << i;
            if (found) {
                ASSERT_EQ(*found, at->second);
                continue;
            }
            const std::uint32_t value = i % 7 == 0 ? std::uint32_t(-1) : std::uint32_t(rng());
            table.add(key, value);
            kept.emplace(key, value);
        }
        EXPECT_EQ(table.size(), kept.size());
        EXPECT_GE(table.bytes(), bytes + kept.size() * (width + 1) * sizeof(std::uint32_t));
        // Every key, the first ones added included, is still found.
        for (const auto& [key, value] : kept) {
            const std::uint32_t* found = table.find(key);
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, value);
        }
    }
}

// Sets of bindings drawn from few numbers and subtrees: each set comes
// back as kept, each distinct binding is kept once, and the others found.
TEST(KeptVerdictTables, BindingSetsComeBackAsKeptEachBindingOnce) {
    std::mt19937 rng(28802);
    std::vector<const axf::xml::Tree*> trees;
    for (int i = 0; i < 6; ++i) trees.push_back(axf::xml::leafNode(axf::xml::TXNode{"t" + std::to_string(i)}));
    KeptBindingSets sets;
    std::vector<std::pair<std::uint32_t, KeptBindingSets::Bindings>> kept;
    std::set<std::pair<std::int64_t, std::vector<const axf::xml::Tree*>>> distinct;
    std::size_t bindings = 0;
    for (int i = 0; i < 3000; ++i) {
        KeptBindingSets::Bindings b(rng() % 6);
        for (axf::query::NodeBinding& n : b) {
            n.number = std::int64_t(rng() % 5) - 1;
            n.subtrees.resize(rng() % 4);
            for (const axf::xml::Tree*& t : n.subtrees) t = trees[rng() % trees.size()];
            distinct.emplace(n.number, n.subtrees);
        }
        bindings += b.size();
        ASSERT_TRUE(sets.hasRoomFor(b));
        kept.emplace_back(sets.keep(b), std::move(b));
    }
    EXPECT_EQ(sets.distinct(), distinct.size());
    EXPECT_EQ(sets.shared() + sets.distinct(), bindings);
    // Read back in another order, into room left by a larger set.
    KeptBindingSets::Bindings out(8, axf::query::NodeBinding{7, {trees[0], trees[1], trees[2], trees[3], trees[4]}});
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto& [place, b] = kept[(i * 7919) % kept.size()];
        sets.copyTo(place, out);
        ASSERT_EQ(out.size(), b.size()) << i;
        for (std::size_t j = 0; j < b.size(); ++j) {
            EXPECT_EQ(out[j].number, b[j].number);
            EXPECT_EQ(out[j].subtrees, b[j].subtrees);
        }
    }
}

}  // namespace
