// A leaf's own conditions checked on its entries one by one, each entry's
// verdict kept by the names, nodes and texts it binds and given again to an
// entry that binds the same: the product's count and listing stay what
// checking every entry whole gives, where entries bind the same text at
// other nodes or under other names, the same texts beside others, or
// elements rather than texts.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedEveryEntry;
using axf::testfilter::printedOutcome;
using axf::testfilter::productWithConditions;

// "Al" as a name and as an age, beside ages that pass and fail, twice a
// person alike, and one person whose name holds an element.
const std::string kDoc =
    "<site><people>"
    "<person><name>Al</name><age>31</age></person>"
    "<person><name>Al</name><age>40</age></person>"
    "<person><name>Bo</name><age>31</age></person>"
    "<person><name>Al</name><age>31</age></person>"
    "<person><name>Bo</name><age>Al</age></person>"
    "<person><name><location>Al</location></name><age>32</age></person>"
    "</people><regions><item><name>x</name></item><item><name>y</name></item></regions></site>";

TEST(LeafEntryVerdicts, CountAndListAsEveryEntryCheckedWhole) {
    const char* queries[] = {"and(person(name(X), age(Y)), item(name(Z)))", "and(item(name(Z)), person(name(X), age(Y)))",
                             "and(person(name(Y), age(X)), item(name(Z)))",
                             "and(person(name(X)), item(name(Z)), person(age(Y)))"};
    const char* conditions[] = {" where &X match A.*&, &Y match 3.*&", " where &Y match A.*&", " where &Y > 31&",
                                " where &X match A.*&", " where &X match .*l.*&, &Z match x&"};
    for (const char* q : queries)
        for (const char* statement : {"filterAllExact ", "filterAllBest "})
            for (const char* c : conditions) {
                const std::string unconditioned = statement + std::string(q) + " in file 'doc.xml'";
                const std::string f = unconditioned + c;
                const std::shared_ptr<axf::app::ProductListing> everyEntry = productWithConditions(unconditioned, f, kDoc);
                ASSERT_TRUE(everyEntry) << f;
                const std::string listed = printedEveryEntry(everyEntry);
                EXPECT_EQ(printedOutcome(f, kDoc, false).printed, listed) << f;
                // An exact listing prints no ranks to count.
                if (std::string(statement) != "filterAllBest ") continue;
                const std::size_t n = axf::testfilter::printedRanks(listed).size();
                EXPECT_EQ(printedOutcome("count (" + f + ")", kDoc, false).printed,
                          n == 0 ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + std::to_string(n) + "\"/>\n")
                    << f;
            }
}

}  // namespace
