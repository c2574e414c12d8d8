// A count under conditions of a query whose tied parts bind what the
// conditions read, joined and as alternatives (a name read at several
// places, or two names): the runs of each entry are counted by their
// states, each checked once, against the count of every match standing
// alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/TiedCount.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Persons with several ages and names, items with names and quantities:
// values repeat and cross the bounds the conditions test.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
        d += "<person>";
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) d += "<name>n" + std::to_string(rng() % 3) + "</name>";
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) d += "<age>" + std::to_string(18 + rng() % 6) + "</age>";
        if (rng() % 3 == 0) d += "<phone/>";
        d += "</person>";
    }
    d += "</people><regions>";
    for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) {
        d += "<item>";
        if (rng() % 4) d += "<name>n" + std::to_string(rng() % 3) + "</name>";
        if (rng() % 2) d += "<quantity>" + std::to_string(18 + rng() % 6) + "</quantity>";
        d += "</item>";
    }
    return d + "</regions></site>";
}

const char* const kQueries[] = {
    "site(people(person(age(Z))) | regions(item(quantity(Z)) | item(Z)))",
    "site(people(person(age(Z), name(X))) | regions(item(name(X), quantity(Z))))",
    "site(people(person(age(Z))), regions(item(quantity(Z)) | item(name(Z))))",
    "site(people(person(age(Z)) | person(name(X))), regions(item(name(X))))",
    "people(person(name(X), (age(Z) | phone())))",
    "people(person(age(Z)) ? person(name(Z)))",
    "site(people(person(name(X), age(Z))), regions(item(name(X)) | item(quantity(Z))))",
    "site((people(person(age(Z))), regions(item(name(X)))) | regions(item(quantity(Z))))",
};

const char* const kConditions[] = {
    " where &Z > 20&",   " where &Z > 20&, &Z < 23&",        " where &Z match 2.*&",        " where &Z match 1.*&, &Z > 18&",
    " where &X = 'n1'&", " where &X match n[01]&, &Z > 19&", " where &X < 'n2'&, &Z = 21&", " where &Z + 0 > 22&, &X match n.*&",
};

TEST(TiedCountCheck, CountsWhatEveryMatchAloneCounts) {
    std::mt19937 rng(7511);
    int byStates = 0, accepting = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string f = std::string(rng() % 4 ? "filterAllBest " : "filterAllExact ") + kQueries[rng() % 8] +
                              " in file 'doc.xml'" + kConditions[rng() % 8];
        for (const char* count : {"count (", "count 0 (", "count 3 ("}) {
            const std::string counted = std::string(count) + f + ")";
            const std::uint64_t before = axf::app::entriesCountedByRunStates();
            const std::string n = printedOrFailure(counted, doc, false);
            byStates += axf::app::entriesCountedByRunStates() != before;
            EXPECT_EQ(n, printedOrFailure(counted, doc, true)) << counted << "\n" << doc;
            accepting += n != "<Empty Result/>\n";
        }
    }
    // Many counts go by the states of their runs, and many accept some match.
    EXPECT_GT(byStates, 300) << byStates;
    EXPECT_GT(accepting, 300) << accepting;
}

// Of a name read at two joined places, the first binding a value the
// condition refuses: the match is still accepted, as the value of the other
// place keeps the name bound; with two conditions, the second reads it.
TEST(TiedCountCheck, ALaterBindingOfTheNameDecidesWhereTheFirstIsRefused) {
    const std::string doc =
        "<site><people><person><age>19</age></person><person><age>30</age></person></people>"
        "<regions><item><quantity>19</quantity></item><item><quantity>25</quantity></item>"
        "<item><quantity>40</quantity></item></regions></site>";
    const std::string q = "site(people(person(age(Z))), regions(item(quantity(Z))))";
    for (const char* conditions : {" where &Z > 20&", " where &Z > 20&, &Z < 30&", " where &Z < 20&, &Z > 30&"}) {
        const std::string counted = "count (filterAllBest " + q + " in file 'doc.xml'" + conditions + ")";
        const std::uint64_t before = axf::app::entriesCountedByRunStates();
        EXPECT_EQ(printedOrFailure(counted, doc, false), printedOrFailure(counted, doc, true)) << counted;
        EXPECT_NE(axf::app::entriesCountedByRunStates(), before) << counted;
    }
}

// Tied matches bind whole elements whose values the conditions read: texts
// several levels down, an attribute's value, an element with no text below,
// texts holding the label's own marks, an empty text. The count reads each
// value as every match alone reads it.
TEST(TiedCountCheck, ReadsTheValuesOfBoundElementsAsTheMatchesAlone) {
    const std::string doc =
        "<site><people>"
        "<person><address><city>Rome</city><zipcode>21</zipcode></address>"
        "<profile income='30'><age>64</age></profile></person>"
        "<persona><address><city>a^b</city><zipcode>c\\d</zipcode></address><watches><watch/><watch/></watches></persona>"
        "<person><address><city></city><zipcode>5</zipcode></address>"
        "<profile><age>25</age><education><gender>7</gender></education></profile></person>"
        "<persona><address><street><city>9</city></street></address><watches><watch/></watches></persona>"
        "</people><text>x</text></site>";
    const char* const conditions[] = {
        " where &X = 9&, &X > 20&",   " where &X = 3064&, &X > 1&", " where &X = 2564&, &X > 1&", " where &X > 20&",
        " where &X < 100&, &X > 20&", " where &X = 7&, &X < 30&",   " where &X > 5&, &X < 22&",   " where &X + 1 > 10&",
    };
    int accepting = 0;
    for (const char* query : {"people(person(X), persona(X))", "and(people(person(X), person(X)), text())",
                              "people(person(X), person(X))", "people((person(X), persona()) | persona(address(X)))"})
        for (const char* c : conditions)
            for (const char* count : {"count (", "count 0 ("}) {
                const std::string counted = std::string(count) + "filterAllBest " + query + " in file 'doc.xml'" + c + ")";
                const std::string n = printedOrFailure(counted, doc, false);
                EXPECT_EQ(n, printedOrFailure(counted, doc, true)) << counted;
                accepting += n.find("Num=") != std::string::npos;
            }
    EXPECT_GT(accepting, 30) << accepting;
}

}  // namespace
