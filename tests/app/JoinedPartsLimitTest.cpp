// The walk over joined parts makes and keeps every match of each part, so
// it is taken only where they are about as many as the nodes below the
// entry's root. A part that itself joins tied siblings (n persons paired
// into n * n choices) is walked through its own parts, each of n matches,
// so that its choices are never made one by one; parts of plain matches,
// however many, are walked too. (What either walk leaves is compared with
// the list of every match elsewhere.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// n persons with a name and an id, every fifth name beginning with A.
std::string persons(int n) {
    std::string d = "<site><people>";
    for (int i = 0; i < n; ++i)
        d += "<person><name>" + std::string(i % 5 ? "Bruno" : "Anna") + "</name><id>" + std::to_string(i) + "</id></person>";
    return d + "</people></site>";
}

TEST(JoinedPartsLimit, PartsOfPairedMatchesAreWalkedThroughTheirParts) {
    // 300 persons: 90,000 pairs, past the walk's limit and the 1,500 nodes
    // below people, made of two parts of 300 matches each.
    const std::string doc = persons(300);
    const struct Case {
        const char* filter;
        bool walked;
    } cases[] = {
        {"filterAllBest people((person(name(X)), person()) | person(id())) in file 'doc.xml' where &X match A.*& (N)", true},
        {"filterAllBest people(person(name(X)), person(name(Y))) in file 'doc.xml' where &X = Y& (N)", true},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = axf::app::entriesRemovedPartByPart();
        const std::string printed = printedOrFailure(c.filter, doc, false);
        EXPECT_EQ(axf::app::entriesRemovedPartByPart() > before, c.walked) << c.filter;
        // The persons are left, less what the matches removed.
        EXPECT_EQ(printed.find("fails"), std::string::npos) << c.filter << "\n" << printed;
        EXPECT_NE(printed.find("<person>"), std::string::npos) << c.filter << "\n" << printed;
    }
}

}  // namespace
