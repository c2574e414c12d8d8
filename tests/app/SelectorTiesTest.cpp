// An `xor` of whole queries reads an operand that holds a selector for the
// failure it may raise, even where an operand before it has a match of cost
// 0 and it cannot be kept: it is then searched with its tied siblings as one
// entry, never as their product, and its selector still fails as it does
// in the search of every entry.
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

// People of one person and one persona, and one open_auctions of n auctions.
std::string auctions(int n) {
    std::string d = "<site><people><person><name>Ann</name></person><persona><nome>Ann</nome></persona></people><open_auctions>";
    for (int i = 0; i < n; ++i) d += "<open_auction><seller>s" + std::to_string(i) + "</seller></open_auction>";
    return d + "</open_auctions></site>";
}

std::string printed(const std::string& statement, const std::string& query, int n) {
    const ResultDocument r = evaluateRuleOnSource(
        axf::testfilter::ruleOverDocument(statement + " " + query + " in file 'doc.xml' where &Y match .*& (N)", auctions(n)),
        true);
    return showResultDocument(0, true, r);
}

// The second operand of the `xor`: three tied siblings below a selector's
// sibling, n^3 joined matches in the search of every entry.
std::string tiedOperand(const std::string& selector) {
    return "and(people(persona(nome(Y))), site(open_auctions(asta_aperta" + selector + "(), open_auction(), open_auction())))";
}

TEST(SelectorTies, OperandThatCannotBeKeptMakesNoProductOfTies) {
    for (const char* statement : {"filterBestExact", "filterAllExact", "filterAllBest"}) {
        for (const char* selector : {"[2]", "[last]"}) {
            const std::string query = "xor(person(), " + tiedOperand(selector) + ")";
            auto searchBytes = [&](int n) {
                const std::size_t before = axf::xml::Arena::bytesUsed();
                const std::string out = printed(statement, query, n);
                const std::size_t bytes = axf::xml::Arena::bytesUsed() - before;
                // As where the operand holds no selector, and is never read.
                EXPECT_EQ(out, printed(statement, "xor(person(), " + tiedOperand("") + ")", n)) << statement << " " << query;
                return bytes;
            };
            // Four times the auctions: 64 times the product.
            const std::size_t small = searchBytes(20);
            const std::size_t large = searchBytes(80);
            EXPECT_LT(large, 6 * small + 4096) << statement << " " << selector << ": " << small << " " << large;
        }
    }
}

TEST(SelectorTies, SelectorOfAnOperandThatCannotBeKeptStillFails) {
    const std::string fails = "xor(person(), site(open_auctions(open_auction[5](seller()))))";
    const std::string unread = "xor(person(), site(open_auctions[x]()))";
    for (const std::string& query : {fails, unread}) {
        std::string message;
        try {
            printed("filterBestExact", query, 3);
        } catch (const axf::Fatal& f) {
            message = f.what();
        }
        EXPECT_EQ(message,
                  query == fails
                      ? "Attention: the 5th son of the tag specified couldn't be found"
                      : "Attention: the branch information \"x\" is neither a number nor last, as in item[2] or item[last]")
            << query;
    }
}

}  // namespace
