// A negated product of a tied entry rooted at the document's top element
// beside two or more plain queries, removed tie by tie: the tied entry's
// matches take nothing as parts of a joined entry, so once the plain picks
// of an entry are clean the entry changes nothing, whatever the tied
// match's verdict. A removal below the top element must then not send the
// walk through every combination of the plain lists to bind the tied entry
// again. The printed document stays the one that removing every entry one
// by one leaves, and the entries bound grow with the matches, not with the
// combinations of the plain lists.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "query/ChoiceRemoval.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Edges of a category graph, and persons (some written in Italian) with
// names and, most of them, addresses with a city.
std::string randomSite(unsigned seed, int edges, int people) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string d = "<site><catgraph>";
    for (int e = 0; e < edges; ++e) d += "<edge from=\"c" + std::to_string(pick(5)) + "\"/>";
    d += "</catgraph><people>";
    for (int p = 0; p < people; ++p) {
        const char* tag = pick(4) == 0 ? "persona" : "person";
        d += std::string("<") + tag + "><name>" + char('A' + pick(4)) + std::to_string(p) + "</name>";
        if (pick(4) != 0) d += "<address><city>" + std::string(1, char('K' + pick(3))) + "</city></address>";
        d += std::string("</") + tag + ">";
    }
    return d + "</people></site>";
}

// The tied site beside the plain queries, nested, in turn and in xor.
const char* const kProducts[] = {
    "or(or(address(), city()), site(catgraph(edge() | edge()) | people(person(X))))",
    "or(or(city(), address()), site(people(person(X)) | catgraph(edge() | edge())))",
    "or(address(), city(), site(catgraph(edge() | edge()) | people(person(X))))",
    "or(address(), city(), name(), site(catgraph(edge() | edge()) | people(person(X))))",
    "or(or(address(), name()), xor(site(catgraph(edge() | edge()) | people(person(X))), regions()))",
    "or(site(catgraph(edge() | edge()) | people(person(X))), address(), city())",
};

TEST(TopRootedTiedEntryWalk, LeavesWhatRemovingEveryEntryLeaves) {
    const std::uint64_t before = axf::query::tiedChoicesExamined();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::string doc = randomSite(seed, 2 + int(seed % 2), 3 + int(seed));
        for (const char* query : kProducts)
            for (const char* condition : {"&X match .*&", "&X match .*[AB].*&", "&X match Z.*&"}) {
                const std::string f = std::string("filterAllBest ") + query + " in file 'doc.xml' where " + condition + " (N)";
                EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
            }
    }
    EXPECT_GT(axf::query::tiedChoicesExamined(), before);
}

// n persons, most with an address: the plain lists make about n^2 (or n^3)
// combinations, and the entries bound stay a few for each match, whether
// the conditions accept every person or refuse some.
TEST(TopRootedTiedEntryWalk, BindsAFewEntriesForEachMatch) {
    const int n = 80;
    const std::string doc = randomSite(11, 3, n);
    for (const char* query : kProducts)
        for (const char* condition : {"&X match .*&", "&X match [AB].*&"}) {
            const std::string f = std::string("filterAllBest ") + query + " in file 'doc.xml' where " + condition + " (N)";
            const std::uint64_t before = axf::query::tiedChoicesExamined();
            printedOrFailure(f, doc, false);
            EXPECT_LE(axf::query::tiedChoicesExamined() - before, std::uint64_t(8 * n)) << f;
        }
}

}  // namespace
