// A listing of an `and` of whole queries with tied entries asks whether
// some entry passes of the query searched again with every tie merged
// (mergedTiesAcceptSome) only where its conditions read several leaves
// together: where they each read one leaf, that leaf is narrowed entry by
// entry, and the second search would only raise the listing's peak. The
// listings print what the list of every match prints either way.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/MergedTiesVerdict.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Persons and personae with names, a region's items with names and
// locations, and graph edges: values drawn from few, so that the patterns
// and comparisons pass for some entries and for none of others.
std::string peopleAndItems(std::mt19937& rng) {
    const char* values[] = {"3", "6", "Ann", "Bob", "zed"};
    auto value = [&] { return std::string(values[rng() % 5]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) d += "<person><name>" + value() + "</name></person>";
    for (int i = 0, n = int(rng() % 3); i < n; ++i) d += "<persona><nome>" + value() + "</nome></persona>";
    d += "</people><regions><europe>";
    for (int i = 0, n = 1 + int(rng() % 2); i < n; ++i)
        d += "<item><name>" + value() + "</name><location>" + value() + "</location></item>";
    d += "</europe></regions><catgraph>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) d += "<edge>" + value() + "</edge>";
    return d + "</catgraph></site>";
}

struct Case {
    const char* query;
    const char* conditions;
    bool verdictAsked;  // the conditions read two leaves together
};

const Case cases[] = {
    {"and(regions(), people(person(name(Y)), persona(nome(Y))))", "&Y match .*n.*&", false},
    {"and(people(person(Y) | persona(Y)), regions())", "&Y match A.*&", false},
    {"and(regions(), item(name(Y) | location(Y)))", "&Y match zzz&", false},
    {"and(regions(), item(name(Y) | location(Y)))", "&Y > 4&", false},
    {"and(people(person(name(Y)) | persona(nome(Y))), catgraph(edge(X) | edge()))", "&X = Y * 2&", true},
};

TEST(ListedTiedProductVerdict, AskedOnlyWhereTheConditionsReadSeveralLeaves) {
    std::mt19937 rng(34501);
    for (const Case& c : cases) {
        std::uint64_t asked = 0;
        for (int round = 0; round < 40; ++round) {
            const std::string doc = peopleAndItems(rng);
            const std::string f = std::string(round % 2 ? "filterAllExact " : "filterAllBest ") + c.query +
                                  " in file 'doc.xml' where " + c.conditions;
            const axf::app::MergedTiesVerdicts before = axf::app::mergedTiesVerdicts();
            const std::string listed = printedOrFailure(f, doc, false);
            const axf::app::MergedTiesVerdicts after = axf::app::mergedTiesVerdicts();
            asked += (after.acceptedSome - before.acceptedSome) + (after.acceptedNone - before.acceptedNone);
            ASSERT_EQ(listed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
        }
        if (c.verdictAsked)
            EXPECT_GT(asked, 0u) << c.query << " " << c.conditions;
        else
            EXPECT_EQ(asked, 0u) << c.query << " " << c.conditions;
    }
}

}  // namespace
