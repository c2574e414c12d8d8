// Counts of a product inside a product whose one condition compares a name
// that a query binds before the query that binds both compared names
// (`and(category(name(Y)), site(closed_auctions(closed_auction(X)),
// categories(category(name(Y))))) where &X = Y&`): the entries of the first
// query that bind the name are paired by value with the later query's
// matches keyed by the other name alone, and those that bind nothing (an
// attribute `category` matched with its name deleted) leave the condition
// to the later query alone. Checked against the list of every match
// examined one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/PairCount.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

const char* const values[] = {"ab", "cd", "12", "7", "ab", "40"};
const char* const apartValues[] = {"zz", "yy", "99"};

// Categories and closed auctions of a few values, and up to three attributes
// `category` (which match category(name(Y)) with the name deleted, binding
// nothing).
// With `apart`, the closed auctions' values meet no category's under `=`.
std::string auctionDocument(std::mt19937& rng, bool apart = false) {
    std::string doc = "<site><categories>";
    for (int i = 0, n = 7 + int(rng() % 4); i < n; ++i)
        doc += std::string("<category><name>") + values[rng() % 6] + "</name></category>";
    doc += "</categories><closed_auctions>";
    for (int i = 0, n = 9 + int(rng() % 4); i < n; ++i)
        doc += std::string("<closed_auction>") + (apart ? apartValues[rng() % 3] : values[rng() % 6]) + "</closed_auction>";
    doc += "</closed_auctions><regions>";
    for (int i = 0, n = int(rng() % 4); i < n; ++i) doc += "<item><incategory category=\"c\"/></item>";
    return doc + "<item/></regions></site>";
}

TEST(SplitByBindingCount, CountsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(23906);
    const char* const sites[] = {"site(closed_auctions(closed_auction(X)), categories(category(name(Y))))",
                                 "site(categories(category(name(Y))), closed_auctions(closed_auction(X)))"};
    const char* const forms[] = {"and(item(), and(category(name(Y)), {s}))", "and(category(name(Y)), and(item(), {s}))",
                                 "and(category(name(Y)), and({s}, item()))", "and(category(name(Y)), {s})"};
    const char* const conditions[] = {"&X = Y&", "&Y = X&", "&X < Y&", "&Y >= X&"};
    const char* const statements[] = {"filterAllBest ", "filterAllExact "};
    const char* const counts[] = {"count (", "count 5 (", "count 0 ("};
    const std::uint64_t before = axf::app::productsSplitByBinding();
    for (int round = 0; round < 120; ++round) {
        const std::string doc = auctionDocument(rng);
        std::string q = forms[rng() % 4];
        q.replace(q.find("{s}"), 3, sites[rng() % 2]);
        const std::string f = std::string(counts[rng() % 3]) + statements[rng() % 2] + q + " in file 'doc.xml' where " +
                              conditions[rng() % 4] + ")";
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::productsSplitByBinding(), before);
}

// Where the two queries that bind the names are joined first, the walk of
// the bindings meets the later operand's nodes first, numbered above
// theirs: they bind nothing, and no entry is accepted, told without the
// search that keeps their ties apart.
TEST(SplitByBindingCount, NamesBoundOnlyBeforeTheWalkAcceptNothing) {
    std::mt19937 rng(23907);
    const char* const forms[] = {"and(and({s}, category(name(Y))), item())", "and({s}, category(name(Y)), item())",
                                 "and(and(item(), {s}), category(name(Y)))", "and(and(category(name(Y)), {s}), item())"};
    const std::uint64_t before = axf::app::productsWithANameNeverBound();
    for (int round = 0; round < 40; ++round) {
        const std::string doc = auctionDocument(rng);
        std::string q = forms[round % 4];
        q.replace(q.find("{s}"), 3, "site(closed_auctions(closed_auction(X)), categories(category(name(Y))))");
        const std::string f = std::string(round % 8 < 4 ? "count (filterAllBest " : "count 5 (filterAllExact ") + q +
                              " in file 'doc.xml' where &X = Y&)";
        const std::string counted = printedOrFailure(f, doc, false);
        EXPECT_EQ(counted, "<Empty Result/>\n") << f;
        EXPECT_EQ(counted, printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::productsWithANameNeverBound(), before);
}

}  // namespace

namespace {

// Listings of such products: where the count of the accepted entries finds
// none, nothing is listed, told before the listing walks the matches;
// elsewhere listed as before.
TEST(SplitByBindingCount, ListingFoundEmptyByTheCount) {
    std::mt19937 rng(23908);
    const char* const forms[] = {"and(item(), and(category(name(Y)), {s}))", "and(category(name(Y)), and(item(), {s}))",
                                 "and(category(name(Y)), {s})"};
    const std::uint64_t before = axf::app::listingsFoundEmptyByCount();
    for (int round = 0; round < 24; ++round) {
        const bool apart = round % 2 == 0;
        const std::string doc = auctionDocument(rng, apart);
        std::string q = forms[round % 3];
        q.replace(q.find("{s}"), 3, "site(closed_auctions(closed_auction(X)), categories(category(name(Y))))");
        const std::string f =
            std::string(round % 4 < 2 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml' where &X = Y&";
        const std::string listed = printedOrFailure(f, doc, false);
        if (apart) {
            EXPECT_EQ(listed, "<Empty Result/>\n") << f;
        }
        EXPECT_EQ(listed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::listingsFoundEmptyByCount(), before);
}

}  // namespace
