// Products where one query binds a name in each alternative of a `|` set
// (`people(person(Y) | persona(Y))`: an entry per pair of a person and a
// persona, binding Y twice) and another binds the other name once, under
// two or more expressions that read both: an expression that fails drops
// the one triple of the other name, so only the first triple of the set's
// name is ever read where the entry is accepted. The tally is checked
// against every entry of the product checked whole, and its checks grow
// with the values that first triple takes, not with the set's pairs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/ComparisonsOfTwoNames.h"
#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using namespace axf::app;
using Need = ChoiceConditions::TallyNeed;

// Persons with a name and some an email address, personae with a nome, and
// items with a name, drawn from few values so that the expressions pass
// and fail alike often.
std::string randomDocument(std::mt19937& rng) {
    const char* values[] = {"12", "24", "ab", "12", "cd", "3"};
    auto value = [&] { return std::string(values[rng() % 6]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) {
        d += "<person><name>" + value() + "</name>";
        if (rng() % 3) d += "<emailaddress>" + value() + "</emailaddress>";
        d += "</person>";
    }
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) d += "<persona><nome>" + value() + "</nome></persona>";
    d += "</people><regions>";
    for (int i = 0, n = 1 + int(rng() % 2); i < n; ++i) d += "<item><name>" + value() + "</name></item>";
    return d + "</regions></site>";
}

// The set's name bound to whole elements or to their texts; the other name
// bound once, or twice by one query (where every triple may be read).
const char* const kTiedSets[] = {"people(person(Y) | persona(Y))", "people(person(name(Y)) | persona(nome(Y)))",
                                 "people(persona(nome(Y)) | person(name(Y)))"};
const char* const kOthers[] = {"person(emailaddress(X))", "person(name(X))", "item(name(X))", "person(name(X), emailaddress(X))"};
const char* const kConditions[] = {"&X = Y&, &X > Y&",  "&X > Y&, &X = Y&", "&X = Y&, &X < Y&",           "&X >= Y&, &X = Y&",
                                   "&X < Y&, &X <= Y&", "&Y = X&, &X = Y&", "&X < Y&, &Y = X&, &X <= Y&", "&X = Y&, &Z < Y&",
                                   "&Z = Y&, &X = Y&",  "&X > Y&, &Z > Y&", "&X <= Y&, &X >= Y&"};

// Listings, counts and negated rules of such products, in either operand
// order and with a third query, against the list of every match checked
// whole.
TEST(TiedSetComparedTwiceTally, PrintsWhatEveryMatchGives) {
    std::mt19937 rng(37501);
    int accepted = 0;
    for (int round = 0; round < 150; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string tied = kTiedSets[rng() % std::size(kTiedSets)];
        const std::string other = kOthers[rng() % std::size(kOthers)];
        std::string q = rng() % 2 ? "and(" + tied + ", " + other + ")" : "and(" + other + ", " + tied + ")";
        // A third query binding Z, for the conditions that read it.
        if (rng() % 3 == 0) q = "and(" + q + ", item(name(Z)))";
        const std::string over = " in file 'doc.xml' where " + std::string(kConditions[rng() % std::size(kConditions)]);
        const std::string filters[] = {"filterAllBest " + q + over, "filterAllExact " + q + over,
                                       "count (filterAllBest " + q + over + ")", "count 2 (filterAllBest " + q + over + ")",
                                       "filterAllBest " + q + over + " (N)"};
        for (const std::string& f : filters) {
            const std::string printed = axf::testfilter::printedOrFailure(f, doc, false);
            ASSERT_EQ(printed, axf::testfilter::printedOrFailure(f, doc, true)) << f << "\n" << doc;
            accepted += printed.find("Query Rank") != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_GT(accepted, 20);
}

// The shape that grew with the cube of the document: persons and personae
// paired by the set, each pair against every email address, all refused.
// Four times the persons: sixteen times the pairs of a person's first value
// with an address, sixty-four times the pairs of the set against them.
TEST(TiedSetComparedTwiceTally, ChecksGrowWithFirstValuesNotTheSetsPairs) {
    auto document = [](int n) {
        std::string d = "<site><people>";
        for (int i = 0; i < n; ++i)
            d +=
                "<person><name>n" + std::to_string(i) + "</name><emailaddress>e" + std::to_string(i) + "</emailaddress></person>";
        for (int i = 0; i < n / 2; ++i) d += "<persona><nome>m" + std::to_string(i) + "</nome></persona>";
        return d + "</people></site>";
    };
    const char* f =
        "filterAllBest and(people(person(Y) | persona(Y)), person(emailaddress(X))) in file 'doc.xml' "
        "where &X = Y&, &X > Y&";
    // The tally is what is left where the first triples are not paired.
    const axf::app::FirstTriplePairingOff tallied;
    std::uint64_t extended[2] = {0, 0};
    for (int size = 0; size < 2; ++size) {
        const std::uint64_t before = ChoiceConditions::prefixesExtended();
        EXPECT_NE(axf::testfilter::printedOrFailure(f, document(6 << (2 * size)), false).find("<Empty Result/>"),
                  std::string::npos);
        extended[size] = ChoiceConditions::prefixesExtended() - before;
    }
    EXPECT_GT(extended[0], 0u);
    EXPECT_LE(extended[1], 24 * extended[0]) << extended[0] << " " << extended[1];
}

}  // namespace
