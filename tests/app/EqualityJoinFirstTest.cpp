// A negated product of a listing with tied alternatives (person | persona)
// and a sibling whose name is compared with theirs by `=` and by an
// ordering: the walk joins by the equality in every order of the
// conditions, so that each choice of the alternatives meets only the mails
// equal to its first value, not every mail on one side of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// One people element of 30 persons, each with a name and a mail, and 30
// personas with a name: a person's value joins its words, a mail is a word.
std::string peopleBesideMails() {
    std::string d = "<site><people>";
    for (int i = 0; i < 30; ++i)
        d += "<person><name>n" + std::to_string(i) + "</name><emailaddress>mailto:m" + std::to_string(i) +
             "</emailaddress></person>";
    for (int i = 0; i < 30; ++i) d += "<persona><name>p" + std::to_string(i) + "</name></persona>";
    return d + "</people></site>";
}

TEST(EqualityJoinFirst, EveryOrderOfTheConditionsChecksFewChoices) {
    const std::string doc = peopleBesideMails();
    const char* conditions[][2] = {{"&X = Y&, &X <= Y&", "&X >= Y&, &X = Y&"},
                                   {"&Y = X&, &Y >= X&", "&X <= Y&, &Y = X&"},
                                   {"&X = Y&, &X < Y&", "&X < Y&, &X = Y&"}};
    const char* queries[] = {"and(people(person(Y) | persona(Y)), person(emailaddress(X)))",
                             "and(person(emailaddress(X)), people(person(Y) | persona(Y)))",
                             "or(people(person(Y) | persona(Y)), person(emailaddress(X)))"};
    for (const char* query : queries)
        for (const auto& pair : conditions) {
            std::string printed[2];
            for (int order = 0; order < 2; ++order) {
                const std::string f = std::string("filterAllBest ") + query + " in file 'doc.xml' where " + pair[order] + " (N)";
                const std::uint64_t checked = axf::app::conditionGroupsChecked();
                printed[order] = printedOrFailure(f, doc, false);
                // Fewer than the 30 x 30 choices of the alternatives: a
                // choice meets only the mail equal to its first value.
                EXPECT_LT(axf::app::conditionGroupsChecked() - checked, 900u) << f;
            }
            EXPECT_EQ(printed[0], printed[1]) << query << " " << pair[0];
        }
}

}  // namespace
