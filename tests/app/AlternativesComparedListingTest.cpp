// Listings of a product under `=` of a name bound in two alternatives of a
// `|` list (`people(person(name(X)) | persona(nome(X)))`) and a name of
// another query: where no value of one relates to a value of the other,
// nothing is listed, told from the query searched with its ties merged
// rather than from an entry per combination of the alternatives' trees;
// elsewhere listed as the list of every match checked one by one lists it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/TiedListing.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Two persons and two personae; the items' names are given.
std::string people(const std::string& itemNames) {
    std::string d =
        "<site><people><person><name>Ann</name></person><persona><nome>Cy</nome></persona>"
        "<person><name>Bob</name></person><persona><nome>Di</nome></persona></people><regions><europe>";
    for (char c : itemNames) d += std::string("<item><name>") + (c == 'a' ? "Ann" : c == 'c' ? "Cy" : "Lamp") + "</name></item>";
    return d + "</europe></regions></site>";
}

TEST(AlternativesComparedListing, NothingListedWhereNoValuesRelate) {
    const char* const tied[] = {"people(person(name(X)) | persona(nome(X)))", "people(person(name(X)) | person(name(X)))"};
    const char* const items[] = {"item(name(Y))", "regions(europe(item(name(Y))))"};
    const char* const statements[] = {"filterAllBest ", "filterAllExact "};
    struct Case {
        const char* itemNames;  // a: Ann, c: Cy, l: Lamp
        bool listed;
        int toldByValues;  // found empty by the values compared: 1, 0, or -1 for either
    };
    // A person's name, none among the items', or a persona's only: the
    // value compared is the first the entry binds (a person's name), so a
    // persona's name alone meets nothing. Without items an exact product
    // is empty before any value is read; a best one may hold the europe.
    const Case cases[] = {{"ll", false, 1}, {"", false, -1}, {"la", true, 0}, {"c", false, 1}};
    for (const Case& c : cases)
        for (const char* t : tied)
            for (const char* i : items)
                for (bool swapped : {false, true})
                    for (const char* s : statements) {
                        const std::string doc = people(c.itemNames);
                        const std::string operands = swapped ? std::string(i) + ", " + t : std::string(t) + ", " + i;
                        const std::string f = s + ("and(" + operands + ") in file 'doc.xml' where &X = Y&");
                        const std::uint64_t before = axf::app::listingsFoundEmptyByComparedValues();
                        const std::string printed = printedOrFailure(f, doc, false);
                        const std::uint64_t told = axf::app::listingsFoundEmptyByComparedValues() - before;
                        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
                        EXPECT_EQ(printed == "<Empty Result/>\n", !c.listed) << f << "\n" << printed;
                        if (c.toldByValues >= 0) {
                            EXPECT_EQ(told, std::uint64_t(c.toldByValues)) << f << " over " << c.itemNames;
                        }
                    }
}

// Random people and items, the compared name bound in one or two
// alternatives, beside other conditions: the listing is what the list of
// every match checked one by one gives.
TEST(AlternativesComparedListing, ListsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(32901);
    static const char* const values[] = {"Ann", "Cy", "7", "ann", "12"};
    auto value = [&] { return std::string(values[rng() % 5]); };
    const char* const tied[] = {"people(person(name(X)) | persona(nome(X)))", "people(person(name(X)) | person(name(X)))",
                                "people(person(name(X)) | persona(nome(Z)))", "people(person(X) | persona(X))",
                                "people(person(name(X)) | persona(nome(X)) | persona(nome(Z)))"};
    const char* const others[] = {"item(name(Y))", "regions(item(name(Y)))", "item(name(Y), quantity(Z))"};
    const char* const conditions[] = {"&X = Y&", "&Y = X&", "&X = Y&, &Z = X&", "&X = Y&, &Y match A.*&", "&X < Y&"};
    const char* const statements[] = {"filterAllBest ", "filterAllExact "};
    for (int round = 0; round < 200; ++round) {
        std::string d = "<site><people>";
        for (int k = 0, n = int(rng() % 5); k < n; ++k)
            d += rng() % 2 ? "<person><name>" + value() + "</name></person>" : "<persona><nome>" + value() + "</nome></persona>";
        d += "</people><regions>";
        for (int k = 0, n = int(rng() % 3); k < n; ++k)
            d += "<item><name>" + value() + "</name><quantity>" + value() + "</quantity></item>";
        d += "</regions></site>";
        std::string a = tied[rng() % 5], b = others[rng() % 3];
        if (rng() % 2) std::swap(a, b);
        const std::string f = std::string(statements[rng() % 2]) + (rng() % 3 ? "and(" : "or(") + a + ", " + b +
                              ") in file 'doc.xml' where " + conditions[rng() % 5];
        EXPECT_EQ(printedOrFailure(f, d, false), printedOrFailure(f, d, true)) << f << "\n" << d;
    }
}

}  // namespace
