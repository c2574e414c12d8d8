// A negated product whose conditions read a name that a query's tied
// matches bind in a set of alternatives, and that another query binds too
// (or(categories(category(), category(id() | description(Y))),
// text(emph(Y))) ... (N)): where the narrowed ties tell that no entry is
// accepted (tiedProductAcceptsNothing), the document stays whole and no
// entry is made; otherwise the entries are removed as before. Each round
// compares the printed document with the one the list of every match,
// removed entry by entry, leaves.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/RandomDocuments.h"

namespace {

using axf::testfilter::printedOrFailure;

TEST(NegatedNarrowedTies, LeavesWhatRemovingEveryMatchLeaves) {
    std::mt19937 rng(9187);
    const char* tied[] = {"categories(category(), category(id() | id() | description(Y) | id()), category())",
                          "categories(category(id() | description(Y)), category())",
                          "categories((category(Y) | category(name())), category())",
                          "categories(category(), (category(description(Y)) | category(name(Y))))"};
    const char* others[] = {"text(emph(Y))", "category(name(Y))", "text(emph())", "text(bold())"};
    const char* conditions[] = {"&Y match .*&", "&Y match [A-M].*&", "&Y match zzz&",
                                "&Y = 12&",     "&Y = Y&",           "&Y match b.*&, &Y match [a-z]*&",
                                "&Y + 1 > 12&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    const char* groups[] = {"or(", "and(", "xor("};
    for (int round = 0; round < 250; ++round) {
        const std::string doc = axf::testdocs::categoriesAndTexts(rng, true);
        std::string ops = rng() % 2 ? std::string(tied[rng() % 4]) + ", " + others[rng() % 4]
                                    : std::string(others[rng() % 4]) + ", " + tied[rng() % 4];
        if (rng() % 3 == 0) ops += std::string(", ") + others[rng() % 4];
        const std::string f = statements[rng() % 4] + std::string(groups[rng() % 3]) + ops + ") in file 'doc.xml' where " +
                              conditions[rng() % 7] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

}  // namespace
