// Counts of a product under several comparisons of the same two names, one
// of them `=` (`&X = Y&, &X <= Y&`), where one query binds a name in each
// alternative of a `|` list (`people(person(Y) | persona(Y))`: a person x
// persona pair per match) and some choices pass: counted from the accepted
// pairs of the first values each name binds, each weighed by the matches
// that bind it first, rather than from an entry per pair of alternatives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/ComparisonsOfTwoNames.h"
#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Persons (some with a mail, some of it one level down), personae (some
// with an Italian mail, matched through the translation), and persons
// outside people; few values, so that many pairs pass and many fail.
std::string randomDocument(std::mt19937& rng) {
    static const char* const values[] = {"a", "b", "1", "1.0", "10", "b "};
    auto value = [&] { return std::string(values[rng() % 6]); };
    auto person = [&] {
        std::string d = "<person><name>" + value() + "</name>";
        switch (rng() % 3) {
            case 0: d += "<emailaddress>" + value() + "</emailaddress>"; break;
            case 1: d += "<profile><emailaddress>" + value() + "</emailaddress></profile>"; break;
            default: break;
        }
        return d + "</person>";
    };
    std::string d = "<site><people>";
    for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) {
        if (rng() % 3) {
            d += person();
        } else {
            d += "<persona><nome>" + value() + "</nome>";
            if (rng() % 2) d += "<indirizzo_email>" + value() + "</indirizzo_email>";
            d += "</persona>";
        }
    }
    d += "</people><regions>";
    for (int k = 0, n = int(rng() % 3); k < n; ++k) d += "<item>" + person() + "</item>";
    return d + "</regions></site>";
}

// Counts with and without a bound, `and` and `or`, both operand orders,
// every order of the conditions, a third query binding an unread name,
// against the list of every match checked one by one; some of them counted
// from the first triples.
TEST(ChoicesCountedByFirstTriples, CountsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(41301);
    const char* const tied[] = {"people(person(Y) | persona(Y))", "people(persona(nome(Y)) | person(name(Y)))",
                                "people(persona(Y) | person(Y) | person(Y))"};
    const char* const others[] = {"person(emailaddress(X))", "site(emailaddress(X))", "person(X)"};
    const char* const conditions[] = {"&X = Y&, &X <= Y&", "&X <= Y&, &X = Y&", "&Y = X&, &X >= Y&", "&X < Y&, &Y = X&",
                                      "&X = Y&, &Y >= X&, &X <= Y&"};
    const char* const counts[] = {"count (", "count 0 (", "count 2 (", "count 5 ("};
    const std::uint64_t before = axf::app::choicesCountedByFirstTriples();
    int accepted = 0;
    for (int round = 0; round < 120; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string a = tied[rng() % std::size(tied)], b = others[rng() % std::size(others)];
        std::string operands = rng() % 2 ? a + ", " + b : b + ", " + a;
        if (rng() % 4 == 0) operands += ", item(name(Z))";
        const std::string group = rng() % 3 ? "and(" : "or(";
        const std::string f = std::string(counts[rng() % std::size(counts)]) + "filterAllBest " + group + operands +
                              ") in file 'doc.xml' where " + conditions[rng() % std::size(conditions)] + ")";
        const std::string printed = printedOrFailure(f, doc, false);
        ASSERT_EQ(printed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
        accepted += printed.find("Empty Result") == std::string::npos && printed.find("Num=\"0\"") == std::string::npos;
    }
    EXPECT_GT(accepted, 20);
    EXPECT_GT(axf::app::choicesCountedByFirstTriples() - before, 30u);
}

// `n` persons, each with a name and a mail, and `n` personae: every person
// x persona pair is a match of the `|` list, and each person's mail passes
// with its own person read first.
std::string peopleDocument(int n) {
    std::string d = "<site><people>";
    for (int k = 0; k < n; ++k) {
        const std::string v = std::to_string(k);
        d += "<person><name>n" + v + "</name><emailaddress>m" + v + "</emailaddress></person>";
        d += "<persona><nome>p" + v + "</nome></persona>";
    }
    return d + "</people></site>";
}

// Over 40 persons and personae, each count is made from the first triples:
// no tally walks the groups of a search with the pairs kept apart, and the
// pairs checked grow with the persons, not with their pairs.
TEST(ChoicesCountedByFirstTriples, CountedWithoutThePairsOfAlternatives) {
    const std::string doc = peopleDocument(40);
    for (const char* conditions : {"&X = Y&, &X <= Y&", "&X >= Y&, &Y = X&"})
        for (const char* group : {"and(", "or("})
            for (bool swapped : {false, true})
                for (const char* count : {"count (", "count 3 ("}) {
                    const std::string operands = swapped ? "person(emailaddress(X)), people(person(Y) | persona(Y))"
                                                         : "people(person(Y) | persona(Y)), person(emailaddress(X))";
                    const std::string f = std::string(count) + "filterAllBest " + group + operands +
                                          ") in file 'doc.xml' where " + conditions + ")";
                    const std::uint64_t counted = axf::app::choicesCountedByFirstTriples();
                    const std::uint64_t pairs = axf::app::comparedFirstTriplePairs();
                    const std::uint64_t extended = axf::app::ChoiceConditions::prefixesExtended();
                    const std::string printed = printedOrFailure(f, doc, false);
                    EXPECT_EQ(printed, "<Results Embedding Num=\"1600\"/>\n") << f;
                    EXPECT_EQ(axf::app::choicesCountedByFirstTriples() - counted, 1u) << f;
                    EXPECT_LE(axf::app::comparedFirstTriplePairs() - pairs, 41u) << f;
                    EXPECT_EQ(axf::app::ChoiceConditions::prefixesExtended() - extended, 0u) << f;
                }
}

}  // namespace
