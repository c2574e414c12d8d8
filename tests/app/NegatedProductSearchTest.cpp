// A negated rule under conditions searches its query with each parent
// match's ties one entry once, however many ways of removing its entries
// read that search before one applies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/RuleEvaluationInternal.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/ProductPrinting.h"

namespace {

// Products removed entry by entry with their ties listed, products removed
// otherwise (a condition over a name two queries bind), and a single query,
// in both operand orders.
TEST(NegatedProductSearch, TiedSearchMadeOnce) {
    const std::string doc = axf::testfilter::personsAndItems(40, true);
    struct Case {
        const char* first;
        const char* second;
        const char* condition;
    };
    for (const Case& c :
         {Case{"person(name(X))", "item(name())", "&X match A.*&"}, Case{"person(name(Z))", "item(name(Z))", "&Z + 1 > Z&"},
          Case{"person(name(Z))", "item(name(Z))", "&Z match A.*&"}, Case{"person(name(X))", "", "&X match A.*&"}})
        for (bool swapped : {false, true}) {
            std::string query = c.first;
            if (*c.second != 0)
                query = swapped ? std::string("and(") + c.second + ", " + c.first + ")"
                                : std::string("and(") + c.first + ", " + c.second + ")";
            const std::string filter = "filterAllBest " + query + " in file 'doc.xml' where " + c.condition + " (N)";
            const std::uint64_t before = axf::app::tiedSearchesOfNegatedRules();
            axf::app::evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filter, doc), true);
            EXPECT_EQ(axf::app::tiedSearchesOfNegatedRules() - before, 1u) << filter;
        }
}

}  // namespace
