// A negated rule under conditions over tied matches passes over, after a
// refused match, the matches that hold the same trees the conditions read:
// what it removes is what the removals of every match, one at a time, take.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;

using axf::testfilter::printedOrFailure;

TEST(TiedRemovalSkip, RemovesWhatEveryMatchRemoves) {
    // The one item stands outside people and its name is Ax, so only the filter that names regions
    // binds it: there Y is Ax, and &X = Y& accepts just the matches whose person's name is Ax too.
    const std::string doc = std::string("<site><people>") + axf::testfilter::kSixPersons +
                            "</people><regions><item><name>Ax</name></item></regions></site>";
    // The query binding X stands first, last or between its tied siblings, alone or inside one
    // alternative of a set whose other alternative, person(id()), binds no name. Two filters also
    // read Y from a sibling person, so there a match's outcome hangs on two of the tied trees, not
    // one.
    const char* filters[] = {
        "filterAllBest people((person(name(X)), person()) | person(id())) in file 'doc.xml' where &X match A.*& (N)",
        "filterAllBest people(person(id()) | (person(name(X)), person())) in file 'doc.xml' where &X match A.*& (N)",
        "filterAllBest people((person(), person(name(X))) | person(id())) in file 'doc.xml' where &X match A.*& (N)",
        "filterAllBest people(person(name(X)), person(), person()) in file 'doc.xml' where &X match [AE].*& (N)",
        "filterAllBest people(person(), person(name(X)), person(phone())) in file 'doc.xml' where &X match .*& (N)",
        "filterAllExact people(person(name(X)), person(), person()) in file 'doc.xml' where &X match A.*& (N)",
        "filterAllBest people(person(name(X)), person(), person(phone(Y))) in file 'doc.xml' where &X match A.*&, &Y > 1& (N)",
        "filterAllBest people(person(name(X)), person(), person(name(Y))) in file 'doc.xml' where &X < Y& (N)",
        "filterAllBest site(people(person(name(X)), person()), regions(item(name(Y)))) in file 'doc.xml' where &X = Y& (N)",
        "filterAllExact people(person(id()) | (person(name(X)), person())) in file 'doc.xml' where &X match [c-z].*& (N)",
    };
    for (const char* f : filters) {
        // Passing true takes the list of every match, which serves as the reference for the run
        // below.
        const std::string want = printedOrFailure(f, doc, true);
        EXPECT_EQ(printedOrFailure(f, doc, false), want) << f;
        // Two runs that fail with the same text would compare equal above, so the reference must
        // also be free of a failure; checking it alone is enough, since a failure in the other run
        // only would break the equality.
        EXPECT_EQ(want.find("fails"), std::string::npos) << f << "\n" << want;
    }
}

}  // namespace
