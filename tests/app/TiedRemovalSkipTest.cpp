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

TEST(TiedRemovalSkip, RemovesWhatEveryMatchRemoves) {
    // Accepted names come early, late and twice, so that removals fall
    // between runs of refused matches; one person has no name, one two.
    const std::string doc =
        "<site><people>"
        "<person id='p0'><name>bo</name><phone>1</phone></person>"
        "<person id='p1'><name>Al</name><phone>2</phone></person>"
        "<person><phone>3</phone></person>"
        "<person id='p3'><name>cy</name><name>Ann</name></person>"
        "<person id='p4'><name>du</name><emailaddress>x</emailaddress></person>"
        "<person id='p5'><name>Ed</name><phone>5</phone></person>"
        "</people><regions><item><name>Ax</name></item></regions></site>";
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
        const std::string want = printedOrFailure(f, doc, true);
        EXPECT_EQ(printedOrFailure(f, doc, false), want) << f;
        EXPECT_EQ(want.find("fails"), std::string::npos) << f << "\n" << want;
    }
}

}  // namespace
