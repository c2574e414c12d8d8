// Products under a lone comparison of two names beside a pattern over one of
// them, bound in one query alone through a set of alternatives: the groups
// are paired by the values the pattern leaves (a bound element passes as its
// tested text, an entry left without the name is refused). What is counted
// and printed must be what the list of every match checked one by one gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

// Persons whose values are one text or two (an element whose tested text
// ends in a blank its value lacks), some emails, now and then none.
std::string randomPeople(std::mt19937& rng, int n) {
    static const char* const values[] = {"Ax", "Bo", "Ay", "7", "A", "A 3", "Ax "};
    auto value = [&] { return std::string(values[rng() % 7]); };
    std::string d = "<site><people>";
    for (int i = 0; i < n; ++i)
        d += rng() % 2 ? "<person><name>" + value() + "</name>" + (rng() % 2 ? "<age>" + value() + "</age>" : "") + "</person>"
                       : "<persona>" + value() + "</persona>";
    d += "</people>";
    for (int i = 0, m = int(rng() % 4); i < m; ++i) d += "<person><emailaddress>" + value() + "</emailaddress></person>";
    return d + "</site>";
}

TEST(NarrowedComparedTally, CountsAndChecksWhatEveryMatchAloneGives) {
    std::mt19937 rng(30011);
    const char* const compared[] = {"&X = Y&", "&Y = X&", "&X < Y&", "&Y >= X&", "&X + 0 <= Y&"};
    const char* const patterns[] = {"&Y match A.*&", "&Y match .*3.*&", "&Y match .*x.*&", "&X match A.*&, &Y match A.*&"};
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomPeople(rng, 1 + int(rng() % 6));
        std::string a = "person(emailaddress(X))", b = "site(people(person(Y) | persona(Y)))";
        if (rng() % 2) std::swap(a, b);
        std::string where = std::string(compared[rng() % 5]) + ", " + patterns[rng() % 4];
        const std::string f = std::string(rng() % 2 ? "filterAllExact " : "filterAllBest ") + (rng() % 2 ? "or(" : "and(") + a +
                              ", " + b + ") in file 'doc.xml' where " + where;
        for (const std::string& g : {f, "count (" + f + ")"})
            EXPECT_EQ(axf::testfilter::printedOrFailure(g, doc, false), axf::testfilter::printedOrFailure(g, doc, true))
                << g << "\n"
                << doc;
    }
}

}  // namespace
