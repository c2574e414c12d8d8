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

namespace {

using axf::testfilter::printedOrFailure;

// Categories with an id, some with a description or a name, and texts
// with emphasised words: values drawn from few, so that some repeat.
std::string randomDocument(std::mt19937& rng) {
    const char* words[] = {"Anna", "bold", "12", "zeta"};
    std::string d = "<site><categories>";
    for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i) {
        d += "<category><id>c" + std::to_string(i) + "</id>";
        if (rng() % 2) d += "<description>" + std::string(words[rng() % 4]) + "</description>";
        if (rng() % 3 == 0) d += "<name>" + std::string(words[rng() % 4]) + "</name>";
        d += "</category>";
    }
    d += "</categories>";
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i)
        d += "<text><emph>" + std::string(words[rng() % 4]) + "</emph><bold>b</bold></text>";
    return d + "</site>";
}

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
        const std::string doc = randomDocument(rng);
        std::string ops = rng() % 2 ? std::string(tied[rng() % 4]) + ", " + others[rng() % 4]
                                    : std::string(others[rng() % 4]) + ", " + tied[rng() % 4];
        if (rng() % 3 == 0) ops += std::string(", ") + others[rng() % 4];
        const std::string f = statements[rng() % 4] + std::string(groups[rng() % 3]) + ops + ") in file 'doc.xml' where " +
                              conditions[rng() % 7] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

}  // namespace
