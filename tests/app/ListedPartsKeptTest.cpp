// The listing of a product's accepted entries prints each leaf tree with
// the entry's bindings: a tree printed once is made for its entry alone and
// never kept, one that comes back is kept from its second printing on. Both
// print what the list of every match prints, attributes included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/ResultPrinter.h"
#include "app/ResultPrinterInternal.h"
#include "app/RuleEvaluation.h"
#include "common/Fatal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;

// Each person's name is one item's name and one buyer's person attribute
// is one person's id: the pairs by value are one to one.
const std::string kDocument =
    "<site><people>"
    "<person id=\"p0\"><name>Anna</name><emailaddress>a</emailaddress></person>"
    "<person id=\"p1\"><name>Bruno</name></person>"
    "<person id=\"p2\"><name>Carla</name><emailaddress>c</emailaddress></person>"
    "</people><regions><europe>"
    "<item id=\"i0\"><name>Bruno</name></item>"
    "<item id=\"i1\"><name>Carla</name></item>"
    "<item id=\"i2\"><name>Anna</name></item>"
    "</europe></regions><closed_auctions>"
    "<closed_auction><buyer person=\"p2\"/></closed_auction>"
    "<closed_auction><buyer person=\"p0\"/></closed_auction>"
    "</closed_auctions></site>";

TEST(ListedPartsKept, ATreePrintedOnceIsNotKeptAndOneThatComesBackIs) {
    struct Case {
        const char* query;
        const char* conditions;
        bool comesBack;  // some leaf tree is printed in several entries
    };
    const Case cases[] = {
        {"and(person(name(X)), item(name(Y)))", "&X = Y&", false},
        {"and(item(name(Y)), person(name(X)))", "&X = Y&", false},
        {"or(person(id(X), name(Z)), item(id(W), name(Y)))", "&Z = Y&", false},
        {"and(closed_auction(buyer(person(Y))), person(id(X)))", "&X = Y&", false},
        {"and(person(name(X)), item(name(Y)))", "&X < Y&", true},
        {"or(item(id(W), name(Y)), person(id(X), name(Z)))", "&Z < Y&", true},
        {"and(closed_auction(buyer(person(Y))), person(id(X), emailaddress(Z)))", "&X = Y&, &Z match .*&", false},
        {"and(person(id(X)), closed_auction(buyer(person(Y))))", "&X < Y&", true},
        // person(Y) meets an id and a buyer's person attribute, a part that
        // is printed as an attribute of the entry's root.
        {"and(person(id(X)), person(Y))", "&X = Y&", true},
        {"and(person(Y), person(id(X)))", "&X = Y&", true},
    };
    for (const Case& c : cases)
        for (const char* statement : {"filterAllExact ", "filterAllBest "}) {
            const std::string f = std::string(statement) + c.query + " in file 'doc.xml' where " + c.conditions;
            ResultDocument run;
            try {
                run = evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, kDocument), true);
            } catch (const axf::Fatal& e) {
                ADD_FAILURE() << f << ": " << e.what();
                continue;
            }
            ASSERT_TRUE(run.product && !run.product->tied && !run.product->parts) << f;
            const std::uint64_t before = listedPartsKept();
            const std::string printed = showResultDocument(0, true, run);
            const std::uint64_t kept = listedPartsKept() - before;
            EXPECT_EQ(printed, axf::testfilter::printedOrFailure(f, kDocument, true)) << f;
            EXPECT_NE(printed.find("<ResultQuery"), std::string::npos) << f;
            if (c.comesBack)
                EXPECT_GT(kept, 0u) << f;
            else
                EXPECT_EQ(kept, 0u) << f;
        }
}

}  // namespace
