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
#include "tests/support/RandomDocuments.h"

namespace {

using axf::testfilter::printedOrFailure;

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
        const std::string doc = axf::testdocs::edgesAndPeople(seed, 2 + int(seed % 2), 3 + int(seed));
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
    const std::string doc = axf::testdocs::edgesAndPeople(11, 3, n);
    for (const char* query : kProducts)
        for (const char* condition : {"&X match .*&", "&X match [AB].*&"}) {
            const std::string f = std::string("filterAllBest ") + query + " in file 'doc.xml' where " + condition + " (N)";
            const std::uint64_t before = axf::query::tiedChoicesExamined();
            printedOrFailure(f, doc, false);
            EXPECT_LE(axf::query::tiedChoicesExamined() - before, std::uint64_t(8 * n)) << f;
        }
}

}  // namespace
