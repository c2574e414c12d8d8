// A negated rule under conditions over a product whose leaf entries stand
// for tied matches removes each leaf's matches one at a time, passing over
// refused runs: what it removes is what the removals of the product of every
// match take, entry by entry.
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

// The six persons (accepted names early, late and twice); the second people
// list and the persons of the other leaves share subtrees with the first
// leaf's matches, so that one leaf's removals change what another's matches
// bind.
const std::string kDocument = std::string("<site><people>") + axf::testfilter::kSixPersons +
                              "</people><people>"
                              "<person id='q0'><name>Ax</name></person>"
                              "<person id='q1'><name>by</name></person>"
                              "</people><regions><item><name>Ax</name></item><item><name>bee</name></item>"
                              "<item><location>x</location></item></regions></site>";

TEST(TiedProductRemoval, RemovesWhatEveryMatchRemoves) {
    const char* products[] = {
        "and(people((person(name(X)), person()) | person(id())), item(name()))",
        "and(item(name()), people((person(name(X)), person()) | person(id())))",
        "or(people(person(name(X)), person()), item(name()))",
        "and(item(name()), people(person(), person(name(X))), regions())",
        "and(people(person(name(X)) | person(id())), item(name(Y)), people(person(), person()))",
        "and(people(person(name(X)), person()), person(name(Y)))",
        "and(person(name(Y)), people(person(), person(name(X))))",
    };
    const char* conditions[] = {
        "&X match A.*&", "&X match .*&", "&X match Zz.*&", "&X match [b-z].*&", "&X match A.*&, &Y match b.*&", "&X = Y&",
    };
    const char* statements[] = {"filterAllBest", "filterAllExact", "filterOneBest", "filterBestExact"};
    for (const char* s : statements)
        for (const char* p : products)
            for (const char* c : conditions) {
                const std::string f = std::string(s) + " " + p + " in file 'doc.xml' where " + c + " (N)";
                const std::string want = printedOrFailure(f, kDocument, true);
                EXPECT_EQ(printedOrFailure(f, kDocument, false), want) << f;
            }
}

TEST(TiedProductRemoval, RefusedMatchesAreCheckedAgainAfterARemovalBelowTheirRoot) {
    // p2's name first holds "A z ", refused; the entry of an accepted p3
    // removes the keyword in it, and the next keyword's entries find "A ",
    // accepted: a refusal holds only until a removal below its root.
    const std::string doc =
        "<site><people><person id='p1'><name>x</name></person>"
        "<person id='p2'><name><bold>A<keyword>z</keyword></bold></name></person>"
        "<person id='p3'><name>Ab</name></person></people>"
        "<regions><keyword>w</keyword><keyword>v</keyword></regions></site>";
    const char* filters[] = {
        "filterAllBest and(keyword(), people(person(name(X)), person())) in file 'doc.xml' where &X match A.& (N)",
        "filterAllBest and(keyword(), regions(), people(person(name(X)), person())) in file 'doc.xml' where &X match A.& (N)",
        "filterAllBest and(people(person(name(X)) | person(id())), keyword()) in file 'doc.xml' where &X match A.& (N)",
    };
    for (const char* f : filters) {
        const std::string want = printedOrFailure(f, doc, true);
        EXPECT_EQ(printedOrFailure(f, doc, false), want) << f;
    }
}

}  // namespace
