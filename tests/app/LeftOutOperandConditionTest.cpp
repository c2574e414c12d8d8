// A condition over a variable of an `or` operand that the product of the
// cheapest operands leaves out reads no binding: it holds for every entry or
// for none, and is settled before any operand's tied matches are made.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"

namespace {

using namespace axf::app;

// n personas under one people, and a text with one list item.
std::string personas(int n) {
    std::string d = "<site><people>";
    for (int i = 0; i < n; ++i) d += "<persona><indirizzo_email>e" + std::to_string(i) + "</indirizzo_email></persona>";
    return d + "</people><text><listitem>B</listitem></text></site>";
}

// The first operand is dearer than the others (its parlist and second
// listitem are left out): Z is bound by no entry of the product of the
// other two, whose first stands for the n^3 choices of its three tied
// alternatives.
std::string printed(const std::string& conditions, int n) {
    const std::string f =
        "filterAllBest or(text(listitem(parlist(listitem(Z), listitem(Z)))), people(persona(indirizzo_email(Y)) "
        "| persona() | persona()), people()) in file 'doc.xml' where " +
        conditions;
    return showResultDocument(0, true, evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, personas(n)), true));
}

TEST(LeftOutOperandCondition, RefusesTheWholeProduct) {
    for (const char* condition : {"&Y match .*&, &Z match A.*&", "&Z match .*&", "&Y match e1.*&, &Z = Z&"})
        EXPECT_NE(printed(condition, 3).find("Empty Result"), std::string::npos) << condition;
    // Without it: the matches whose bound Y starts with e1, one of three
    // for the first alternative, times the other two's nine choices.
    const std::string all = printed("&Y match e1.*&", 3);
    std::size_t results = 0;
    for (std::size_t at = all.find("<ResultQuery>"); at != std::string::npos; at = all.find("<ResultQuery>", at + 1)) ++results;
    EXPECT_EQ(results, 9u) << all;
}

TEST(LeftOutOperandCondition, MakesNoTiedMatchWhenItRefuses) {
    auto searchBytes = [](int n) {
        const std::size_t before = axf::xml::Arena::bytesUsed();
        printed("&Y match .*&, &Z match A.*&", n);
        return axf::xml::Arena::bytesUsed() - before;
    };
    // Four times the personas: 64 times the matches.
    const std::size_t small = searchBytes(10);
    const std::size_t large = searchBytes(40);
    EXPECT_LT(large, 6 * small + 4096) << small << " " << large;
}

}  // namespace
