// A name the conditions read and the query lacks ends the run at the first
// match the rule examines: it is told from a search with each parent
// match's ties one entry, before the rule's own search keeps the ties apart
// (a product of whole-query lists, or every pair of tied categories, is never
// made). The outcome is the one the list of every match gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

// Categories with names under one parent, each tied with the others for
// every category() of the query, and a description.
std::string categoriesDocument(int categories) {
    std::string d = "<site><categories>";
    for (int i = 0; i < categories; ++i) d += "<category><name>c" + std::to_string(i) + "</name></category>";
    return d + "</categories><description>d</description></site>";
}

struct Case {
    std::string filter;
    bool ends;  // ended by the search with ties one entry
};

TEST(UndeclaredNameFirstMatch, EndsAtTheFirstMatchFoundWithTiesMerged) {
    const std::string ties = "site(categories(category(), category(), category(name(Y))))";
    const std::string product = "and(description(), " + ties + ")";
    const std::string in = " in file 'doc.xml' ";
    const Case cases[] = {
        // Products and lists of every statement, counted or listed, negated,
        // the unknown name on either side of a comparison, in a pattern or
        // beside a known one.
        {"count 0 (filterAllBest " + product + in + "where &Y = X&)", true},
        {"count (filterAllBest xor(" + ties + ", people())" + in + "where &X < Y&)", true},
        {"filterAllBest " + product + in + "where &Y match c.*&, &W match a&", true},
        {"filterOneBest " + product + in + "where &X + 1 > 2& (N)", true},
        {"filterAllBest " + product + in + "where &Y = X& (N)", true},
        {"count (filterOneBest " + ties + in + "where &Y = X&)", true},
        {"filterAllExact " + product + in + "where &Y = X&", true},
        // No match: no message.
        {"count (filterAllBest and(description(), person(name(Y)))" + in + "where &Y = X&)", false},
        {"filterAllBest and(person(name(Y)), " + ties + ")" + in + "where &X match a& (N)", false},
        // A negated count reads no match; conditions over a query without
        // variables accept nothing; known names only.
        {"count (filterAllBest " + product + in + "where &Y = X& (N))", false},
        {"count (filterAllBest and(description(), site())" + in + "where &X = Y&)", false},
        {"count (filterAllBest " + product + in + "where &Y match c1&)", false},
    };
    const std::string doc = categoriesDocument(12);
    for (const auto& [filter, ends] : cases) {
        const std::uint64_t before = axf::app::rulesEndedAtUndeclaredName();
        const std::string printed = axf::testfilter::printedOrFailure(filter, doc, false);
        EXPECT_EQ(axf::app::rulesEndedAtUndeclaredName() - before, ends ? 1u : 0u) << filter;
        if (ends) {
            EXPECT_EQ(printed.rfind("fails: Attention: variable ", 0), 0u) << filter << "\n" << printed;
        }
        EXPECT_EQ(printed, axf::testfilter::printedOrFailure(filter, doc, true)) << filter;
    }
}

}  // namespace
