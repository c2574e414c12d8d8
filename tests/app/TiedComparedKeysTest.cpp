// Counts over a product whose one condition compares a value of one query
// with a value of another, where an entry of a query stands for many tied
// matches (siblings `|` of a query that each match any of many elements):
// each tied entry counted by the keys of its matches, against the list of
// every match checked one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::app::ChoiceConditions;
using axf::testfilter::printedOrFailure;

// Categories with ids and names (some without), and items naming some of
// those ids, the values drawn from a few so that they meet.
std::string randomCategories(std::mt19937& rng) {
    static const char* const values[] = {"c1", "c2", "7", "12", "c1", "Bo"};
    std::string d = "<site><categories>";
    for (int i = 0, n = 1 + int(rng() % 6); i < n; ++i) {
        d += "<category>";
        if (rng() % 4) d += "<id>" + std::string(values[rng() % 6]) + "</id>";
        if (rng() % 2) d += "<name>" + std::string(values[rng() % 6]) + "</name>";
        d += "</category>";
    }
    d += "</categories><regions>";
    for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) {
        d += "<item>";
        for (int k = int(rng() % 3); k > 0; --k) d += "<incategory>" + std::string(values[rng() % 6]) + "</incategory>";
        d += "</item>";
    }
    return d + "</regions></site>";
}

TEST(TiedComparedKeys, CountsPairsOfTiedSiblingsByTheirKeys) {
    // Three categories: each match of the categories query picks one for
    // each sibling (nine), Y bound by the first sibling's id and again by
    // the second's; X = Y holds for the matches whose first pick has id c1
    // (two of three) against the item's one incategory c1: six matches, in
    // either order of the queries, grouped in place of one entry each.
    const std::string doc =
        "<site><categories><category><id>c1</id></category><category><id>c2</id></category>"
        "<category><id>c1</id></category></categories><regions><item><incategory>c1</incategory></item></regions></site>";
    const std::string categories = "categories(category(id(Y)) | category(Y))";
    for (const std::string& q : {"and(" + categories + ", incategory(X))", "and(incategory(X), " + categories + ")"}) {
        const std::uint64_t before = ChoiceConditions::tiedEntriesGrouped();
        const std::string f = "count (filterAllBest " + q + " in file 'doc.xml' where &X = Y&)";
        EXPECT_EQ(printedOrFailure(f, doc, false), "<Results Embedding Num=\"6\"/>\n") << f;
        EXPECT_EQ(printedOrFailure(f, doc, true), "<Results Embedding Num=\"6\"/>\n") << f;
        EXPECT_GT(ChoiceConditions::tiedEntriesGrouped(), before) << f;
    }
}

TEST(TiedComparedKeys, CountsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(17701);
    const char* const siblings[] = {"category(id(Y))",          "category(Y)",
                                    "category(name(Y))",        "category()",
                                    "category(description(Y))", "category(id(), name(Y))"};
    const char* const others[] = {"incategory(X)", "item(incategory(X))", "item(incategory(X), incategory())",
                                  "regions(item(X))"};
    const char* const comparisons[] = {"&X = Y&", "&Y = X&", "&X < Y&", "&Y >= X&", "&X > Y&", "&X <= Y&"};
    const char* const statements[] = {"filterAllExact", "filterAllBest", "filterOneBest"};
    const char* const counts[] = {"count (", "count 0 (", "count 1 (", "count 3 ("};
    const std::uint64_t before = ChoiceConditions::tiedEntriesGrouped();
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomCategories(rng);
        // Two to four siblings, one of which binds Y.
        std::string categories = "categories(category(id(Y))";
        for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) categories += " | " + std::string(siblings[rng() % 6]);
        categories += ")";
        if (rng() % 3 == 0) categories = "site(" + categories + ")";
        std::string q = rng() % 2 ? categories + ", " + others[rng() % 4] : std::string(others[rng() % 4]) + ", " + categories;
        if (rng() % 4 == 0) q += ", item()";
        const std::string f = std::string(counts[rng() % 4]) + statements[rng() % 3] + " and(" + q +
                              ") in file 'doc.xml' where " + comparisons[rng() % 6] + ")";
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(ChoiceConditions::tiedEntriesGrouped(), before);
}

}  // namespace
