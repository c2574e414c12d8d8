// Exact counts of and, or and xor groups of deep queries: the operands'
// matches share one tree nothing reads, and the group counts what its
// operands' counts give.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "common/LargeStack.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"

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

Counted exactCount(const std::string& query, const std::string& document) {
    Counted c;
    const std::size_t before = axf::xml::Arena::bytesUsed();
    const std::string filter = "count (filterAllExact " + query + " in file 'doc.xml')";
    const std::string printed =
        axf::app::showResultDocument(0, true, axf::app::evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filter, document), true));
    c.arenaBytes = axf::xml::Arena::bytesUsed() - before;
    std::smatch m;
    if (std::regex_search(printed, m, std::regex("Num=\"(\\d+)\""))) c.count = std::stoull(m[1]);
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
                const std::string query = std::string(op) + "(" + (deepFirst ? deep : shallow) + ", " + (deepFirst ? shallow : deep) + ")";
                const std::uint64_t expected = std::string(op) != "xor" ? pairs : deepFirst ? deepAlone.count : shallowAlone.count;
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

}  // namespace
