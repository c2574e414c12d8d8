// An `or` of whole queries in mode all reads an operand that holds a
// selector for the failure it may raise, even where it cannot be kept: it
// is then searched with its tied siblings as one entry, never as their
// product, and searched whole only where the fold keeps its run; its
// selector still fails as it does in the search of every entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "common/Fatal.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"

namespace {

using namespace axf::app;

// One person, one open_auctions of n auctions and a categories of two.
std::string auctions(int n) {
    std::string d = "<site><people><person><name>Ann</name></person></people><open_auctions>";
    for (int i = 0; i < n; ++i) d += "<open_auction><seller>s" + std::to_string(i) + "</seller></open_auction>";
    return d + "</open_auctions><categories><category>c1</category><category>c2</category></categories></site>";
}

std::string printed(const std::string& filter, int n) {
    return showResultDocument(0, true, evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filter, auctions(n)), true));
}

// Dearer than person(): three tied siblings a level below the site, n^3
// choices at the site in the search of every entry, beside a selector that
// may fail by its label (it finds its match in this document).
std::string tiedOperand(const std::string& selector) {
    return "site(open_auction(seller(Y)), open_auction(seller(Y)), open_auction(seller(Y)), categories(category" + selector +
           "()))";
}

TEST(OrSelectorOperand, OperandThatCannotBeKeptMakesNoProductOfTies) {
    // A count whose condition keeps the ties binding Y apart, and a negated
    // rule with a condition, which keeps every tie apart.
    const std::string counted = "count (%s in file 'doc.xml' where &Y match s.*&)";
    const std::string negated = "%s in file 'doc.xml' where &Y match s.*& (N)";
    for (const std::string& shape : {counted, negated}) {
        for (const char* statement : {"filterAllBest", "filterAllExact", "filterBestExact"}) {
            if (shape == counted && std::string(statement) == "filterBestExact") continue;
            for (bool tiedFirst : {false, true}) {
                auto filterOf = [&](const std::string& selector) {
                    const std::string query =
                        tiedFirst ? "or(" + tiedOperand(selector) + ", person())" : "or(person(), " + tiedOperand(selector) + ")";
                    std::string f = shape;
                    return f.replace(f.find("%s"), 2, std::string(statement) + " " + query);
                };
                const std::string f = filterOf("[2]");
                auto searchBytes = [&](int n) {
                    const std::size_t before = axf::xml::Arena::bytesUsed();
                    const std::string out = printed(f, n);
                    const std::size_t bytes = axf::xml::Arena::bytesUsed() - before;
                    // As where the selector cannot fail.
                    EXPECT_EQ(out, printed(filterOf("[1]"), n)) << f;
                    return bytes;
                };
                // Four times the auctions: 64 times the product.
                const std::size_t small = searchBytes(10);
                const std::size_t large = searchBytes(40);
                EXPECT_LT(large, 6 * small + 4096) << f << ": " << small << " " << large;
            }
        }
    }
}

TEST(OrSelectorOperand, SelectorOfAnOperandThatCannotBeKeptStillFails) {
    struct Case {
        std::string query;
        std::string message;
    };
    const Case cases[] = {
        {"or(person(), site(open_auctions(open_auction[5](seller(Y)))))",
         "Attention: the 5th son of the tag specified couldn't be found"},
        {"or(site(open_auctions(open_auction[5](seller(Y)))), person())",
         "Attention: the 5th son of the tag specified couldn't be found"},
        {"or(person(), site(categories(category[3]())))", "Attention: the 3th son of the tag specified couldn't be found"},
        {"or(person(), site(open_auctions[x](seller(Y))))",
         "Attention: the branch information \"x\" is neither a number nor last, as in item[2] or item[last]"},
    };
    for (const Case& c : cases) {
        for (const char* shape : {"count (filterAllBest %s in file 'doc.xml' where &Y match s.*&)",
                                  "filterAllExact %s in file 'doc.xml' where &Y match s.*& (N)"}) {
            std::string f = shape;
            f.replace(f.find("%s"), 2, c.query);
            std::string message;
            try {
                printed(f, 3);
            } catch (const axf::Fatal& e) {
                message = e.what();
            }
            EXPECT_EQ(message, c.message) << f;
        }
    }
}

}  // namespace
