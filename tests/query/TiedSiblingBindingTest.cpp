// Counts of a query, alone or in a product, that binds a name read by
// patterns in two to four tied siblings: each tied entry's matches counted
// by the names they keep, against the list of every match checked one by
// one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/PairCount.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Persons and personas with names, some with two, some with none.
std::string randomPersons(std::mt19937& rng) {
    static const char* const names[] = {"Anna", "Bo", "Al", "cy", "Ed", "12"};
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + int(rng() % 5); i < n; ++i) {
        const char* tag = rng() % 3 ? "person" : "persona";
        d += std::string("<") + tag + ">";
        for (int k = int(rng() % 3); k > 0; --k) d += "<name>" + std::string(names[rng() % 6]) + "</name>";
        if (rng() % 2) d += "<city>" + std::string(names[rng() % 6]) + "</city>";
        d += std::string("</") + tag + ">";
    }
    return d + "</people><regions><item/><item/></regions></site>";
}

TEST(TiedSiblingBinding, AMatchPassesWhenSomeSiblingBindsAPassingValue) {
    // Pairs of three persons where either name starts with A: all nine but
    // (Bo, Bo).
    const std::string doc =
        "<site><people><person><name>Anna</name></person><person><name>Bo</name></person>"
        "<person><name>Al</name></person></people><regions/></site>";
    const std::uint64_t before = axf::app::entriesCountedByKeptNames();
    EXPECT_EQ(printedOrFailure("count (filterAllExact and(people(person(name(X)), person(name(X))), regions()) in file "
                               "'doc.xml' where &X match A.*&)",
                               doc, false),
              "<Results Embedding Num=\"8\"/>\n");
    EXPECT_GT(axf::app::entriesCountedByKeptNames(), before);
    // No value passes: no match at all.
    EXPECT_EQ(printedOrFailure("count (filterAllExact and(regions(), people(person(name(X)), person(name(X)))) in file "
                               "'doc.xml' where &X match Q.*&)",
                               doc, false),
              "<Empty Result/>\n");
}

TEST(TiedSiblingBinding, CountsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(7474);
    const char* const siblings[] = {"person(name(X))",  "person(city(X))", "person()",
                                    "persona(name(X))", "person(name(Y))", "persona(name(X), city(Y))"};
    const char* const conditions[] = {"&X match A.*&", "&X match [A-E].*&, &Y match .*o&", "&Y match [0-9]+&",
                                      "&X match .*a.*&, &X match [A-Z].*&", "&X match Q&"};
    const char* const statements[] = {"filterAllExact", "filterAllBest"};
    const char* const counts[] = {"count (", "count 0 (", "count 2 ("};
    const std::uint64_t before = axf::app::entriesCountedByKeptNames();
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomPersons(rng);
        std::string people = "people(";
        for (int i = 0, n = 2 + int(rng() % 3); i < n; ++i) people += (i ? ", " : "") + std::string(siblings[rng() % 6]);
        people += ")";
        if (rng() % 3 == 0) people = "site(" + people + ")";
        const std::string other = rng() % 2 ? "item()" : "regions(item())";
        // The query alone, or in a product with another in either order.
        const unsigned shape = rng() % 4;
        const std::string q = shape == 0   ? people
                              : shape == 1 ? "and(" + people + ", " + other + ")"
                                           : "and(" + other + ", " + people + ")";
        const std::string f = std::string(counts[rng() % 3]) + statements[rng() % 2] + " " + q + " in file 'doc.xml' where " +
                              conditions[rng() % 5] + ")";
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesCountedByKeptNames(), before);
}

}  // namespace
