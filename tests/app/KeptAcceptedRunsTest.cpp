// A negated rule over one query's tied alternatives that bind one name at
// different tags, under an expression that reads the name alone: each
// removal reaches few matches, and the runs of a part's matches found
// refused with the earlier parts' classes are kept past it, cut at the
// first match it reached. Random documents against the list of every
// match, and a wide document whose walk checks the groups a number of
// times that grows with its persons, not with their square.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/PartByPartRounds.h"

namespace {

using axf::testfilter::PartByPartWalks;
using axf::testfilter::personValue;
using axf::testfilter::printedOrFailure;
using axf::testfilter::printsAsEveryMatch;

// Persons each with some of a name, an age and a phone, values from a
// narrow range; most hold a name and an age, so that the walk removes
// matches one by one.
std::string persons(std::mt19937& rng, int count) {
    std::string d = "<site><people>";
    for (int i = 0; i < count; ++i) {
        d += "<person>";
        if (rng() % 6) d += "<name>" + personValue(rng) + "</name>";
        if (rng() % 6) d += "<age>" + personValue(rng) + "</age>";
        if (rng() % 3 == 0) d += "<phone>" + personValue(rng) + "</phone>";
        d += "</person>";
    }
    return d + "</people></site>";
}

TEST(KeptAcceptedRuns, AlternativesBindingOneNameAsEveryMatch) {
    std::mt19937 rng(29001);
    const char* alternatives[] = {"person(name(X))", "person(age(X))", "person(phone(X))", "person(name(X), age(X))"};
    const char* conditions[] = {"&X = X&", "&X <= X&", "&X = X&, &X match [a-z0-9].*&", "&X + 1 > X&", "&X < X ++ X&"};
    const char* statements[] = {"filterBestExact ", "filterAllBest ", "filterAllExact ", "filterOneBest "};
    const PartByPartWalks walks;
    for (int round = 0; round < 120; ++round) {
        const std::string doc = persons(rng, 20 + int(rng() % 40));
        std::vector<std::string> tied = {alternatives[rng() % 4], alternatives[rng() % 4]};
        if (rng() % 3 == 0) tied.push_back(alternatives[rng() % 4]);
        std::shuffle(tied.begin(), tied.end(), rng);
        std::string query = "people(";
        for (std::size_t s = 0; s < tied.size(); ++s) query += (s ? " | " : "") + tied[s];
        const std::string f = statements[rng() % 4] + query + ") in file 'doc.xml' where " + conditions[rng() % 5] + " (N)";
        ASSERT_TRUE(printsAsEveryMatch(f, doc));
    }
    EXPECT_TRUE(walks.any());
}

TEST(KeptAcceptedRuns, IdenticalPersonsCheckedLinearly) {
    auto identical = [](int count) {
        std::string d = "<site><people>";
        for (int i = 0; i < count; ++i) d += "<person><name>Anna</name><age>20</age></person>";
        return d + "</people></site>";
    };
    for (const char* query : {"people(person(name(X)) | person(age(X)))", "people(person(age(X)) | person(name(X)))"}) {
        const std::string f = std::string("filterAllBest ") + query + " in file 'doc.xml' where &X = X& (N)";
        const std::uint64_t before = axf::app::conditionGroupsChecked();
        const PartByPartWalks walks;
        const std::string printed = printedOrFailure(f, identical(400), false);
        const std::uint64_t checked = axf::app::conditionGroupsChecked() - before;
        EXPECT_TRUE(walks.any()) << query;
        EXPECT_NE(printed.find("<site/>"), std::string::npos) << query << "\n" << printed;
        // Every pair looked at again would be about 80,000.
        EXPECT_LT(checked, 8u * 400u) << query;
    }
}

}  // namespace
