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
        const std::shared_ptr<ProductListing> p = axf::testfilter::untiedProductUnder(f, doc);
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

// A pattern over a compared name bound in one query through a set of
// alternatives: its groups are paired by the values the pattern leaves.
// The listing visits exactly the choices the conditions accept (each entry
// that binds no value the pattern keeps stands in no group), in the order
// of the list of every entry, and prints what every entry checked gives.
TEST(GroupedChoiceListing, PairsTheValuesAPatternOverAComparedNameLeaves) {
    std::mt19937 rng(30411);
    static const char* const values[] = {"Ax", "Bo", "Ay", "7", "A", "A 3", "Ax "};
    auto value = [&] { return std::string(values[rng() % 7]); };
    auto people = [&](int n) {
        std::string d = "<site><people>";
        for (int i = 0; i < n; ++i)
            d += rng() % 2
                     ? "<person><name>" + value() + "</name>" + (rng() % 2 ? "<age>" + value() + "</age>" : "") + "</person>"
                     : "<persona>" + value() + "</persona>";
        d += "</people>";
        for (int i = 0, m = int(rng() % 5); i < m; ++i) d += "<person><emailaddress>" + value() + "</emailaddress></person>";
        return d + "</site>";
    };
    const char* const conditions[] = {"&X = Y&, &Y match A.*&", "&Y = X&, &Y match .*x.*&", "&X = Y&, &X match A.*&",
                                      "&X = Y&, &X match A.*&, &Y match .*y&"};
    int grouped = 0, printedSome = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = people(1 + int(rng() % 7));
        std::string a = "person(emailaddress(X))",
                    b = rng() % 2 ? "people(person(Y) | persona(Y))" : "site(people(person(Y) | persona(Y)))";
        if (rng() % 2) std::swap(a, b);
        const std::string f = std::string("filterAllExact ") + (rng() % 2 ? "or(" : "and(") + a + ", " + b +
                              ") in file 'doc.xml' where " + conditions[rng() % 4];
        // Where the run lists the product's choices (no tied entries).
        ResultDocument run;
        try {
            run = evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, doc), true);
        } catch (const axf::Fatal&) {
            continue;
        }
        if (!run.product || run.product->tied || run.product->parts || !ChoiceConditions::over(*run.product)) continue;
        std::size_t visited = 0, accepted = 0;
        const std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(*run.product);
        const bool listing = byChoice->forEachGroupedChoice([&](const auto& picked, std::int64_t) {
            ++visited;
            accepted += byChoice->printedBindings(picked) ? 1 : 0;
            return true;
        });
        if (!listing) continue;
        ++grouped;
        EXPECT_EQ(visited, accepted) << f << "\n" << doc;
        const std::string expected = axf::testfilter::printedOrFailure(f, doc, true);
        EXPECT_EQ(showResultDocument(0, true, run), expected) << f << "\n" << doc;
        printedSome += accepted != 0 ? 1 : 0;
    }
    EXPECT_GT(grouped, 30);
    EXPECT_GT(printedSome, 30);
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
