// A product whose conditions read a name that a query's tied matches bind
// in a set of alternatives, and that another query binds too
// (or(categories(category(), category(id() | description(Y))),
// text(emph(Y)))): whether any entry passes is decided on the ties with
// each set narrowed to the parts that bind what is read and one that binds
// nothing (tiesNarrowedToReadParts), so an empty result is found without
// making every match; a result that is not empty is printed as before.
// Each round compares the printed result with that of the list of every
// match.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/TiedListing.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/RandomDocuments.h"

namespace {

using axf::testfilter::printedOutcome;

TEST(NarrowedTies, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(8202);
    const char* tied[] = {"categories(category(), category(id() | id() | description(Y) | id()), category())",
                          "categories(category(id() | description(Y)), category())",
                          "categories((category(Y) | category(name())), category())",
                          "categories(category(), (category(description(Y)) | category(name(Y))))"};
    const char* others[] = {"text(emph(Y))", "category(name(Y))", "text(emph())"};
    const char* conditions[] = {"&Y match .*&", "&Y match [A-M].*&", "&Y match zzz&", "&Y = 12&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    for (int round = 0; round < 300; ++round) {
        const std::string doc = axf::testdocs::categoriesAndTexts(rng, false);
        const std::string a = tied[rng() % 4], b = others[rng() % 3];
        const std::string ops = rng() % 2 ? a + ", " + b : b + ", " + a;
        std::string f = statements[rng() % 4] + std::string(rng() % 2 ? "or(" : "and(") + ops + ") in file 'doc.xml' where " +
                        conditions[rng() % 4];
        if (rng() % 3 == 0) f = "count (" + f + ")";
        ASSERT_EQ(printedOutcome(f, doc, false).printed, printedOutcome(f, doc, true).printed) << f << "\n" << doc;
    }
}

}  // namespace
