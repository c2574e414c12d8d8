// A product of whole queries without conditions whose tied leaf entries hold
// trees with attributes (people(person(Z), person(Z)): each person binds its
// children, id included, and every pair of persons is a match): each tree is
// printed with its attributes restored alone, and the product is printed
// entry by entry from its leaves' entries, each tied one expanded as it is
// printed, as the list of every match prints it.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"

namespace {

using namespace axf::app;
using axf::testfilter::printedOutcome;

// Persons, some with an id, with a name and a gender, and items (some with
// an id) under a region; a buyer names a person by attribute.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
        d += rng() % 3 ? "<person id=\"p" + std::to_string(i) + "\">" : std::string("<person>");
        d += "<name>n" + std::to_string(rng() % 3) + "</name>";
        if (rng() % 2) d += "<gender>" + std::string(rng() % 2 ? "male" : "female") + "</gender>";
        d += "</person>";
    }
    d += "</people><regions><europe>";
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i)
        d += (rng() % 2 ? "<item id=\"i" + std::to_string(i) + "\">" : std::string("<item>")) + "<name>n" +
             std::to_string(rng() % 3) + "</name></item>";
    d += "</europe></regions>";
    if (rng() % 2) d += "<closed_auction><buyer person=\"p" + std::to_string(rng() % 3) + "\"/></closed_auction>";
    return d + "</site>";
}

TEST(TiedProductAttributes, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(9713);
    // A name doubled over tied siblings, at one depth or two, beside another
    // tied sibling, or a tree that stands for an attribute.
    const char* tiedOperands[] = {"people(person(Z), person(Z))",
                                  "people(person(Z), person(name(Z)))",
                                  "people(person(name(Z)), person(Z), person())",
                                  "europe(item(Z), item(Z))",
                                  "people(person(Z), person(W))",
                                  "site(people(person(Z)), closed_auction(buyer(person())))",
                                  "closed_auction(buyer(person()))"};
    const char* others[] = {"'male'", "name(X)", "item(name(Y))", "buyer()"};
    const char* statements[] = {"filterAllBest ", "filterAllExact "};
    int tiedProducts = 0, withIds = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        std::vector<std::string> ops{tiedOperands[rng() % 7], others[rng() % 4]};
        if (rng() % 2) std::swap(ops[0], ops[1]);
        const std::string f = statements[rng() % 2] + std::string("and(") + ops[0] + ", " + ops[1] + ") in file 'doc.xml'";
        const std::string want = printedOutcome(f, doc, true).printed;
        const axf::testfilter::PrintedOutcome got = printedOutcome(f, doc, false);
        ASSERT_EQ(got.printed, want) << f << "\n" << doc;
        tiedProducts += got.tiedProduct;
        withIds += got.tiedProduct && want.find(" id=\"") != std::string::npos;
    }
    EXPECT_GT(tiedProducts, 120) << tiedProducts;
    EXPECT_GT(withIds, 60) << withIds;
}

// The matches of the doubled name's people entry are made as they are
// printed: neither the result nor its printing holds the pairs of persons.
TEST(TiedProductAttributes, HoldsNoPairOfPersons) {
    auto document = [](int persons) {
        std::string d = "<site><people>";
        for (int i = 0; i < persons; ++i)
            d += "<person id=\"p" + std::to_string(i) + "\"><name>n" + std::to_string(i) + "</name></person>";
        return d + "</people><gender>male</gender></site>";
    };
    auto arenaBytes = [&](int persons) {
        const std::string doc = document(persons);
        const auto rule =
            axf::testfilter::ruleOverDocument("filterAllExact and(people(person(Z), person(Z)), 'male') in file 'doc.xml'", doc);
        const std::size_t before = axf::xml::Arena::bytesUsed();
        const ResultDocument r = evaluateRuleOnSource(rule, true);
        EXPECT_TRUE(r.product && r.product->tied);
        const std::string printed = showResultDocument(0, true, r);
        std::size_t entries = 0;
        for (std::size_t at = printed.find("<ResultQuery"); at != std::string::npos; at = printed.find("<ResultQuery", at + 1))
            ++entries;
        EXPECT_EQ(entries, std::size_t(persons) * std::size_t(persons));
        return axf::xml::Arena::bytesUsed() - before;
    };
    // Four times the persons: sixteen times the pairs, four times the trees.
    const std::size_t small = arenaBytes(15);
    const std::size_t large = arenaBytes(60);
    EXPECT_LT(large, 8 * small + 4096) << small << " " << large;
}

}  // namespace
