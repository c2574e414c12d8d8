// Listings of a product under several comparisons of the same two names,
// one of them `=` (`&X = Y&, &X > Y&`), where one query binds a name in two
// alternatives of a `|` list: where no choice passes, nothing is listed,
// told from the first triples the leaves' matches read rather than from an
// entry per combination of the alternatives' trees; elsewhere listed as the
// list of every match checked one by one lists it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/ComparisonsOfTwoNames.h"
#include "app/PairCount.h"
#include "app/TiedListing.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

const char* const kPeople = "people(person(Y) | persona(Y))";
const char* const kMails = "person(emailaddress(X))";

// `n` persons, each with a mail and a name, and `n` personae, each with a
// name; `mails` persons outside people write a mail as their own.
std::string document(int n, const std::string& mail) {
    std::string d = "<site><people>";
    for (int k = 0; k < n; ++k) {
        d += "<person><name>n" + std::to_string(k) + "</name><emailaddress>m" + std::to_string(k) + "</emailaddress></person>";
        d += "<persona><nome>p" + std::to_string(k) + "</nome></persona>";
    }
    return d + "</people><regions><person><emailaddress>" + mail + "</emailaddress></person></regions></site>";
}

TEST(ComparisonsOfTwoNames, NothingListedWhereNoChoicePasses) {
    struct Case {
        const char* conditions;
        bool listed;
    };
    // Each person's mail equals itself only: `=` beside a strict order
    // passes nothing, beside `<=` or `>=` the pairs `=` passes.
    const Case cases[] = {
        {"&X = Y&, &X > Y&", false}, {"&X > Y&, &X = Y&", false}, {"&X = Y&, &X < Y&", false},
        {"&Y = X&, &Y < X&", false}, {"&X = Y&, &X >= Y&", true}, {"&X <= Y&, &Y = X&", true},
    };
    const std::string doc = document(3, "m1");
    for (const Case& c : cases)
        for (bool swapped : {false, true})
            for (const char* s : {"filterAllBest ", "filterAllExact "}) {
                const std::string operands =
                    swapped ? std::string(kMails) + ", " + kPeople : std::string(kPeople) + ", " + kMails;
                const std::string f = s + ("and(" + operands + ") in file 'doc.xml' where " + c.conditions);
                const std::uint64_t before = axf::app::listingsFoundEmptyByComparedValues();
                const std::string printed = printedOrFailure(f, doc, false);
                const std::uint64_t told = axf::app::listingsFoundEmptyByComparedValues() - before;
                EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
                EXPECT_EQ(printed != "<Empty Result/>\n", c.listed) << f << "\n" << printed;
                EXPECT_EQ(told, c.listed ? 0u : 1u) << f;
            }
}

// Under `(N)` and under `count`, where no choice passes the document stays
// whole and the count is none, told from the first triples rather than by
// a walk over each person x persona pair; where some pass, as the list of
// every match gives it. Both groups of whole queries, in both orders.
TEST(ComparisonsOfTwoNames, NegatedAndCountedAsEveryMatchGives) {
    struct Case {
        const char* conditions;
        bool passes;
    };
    const Case cases[] = {
        {"&X = Y&, &X > Y&", false}, {"&X > Y&, &X = Y&", false}, {"&Y = X&, &Y < X&", false},
        {"&X = Y&, &X <= Y&", true}, {"&X >= Y&, &X = Y&", true},
    };
    const std::string doc = document(3, "m1");
    for (const Case& c : cases)
        for (const char* group : {"and(", "or("})
            for (bool swapped : {false, true})
                for (bool negated : {false, true}) {
                    const std::string operands =
                        swapped ? std::string(kMails) + ", " + kPeople : std::string(kPeople) + ", " + kMails;
                    const std::string rule =
                        std::string("filterAllBest ") + group + operands + ") in file 'doc.xml' where " + c.conditions;
                    const std::string f = negated ? rule + " (N)" : "count (" + rule + ")";
                    const std::uint64_t before = axf::app::choicesFoundRefusedByFirstTriples();
                    const std::string printed = printedOrFailure(f, doc, false);
                    const std::uint64_t refused = axf::app::choicesFoundRefusedByFirstTriples() - before;
                    EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
                    // A count of an `or` this small is made from its leaves' runs first.
                    if (!c.passes && (negated || std::string(group) == "and(")) {
                        EXPECT_GE(refused, 1u) << f;
                    }
                    if (!negated) {
                        EXPECT_EQ(printed == "<Empty Result/>\n", !c.passes) << f << "\n" << printed;
                    }
                }
}

// A negated rule, and a count of an `or`, over enough people that the walk
// over the pairs of their matches (the count from their runs) would be
// taken: the document stays whole, the count is none, told from the first
// triples.
TEST(ComparisonsOfTwoNames, NegatedAndCountedWithoutWalkingPairs) {
    const std::string doc = document(40, "m7");
    for (const char* conditions : {"&X = Y&, &X > Y&", "&Y < X&, &Y = X&"})
        for (const char* group : {"and(", "or("})
            for (bool negated : {false, true}) {
                const std::string rule =
                    std::string("filterAllBest ") + group + kPeople + ", " + kMails + ") in file 'doc.xml' where " + conditions;
                const std::string f = negated ? rule + " (N)" : "count (" + rule + ")";
                const std::uint64_t before = axf::app::choicesFoundRefusedByFirstTriples();
                const std::string printed = printedOrFailure(f, doc, false);
                EXPECT_EQ(axf::app::choicesFoundRefusedByFirstTriples() - before, 1u) << f;
                EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
            }
}

// A listing where some pairs pass: only the pairs of entries whose first
// triples share a value's class under `=` are examined, not every choice
// of a person x persona entry and a mail; listed as the list of every
// match checked one by one lists it.
TEST(ComparisonsOfTwoNames, ListingNarrowedByFirstTriples) {
    const std::string doc = document(6, "m1");
    for (const char* conditions : {"&X = Y&, &X <= Y&", "&X >= Y&, &Y = X&"})
        for (bool swapped : {false, true}) {
            const std::string operands = swapped ? std::string(kMails) + ", " + kPeople : std::string(kPeople) + ", " + kMails;
            const std::string f = "filterAllBest and(" + operands + ") in file 'doc.xml' where " + conditions;
            const std::uint64_t before = axf::app::productsNarrowedAtFirstTriples();
            const std::string printed = printedOrFailure(f, doc, false);
            EXPECT_GE(axf::app::productsNarrowedAtFirstTriples() - before, 1u) << f;
            EXPECT_NE(printed, "<Empty Result/>\n") << f;
            EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        }
}

// The pairs checked grow with the first triples, not with the pairs of
// persons and personae, nor with the matches of the mails.
TEST(ComparisonsOfTwoNames, PairsCheckedOnlyWhereValuesMeet) {
    const std::string doc = document(40, "m7");
    const std::string f =
        std::string("filterAllBest and(") + kPeople + ", " + kMails + ") in file 'doc.xml' where &X = Y&, &X > Y&";
    const std::uint64_t before = axf::app::comparedFirstTriplePairs();
    EXPECT_EQ(printedOrFailure(f, doc, false), "<Empty Result/>\n");
    const std::uint64_t checked = axf::app::comparedFirstTriplePairs() - before;
    EXPECT_GE(checked, 2u);  // m7 of its person and of the one in regions
    EXPECT_LE(checked, 41u);
}

// Random people and mails, values of both kinds, names bound first by a
// person or (where a person binds nothing) by a persona, under `and` or
// `or`: the listing, the negated rule and the count are what the list of
// every match checked one by one gives.
TEST(ComparisonsOfTwoNames, ListsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(38601);
    static const char* const values[] = {"a", "b", "1", "1.0", "10", "b "};
    auto value = [&] { return std::string(values[rng() % 6]); };
    auto someone = [&](const char* tag) {
        const std::string t(tag);
        switch (rng() % 3) {
            case 0: return "<" + t + "/>";
            case 1: return "<" + t + ">" + value() + "</" + t + ">";
            default: return "<" + t + "><name>" + value() + "</name><emailaddress>" + value() + "</emailaddress></" + t + ">";
        }
    };
    const char* const tied[] = {"people(person(Y) | persona(Y))", "people(persona(Y) | person(Y) | person(Y))"};
    const char* const others[] = {"person(emailaddress(X))", "person(X)", "person(age(X), name(Y))"};
    const char* const ops[] = {"=", "<", ">", "<=", ">="};
    for (int round = 0; round < 150; ++round) {
        std::string d = "<site><people>";
        for (int k = 0, n = int(rng() % 5) + 1; k < n; ++k) d += someone(rng() % 2 ? "person" : "persona");
        d += "</people><regions>";
        for (int k = 0, n = int(rng() % 3); k < n; ++k) d += someone("person");
        d += "</regions></site>";
        const std::string a = tied[rng() % 2], b = others[rng() % 3];
        const std::string operands = rng() % 2 ? a + ", " + b : b + ", " + a;
        const std::string group = rng() % 2 ? "and(" : "or(";
        std::string conditions = rng() % 2 ? "&X = Y&" : "&Y = X&";
        const std::string other = std::string(rng() % 2 ? "&X " : "&Y ") + ops[rng() % 5] + (rng() % 2 ? " Y&" : " X&");
        conditions = rng() % 2 ? conditions + ", " + other : other + ", " + conditions;
        const std::string f = std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") + group + operands +
                              ") in file 'doc.xml' where " + conditions;
        for (const std::string& g : {f, f + " (N)", "count (" + f + ")"})
            EXPECT_EQ(printedOrFailure(g, d, false), printedOrFailure(g, d, true)) << g << "\n" << d;
    }
}

}  // namespace
