// A negated product walked part by part, where a tied entry's parts bind
// nothing but a person that the conditions read: once an entry was accepted
// without changing the document, its matches take nothing until a removal
// reaches them, and the choices made of such matches alone are passed over
// unexamined. The printed document stays the one that removing every entry
// one by one leaves, in every order of the queries, and the entries examined
// grow with the matches, not with the choices they make together.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/ReachedChoiceSweeps.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/RandomDocuments.h"

namespace {

using axf::testfilter::printedOrFailure;

std::string product(const std::string& first, const std::string& second, bool swapped) {
    return "or(" + (swapped ? second : first) + ", " + (swapped ? first : second) + ")";
}

TEST(SpentChoicesWalk, LeavesWhatRemovingEveryEntryLeaves) {
    const char* tied[] = {
        "site(catgraph(edge() | edge()) | people(person(X)))",
        "site(people(person(X)) | catgraph(edge() | edge()))",
        "site(catgraph(edge() | edge() | edge()) | people(person(name(X))))",
        "site(people(person(X) | person()) | catgraph(edge()))",
    };
    const char* other[] = {"address()", "city()", "or(address(), name())"};
    const char* conditions[] = {"&X match .*&", "&X match .*[AB].*&"};
    const std::uint64_t before = axf::app::choicesPassedOverSpent();
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::string doc = axf::testdocs::edgesAndPeople(seed, 2 + int(seed % 3), 3 + int(seed));
        for (const char* t : tied)
            for (const char* o : other)
                for (bool swapped : {false, true})
                    for (const char* c : conditions) {
                        const std::string f =
                            "filterAllBest " + product(o, t, swapped) + " in file 'doc.xml' where " + c + " (N)";
                        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
                    }
    }
    EXPECT_GT(axf::app::choicesPassedOverSpent(), before);
}

// Each order of the product's queries, with n edges and n persons (most of
// them with an address): the choices number about n^4, the entries
// examined and the runs passed over a few for each match, where the
// conditions accept every person or refuse some (a refused person is
// passed over as one that takes nothing).
TEST(SpentChoicesWalk, ExaminesAFewEntriesForEachMatch) {
    const int n = 60;
    const std::string doc = axf::testdocs::edgesAndPeople(7, n, n);
    const char* orders[] = {
        "or(site(catgraph(edge() | edge()) | people(person(X))), address())",
        "or(site(people(person(X)) | catgraph(edge() | edge())), address())",
        "or(address(), site(catgraph(edge() | edge()) | people(person(X))))",
    };
    for (const char* query : orders)
        for (const char* condition : {"&X match .*&", "&X match [AB].*&"}) {
            const std::string f = std::string("filterAllBest ") + query + " in file 'doc.xml' where " + condition + " (N)";
            const std::uint64_t examinedBefore = axf::app::choicesExaminedPartByPart();
            const std::uint64_t passedBefore = axf::app::choicesPassedOverSpent();
            const std::string printed = printedOrFailure(f, doc, false);
            const std::uint64_t examined = axf::app::choicesExaminedPartByPart() - examinedBefore;
            const std::uint64_t passed = axf::app::choicesPassedOverSpent() - passedBefore;
            EXPECT_GT(examined, 0u) << f;
            EXPECT_LE(examined, std::uint64_t(8 * n)) << f;
            EXPECT_LE(passed, std::uint64_t(8 * n)) << f;
            // Some person is accepted, with every address.
            EXPECT_EQ(printed.find("<address>"), std::string::npos) << f;
        }
}

}  // namespace
