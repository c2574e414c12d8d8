// For the tests that compare the count of a product's accepted entries
// (ChoiceConditions::tally and its grouped forms) with every entry of the
// product made and checked whole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "common/Fatal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace axf::testfilter {

// The costs of the entries of the product that its conditions accept, each
// checked whole; nothing where printing them fails (a name the query lacks).
inline std::optional<std::vector<int>> everyEntryRanks(std::shared_ptr<app::ProductListing> product) {
    try {
        return printedRanks(printedEveryEntry(std::move(product)));
    } catch (const Fatal&) {
        return std::nullopt;
    }
}

// How many of those costs are at most `bound`.
inline std::size_t ranksWithin(const std::vector<int>& ranks, std::int64_t bound) {
    return std::size_t(std::count_if(ranks.begin(), ranks.end(), [&](int r) { return r <= bound; }));
}

// Expects the tally's figures to be those of the ranks: every entry
// accepted, those of cost 0, and those within the bound where one is given.
inline void expectTallyOfRanks(const app::ChoiceConditions::Tally& t, const std::vector<int>& ranks,
                               std::optional<std::int64_t> bound, const std::string& context) {
    EXPECT_EQ(std::size_t(t.accepted), ranks.size()) << context;
    EXPECT_EQ(std::size_t(t.costZero), ranksWithin(ranks, 0)) << context;
    if (bound) {
        EXPECT_EQ(std::size_t(t.within), ranksWithin(ranks, *bound)) << context;
    }
}

}  // namespace axf::testfilter
