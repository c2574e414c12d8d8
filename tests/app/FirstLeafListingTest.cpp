// Listings of a product inside a product whose one condition is read by the
// first query that binds its names, a later query binding one of them too:
// where no match of that query passes, nothing is listed, told from its
// matches alone; elsewhere listed as before. Checked against the list of
// every match examined one by one.
#include <gtest/gtest.h>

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

TEST(FirstLeafListing, ListsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(23105);
    const char* const conditions[] = {"&X < Y&", "&X = Y&", "&Y >= X&", "&X = Y + 100&"};
    const char* const statements[] = {"filterAllBest ", "filterAllExact ", "filterBestExact ", "filterOneBest "};
    const std::uint64_t before = axf::app::listingsDecidedInFirstLeaf();
    // A person of age 18 whose empty name binds no Y: the condition reads
    // the persona's 40 from the later query, and both pairs with an item
    // pass; with a name of 10 no pair does, and nothing is listed.
    for (const char* name : {"", "10"}) {
        const std::string doc = agedPersonAndPersona(name);
        const std::string f =
            "filterAllExact and(item(), and(people(person(age(X), name(Y))), persona(name(Y)))) in file 'doc.xml' where &X < Y&";
        const std::string listed = printedOrFailure(f, doc, false);
        EXPECT_EQ(listed == "<Empty Result/>\n", *name != '\0') << listed;
        EXPECT_EQ(listed, printedOrFailure(f, doc, true)) << f;
    }
    for (int round = 0; round < 160; ++round) {
        const std::string doc = randomAgedPeople(rng, round % 4 != 3);
        const std::string q = randomFirstBindingQuery(rng);
        const std::string f = std::string(statements[rng() % 4]) + q + " in file 'doc.xml' where " + conditions[rng() % 4];
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::listingsDecidedInFirstLeaf(), before);
}

}  // namespace
