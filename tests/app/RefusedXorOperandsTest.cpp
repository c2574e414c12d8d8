// An `xor` of whole queries in mode all lists one query's results, so under
// conditions that read a name some query does not bind, that query's
// results are all refused. Where every query of the group is so, nothing is
// searched: a query whose ties multiply (`people(person(Y) | persona(Y))`
// beside a comparison with another query's name) is never made entry by
// entry. What is printed must be what the list of every match prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/QueryTreeEvaluation.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// n persons under one people, each with a name and an email; the email of
// the first one equals the name of the second.
std::string people(int n) {
    std::string d = "<site><people>";
    for (int i = 0; i < n; ++i)
        d +=
            "<person><name>n" + std::to_string(i) + "</name><emailaddress>n" + std::to_string(i + 1) + "</emailaddress></person>";
    return d + "</people></site>";
}

const char* const kTied = "people(person(Y) | persona(Y))";

std::string xorOf(const std::string& a, const std::string& b) { return "xor(" + a + ", " + b + ")"; }

TEST(RefusedXorOperands, PrintsWhatEveryMatchPrints) {
    const std::string doc = people(3);
    const std::string email = "person(emailaddress(X))", both = "person(emailaddress(X), name(Y))";
    const std::string cases[] = {
        // Neither query binds both names: nothing passes.
        "filterAllBest " + xorOf(kTied, email) + " in file 'doc.xml' where &X = Y&",
        "filterAllBest " + xorOf(email, kTied) + " in file 'doc.xml' where &X = Y&",
        "filterAllExact " + xorOf(email, kTied) + " in file 'doc.xml' where &Y match n.*&, &X match .*&",
        "count (filterAllBest " + xorOf(kTied, email) + " in file 'doc.xml' where &X = Y&)",
        "filterAllBest " + xorOf(kTied, email) + " in file 'doc.xml' where &X = Y& (N)",
        "filterAllBest xor(" + std::string(kTied) + ", " + email + ", name(Z)) in file 'doc.xml' where &X = Y&",
        // A query that binds both names may be the one listed.
        "filterAllBest " + xorOf(both, kTied) + " in file 'doc.xml' where &X match n.*&, &Y match .*&",
        "filterAllBest " + xorOf(kTied, both) + " in file 'doc.xml' where &Y match n.*&",
        "filterAllBest xor(name(Z), " + email + ", " + both + ") in file 'doc.xml' where &X match .*&, &Y match .*&",
        // A name no query declares ends the run where a match is examined.
        "filterAllBest " + xorOf(kTied, email) + " in file 'doc.xml' where &X = W&",
        // Below an `and`, an `xor`'s results are joined with the other
        // query's: they bind its names too.
        "filterAllBest and(" + xorOf(kTied, "person(name(W))") + ", " + email +
            ") in file 'doc.xml' where &X match n1&, &Y match n0.*&",
    };
    for (const std::string& f : cases) EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f;
    // Some of them list matches, and one fails.
    EXPECT_NE(printedOrFailure(cases[6], doc, false).find("<person>"), std::string::npos);
    EXPECT_NE(printedOrFailure(cases[9], doc, false).find("fails: "), std::string::npos);
    EXPECT_NE(printedOrFailure(cases[10], doc, false).find("<person>"), std::string::npos);
}

TEST(RefusedXorOperands, SearchesNoQueryWhenEveryOneIsRefused) {
    auto settled = [](const std::string& f) {
        const std::uint64_t before = axf::app::xorStepsSettledUnread();
        const std::string printed = printedOrFailure(f, people(20), false);
        return std::to_string(axf::app::xorStepsSettledUnread() - before) + " " + printed.substr(0, printed.find('\n'));
    };
    // A group none of whose queries binds both names: its last step, which
    // reads none of the steps before it.
    EXPECT_EQ(settled("filterAllBest " + xorOf(kTied, "person(emailaddress(X))") + " in file 'doc.xml' where &X = Y&"),
              "1 <Empty Result/>");
    EXPECT_EQ(
        settled("filterAllBest xor(" + std::string(kTied) + ", person(emailaddress(X)), name()) in file 'doc.xml' where &X = Y&"),
        "1 <Empty Result/>");
    // Not where one of them binds both, nor where a name is declared by none.
    EXPECT_EQ(settled("filterAllBest " + xorOf(kTied, "person(emailaddress(X), name(Y))") + " in file 'doc.xml' where &X = Y&")
                  .substr(0, 2),
              "0 ");
    EXPECT_EQ(
        settled("filterAllBest " + xorOf(kTied, "person(emailaddress(X))") + " in file 'doc.xml' where &X = W&").substr(0, 2),
        "0 ");
}

}  // namespace
