// Counts of products under a lone comparison of two names whose leaf
// entries are ties that bind a name twice: the entries are grouped by the
// first triple of each name (the one the comparison reads) and the node
// numbers of the rest, so ties that differ only in a later triple share a
// group.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;
using Need = ChoiceConditions::TallyNeed;

std::shared_ptr<ProductListing> productUnder(const std::string& filterText, const std::string& doc) {
    std::shared_ptr<ProductListing> p = axf::testfilter::productWithConditions(filterText, filterText, doc);
    return p && !p->tied ? p : nullptr;
}

// n categories, each binding Y twice (its id, then itself), and n list
// items of which every third holds a category's id.
std::string document(int n) {
    std::string d = "<site><categories>";
    for (int i = 0; i < n; ++i)
        d += "<category><name>k" + std::to_string(i) + "</name><id>v" + std::to_string(i % 4) + "</id></category>";
    d += "</categories><parlist>";
    for (int i = 0; i < n; ++i) d += "<listitem>" + std::string(i % 3 == 0 ? "v" : "w") + std::to_string(i % 5) + "</listitem>";
    return d + "</parlist></site>";
}

// The categories' groups follow the ids the comparison reads, not every
// tie of the two alternatives, and the count is every accepted entry's.
TEST(ComparedKeyGroups, TiesThatDifferInALaterTripleShareAGroup) {
    const std::string items = "listitem(X)";
    const std::string categories = "categories(category(name(), id(Y)) | category(Y))";
    for (const char* condition : {"&X = Y&", "&Y = X&"})
        for (bool categoriesFirst : {false, true}) {
            const std::string f = "filterAllBest and(" +
                                  (categoriesFirst ? categories + ", " + items : items + ", " + categories) +
                                  ") in file 'doc.xml' where " + condition;
            std::size_t groups[2] = {0, 0};
            for (int size = 0; size < 2; ++size) {
                const int n = 8 << (2 * size);
                const std::shared_ptr<ProductListing> p = productUnder(f, document(n));
                ASSERT_TRUE(p) << f;
                std::size_t listed = 0;
                p->product->forEachChoice([&](const axf::query::ResultSet::Choice&, std::int64_t) {
                    ++listed;
                    return true;
                });
                std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(*p);
                ASSERT_TRUE(byChoice) << f;
                std::size_t accepted = 0;
                p->product->forEachChoice([&](const axf::query::ResultSet::Choice& picked, std::int64_t) {
                    accepted += byChoice->accepts(picked) ? 1 : 0;
                    return true;
                });
                std::unique_ptr<ChoiceConditions> counted = ChoiceConditions::over(*p);
                const std::optional<ChoiceConditions::Tally> t = counted->tally(std::nullopt, false, Need::Counts);
                ASSERT_TRUE(t) << f;
                EXPECT_EQ(std::size_t(t->accepted), accepted) << f << " " << size;
                EXPECT_GT(accepted, 0u) << f;
                EXPECT_GT(listed, std::size_t(n) * std::size_t(n)) << f;
                groups[size] = counted->groupsMade();
            }
            // Four times the categories, four ids among them: not many more groups.
            EXPECT_LE(groups[1], 2 * groups[0]) << f << " " << groups[0] << " " << groups[1];
        }
}

}  // namespace
