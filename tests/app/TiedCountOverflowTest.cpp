// An `or` of whole queries in mode all joins its tied cheapest operands as
// `and` joins them: where that result holds more combinations than a count
// can hold, the run fails as `and` and the lone query fail, in every order
// of the operands and under every statement that needs the count, and never
// keeps the other operands alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "common/Fatal.h"
#include "query/ResultSet.h"
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;

const std::string kTwoPersons = "<site><people><person/><person/></people></site>";
const std::string kTwoNamed = "<site><people><person><name>a</name></person><person><name>b</name></person></people></site>";

// people() with n person() leaves, after `first` where given: over two
// persons, 2^n tied matches of cost 0.
std::string people(int n, const std::string& first = "") {
    std::string q = "people(" + first;
    for (int i = 0; i < n; ++i) q += (i > 0 || !first.empty() ? ", " : "") + std::string("person()");
    return q + ")";
}

std::string filled(std::string shape, const std::string& query) { return shape.replace(shape.find("%s"), 2, query); }

// The printed result, or the message of the failure that ended the run.
std::string outcome(const std::string& filter, const std::string& doc) {
    try {
        return showResultDocument(0, true, evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filter, doc), true));
    } catch (const axf::Fatal& e) {
        return e.what();
    }
}

std::string counted(const std::string& number) { return "<Results Embedding Num=\"" + number + "\"/>\n"; }

TEST(TiedCountOverflow, TieOfAnOperandPastTheCountFails) {
    const std::string q = people(128);
    // The first three failed before in every order; the rest kept site() or
    // people() alone.
    const std::vector<std::string> queries = {
        q,
        "and(" + q + ", site())",
        "xor(" + q + ", site())",
        "or(" + q + ", site())",
        "or(site(), " + q + ")",
        "or(" + q + ", people())",
        "or(site(), people(), " + q + ")",
        "or(or(site(), " + q + "), people())",
        "and(site(), or(" + q + ", people()))",
        "or(site(), people(person[1]()), " + q + ")",
    };
    const std::vector<std::string> statements = {
        "count (filterAllBest %s in file 'doc.xml')",  "count 3 (filterAllBest %s in file 'doc.xml')",
        "count (filterAllExact %s in file 'doc.xml')", "filterAllBest %s in file 'doc.xml'",
        "filterAllExact %s in file 'doc.xml'",
    };
    for (const std::string& query : queries) {
        for (const std::string& statement : statements) {
            const std::string f = filled(statement, query);
            // A listing asks for no count: its message names none.
            const bool counts = statement.starts_with("count");
            EXPECT_EQ(outcome(f, kTwoPersons), counts ? axf::query::countOverflowMessage : axf::query::listOverflowMessage) << f;
        }
    }
    // Ties of operands that each fit, whose join does not: counted, it fails.
    for (const std::string& query : {"or(" + people(64) + ", " + people(64) + ")", "or(" + people(2) + ", " + people(127) + ")",
                                     "or(site(), " + people(127) + ", " + people(2) + ")"}) {
        const std::string f = filled("count (filterAllBest %s in file 'doc.xml')", query);
        EXPECT_EQ(outcome(f, kTwoPersons), axf::query::countOverflowMessage) << f;
    }
}

TEST(TiedCountOverflow, TieJoinedAsAndWhereTheCountFits) {
    // 2^127 over two persons, 300^15 over 300: as and(query, site()) counts.
    std::string threeHundred = "<site><people>";
    for (int i = 0; i < 300; ++i) threeHundred += "<person/>";
    threeHundred += "</people></site>";
    struct Case {
        std::string query;
        std::string doc;
        std::string count;
    };
    const Case cases[] = {
        {people(127), kTwoPersons, "170141183460469231731687303715884105728"},
        {people(15), threeHundred, "14348907000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        const std::string expected = counted(c.count);
        EXPECT_EQ(outcome(filled("count (filterAllBest %s in file 'doc.xml')", "and(" + c.query + ", site())"), c.doc), expected);
        for (const std::string& query : {"or(" + c.query + ", site())", "or(site(), " + c.query + ")",
                                         "or(site(), people(), " + c.query + ")", "and(site(), or(" + c.query + ", people()))"}) {
            for (const char* statement : {"filterAllBest", "filterAllExact"}) {
                const std::string f = "count (" + std::string(statement) + " " + query + " in file 'doc.xml')";
                EXPECT_EQ(outcome(f, c.doc), expected) << f;
            }
        }
    }
    // One leaf more over 300 persons: 300^16 is past the count.
    const std::string f = filled("count (filterAllBest %s in file 'doc.xml')", "or(site(), " + people(16) + ")");
    EXPECT_EQ(outcome(f, threeHundred), axf::query::countOverflowMessage) << f;
}

TEST(TiedCountOverflow, ConditionedTieOfAnOrOperand) {
    // person(name(X)) and n free person() siblings over persons a and b:
    // with 126 the same as with one free sibling, 2^126 times the count;
    // with 127 the search fails on its own total, 2^128, as the lone query
    // and `and` do.
    const std::string one = people(1, "person(name(X))");
    for (int free : {126, 127}) {
        const std::string q = people(free, "person(name(X))");
        const bool fits = free == 126;
        auto operandsOf = [](const std::string& query) {
            return std::vector<std::string>{query, "and(" + query + ", site())", "or(" + query + ", site())",
                                            "or(site(), " + query + ")", "or(" + query + ", people())"};
        };
        const std::vector<std::string> large = operandsOf(q);
        const std::vector<std::string> small = operandsOf(one);
        for (std::size_t i = 0; i < large.size(); ++i) {
            const std::string count = filled("count (filterAllBest %s in file 'doc.xml' where &X match a&)", large[i]);
            EXPECT_EQ(outcome(count, kTwoNamed),
                      fits ? counted("85070591730234615865843651857942052864") : std::string(axf::query::countOverflowMessage))
                << count;
            const std::string negated = "filterAllBest %s in file 'doc.xml' where &X match a& (N)";
            // The negated rule reads no count: past it, the same document.
            EXPECT_EQ(outcome(filled(negated, large[i]), kTwoNamed), outcome(filled(negated, small[i]), kTwoNamed)) << large[i];
        }
    }
    // The negated `or` removes person a where site() ties with the query.
    const std::string removed =
        outcome(filled("filterAllBest %s in file 'doc.xml' where &X match a& (N)", "or(" + one + ", site())"), kTwoNamed);
    EXPECT_EQ(removed.find("<name>a</name>"), std::string::npos) << removed;
    EXPECT_NE(removed.find("<name>b</name>"), std::string::npos) << removed;
}

}  // namespace
