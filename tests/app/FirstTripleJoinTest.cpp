// A negated rule over tied siblings comparing a name bound once with a
// name bound in two siblings, read at its first triple: of the sibling
// binding the name bound once and the first sibling binding the other, the
// later one is looked up by the comparison with the earlier one's match
// (where the later is the first binding the name read at its first
// triple, its matches binding no triple of it always looked at; where the
// earlier is, only where the sibling binding the name once is the last,
// and a match of it binding no triple of the name narrows nothing),
// while the group is still checked at its last sibling. The
// earlier name is bound to elements too, whose values are read in part (a
// number and a word after it, or words): a later text may pass such a
// value only where it passes its beginning, or below it, begins with it.
// Each round compares the printed document with the one the list of every
// match, removed entry by entry, leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Eight to eleven persons, each with some of an age, a name, a phone and
// an info element holding two values (a number before a word, or words):
// values numbers and words from narrow ranges, some texts beginning with
// others, some empty.
std::string persons(std::mt19937& rng) {
    const char* words[] = {"Anna", "An", "12", "30", "7.5", "zeta", "Annabel", "", "120", "b"};
    auto value = [&] { return std::string(words[rng() % 10]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 8 + int(rng() % 4); i < n; ++i) {
        d += "<person>";
        if (rng() % 5) d += "<age>" + value() + "</age>";
        if (rng() % 4) d += "<name>" + value() + "</name>";
        if (rng() % 3) d += "<phone>" + value() + "</phone>";
        if (rng() % 2) d += "<info><street>" + value() + "</street><city>" + value() + "</city></info>";
        d += "</person>";
    }
    return d + "</people></site>";
}

// Rounds of negated filters over random documents, each a random list of
// siblings under `people` (at times beside `people()` under `and`) with
// random conditions: each prints what the list of every match prints.
template <std::size_t Siblings, std::size_t Conditions, class Document>
void negatedRoundsAsEveryMatchAlone(std::mt19937& rng, int rounds, const char* const (&siblings)[Siblings],
                                    const char* const (&conditions)[Conditions], Document document) {
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    for (int round = 0; round < rounds; ++round) {
        const std::string doc = document(rng);
        std::string query = std::string("people(") + siblings[rng() % Siblings] + ")";
        if (rng() % 4 == 0) query = "and(" + query + ", people())";
        const std::string f =
            statements[rng() % 3] + query + " in file 'doc.xml' where " + conditions[rng() % Conditions] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

TEST(FirstTripleJoin, FirstSiblingBindingTheNameLookedUpByTheComparison) {
    std::mt19937 rng(25201);
    const char* siblings[] = {
        "person(age(Y)), person(name(X)), person(phone(X))", "person(info(Y)), person(name(X)), person(phone(X))",
        "person(Y), person(name(X)), person(phone(X))", "person(age(Y)), person(name(X)), person(info(X))",
        "person(info(Y)), person(name(X)), person(age(Z)), person(phone(X))",
        // The sibling binding the name read at its first triple first.
        "person(name(X)), person(phone(X)), person(age(Y))", "person(phone(X)), person(name(X)), person(info(Y))",
        "person(name(X)), person(age(Y)), person(phone(X))", "person(info(X)), person(Y), person(name(X))",
        "person(name(X)), person(age(Z)), person(phone(X)), person(info(Y))"};
    const char* conditions[] = {"&X < Y&",  "&Y < X&",     "&X > Y&",           "&X = Y&",          "&X <= Y&",
                                "&Y >= X&", "&X + 1 > Y&", "&X < Y&, &Z > 10&", "&X = Y&, &Z < 40&"};
    negatedRoundsAsEveryMatchAlone(rng, 400, siblings, conditions, persons);
}

// 150 persons numbered n, each with the name and the phone zn, the age n
// where `ages`, and an address whose street bn and city c go on with
// `addressTail`.
std::string personsNamedAboveTheirAddresses(bool ages, const std::string& addressTail) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 150; ++i) {
        const std::string n = std::to_string(i);
        doc += "<person><name>z" + n + "</name><phone>z" + n + "</phone>" + (ages ? "<age>" + n + "</age>" : "") +
               "<address><street>b" + n + addressTail + "</street><city>c" + addressTail + "</city></address></person>";
    }
    return doc + "</people></site>";
}

// Prints the filter's result, expecting the walk to look at fewer than 2,000
// part matches and check fewer than 2,000 condition groups on the way.
std::string printedLookingAtFewMatches(const std::string& f, const std::string& doc) {
    const std::uint64_t looked = axf::app::partMatchesLookedAt(), checked = axf::app::conditionGroupsChecked();
    const std::string printed = printedOrFailure(f, doc, false);
    EXPECT_LT(axf::app::partMatchesLookedAt() - looked, 2000u) << f;
    EXPECT_LT(axf::app::conditionGroupsChecked() - checked, 2000u) << f;
    return printed;
}

// Persons whose names (words above every age and every address) no other
// value lies above: in every order of the siblings, each person's match
// meets no match of the sibling it is compared with, rather than each
// other person's, nor each pair of persons' (the two siblings before the
// one binding Y). Addresses begin with a word, which no longer leaves
// every name to pass their first bytes.
TEST(FirstTripleJoin, NoMatchPassingTheComparisonEndsEachChoiceAtOnce) {
    const std::string doc = personsNamedAboveTheirAddresses(true, "");
    const char* siblings[] = {
        "person(name(X)), person(phone(X)), person(age(Y))", "person(phone(X)), person(name(X)), person(age(Y))",
        "person(age(Y)), person(name(X)), person(phone(X))", "person(address(Y)), person(name(X)), person(phone(X))",
        "person(name(X)), person(phone(X)), person(address(Y))"};
    for (const char* sibling : siblings)
        for (const char* condition : {"&X < Y&", "&Y >= X&", "&X + 1 < Y&"}) {
            const std::string f =
                std::string("filterAllExact people(") + sibling + ") in file 'doc.xml' where " + condition + " (N)";
            const std::string printed = printedLookingAtFewMatches(f, doc);
            EXPECT_NE(printed.find("<name>z149</name>"), std::string::npos) << f << "\n" << printed;
        }
}

// Persons whose short names and phones are compared with their long
// addresses (several words, blanks where a beginning may end): the
// addresses, the later sibling, are read no further than a comparison
// with every name looks, and filed by that beginning.
std::string personsWithLongAddresses(std::mt19937& rng) {
    const char* shortWords[] = {"An", "Anna", "12", "b", "zeta", "A", "", "7.5"};
    const char* words[] = {"An", "Anna", "Annabel", "zeta", "12", "b", " An", "Anna ", "An na", "", "12 5", "A"};
    std::string d = "<site><people>";
    for (int i = 0, n = 8 + int(rng() % 4); i < n; ++i) {
        d += "<person>";
        if (rng() % 4) d += std::string("<name>") + shortWords[rng() % 8] + "</name>";
        if (rng() % 3) d += std::string("<phone>") + shortWords[rng() % 8] + "</phone>";
        if (rng() % 4) {
            d += "<address>";
            for (const char* tag : {"<street>", "<city>", "<country>"})
                if (rng() % 3) d += tag + std::string(words[rng() % 12]) + "</" + (tag + 1);
            d += "</address>";
        }
        d += "</person>";
    }
    return d + "</people></site>";
}

TEST(FirstTripleJoin, LongLaterValuesFiledByTheirBeginnings) {
    std::mt19937 rng(26901);
    const char* siblings[] = {"person(name(X)), person(phone(X)), person(address(Y))",
                              "person(name(X)), person(address(Y)), person(phone(X))",
                              "person(phone(X)), person(Y), person(name(X))", "person(name(X)), person(phone(X)), person(Y)",
                              "person(address(Y)), person(name(X)), person(phone(X))"};
    const char* conditions[] = {"&X < Y&", "&Y < X&", "&X > Y&", "&X <= Y&", "&Y >= X&", "&X + 1 < Y&", "&X = Y&", "&Y = X&"};
    negatedRoundsAsEveryMatchAlone(rng, 300, siblings, conditions, personsWithLongAddresses);
}

// Under `=`, two words are equal by their texts as compared, without the
// blanks at their ends: "Anna " equals "Anna" (a person's country and
// another's), whichever sibling binds X first and whether the sibling
// binding Y comes first or last. The choices, and so the values removed,
// follow from that: the country "Anna " goes, "Anna" stays.
TEST(FirstTripleJoin, EqualWordsDifferingInBlanksAtTheirEnds) {
    const std::string doc =
        "<site><people><person><name>An</name><phone></phone><address><street>b</street><city>A</city></address>"
        "</person><person><name>A</name><phone>b</phone></person><person><name>An</name><phone>12</phone><address>"
        "<city>A</city><country>zeta</country></address></person><person><name>Anna</name><phone>12</phone><address>"
        "<street>An</street><city>Anna </city><country>A</country></address></person><person><phone>An</phone>"
        "<address><street>Annabel</street><city>An na</city><country>Anna </country></address></person><person>"
        "<name>b</name><phone>12</phone><address><street>Anna</street><city>b</city><country>An na</country>"
        "</address></person><person><name>A</name><phone></phone></person><person><name>A</name><phone>7.5</phone>"
        "<address><street>12 5</street><country>Anna</country></address></person><person><phone>12</phone><address>"
        "<street>zeta</street><city>Anna</city><country> An</country></address></person><person><name>Anna</name>"
        "<phone>An</phone><address><street>Anna </street><country>12 5</country></address></person><person>"
        "<name>An</name><phone>Anna</phone><address><street>Annabel</street><country>12</country></address>"
        "</person></people></site>";
    const std::string first =
        "filterOneBest people(person(address(Y)), person(name(X)), person(phone(X))) in file 'doc.xml' where &X = Y& (N)";
    const std::string printed = printedOrFailure(first, doc, false);
    EXPECT_EQ(printed.find("<country>Anna </country>"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<country>Anna</country>"), std::string::npos) << printed;
    for (const char* statement : {"filterOneBest ", "filterAllBest ", "filterAllExact ", "filterBestExact "})
        for (const char* siblings :
             {"person(address(Y)), person(name(X)), person(phone(X))", "person(address(Y)), person(phone(X)), person(name(X))",
              "person(name(X)), person(phone(X)), person(address(Y))", "person(phone(X)), person(name(X)), person(address(Y))"})
            for (const char* condition : {"&X = Y&", "&Y = X&"}) {
                const std::string f =
                    std::string(statement) + "people(" + siblings + ") in file 'doc.xml' where " + condition + " (N)";
                EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f;
            }
}

// Addresses longer than any beginning read whole: filed by the beginning
// that a comparison with the names looks at, no name's match meets them,
// rather than each being looked at with each pair of persons.
TEST(FirstTripleJoin, LongLaterValuesNarrowedByTheirBeginnings) {
    const std::string doc = personsNamedAboveTheirAddresses(false, " " + std::string(300, 'w'));
    for (const char* sibling :
         {"person(name(X)), person(phone(X)), person(address(Y))", "person(phone(X)), person(name(X)), person(address(Y))"})
        for (const char* condition : {"&X < Y&", "&Y >= X&"}) {
            const std::string f =
                std::string("filterAllExact people(") + sibling + ") in file 'doc.xml' where " + condition + " (N)";
            const std::string printed = printedLookingAtFewMatches(f, doc);
            EXPECT_NE(printed.find("<name>z149</name>"), std::string::npos) << f;
        }
}

}  // namespace
