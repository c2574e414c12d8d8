// Exact counts of and, or and xor groups of deep queries: the operands'
// matches share one tree nothing reads, and the group counts what its
// operands' counts give. A nested rule that such a count reads its document
// from makes its trees whole.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "common/LargeStack.h"
#include "filter/FilterParser.h"
#include "filter/RuleReading.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"
#include "xml/XML.h"

namespace {

// `depth` nested elements, parlist and listitem in turn, below a site.
std::string chainDocument(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        const char* name = i % 2 == 0 ? "parlist" : "listitem";
        open += std::string("<") + name + ">";
        close = std::string("</") + name + ">" + close;
    }
    return "<site>" + open + close + "</site>";
}

// The query parlist(listitem(parlist(...))) of `depth` nested elements.
std::string chainQuery(int depth) {
    std::string q;
    for (int i = 0; i < depth; ++i) q += i % 2 == 0 ? "parlist(" : "listitem(";
    return q + std::string(std::size_t(depth), ')');
}

struct Counted {
    std::uint64_t count = 0;
    std::size_t arenaBytes = 0;  // what the run made
};

// The printed result of the filter, a rule over the document.
std::string printedResult(const std::string& filter, const std::string& document) {
    return axf::app::showResultDocument(
        0, true, axf::app::evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filter, document), true));
}

std::uint64_t printedCount(const std::string& printed) {
    std::smatch m;
    return std::regex_search(printed, m, std::regex("Num=\"(\\d+)\"")) ? std::stoull(m[1]) : 0;
}

Counted exactCount(const std::string& query, const std::string& document) {
    Counted c;
    const std::size_t before = axf::xml::Arena::bytesUsed();
    c.count = printedCount(printedResult("count (filterAllExact " + query + " in file 'doc.xml')", document));
    c.arenaBytes = axf::xml::Arena::bytesUsed() - before;
    return c;
}

TEST(UnreadGroupTrees, GroupsCountAsTheirOperandsWithoutATreePerMatchAndLevel) {
    axf::runWithLargeStack([] {
        const std::string doc = chainDocument(1200);
        const std::string deep = chainQuery(40), shallow = chainQuery(3);
        const Counted deepAlone = exactCount(deep, doc), shallowAlone = exactCount(shallow, doc);
        ASSERT_GT(deepAlone.count, 100u);
        ASSERT_GT(shallowAlone.count, deepAlone.count);
        // Every match of cost 0: an and or an or pairs every two, an xor
        // keeps the first operand's.
        const std::uint64_t pairs = deepAlone.count * shallowAlone.count;
        for (const char* op : {"and", "or", "xor"}) {
            for (const bool deepFirst : {true, false}) {
                const std::string query =
                    std::string(op) + "(" + (deepFirst ? deep : shallow) + ", " + (deepFirst ? shallow : deep) + ")";
                const std::uint64_t expected = std::string(op) != "xor" ? pairs
                                               : deepFirst              ? deepAlone.count
                                                                        : shallowAlone.count;
                SCOPED_TRACE(query);
                const Counted grouped = exactCount(query, doc);
                EXPECT_EQ(grouped.count, expected);
                // A tree per match and level of the deep operand would take
                // 40 nodes for each of its matches.
                EXPECT_LT(grouped.arenaBytes, deepAlone.arenaBytes + shallowAlone.arenaBytes + 40 * 16 * deepAlone.count);
            }
        }
    });
}

// The filter's rule with `doc` as the document of its innermost rule.
const axf::xml::Tree* innermostOver(const axf::xml::Tree* rule, const std::string& doc) {
    std::vector<const axf::xml::Tree*> parts(rule->children().begin(), rule->children().end());
    const auto* source = std::get_if<axf::xml::ELNode>(&parts[2]->value);
    parts[2] = source && source->name == "rule" ? innermostOver(parts[2], doc) : axf::xml::elem("xml", {axf::xml::text(doc)});
    return axf::xml::makeTree(rule->value, parts);
}
axf::filter::Rule nestedRuleOver(const std::string& filter, const std::string& doc) {
    auto parsed = axf::filter::parseFilter(filter);
    if (!std::holds_alternative<axf::filter::ParseOk>(parsed)) throw std::runtime_error("does not parse: " + filter);
    return axf::filter::readRule(innermostOver(std::get<axf::filter::ParseOk>(parsed).tree, doc));
}

// The count over a nested rule's result is the count over that result
// printed on its own: the nested rule's match trees are whole, those of a
// negated rule's removal among them.
TEST(UnreadGroupTrees, ANestedRuleReadsItsOwnTrees) {
    const std::string doc = chainDocument(60);
    for (const std::string nested : {"filterAllExact site(parlist(listitem(parlist(X)))) in file 'doc.xml'",
                                     "filterAllExact listitem(parlist(listitem())) in file 'doc.xml' (N)"}) {
        // Printed as a nested result is: without the names of results.
        const std::string printed =
            axf::app::showResultDocument(0, false, axf::app::evaluateRuleOnSource(nestedRuleOver(nested, doc), false));
        for (const std::string query : {"parlist()", "and(site(parlist()), parlist())"}) {
            SCOPED_TRACE(query + " in (" + nested + ")");
            const std::uint64_t overPrinted =
                printedCount(printedResult("count (filterAllExact " + query + " in file 'doc.xml')", printed));
            ASSERT_GT(overPrinted, 0u);
            const std::string overNested = "count (filterAllExact " + query + " in (" + nested + "))";
            EXPECT_EQ(printedCount(axf::app::showResultDocument(
                          0, true, axf::app::evaluateRuleOnSource(nestedRuleOver(overNested, doc), true))),
                      overPrinted);
        }
    }
}

}  // namespace
