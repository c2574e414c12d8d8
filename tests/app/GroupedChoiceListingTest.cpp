// Listings of products under a lone `A = B` of names bound in two queries
// (beside conditions over one query's names): only the choices whose groups
// of values meet are visited, in the order of the list of every entry, and
// the printed result is the one every entry made and checked gives.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>

#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "common/Fatal.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;

std::shared_ptr<ProductListing> productUnder(const std::string& filterText, const std::string& doc) {
    std::shared_ptr<ProductListing> p =
        axf::testfilter::productWithConditions(filterText.substr(0, filterText.find(" where ")), filterText, doc);
    return p && !p->tied ? p : nullptr;
}

// The product printed as the listing prints it, and as every entry made
// and checked gives it.
std::string listed(const std::shared_ptr<ProductListing>& p) {
    ResultDocument doc;
    doc.product = p;
    return showResultDocument(0, true, doc);
}
std::string everyEntryChecked(const std::shared_ptr<ProductListing>& p) {
    ResultDocument doc;
    doc.product = p;
    return showResultDocument(0, true, plainDocument(doc));
}

TEST(GroupedChoiceListing, PrintsWhatEveryEntryCheckedGives) {
    std::mt19937 rng(29411);
    const axf::testfilter::PeopleShape shape{{"Anna", "Bruno", "Alba", "Anna", "12", "31"}, 5, false, 0};
    const char* leaves[] = {"person(name(X))", "person(age(Y))", "item(name(Y))",          "item()",
                            "people()",        "item(name(Z))",  "person(name(X), age(Z))"};
    const char* conditions[] = {"&X = Y&", "&Y = X&", "&X = Z&", "&X = Z&, &Y < 40&", "&X = Y&, &Z match A.*&"};
    int grouped = 0, printedSome = 0;
    for (int round = 0; round < 500; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        const std::string f = std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") +
                              axf::testfilter::randomProductOf(rng, leaves) + " in file 'doc.xml' where " + conditions[rng() % 5];
        const std::shared_ptr<ProductListing> p = productUnder(f, doc);
        if (!p || !ChoiceConditions::over(*p)) continue;
        std::string expected;
        try {
            expected = everyEntryChecked(p);
        } catch (const axf::Fatal&) {
            continue;  // a name the query lacks
        }
        // (An empty result is told apart before the listing is printed.)
        if (expected.find("<ResultQuery") == std::string::npos)
            EXPECT_EQ(listed(p).find("<ResultQuery"), std::string::npos) << f << "\n" << doc;
        else
            EXPECT_EQ(listed(p), expected) << f << "\n" << doc;
        std::size_t visited = 0;
        if (ChoiceConditions::over(*p)->forEachGroupedChoice([&](const auto&, std::int64_t) { return ++visited, true; }))
            ++grouped;
        printedSome += expected.find("<ResultQuery") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(grouped, 8);
    EXPECT_GT(printedSome, 3);
}

// Nested parlist / listitem levels, each with a text: each parlist's value
// meets one listitem's. The whole program prints what the list of every
// match gives, in both operand orders.
TEST(GroupedChoiceListing, PrintsTheMeetingPairsOfNestedValues) {
    auto document = [](int n) {
        std::string d = "<site>";
        for (int k = 0; k < n; ++k) d += "<parlist><text>w" + std::to_string(k) + "</text><listitem>";
        for (int k = 0; k < n; ++k) d += "</listitem></parlist>";
        return d + "</site>";
    };
    for (const char* q : {"and(parlist(X), listitem(Y))", "and(listitem(Y), parlist(X))"})
        for (int n : {3, 20}) {
            const std::string f = std::string("filterAllExact ") + q + " in file 'doc.xml' where &X = Y&";
            const std::string printed = axf::testfilter::printedOrFailure(f, document(n), false);
            EXPECT_NE(printed.find("<ResultQuery"), std::string::npos) << f << " " << n;
            EXPECT_EQ(printed, axf::testfilter::printedOrFailure(f, document(n), true)) << f << " " << n;
        }
}

}  // namespace
