// What checking a product's leaves under conditions keeps for the rest of
// the run: the arena holds what the search made, not a node per leaf entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "query/ResultSet.h"
#include "query/TiedMatches.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/ProductPrinting.h"
#include "xml/Arena.h"

namespace {

// The arena bytes a count of the filter takes over the document.
std::size_t countArenaBytes(const std::string& filter, const std::string& document) {
    const std::size_t before = axf::xml::Arena::bytesUsed();
    const axf::app::ResultDocument r =
        axf::app::evaluateRuleOnSource(axf::testfilter::ruleOverDocument("count (" + filter + ")", document), true);
    axf::app::showResultDocument(0, true, r);
    return axf::xml::Arena::bytesUsed() - before;
}

// Conditions over the leaf of 400 persons take little more than conditions
// over the leaf of six items, in both operand orders and for both booleans:
// each person's bound name is made (about 60 bytes), but checking each leaf
// entry alone keeps no root over it (about 130 bytes more).
TEST(ProductLeafMemory, LeafConditionsAddNoNodePerEntry) {
    constexpr std::size_t kPersons = 400;
    const std::string doc = axf::testfilter::personsAndItems(int(kPersons), true);
    for (const char* op : {"and", "or"})
        for (bool personFirst : {true, false}) {
            auto filter = [&](const char* person, const char* item) {
                const std::string a = personFirst ? person : item, b = personFirst ? item : person;
                return std::string("filterAllBest ") + op + "(" + a + ", " + b + ") in file 'doc.xml' where &X match A.*&";
            };
            const std::size_t overItems = countArenaBytes(filter("person(name())", "item(name(X))"), doc);
            const std::size_t overPersons = countArenaBytes(filter("person(name(X))", "item(name())"), doc);
            EXPECT_LT(overPersons, overItems + 100 * kPersons)
                << filter("person(name(X))", "item(name())") << ": " << overItems << " " << overPersons;
        }
}

// Made plain for listing under conditions, a product keeps every leaf that
// holds no tied entry as it is (nothing copied) and expands the others.
TEST(ProductLeafMemory, LeavesWithoutTiesAreShared) {
    using axf::query::ResultSet;
    auto list = [](std::int64_t first) {
        axf::index::EntryList l;
        for (std::int64_t p = first; p < first + 3; ++p) l.push_back({p, 0, p, 0, 0, axf::xml::leafNode(axf::xml::TXNode{"t"})});
        return ResultSet::plain(std::move(l));
    };
    const axf::query::ResultSetPtr inner = ResultSet::product(ResultSet::JoinRoot::And, {list(10), list(20)});
    const axf::query::ResultSetPtr product = ResultSet::product(ResultSet::JoinRoot::Or, {list(1), inner});
    const axf::query::TiedMatches none;
    const axf::query::ResultSetPtr plain = axf::app::expandedLeaves(*product, none);
    const std::vector<const ResultSet*> before = product->leaves(), after = plain->leaves();
    ASSERT_EQ(after.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(plain->size(), product->size());
}

}  // namespace
