// A negated product walked part by part whose conditions compare names
// bound by the leaves on one side, the leaves on the other binding
// nothing: the sweeps of one side are cut short where they can change
// nothing, in either order of the queries. Each case compares the printed
// document with the one the list of every entry, removed entry by entry,
// leaves, over small random documents.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Persons (some with a phone, some with a zipcode, some written in
// Italian) and items of Europe with quantities, the numbers small so that
// comparisons go both ways.
std::string randomSite(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string d = "<site><people>";
    const int people = 8 + pick(6);
    for (int p = 0; p < people; ++p) {
        const char* tag = pick(3) == 0 ? "persona" : "person";
        d += std::string("<") + tag + "><name>P" + std::to_string(p) + "</name>";
        if (pick(3) != 0) d += pick(4) == 0 ? "<phone/>" : "<phone>" + std::to_string(pick(9)) + "</phone>";
        if (pick(3) != 0) d += "<address><zipcode>" + std::to_string(pick(12)) + "</zipcode></address>";
        d += std::string("</") + tag + ">";
    }
    d += "</people><regions><europe>";
    const int items = 5 + pick(5);
    for (int i = 0; i < items; ++i) {
        d += "<item>";
        if (pick(4) != 0) d += "<quantity>" + std::to_string(pick(12)) + "</quantity>";
        d += "</item>";
    }
    return d + "</europe></regions></site>";
}

TEST(SettledSplitWalk, LeavesWhatRemovingEveryEntryLeaves) {
    const char* sides[][2] = {
        {"site(people(persona(address(zipcode(Y)))), regions(europe(item(quantity(X)))))", "person(phone())"},
        {"site(people(person(address(zipcode(Y)))), regions(europe(item(quantity(X)))))", "people(person(phone()))"},
        {"site(people(person(zipcode(Y))), europe(item(quantity(X))))", "person(name())"},
    };
    const char* conditions[] = {"&X < Y&", "&X >= Y&", "&X * 2 <= Y + 5&", "&X < Y&, &Y match [1-9]&"};
    const std::uint64_t before = axf::app::choicesPassedOverSettled();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::string doc = randomSite(seed);
        for (const char* statement : {"filterAllBest ", "filterAllExact "})
            for (const auto& [read, unread] : sides)
                for (bool readFirst : {true, false})
                    for (const char* c : conditions) {
                        const std::string product = readFirst ? std::string("and(") + read + ", " + unread + ")"
                                                              : std::string("and(") + unread + ", " + read + ")";
                        const std::string f = statement + product + " in file 'doc.xml' where " + c + " (N)";
                        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
                    }
    }
    // The sweeps were cut short somewhere: the walk above is the one tested.
    EXPECT_GT(axf::app::choicesPassedOverSettled(), before);
}

// Three or more whole queries: the last one binds what the conditions
// compare and the ones before it bind nothing.
TEST(SettledSplitWalk, ManyQueriesLeaveWhatRemovingEveryEntryLeaves) {
    const char* products[] = {
        "and(person(phone()), europe(item()), site(people(person(zipcode(Y))), europe(item(quantity(X)))))",
        "and(europe(item()), person(name()), site(people(persona(zipcode(Y))), regions(europe(item(quantity(X))))))",
    };
    for (unsigned seed = 11; seed <= 14; ++seed) {
        const std::string doc = randomSite(seed);
        for (const char* p : products)
            for (const char* c : {"&X < Y&", "&X >= Y&"}) {
                const std::string f = std::string("filterAllBest ") + p + " in file 'doc.xml' where " + c + " (N)";
                EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
            }
    }
}

}  // namespace
