// A negated rule over a product of queries where one of them stands for
// tied siblings (persons under one people element, beside the regions)
// walks the tied entry's parts among the other queries' entries: a removal
// forgets only what it reached of each part. Each round compares the
// printed document with the one the list of every match, removed entry by
// entry, leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Six to nine persons, each with a name and an age from narrow ranges (some
// without one, some with two), so that the values relate both ways and the
// removals leave some persons refused where they were accepted; a few
// regions with items.
std::string peopleAndRegions(std::mt19937& rng) {
    const char* names[] = {"Anna", "bruno", "Carla", "30", "7"};
    auto pick = [&] { return std::string(names[rng() % 5]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 6 + int(rng() % 4); i < n; ++i) {
        d += "<person>";
        if (rng() % 5) d += "<name>" + pick() + "</name>";
        if (rng() % 4) d += "<age>" + pick() + "</age>";
        if (rng() % 6 == 0) d += "<age>" + pick() + "</age>";
        d += "</person>";
    }
    d += "</people><regions>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) d += "<item><name>" + pick() + "</name></item>";
    return d + "</regions></site>";
}

TEST(TiedProductParts, LeavesWhatRemovingEveryMatchLeaves) {
    std::mt19937 rng(24317);
    const char* conditions[] = {
        "&X < Y&", "&Y < X&", "&X = Y&", "&X match [A-C].*&", "&X < Y&, &Y match .*a.*&", "&X > Y&", "&Y = X&, &X match [0-9]+&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterBestExact ", "filterOneBest "};
    const char* others[] = {"regions()", "regions(item())", "regions(item(name(Z)))"};
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 160; ++round) {
        const std::string doc = peopleAndRegions(rng);
        // The siblings in every order, the tied query first or last.
        std::vector<std::string> siblings = {"person(Y)", "person(name(X))", "person(age(X))"};
        std::shuffle(siblings.begin(), siblings.end(), rng);
        const std::string people = "people(" + siblings[0] + ", " + siblings[1] + ", " + siblings[2] + ")";
        const std::string other = others[rng() % 3];
        const std::string query = rng() % 2 ? "and(" + people + ", " + other + ")" : "and(" + other + ", " + people + ")";
        const std::string f = statements[rng() % 4] + query + " in file 'doc.xml' where " + conditions[rng() % 7] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

// A product with a query that binds nothing beside the tied one, whose
// names it compares: the entries that hold the trees of the one examined
// just before, save the other query's matches, are passed over where
// examining them could remove nothing. The persons carry phones (some
// nested in an address, so that a removal reaches what a comparison
// reads) and values that relate both ways, enough of them that the entries
// are walked part by part; every operand order.
TEST(TiedProductParts, PassesOverUnchangedEntriesAsRemovingEveryMatch) {
    std::mt19937 rng(24319);
    const char* values[] = {"3", "12", "40", "7", "Anna"};
    auto pick = [&] { return std::string(values[rng() % 5]); };
    auto document = [&] {
        std::string d = "<site><people>";
        for (int i = 0, n = 10 + int(rng() % 6); i < n; ++i) {
            d += "<person>";
            if (rng() % 4) d += "<name>" + pick() + "</name>";
            if (rng() % 3) d += "<phone>" + pick() + "</phone>";
            if (rng() % 4)
                d += "<address><zipcode>" + pick() + "</zipcode>" + (rng() % 3 ? "" : "<phone>1</phone>") + "</address>";
            d += "</person>";
        }
        d += "</people><regions>";
        for (int i = 0, n = 3 + int(rng() % 4); i < n; ++i) d += "<item><quantity>" + pick() + "</quantity></item>";
        return d + "</regions></site>";
    };
    const char* conditions[] = {"&X < Y&", "&X = Y&", "&X + 1 < Y&", "&Y > X&, &X match [0-9]+&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    const char* compared[] = {"site(people(person(address(zipcode(Y)))), regions(item(quantity(X))))",
                              "site(people(person(name(Y))), regions(item(quantity(X))))",
                              "site(regions(item(quantity(X))), people(person(address(zipcode(Y)))))"};
    const char* unbound[] = {"person(phone())", "address(phone())", "person()"};
    const std::uint64_t passedBefore = axf::app::entriesPassedOverUnchanged();
    for (int round = 0; round < 100; ++round) {
        const std::string doc = document();
        const std::string a = compared[rng() % 3], b = unbound[rng() % 3];
        const std::string query = rng() % 2 ? "and(" + a + ", " + b + ")" : "and(" + b + ", " + a + ")";
        const std::string f = statements[rng() % 3] + query + " in file 'doc.xml' where " + conditions[rng() % 4] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesPassedOverUnchanged(), passedBefore);
}

// The same with the query that binds nothing written in every place: an
// entry whose trees that bind were examined before, for another match of
// that query, is passed over where no removal since reached what its
// examination read. Personas hold what the conditions compare, persons
// and some personas' addresses the nodes the other query removes (so that
// its removals reach the compared trees, a zipcode among them), and the
// compared queries stand under one root or apart, in every order.
TEST(TiedProductParts, PassesOverEntriesExaminedEarlierAsRemovingEveryMatch) {
    std::mt19937 rng(24320);
    const char* values[] = {"3", "12", "40", "7", "Anna"};
    auto pick = [&] { return std::string(values[rng() % 5]); };
    auto document = [&] {
        std::string d = "<site><people>";
        for (int i = 0, n = 8 + int(rng() % 5); i < n; ++i) {
            d += "<person>";
            if (rng() % 4) d += "<name>" + pick() + "</name>";
            if (rng() % 3) d += "<phone>" + pick() + "</phone>";
            d += "</person>";
            if (i % 2) continue;
            d += "<persona>";
            if (rng() % 5)
                d += "<address><zipcode>" + pick() + "</zipcode>" + (rng() % 3 ? "" : "<phone>1</phone>") + "</address>";
            d += "</persona>";
        }
        d += "</people><regions><europe>";
        for (int i = 0, n = 4 + int(rng() % 4); i < n; ++i) d += "<item><quantity>" + pick() + "</quantity></item>";
        return d + "</europe></regions></site>";
    };
    const char* conditions[] = {"&X < Y&", "&X = Y&", "&X + 1 < Y&", "&Y > X&, &X match [0-9]+&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    const std::string persona = "people(persona(address(zipcode(Y))))", item = "europe(item(quantity(X)))";
    const char* unbound[] = {"person(phone())", "address(phone())", "person()", "zipcode()"};
    // Passed over one by one, or, where the query that binds nothing stands
    // on one side of the product, with the rest of a sweep of the other side.
    auto passedOver = [] { return axf::app::entriesPassedOverAsExaminedEarlier() + axf::app::choicesPassedOverSettled(); };
    const std::uint64_t passedBefore = passedOver();
    for (int round = 0; round < 100; ++round) {
        const std::string doc = document();
        std::vector<std::string> operands = {persona, item};
        std::shuffle(operands.begin(), operands.end(), rng);
        const std::string b = unbound[rng() % 4];
        std::string query;
        if (rng() % 3) {
            const std::string site = operands[0] == persona ? "site(" + persona + ", regions(" + item + "))"
                                                            : "site(regions(" + item + "), " + persona + ")";
            query = rng() % 2 ? "and(" + site + ", " + b + ")" : "and(" + b + ", " + site + ")";
        } else {
            operands.insert(operands.begin() + std::ptrdiff_t(rng() % 3), b);
            query = "and(" + operands[0] + ", " + operands[1] + ", " + operands[2] + ")";
        }
        const std::string f = statements[rng() % 3] + query + " in file 'doc.xml' where " + conditions[rng() % 4] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(passedOver(), passedBefore);
}

// A product whose tied entry's parts have more matches than the walk takes
// where other ways remain, with a name that both operands bind and a
// condition that reads it beside a name one binds (so that no leaf's
// conditions stand alone): nothing else removes it without building it
// whole, and it is walked part by part all the same. The documents are
// small, the walk's bound lowered to reach it; alternatives binding the
// shared name or not, every operand order, against every match.
TEST(TiedProductParts, WalksWidePartsWhereTheProductWouldBeBuiltWhole) {
    std::mt19937 rng(28401);
    const char* values[] = {"1", "3", "4", "8", "12", "Anna"};
    auto pick = [&] { return std::string(values[rng() % 6]); };
    auto document = [&] {
        std::string d = "<site><people>";
        for (int i = 0, n = 2 + int(rng() % 4); i < n; ++i) d += "<person><id>" + pick() + "</id></person>";
        d += "</people><regions><europe>";
        for (int i = 0, n = 2 + int(rng() % 4); i < n; ++i) {
            d += "<articolo>";
            if (rng() % 2) d += "<codice>" + pick() + "</codice>";
            if (rng() % 2) d += "<nome>" + pick() + "</nome>";
            if (rng() % 2) d += "<mailbox>" + pick() + "</mailbox>";
            if (rng() % 3 == 0) d += "<descrizione>" + pick() + "</descrizione>";
            d += "</articolo>";
            if (rng() % 3 == 0) d += "<item><description>" + pick() + "</description></item>";
        }
        return d + "</europe></regions></site>";
    };
    const char* alternatives[] = {"articolo(codice(Z), descrizione())", "($item(description()), articolo($nome(Y), mailbox(Z)))",
                                  "articolo(mailbox(Y), nome[1](X), codice())", "articolo()", "articolo(Z)"};
    const char* conditions[] = {"&Y * 2 <= X + 5&", "&X < Y&", "&Y = X&", "&Z < Y&, &X > 2&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest ", "filterBestExact "};
    const std::uint64_t wideBefore = axf::app::productsWalkedByWideParts();
    axf::app::FewPartMatchesScope few(4);
    for (int round = 0; round < 120; ++round) {
        const std::string doc = document();
        std::vector<std::string> shown(std::begin(alternatives), std::end(alternatives));
        std::shuffle(shown.begin(), shown.end(), rng);
        shown.resize(2 + rng() % 4);
        std::string europe = "europe(" + shown[0];
        for (std::size_t a = 1; a < shown.size(); ++a) europe += " | " + shown[a];
        europe += ")";
        const std::string regions = rng() % 2 ? "regions(" + europe + ", articolo(X))" : "regions(articolo(X), " + europe + ")";
        const std::string query = rng() % 2 ? "and(id(Y), " + regions + ")" : "and(" + regions + ", id(Y))";
        const std::string f = statements[rng() % 4] + query + " in file 'doc.xml' where " + conditions[rng() % 4] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::productsWalkedByWideParts(), wideBefore);
}

// The filter whose product was built whole, running out of memory from
// 0.4 MB of auction document, over a small document of the same kind: the
// ids of persons, articles with numbers and items beside some of them.
TEST(TiedProductParts, SharedNameProductRemovedByWidePartsAsEveryMatch) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 4; ++i) doc += "<person><id>" + std::to_string(i * 3) + "</id></person>";
    doc += "</people><regions><europe>";
    for (int i = 0; i < 6; ++i)
        doc += "<articolo><codice>" + std::to_string(i % 7) + "</codice><nome>" + std::to_string(i % 5) + "</nome><mailbox>" +
               std::to_string(i % 4 * 3) + "</mailbox><descrizione>d</descrizione></articolo>" +
               (i % 3 ? "" : "<item><description>x</description></item>");
    doc += "</europe></regions></site>";
    const std::string f =
        "filterAllBest and(id(Y), regions(europe(articolo(codice(Z), descrizione()) | ($item(description()), "
        "articolo($nome(Y), mailbox(Z))) | articolo(mailbox(Y), nome[1](X), codice()) | articolo() | articolo(Z)), "
        "articolo(X))) in file 'doc.xml' where &Y * 2 <= X + 5& (N)";
    axf::app::FewPartMatchesScope few(4);
    const std::uint64_t wideBefore = axf::app::productsWalkedByWideParts();
    const std::string printed = printedOrFailure(f, doc, false);
    EXPECT_EQ(axf::app::productsWalkedByWideParts(), wideBefore + 1);
    EXPECT_EQ(printed, printedOrFailure(f, doc, true));
    EXPECT_EQ(printed.find("fails: "), std::string::npos) << printed;
}

// A product whose leaves are not of the walk's kinds (a leaf with several
// tied entries, three queries) is removed as before, with the same outcome.
TEST(TiedProductParts, OtherProductsKeepTheirOutcome) {
    std::mt19937 rng(24318);
    const char* queries[] = {
        "and(people(person(Y), person(name(X))), regions(), people(person(age(X))))",
        "and(person(name(X), age(Y)), regions())",
        "and(people(person(name(X)), person(age(Y))), regions(item(name(Z))))",
    };
    for (int round = 0; round < 60; ++round) {
        const std::string doc = peopleAndRegions(rng);
        const std::string f = std::string("filterAllBest ") + queries[rng() % 3] + " in file 'doc.xml' where &X < Y& (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

}  // namespace
