// A negated product whose conditions read a name that none of its leaf
// entries holds (the query binding it left out by an `xor`): every entry is
// refused and the document stays whole, with no entry examined. Each case
// compares the printed document with the one the list of every entry,
// removed entry by entry, leaves.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Open auctions with and without an initial price, persons, and closed
// auctions whose prices relate to the initial ones both ways.
const std::string kAuctions =
    "<site><people><person><name>Anna</name></person><person><name>12</name></person></people>"
    "<open_auctions><open_auction><initial>7</initial></open_auction>"
    "<open_auction><current>5</current></open_auction>"
    "<open_auction><initial>150</initial></open_auction></open_auctions>"
    "<closed_auctions><closed_auction><price>3</price></closed_auction>"
    "<closed_auction><price>200</price></closed_auction></closed_auctions></site>";

TEST(UnheldReadNames, LeavesWhatRemovingEveryEntryLeaves) {
    const char* queries[] = {
        // Z's query left out: Z is never bound.
        "xor(or(open_auction(initial(X)), person()), closed_auction(price(Z)))",
        "xor(or(person(), open_auction(initial(X))), closed_auction(price(Z)))",
        "xor(or(open_auction(initial(X)), person(name(W))), closed_auction(price(Z)))",
        // Every query kept: Z is bound, and entries are removed.
        "and(or(open_auction(initial(X)), person()), closed_auction(price(Z)))",
        "and(closed_auction(price(Z)), open_auction(initial(X)))",
        // X's query left out.
        "xor(closed_auction(price(Z)), open_auction(initial(X)))",
    };
    const char* conditions[] = {"&X + 100 > Z&", "&Z < X + 100&", "&X = Z * 2&",           "&X > Z&",
                                "&Z match .*&",  "&X > 1&",       "&X > 1&, &Z match .*&", "&W match A.*&, &X < Z&"};
    for (const char* statement : {"filterAllExact ", "filterAllBest "})
        for (const char* q : queries)
            for (const char* c : conditions) {
                const std::string f = std::string(statement) + q + " in file 'doc.xml' where " + c + " (N)";
                EXPECT_EQ(printedOrFailure(f, kAuctions, false), printedOrFailure(f, kAuctions, true)) << f;
            }
}

TEST(UnheldReadNames, NameNoEntryHoldsKeepsTheDocumentWhole) {
    const std::string whole = printedOrFailure("filterAllExact nothing() in file 'doc.xml' (N)", kAuctions, false);
    for (const char* c : {"&X + 100 > Z&", "&Z < X + 100&", "&X > 1&, &Z match .*&"}) {
        const std::string f = std::string(
                                  "filterAllExact xor(or(open_auction(initial(X)), person()), "
                                  "closed_auction(price(Z))) in file 'doc.xml' where ") +
                              c + " (N)";
        EXPECT_EQ(printedOrFailure(f, kAuctions, false), whole) << f;
    }
}

}  // namespace
