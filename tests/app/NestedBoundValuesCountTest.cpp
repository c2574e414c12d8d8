// A count under conditions over nested bound elements (a chain of matches,
// each binding what lies below it): the values are read from the document's
// texts without walking every level again, and a condition that reads only
// numbers stops reading a text once it cannot be one. The count must equal
// the number of results the listing of the same filter prints.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::countedFigure;
using axf::testfilter::listedCount;
using axf::testfilter::printedOrFailure;

// `depth` nested parlist/listitem pairs; `levelText(i)` is put before and
// after the listitem of level i, `bottom` at the bottom.
template <class F>
std::string chain(int depth, F levelText, const std::string& bottom) {
    std::string d = "<site>";
    for (int i = 0; i < depth; ++i) d += "<parlist>" + levelText(i) + "<listitem>";
    d += bottom;
    for (int i = depth - 1; i >= 0; --i) d += "</listitem>" + levelText(i + 7) + "</parlist>";
    return d + "</site>";
}

TEST(NestedBoundValuesCount, CountsWhatTheListingPrintsOverChains) {
    const auto none = [](int) { return std::string(); };
    const auto digits = [](int i) { return std::to_string(i % 7); };
    const auto sparse = [](int i) { return i % 40 == 0 ? std::to_string(i % 3) : std::string(); };
    const auto blanks = [](int i) { return i % 2 ? std::string(" ") : std::string(); };
    const auto points = [](int i) { return i % 50 == 1 ? std::string(".") : std::string(); };
    // Deep enough that the outer elements hold many nodes below them.
    const std::string docs[] = {
        chain(120, none, "<text>2</text>"),           chain(120, none, "d"),
        chain(120, none, "<text> 12 </text><text/>"), chain(90, digits, "<text>t</text>"),
        chain(100, sparse, "<text>1</text>"),         chain(100, blanks, "<text>5</text>"),
        chain(100, points, "<text>5</text>"),         chain(100, none, "<text>1 2</text>"),
        chain(100, none, "<text>4x</text>"),
    };
    const char* const conditions[] = {
        "&X < 3&",
        "&X = 2&",
        "&X + 1 > 2&",
        "&X = 12&",
        "&X > 0&, &X < 6&",
        "&X = X&",
        "&X match d.*&",
        "&X < 'b'&",
        "&X = 1 2&",
        "&X = 5.&",
        "&X > 4&",
        "&X match [0-9 .]*&",
        "&let Y = 3 in X < Y&",
    };
    for (const std::string& doc : docs)
        for (const char* c : conditions) {
            const std::string f = std::string("filterAllExact parlist(X) in file 'doc.xml' where ") + c;
            EXPECT_EQ(countedFigure(printedOrFailure("count (" + f + ")", doc, false)),
                      listedCount(printedOrFailure(f, doc, false)))
                << f << "\n"
                << doc;
        }
}

}  // namespace
