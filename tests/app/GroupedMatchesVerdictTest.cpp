// A product of three whole queries, one of them holding tied entries under
// a set of alternatives that binds the names read, listed under a
// comparison of a name two queries bind with one the third binds: whether
// some entry is accepted is told from every match of the leaves grouped by
// what the comparison reads, without walking their combinations.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/MergedTiesVerdict.h"
#include "app/ProductListing.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Persons with a name and an address, items whose description lists words
// and reserves, values drawn from few so that the comparisons pass for some
// and fail for others.
std::string personsAndDescriptions(std::mt19937& rng, int n) {
    const char* values[] = {"a", "b", "3", "7"};
    auto value = [&] { return std::string(values[rng() % 4]); };
    std::string d = "<site><people>";
    for (int i = 0; i < n; ++i) d += "<person><name>" + value() + "</name><address>" + value() + "</address></person>";
    d += "</people><regions>";
    for (int i = 0; i < n; ++i) {
        d += "<item><description><parlist><listitem>" + value() + "</listitem>";
        for (int k = int(rng() % 3); k > 0; --k)
            d += rng() % 2 ? "<listitem>" + value() + "</listitem>" : "<reserve>" + value() + "</reserve>";
        d += "</parlist></description></item>";
    }
    return d + "</regions></site>";
}

const char* const queries[] = {"or(address(Z), or(name(Z), description(parlist(listitem(Y), (listitem(Z) ? reserve(X))))))",
                               "or(or(name(Z), description(parlist(listitem(Y), (listitem(Z) ? reserve(X))))), address(Z))",
                               "and(address(Z), and(name(Z), description(parlist(listitem(Y), (listitem(Z) ? reserve(X))))))"};
const char* const conditions[] = {"&Z = X&", "&X = Z&", "&Z < X&", "&Y = Z&"};

TEST(GroupedMatchesVerdict, ListsWhatTheListOfEveryMatchLists) {
    std::mt19937 rng(37901);
    const char* statements[] = {"filterAllBest ", "filterAllExact "};
    const axf::app::MergedTiesVerdicts before = axf::app::mergedTiesVerdicts();
    for (int round = 0; round < 200; ++round) {
        const std::string doc = personsAndDescriptions(rng, 1 + int(rng() % 3));
        const std::string f =
            statements[rng() % 2] + std::string(queries[rng() % 3]) + " in file 'doc.xml' where " + conditions[rng() % 4];
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    const axf::app::MergedTiesVerdicts after = axf::app::mergedTiesVerdicts();
    EXPECT_GT(after.acceptedSome, before.acceptedSome);
    EXPECT_GT(after.acceptedNone, before.acceptedNone);
}

// Where no entry is accepted, nothing is walked, however many the entries.
TEST(GroupedMatchesVerdict, NoneAcceptedIsToldWithoutTheWalk) {
    std::mt19937 rng(37902);
    std::string doc = personsAndDescriptions(rng, 40);
    // No reserve shares a value with a name or an address.
    for (std::size_t at = doc.find("<reserve>"); at != std::string::npos; at = doc.find("<reserve>", at + 1)) doc[at + 9] = 'z';
    const std::string f = std::string("filterAllBest ") + queries[0] + " in file 'doc.xml' where &Z = X&";
    const axf::app::MergedTiesVerdicts before = axf::app::mergedTiesVerdicts();
    const std::uint64_t reached = axf::app::CheckedTiedWalk::reached();
    EXPECT_NE(printedOrFailure(f, doc, false).find("<Empty Result/>"), std::string::npos);
    EXPECT_EQ(axf::app::mergedTiesVerdicts().acceptedNone, before.acceptedNone + 1);
    EXPECT_EQ(axf::app::CheckedTiedWalk::reached(), reached);
}

}  // namespace
