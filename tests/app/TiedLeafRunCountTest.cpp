// Counts over a product whose conditions read one query each, where a tied
// entry of a query binds apart what an expression reads (a name written
// twice, siblings that bind several names): each tied entry's matches
// counted by the runs of what the conditions read, against the list of
// every match checked one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "app/PairCount.h"
#include "tests/app/FirstBindingPeople.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::agedPersonAndPersona;
using axf::testfilter::printedOrFailure;
using axf::testfilter::randomAgedPeople;
using axf::testfilter::randomFirstBindingQuery;

// Persons and personas with ages and names, some with two, some with none;
// items with names too.
std::string randomPeople(std::mt19937& rng) {
    static const char* const values[] = {"18", "25", "40", "Bo", "Al", "25"};
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + int(rng() % 5); i < n; ++i) {
        const char* tag = rng() % 3 ? "person" : "persona";
        d += std::string("<") + tag + ">";
        for (int k = int(rng() % 3); k > 0; --k) d += "<age>" + std::string(values[rng() % 6]) + "</age>";
        if (rng() % 2) d += "<name>" + std::string(values[rng() % 6]) + "</name>";
        d += std::string("</") + tag + ">";
    }
    d += "</people><regions>";
    for (int i = 0, n = int(rng() % 4); i < n; ++i) d += "<item><name>" + std::string(values[rng() % 6]) + "</name></item>";
    return d + "</regions></site>";
}

TEST(TiedLeafRunCount, CountsTheTiedMatchesAnExpressionAccepts) {
    // Two persons of ages 18 and 40 and a persona of 19: of the two pairs
    // only (40, 19) passes, once with each of the two items, in either
    // order of the queries; no pair passes the second condition.
    const std::string doc =
        "<site><people><person><age>18</age></person><person><age>40</age></person>"
        "<persona><age>19</age></persona></people><regions><item/><item/></regions></site>";
    const std::string people = "people(person(age(X)), persona(age(Y)))";
    const std::uint64_t before = axf::app::leafEntriesCountedByRuns();
    for (const std::string& q : {"and(" + people + ", item())", "and(item(), " + people + ")"}) {
        const std::string f = "count (filterAllExact " + q + " in file 'doc.xml' where &X > Y&)";
        EXPECT_EQ(printedOrFailure(f, doc, false), "<Results Embedding Num=\"2\"/>\n") << f;
        EXPECT_EQ(printedOrFailure("count (filterAllExact " + q + " in file 'doc.xml' where &X > 50&)", doc, false),
                  "<Empty Result/>\n");
    }
    EXPECT_GT(axf::app::leafEntriesCountedByRuns(), before);
}

TEST(TiedLeafRunCount, CountsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(10201);
    const char* const siblings[] = {"person(age(X))",           "persona(age(X))", "person()",        "person(name(Y))",
                                    "persona(age(X), name(Y))", "person(age(Y))",  "persona(name(X))"};
    const char* const others[] = {"item()", "regions(item())", "item(name(Z))", "regions(item(name(Z)))", "item(name(X))"};
    const char* const conditions[] = {"&X > 20&",
                                      "&X = Y&",
                                      "&X > 20&, &Z match B.*&",
                                      "&X match [0-9]+&, &Y < X&",
                                      "&X + 0 >= 25&, &Z match A.*&",
                                      "&Y < 30&",
                                      "&X >= 25&, &Y match [A-Z].*&"};
    const char* const statements[] = {"filterAllExact", "filterAllBest", "filterOneBest", "filterBestExact"};
    const char* const counts[] = {"count (", "count 0 (", "count 2 ("};
    const std::uint64_t before = axf::app::leafEntriesCountedByRuns();
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomPeople(rng);
        std::string people = "people(";
        for (int i = 0, n = 2 + int(rng() % 3); i < n; ++i) people += (i ? ", " : "") + std::string(siblings[rng() % 7]);
        people += ")";
        if (rng() % 3 == 0) people = "site(" + people + ")";
        const std::string other = others[rng() % 5];
        // The product in either order.
        const std::string q = rng() % 2 ? "and(" + people + ", " + other + ")" : "and(" + other + ", " + people + ")";
        const std::string f = std::string(counts[rng() % 3]) + statements[rng() % 4] + " " + q + " in file 'doc.xml' where " +
                              conditions[rng() % 7] + ")";
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::leafEntriesCountedByRuns(), before);
}

TEST(TiedLeafRunCount, CountsLeavesOfManyTiedEntriesOfSeveralCosts) {
    // Persons and personas (a persona matches $person at a cost) of ages
    // written once to three times: far more tied entries of each cost than
    // one count of runs takes, under every bound of the cost, against every
    // match checked.
    std::mt19937 rng(10803);
    std::string doc = "<site><people>";
    for (int i = 0; i < 150; ++i) {
        const char* tag = i % 4 ? "person" : "persona";
        doc += std::string("<") + tag + ">";
        for (int k = 1 + int(rng() % 3); k > 0; --k) doc += "<age>" + std::to_string(10 + rng() % 40) + "</age>";
        doc += std::string("</") + tag + ">";
    }
    doc += "</people><regions><item/><item/><item/></regions></site>";
    std::uint64_t mostInOneCount = 0;
    for (const char* count : {"count (", "count 0 (", "count 1 (", "count 2 ("})
        for (const char* q : {"and($person(age(X), age(X)), item())", "and(item(), $person(age(X), age(Y)))"})
            for (const char* c : {"&X > 25&", "&X + Y > 60&"}) {
                const std::string f = std::string(count) + "filterAllBest " + q + " in file 'doc.xml' where " + c + ")";
                const std::uint64_t before = axf::app::leafEntriesCountedByRuns();
                const std::string counted = printedOrFailure(f, doc, false);
                mostInOneCount = std::max(mostInOneCount, axf::app::leafEntriesCountedByRuns() - before);
                EXPECT_EQ(counted, printedOrFailure(f, doc, true)) << f;
            }
    // Entries of one leaf enough for more than two full counts of runs.
    EXPECT_GT(mostInOneCount, 64u);
}

TEST(TiedLeafRunCount, ReadsANameSharedWithLaterLeavesWhereTheFirstBindsIt) {
    // A product inside a product whose one condition compares two names of
    // its first binding query, a later query binding Y too: counted from
    // that query's matches alone (never from their pairs), against every
    // match checked, also where some person lacks a name (the later Y is
    // then read, and the count is made another way) and in the orders
    // where the later query binds Y first.
    std::mt19937 rng(22501);
    const char* const conditions[] = {"&X < Y&", "&X = Y&", "&Y >= X&"};
    const std::uint64_t before = axf::app::productsReadInFirstLeaf();
    // A person of age 18 whose empty name binds no Y: the condition reads
    // the persona's 40 from the later query, and both pairs with an item
    // pass.
    const std::string noName = agedPersonAndPersona("");
    for (const char* p : {"people(person(age(X), name(Y)))", "people(person(age(X)), person(name(Y)))"})
        EXPECT_EQ(printedOrFailure(std::string("count (filterAllExact and(item(), and(") + p +
                                       ", persona(name(Y)))) in file 'doc.xml' where &X < Y&)",
                                   noName, false),
                  "<Results Embedding Num=\"2\"/>\n")
            << p;
    for (int round = 0; round < 120; ++round) {
        const std::string doc = randomAgedPeople(rng, round % 4 != 3);
        const std::string q = randomFirstBindingQuery(rng);
        const std::string f = std::string(rng() % 2 ? "count (" : "count 2 (") +
                              (rng() % 2 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml' where " +
                              conditions[rng() % 3] + ")";
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::productsReadInFirstLeaf(), before);
}

}  // namespace
