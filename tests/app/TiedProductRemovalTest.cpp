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
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;

std::string printedOrFailure(const std::string& f, const std::string& doc, bool alone) {
    std::optional<EveryMatchAlone> everyMatch;
    if (alone) everyMatch.emplace();
    try {
        return showResultDocument(0, true, evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, doc), true));
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

// Accepted names come early, late and twice, so that removals fall between
// runs of refused matches; one person has no name, one two. The second
// people list and the persons of the other leaves share subtrees with the
// first leaf's matches, so that one leaf's removals change what another's
// matches bind.
const std::string kDocument =
    "<site><people>"
    "<person id='p0'><name>bo</name><phone>1</phone></person>"
    "<person id='p1'><name>Al</name><phone>2</phone></person>"
    "<person><phone>3</phone></person>"
    "<person id='p3'><name>cy</name><name>Ann</name></person>"
    "<person id='p4'><name>du</name><emailaddress>x</emailaddress></person>"
    "<person id='p5'><name>Ed</name><phone>5</phone></person>"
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
