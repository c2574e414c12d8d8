// Listings whose conditions read variables bound below two or three tied
// siblings (people(person(name(X)), person(name(Y))) with &X < Y&): the
// search merges every tie and each match is checked as it is printed, so
// the listing holds an entry per match of the siblings' parent, not one per
// pair of their bindings, and prints what the list of every match prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/app/KeptListing.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using namespace axf::app;
using axf::testfilter::printedKeeping;
using axf::testfilter::printedOrFailure;

// Persons with zero to two names and maybe an address, items with names:
// names repeat, so that ties bind equal values and comparisons tie.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><people>";
    for (int i = 0, n = static_cast<int>(rng() % 5); i < n; ++i) {
        d += "<person id=\"p" + std::to_string(i) + "\">";
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) d += "<name>n" + std::to_string(rng() % 4) + "</name>";
        if (rng() % 3 == 0) d += "<address><city>n" + std::to_string(rng() % 4) + "</city></address>";
        d += "</person>";
    }
    d += "</people><regions>";
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i)
        d += "<item><name>n" + std::to_string(rng() % 4) + "</name></item>";
    return d + "</regions></site>";
}

std::string randomPart(std::mt19937& rng, const std::string& variable) {
    const char* bound[] = {"person(name(V))", "person(V)", "person(address(city(V)))", "name(V)"};
    const char* plain[] = {"person()", "person(name())", "person(address())"};
    if (variable.empty()) return plain[rng() % 3];
    std::string part = bound[rng() % 4];
    part.replace(part.find('V'), 1, variable);
    return part;
}

// Two or three siblings that bind X, Y (and Z), some plain siblings between
// them, now and then the last two as alternatives, under people or, one
// level higher, beside the items.
std::string randomQuery(std::mt19937& rng, int readSiblings) {
    std::vector<std::string> parts;
    const char* variables[] = {"X", "Y", "Z"};
    for (int i = 0; i < readSiblings; ++i) parts.push_back(randomPart(rng, variables[i]));
    for (int k = static_cast<int>(rng() % 2); k > 0; --k)
        parts.insert(parts.begin() + static_cast<long>(rng() % (parts.size() + 1)), randomPart(rng, ""));
    if (rng() % 5 == 0) {
        // Alternatives come last; beside siblings, in parentheses.
        const std::size_t last = parts.size() - 1;
        parts[last - 1] += " | " + parts[last];
        parts.pop_back();
        if (parts.size() > 1) parts.back() = "(" + parts.back() + ")";
    }
    std::string q = "people(";
    for (std::size_t i = 0; i < parts.size(); ++i) q += (i ? ", " : "") + parts[i];
    q += ")";
    if (rng() % 4 == 0) q = "site(" + q + ", regions(item(name(" + (readSiblings == 3 ? "W" : "Z") + "))))";
    return q;
}

std::string randomConditions(std::mt19937& rng, int readSiblings) {
    const char* two[] = {"&X < Y&", "&Y <= X&", "&X = Y&", "&X match n[12]&, &Y match n.*&", "&X < Y&, &Y match n[0-2]&"};
    const char* three[] = {"&X < Y&, &Y < Z&", "&X = Z&", "&X <= Y&, &Z match n[13]&", "&X = Y ++ Z&"};
    return readSiblings == 2 ? two[rng() % 5] : three[rng() % 4];
}

TEST(TiedSiblingsRead, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(6407);
    int checkedEach = 0;
    for (int round = 0; round < 300; ++round) {
        const int readSiblings = 2 + static_cast<int>(rng() % 2);
        const std::string doc = randomDocument(rng);
        const std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + randomQuery(rng, readSiblings) +
                              " in file 'doc.xml' where " + randomConditions(rng, readSiblings);
        const std::string want = printedOrFailure(f, doc, true);
        ResultDocument listed;
        ASSERT_EQ(printedKeeping(f, doc, false, listed), want) << f << "\n" << doc;
        checkedEach += listed.tied && listed.tied->checkEach;
    }
    EXPECT_GT(checkedEach, 50) << checkedEach;
}

// Twenty persons: the listing holds the one match of people, which stands
// for the 400 pairs of persons (those the condition accepts printed), where
// ties kept apart for the condition would hold an entry per pair.
TEST(TiedSiblingsRead, HoldsOneEntryPerParentMatch) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 20; ++i) doc += "<person><name>n" + std::to_string(i % 7) + "</name></person>";
    doc += "</people></site>";
    for (const char* f : {"filterAllBest people(person(name(X)), person(name(Y))) in file 'doc.xml' where &X < Y&",
                          "filterAllBest people(person(name(Y)), person(), person(name(X))) in file 'doc.xml' where &X < Y&"}) {
        ResultDocument listed;
        const std::string printed = printedKeeping(f, doc, false, listed);
        EXPECT_EQ(listed.matches.size(), 1u) << f;
        EXPECT_TRUE(listed.tied && listed.tied->checkEach) << f;
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
    }
}

// Siblings in two branches (persons' names, items' names) whose ties pair
// every person with every item, compared once: each side's names are keyed
// once, and the checks walk, for each person, only the items whose names
// may relate to its name, so that the matches they give follow the pairs
// accepted (a few, or none under `=`), not the 3600 pairs; a third branch
// read by its own conditions alone is narrowed to its accepted auctions.
// The listing prints what the list of every match prints, under each
// operator and in either operand order, own conditions or a second
// comparison beside the comparison.
TEST(TiedSiblingsRead, WalksOnlyTheComparedSidesPairsThatRelate) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 60; ++i) doc += "<person><name>p" + std::to_string(100 + i) + "</name></person>";
    doc += "</people><regions>";
    for (int europe = 0; europe < 3; ++europe) {
        doc += "<europe>";
        for (int i = 0; i < 20; ++i) doc += "<item><name>p" + std::to_string(150 + 7 * i + europe) + "</name></item>";
        doc += "</europe>";
    }
    doc += "</regions><open_auctions>";
    for (int i = 0; i < 10; ++i) doc += "<open_auction><initial>" + std::to_string(i) + "</initial></open_auction>";
    doc += "</open_auctions></site>";
    const std::string two = "site(people(person(name(X))), regions(europe(item(name(Y)))))";
    const std::string three =
        "site(people(person(name(X))), regions(europe(item(name(Y)))), open_auctions(open_auction(initial(Z))))";
    struct Case {
        const std::string& query;
        const char* conditions;
        std::uint64_t mostGiven;  // the matches the checks give at most
    };
    const Case cases[] = {
        {two, "&X = Y&", 12},
        {two, "&Y = X&", 12},
        {two, "&X > Y&", 60},
        {two, "&Y < X&", 60},
        {two, "&X >= Y&", 80},
        {two, "&Y <= X&", 80},
        {two, "&X < Y&", 3600},
        {two, "&X match p1[0-4].*&, &X = Y&", 12},
        // Compared twice: walked by the trees one comparison relates.
        {two, "&X < Y&, &X > Y&", 60},
        {two, "&Y > X&, &Y <= X&", 80},
        {three, "&X = Y&, &Z > 6&", 40},
        {three, "&Z match [0-4]&, &Y < X&", 300},
        {three, "&X = Y&, &Z > 20&", 0},
    };
    for (const char* statement : {"filterAllExact ", "filterAllBest "})
        for (const Case& c : cases) {
            const std::string f = statement + c.query + " in file 'doc.xml' where " + c.conditions;
            const std::uint64_t walked = ComparedTieSides::entriesWalked();
            const std::uint64_t given = MatchChecks::matchesGiven();
            const std::string printed = printedOrFailure(f, doc, false);
            EXPECT_GT(ComparedTieSides::entriesWalked(), walked) << f;
            EXPECT_LE(MatchChecks::matchesGiven() - given, 2 * c.mostGiven) << f;
            EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        }
}

// The same siblings under (N), where the document loses each accepted
// match before the next is checked: a comparison by text (a person's name,
// a word, with an auction's initial value, mostly numbers) looks the
// later sibling's matches up by their greatest or least text, so that the
// groups checked follow the pairs removed (one per person at most under
// `>`, where every name passes every number) rather than the 3600 pairs,
// under each ordering, in either operand order, with a second ordering of
// the same names beside it, and a word's removal by a number too.
TEST(TiedSiblingsRead, NegatedComparisonByTextLooksUpTheRelatedValues) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 60; ++i) doc += "<person><name>p" + std::to_string(100 + i) + "</name></person>";
    doc += "</people><open_auctions>";
    for (int i = 0; i < 60; ++i) {
        const std::string value = i % 20 == 7 ? "p1" + std::to_string(30 + i / 20) : std::to_string(i);
        doc += "<open_auction><initial>" + value + "</initial></open_auction>";
    }
    doc += "</open_auctions></site>";
    const std::string query = "site(people(person(name(X))), open_auctions(open_auction(initial(Y))))";
    const char* conditions[] = {"&X < Y&",  "&Y > X&",          "&X <= Y&",          "&X > Y&", "&Y <= X&",
                                "&X >= Y&", "&X > Y&, &X < Y&", "&Y < X&, &Y >= X&", "&X = Y&"};
    for (const char* statement : {"filterAllExact ", "filterAllBest "})
        for (const char* c : conditions) {
            const std::string f = statement + query + " in file 'doc.xml' where " + c + " (N)";
            const std::uint64_t before = conditionGroupsChecked();
            const std::string printed = printedOrFailure(f, doc, false);
            EXPECT_LE(conditionGroupsChecked() - before, 150u) << f;
            EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        }
}

// A `|` list of edges, one binding Z (both attributes), one X (its `to`),
// one nothing, under a comparison of the two: the listing holds the one
// match of the catalogue graph, its matches walked by the pairs of edges
// the comparison relates, in every order of the alternatives, and prints
// what the list of every match prints.
TEST(TiedSiblingsRead, WalksAlternativesByTheComparedPairs) {
    std::mt19937 rng(23703);
    std::string doc = "<site><catgraph>";
    for (int i = 0; i < 14; ++i)
        doc += "<edge from=\"c" + std::to_string(rng() % 6) + "\" to=\"c" + std::to_string(rng() % 6) + "\"/>";
    doc += "</catgraph></site>";
    const std::string alternatives[] = {"edge(Z)", "edge(to(X))", "edge()"};
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const char* statement : {"filterAllBest ", "filterAllExact "})
        for (const char* c : {"&Z = X&", "&X = Z&", "&Z = X&, &Z match c[0-2].*&"})
            for (const auto& order : orders) {
                const std::string q = "site(catgraph(" + alternatives[order[0]] + " | " + alternatives[order[1]] + " | " +
                                      alternatives[order[2]] + "))";
                const std::string f = statement + q + " in file 'doc.xml' where " + c;
                const std::uint64_t walked = ComparedTieSides::entriesWalked();
                ResultDocument listed;
                const std::string printed = printedKeeping(f, doc, false, listed);
                EXPECT_EQ(listed.matches.size(), 1u) << f;
                EXPECT_TRUE(listed.tied && listed.tied->checkEach) << f;
                EXPECT_GT(ComparedTieSides::entriesWalked(), walked) << f;
                EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
            }
}

// Which queries make entries multiply when the ties that bind what the
// conditions read stand apart.
TEST(TiedSiblingsRead, TellsWhereReadBindingsMultiply) {
    const std::string doc = "<site><people><person><name>a</name></person></people></site>";
    struct Case {
        const char* query;
        const char* conditions;
        bool multiplies;
    };
    const Case cases[] = {
        {"people(person(name(X)), person(name(Y)))", "&X < Y&", true},
        {"people(person(name(X)), person(), person(name(Y)))", "&X < Y&", true},
        {"site(people(person(name(X)), person()), regions(item(name(Y))))", "&X < Y&", true},
        {"person(name(X), emailaddress(Y))", "&X = Y&", true},
        {"or(item(), people(person(X), person(Y)))", "&X < Y&", true},
        // One sibling read: the other's ties merge whatever it binds.
        {"people(person(name(X)), person(name(Y)))", "&X match a.*&", false},
        {"people(person(), person(name(X)))", "&X match a.*&", false},
        // A `?` list keeps one of its alternatives in each match; a `|`
        // list joins those that match one person equally cheaply, each
        // match checked where the conditions read one name, or walked by
        // the pairs one comparison of two names by `=` relates; other
        // conditions over several names pair the ties kept apart.
        {"people(person(name(X)) | person(name(Y)))", "&X = Y&", true},
        {"people(person(name(X)) | person(name(Y)))", "&X < Y&", false},
        {"people(person(name(X)) | person(name(Y)) | person())", "&X = Y&, &Y match a.*&", true},
        {"people(person(name(X)) | person(name(Y)) | person(name(Z)))", "&X < Y&, &Y < Z&", false},
        {"people(person(name(X)) | person(name(Y)))", "&X match a.*&, &Y match b.*&", false},
        {"people(person(name(X)) | person(name(X)) | person())", "&X match a.*&", true},
        {"or(site(), people(person(X) | person(name(X))))", "&X = X&", true},
        {"people(person(name(X)) ? person(name(Y)))", "&X < Y&", false},
        // Two whole queries are joined as a product.
        {"and(people(person(name(X))), item(name(Y)))", "&X < Y&", false},
    };
    for (const Case& c : cases) {
        const std::string f = std::string("filterAllBest ") + c.query + " in file 'doc.xml' where " + c.conditions;
        EXPECT_EQ(readBindingsMultiply(axf::testfilter::ruleOverDocument(f, doc)), c.multiplies) << f;
    }
}

}  // namespace
