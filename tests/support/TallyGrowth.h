// For the tests that show how the checks of a product's tally
// (ChoiceConditions::tally) grow with the document: one filter tallied over
// a document and over a larger one, each tally compared with what the
// product lists, and what the binder examined at each size.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace axf::testfilter {

// One of the two tallies: the product it counts, over documents[size].
struct TallyAtSize {
    const std::shared_ptr<app::ProductListing>& product;
    const app::ChoiceConditions::Tally& tally;
    const std::string& document;
    int size;  // 0 the smaller document, 1 the larger
};

// Tallies the untied product of `filter` over each document, counts only,
// within `bound`; hands each tally to `check`, and sets how many checks the
// binder made at each size. Call under ASSERT_NO_FATAL_FAILURE: it stops at
// the first size where there is no product or no tally.
inline void examineTallyAtTwoSizes(const std::string& filter, const std::array<std::string, 2>& documents,
                                   std::optional<std::int64_t> bound, const std::function<void(const TallyAtSize&)>& check,
                                   std::array<std::size_t, 2>& examined) {
    for (int size = 0; size < 2; ++size) {
        const std::shared_ptr<app::ProductListing> p = untiedProductUnder(filter, documents[size]);
        ASSERT_TRUE(p) << filter;
        std::unique_ptr<app::ChoiceConditions> byChoice = app::ChoiceConditions::over(*p);
        ASSERT_TRUE(byChoice) << filter;
        const std::optional<app::ChoiceConditions::Tally> t =
            byChoice->tally(bound, false, app::ChoiceConditions::TallyNeed::Counts);
        ASSERT_TRUE(t) << filter;
        check({p, *t, documents[size], size});
        examined[size] = byChoice->examined();
    }
}

// The common check: some entry accepted, and as many as printing every
// entry of the product, each checked whole, lists.
inline void expectAcceptedAsListed(const TallyAtSize& at) {
    EXPECT_GT(std::size_t(at.tally.accepted), 0u);
    EXPECT_EQ(std::size_t(at.tally.accepted), printedRanks(printedEveryEntry(at.product)).size());
}

}  // namespace axf::testfilter
