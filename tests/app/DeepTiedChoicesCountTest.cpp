// Exact counts under conditions over a deep chain: every parlist of the
// chain ties over all the parlists below it, and the ties a parent lists
// are made once, in blocks its nested parents share, not once for each
// pair of a parent and a choice below it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tests/support/EveryMatchPrinting.h"
#include "xml/Arena.h"

namespace {

using axf::testfilter::printedOrFailure;

// `depth` nested parlist elements over the given bottom.
std::string chain(int depth, const std::string& bottom) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<parlist>";
        close += "</parlist>";
    }
    return open + bottom + close;
}

std::string countLine(const char* n) { return std::string("<Results Embedding Num=\"") + n + "\"/>\n"; }

TEST(DeepTiedChoicesCount, CountsEveryTiedChoiceByTheTextItBinds) {
    // Two listitems at the bottom: each tie binds one of two texts.
    const std::string doc = chain(300, "<listitem>abc</listitem><listitem>xyz</listitem>");
    const std::string two = "parlist(parlist(listitem(X)))", three = "parlist(parlist(parlist(listitem(X))))";
    const struct {
        const std::string& query;
        const char* count;
        const char* condition;
        const char* counted;  // nullptr: nothing accepted
    } cases[] = {
        {two, "count", "&X match a.*&", "44850"},    {two, "count", "&X match .*&", "89700"},
        {two, "count", "&X match zz&", nullptr},     {two, "count 6", "&X match a.*&", "10"},
        {two, "count 6", "&X match .*&", "20"},      {three, "count", "&X match a.*&", "4455100"},
        {three, "count", "&X match .*&", "8910200"}, {three, "count", "&X match zz&", nullptr},
        {three, "count 6", "&X match .*&", "40"},
    };
    for (const auto& c : cases) {
        const std::string filter =
            std::string(c.count) + " (filterAllExact " + c.query + " in file 'doc.xml' where " + c.condition + ")";
        EXPECT_EQ(printedOrFailure(filter, doc, false), c.counted ? countLine(c.counted) : "<Empty Result/>\n") << filter;
    }
}

TEST(DeepTiedChoicesCount, TreesMadeGrowWithTheChainNotWithItsPairs) {
    // Four times the depth: sixteen times the pairs of a parlist and one
    // below it, and at most about four times the trees. The ties are those
    // of one parlist's walk, of an operand joined beside another name's,
    // and of an alternative.
    const struct {
        const char* query;
        const char* condition;
        const char* counted[2];
    } cases[] = {
        {"parlist(parlist(listitem(X)))", "&X match a.*&", {"124750", "1999000"}},
        {"parlist(parlist(listitem(X)), listitem(Y))", "&X match a.*&, &Y match .*&", {"124750", "1999000"}},
        {"parlist(parlist(listitem(X)) | listitem(X))", "&X match a.*&", {"124751", "1999001"}},
    };
    const int depths[2] = {500, 2000};
    for (const auto& c : cases) {
        std::size_t made[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const std::string doc = chain(depths[k], "<listitem>abc</listitem>");
            const std::string filter =
                std::string("count (filterAllExact ") + c.query + " in file 'doc.xml' where " + c.condition + ")";
            const std::size_t before = axf::xml::Arena::bytesUsed();
            const std::string printed = printedOrFailure(filter, doc, false);
            made[k] = axf::xml::Arena::bytesUsed() - before;
            EXPECT_EQ(printed, countLine(c.counted[k])) << filter << " " << depths[k];
        }
        EXPECT_LT(made[1], 6 * made[0]) << c.query << ": " << made[0] << " " << made[1];
    }
}

}  // namespace
