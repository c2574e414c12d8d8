// A negated rule over a product of whole queries (an `and` of two to four
// queries) whose conditions compare names of two of them: the product's
// leaves are walked as the parts of a joined match are, a choice of the
// first leaves that a group refuses passed over with every later leaf, and
// a leaf compared by value with an earlier one looked up by that value.
// Each round compares the printed document with the one the list of every
// entry, removed entry by entry, leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Sixteen to twenty-two open auctions, closed auctions and persons, with
// values from narrow ranges (numbers under several texts and words), so
// that the comparisons relate them both ways and their pairs number more
// than a few hundred. Some lack the node the query binds.
std::string auctions(std::mt19937& rng) {
    const char* values[] = {"12", "12.0", "012", "7", "Anna", "anna", "40", "7.5", "07.50", "0", "95", "-3"};
    auto value = [&] { return std::string(values[rng() % 12]); };
    auto many = [&] { return 16 + int(rng() % 7); };
    std::string d = "<site><people>";
    for (int i = 0, n = many(); i < n; ++i) {
        d += "<person>";
        if (rng() % 6) d += "<name>" + value() + "</name>";
        if (rng() % 4 == 0) d += "<name>" + value() + "</name>";
        d += "</person>";
    }
    d += "</people><open_auctions>";
    for (int i = 0, n = many(); i < n; ++i) {
        d += "<open_auction>";
        if (rng() % 6) d += "<initial>" + value() + "</initial>";
        d += "<current>" + value() + "</current></open_auction>";
    }
    d += "</open_auctions><closed_auctions>";
    for (int i = 0, n = many(); i < n; ++i) {
        d += "<closed_auction>";
        if (rng() % 6) d += "<price>" + value() + "</price>";
        d += "</closed_auction>";
    }
    return d + "</closed_auctions></site>";
}

TEST(NegatedProductWalk, LeavesWhatRemovingEveryEntryLeaves) {
    std::mt19937 rng(15101);
    const char* open[] = {"open_auction(initial(X))", "open_auction(initial(X), current(W))"};
    const char* closed = "closed_auction(price(Y))";
    const char* persons[] = {"person(name(Z))", "people(person(name(Z)))"};
    const char* conditions[] = {"&X < Y&",           "&Y < X&",          "&X <= Y&", "&Y >= X&",
                                "&X > Y&",           "&X = Y&",          "&Y = X&",  "&X + 100 >= Y&",
                                "&X < Y&, &W > 10&", "&X = Y&, &Z = X&", "&Z < Y&",  "&X < Y&, &Z match [A-Z].*&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterBestExact ", "filterOneBest "};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 120; ++round) {
        const std::string doc = auctions(rng);
        std::vector<std::string> queries = {open[rng() % 2], closed};
        if (rng() % 3 == 0) queries.push_back(persons[rng() % 2]);
        if (rng() % 2) std::swap(queries[0], queries[1]);
        if (queries.size() == 3 && rng() % 2) std::swap(queries[rng() % 3], queries[2]);
        std::string f = std::string(statements[rng() % 4]) + "and(";
        for (std::size_t i = 0; i < queries.size(); ++i) f += (i ? ", " : "") + queries[i];
        f += ") in file 'doc.xml' where " + std::string(conditions[rng() % 12]) + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

// Paired persons tied within a list of siblings (`(a, b) | c`): the pair's
// own parts are walked, each compared part looked up by value, with the
// list's other sibling after them.
TEST(NegatedProductWalk, PairedSiblingsWalkedThroughTheirParts) {
    std::mt19937 rng(15102);
    const char* queries[] = {"people((person(name(X)), person(name(Y))) | person(id()))",
                             "people((person(name(X)), person(name(Y))) | person(name()))",
                             "people((person(name(Y)), person(name(X))) | person())"};
    const char* conditions[] = {"&X = Y&", "&X < Y&", "&Y <= X&", "&X > Y&", "&Y >= X&", "&X + 1 > Y&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterBestExact "};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 60; ++round) {
        std::string doc = auctions(rng);
        // Every person an id, some two.
        for (std::size_t at = doc.find("<person>"); at != std::string::npos; at = doc.find("<person>", at + 1))
            doc.insert(at + 8, rng() % 3 ? "<id>1</id>" : "<id>1</id><id>2</id>");
        const std::string f = statements[rng() % 3] + std::string(queries[rng() % 3]) + " in file 'doc.xml' where " +
                              conditions[rng() % 6] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

}  // namespace
