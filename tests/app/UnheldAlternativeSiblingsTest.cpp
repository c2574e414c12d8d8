// A negated rule over tied siblings one of which holds alternatives that
// bind a compared name, where some alternative matches no node at the
// entry's cost: the variable it binds is held by no match, and the entry is
// still walked part by part where the name is bound at a variable some
// match holds. Each round compares the printed document with the one the
// list of every match, removed entry by entry, leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/PartByPartRounds.h"

namespace {

using axf::testfilter::PartByPartWalks;
using axf::testfilter::personValue;
using axf::testfilter::printsAsEveryMatch;

// Eight to twelve persons, each with some of a name, a phone, a city and
// an address over a city; values numbers and words from narrow ranges,
// some empty. No person holds a profile or a description.
std::string persons(std::mt19937& rng) {
    auto value = [&] { return personValue(rng); };
    std::string d = "<site><people>";
    for (int i = 0, n = 8 + int(rng() % 5); i < n; ++i) {
        d += "<person>";
        if (rng() % 4) d += "<name>" + value() + "</name>";
        if (rng() % 3) d += "<phone>" + value() + "</phone>";
        if (rng() % 3 == 0) d += "<city>" + value() + "</city>";
        if (rng() % 3 == 0) d += "<address><city>" + value() + "</city></address>";
        d += "</person>";
    }
    return d + "</people></site>";
}

TEST(UnheldAlternativeSiblings, NameBoundInAnAlternativeNoMatchHolds) {
    std::mt19937 rng(26701);
    // The first sibling's alternatives: one the documents never hold (or
    // hold only at a greater cost than the other), one each sibling order
    // meets first or last.
    const char* alternatives[] = {"person(address(city(Y)) | profile(Y))", "person(description(text(Y)) | address(city(Y)))",
                                  "person(city(Y) | profile(Z))", "person(address(city(Y)) | description(Z))"};
    const char* others[] = {"person(phone(Z))", "person(name(Y))", "person(name(Z), phone(Y))", "person(city(Y))"};
    const char* conditions[] = {"&Y = Z&", "&Y < Z&", "&Z <= Y&", "&Y = Z&, &Y match [a-z].*&"};
    const char* statements[] = {"filterBestExact ", "filterAllBest ", "filterOneBest "};
    const PartByPartWalks walks;
    for (int round = 0; round < 160; ++round) {
        const std::string doc = persons(rng);
        std::vector<std::string> siblings = {alternatives[rng() % 4], "person(phone(Z))", others[rng() % 4]};
        std::swap(siblings[rng() % 3], siblings[rng() % 3]);
        std::swap(siblings[rng() % 3], siblings[rng() % 3]);
        const std::string f = statements[rng() % 3] + std::string("people(") + siblings[0] + ", " + siblings[1] + ", " +
                              siblings[2] + ") in file 'doc.xml' where " + conditions[rng() % 4] + (rng() % 4 ? " (N)" : "");
        ASSERT_TRUE(printsAsEveryMatch(f, doc));
    }
    EXPECT_TRUE(walks.any());
}

// Persons and personas over few values, so that many matches of a part
// bind values of one class: a choice whose walk through the later parts
// examines nothing stands for every other match of its part in its
// classes. Each round a query of four to six siblings, one of them a list
// of `|` alternatives (each a part of its own), one reading no name, in a
// random order, compared with the list of every match.
std::string personsAndPersonas(std::mt19937& rng) {
    const char* words[] = {"Rome", "Oslo", "12", "7.5", "Rome", ""};
    auto value = [&] { return std::string(words[rng() % 6]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 6 + int(rng() % 6); i < n; ++i) {
        const std::string tag = rng() % 3 ? "person" : "persona";
        d += "<" + tag + ">";
        if (rng() % 3) d += "<name>" + value() + "</name>";
        if (rng() % 2) d += "<phone>" + value() + "</phone>";
        if (rng() % 2) d += "<address><city>" + value() + "</city></address>";
        if (rng() % 4 == 0) d += "<creditcard>" + value() + "</creditcard>";
        if (rng() % 4 == 0) d += value();
        d += "</" + tag + ">";
    }
    return d + "</people></site>";
}

TEST(UnheldAlternativeSiblings, ChoicesOfOneClassRefusedTogether) {
    std::mt19937 rng(27001);
    const char* first[] = {"persona((address(city(Y)) | description(text(Y)) | parlist()) ? name())",
                           "person(address(city(Y)) | profile(Y))", "persona(address(city(Z)))"};
    const char* alternatives[] = {"(person(phone(Z), name()) | person(profile(Y), phone(Z)) | persona(creditcard()))",
                                  "(person(phone(Y)) | persona(name(Z)))", "(person(name(Z)) | person(phone(Z), profile(Y)))"};
    const char* others[] = {"persona(Y)", "person(phone(Y))", "persona(name(Z))", "person(city(Y))"};
    const char* conditions[] = {"&Y = Z&", "&Y < Z&", "&Z = Y&, &Y match [A-Z].*&", "&Y <= Z&"};
    const char* statements[] = {"filterBestExact ", "filterAllBest ", "filterAllExact ", "filterOneBest "};
    const PartByPartWalks walks;
    for (int round = 0; round < 120; ++round) {
        const std::string doc = personsAndPersonas(rng);
        std::vector<std::string> siblings = {first[rng() % 3], alternatives[rng() % 3], others[rng() % 4], "person()"};
        if (rng() % 2) siblings.push_back(others[rng() % 4]);
        std::shuffle(siblings.begin(), siblings.end(), rng);
        std::string query = "people(";
        for (std::size_t s = 0; s < siblings.size(); ++s) query += (s ? ", " : "") + siblings[s];
        const std::string f =
            statements[rng() % 4] + query + ") in file 'doc.xml' where " + conditions[rng() % 4] + (rng() % 4 ? " (N)" : "");
        ASSERT_TRUE(printsAsEveryMatch(f, doc));
    }
    EXPECT_TRUE(walks.any());
}

// A filter over people(...) of two or three earlier siblings and a
// `person()` in random order, then a last sibling and sometimes a
// `person()` after it, under one of the conditions, most often negated.
std::string siblingsFilter(std::mt19937& rng, std::span<const char* const> earlier, std::span<const char* const> last,
                           std::span<const char* const> conditions) {
    const char* statements[] = {"filterBestExact ", "filterAllBest ", "filterAllExact ", "filterOneBest "};
    std::vector<std::string> siblings = {earlier[rng() % earlier.size()], earlier[rng() % earlier.size()], "person()"};
    if (rng() % 2) siblings.push_back(earlier[rng() % earlier.size()]);
    std::shuffle(siblings.begin(), siblings.end(), rng);
    siblings.push_back(last[rng() % last.size()]);
    if (rng() % 3 == 0) siblings.push_back("person()");
    std::string query = "people(";
    for (std::size_t s = 0; s < siblings.size(); ++s) query += (s ? ", " : "") + siblings[s];
    return statements[rng() % 4] + query + ") in file 'doc.xml' where " + conditions[rng() % conditions.size()] +
           (rng() % 5 ? " (N)" : "");
}

// The last part a group reads, its matches binding the group's names in
// various ways: where the earlier parts' matches bind each such name at least
// as many times as the group's expressions read it, the part's matches are
// looked up by the set of those names they bind, which is all the group
// reads of them; elsewhere (an earlier part binding the name too few times,
// a pattern over it) they are checked one by one. Two groups may end at one
// part. Removals reach matches filed before.
TEST(UnheldAlternativeSiblings, LastPartLookedUpByNamesBound) {
    std::mt19937 rng(27701);
    const char* earlier[] = {"person(name(Y))",  "person(name(Y), phone(Y))",  "persona(address(city(Y)) | name(Y))",
                             "person(phone(Z))", "persona(name(Z), phone(W))", "person(address(city(Z)) | phone(Y))"};
    const char* last[] = {"persona(Y)", "(persona(name(Y)) | person(creditcard()))", "person(phone(Y), name(Z))",
                          "persona(phone(Y), name(V))"};
    const char* conditions[] = {"&Y = Z&",          "&Y = Z&, &Y < Z&",           "&Z <= Y&",
                                "&Y = Z&, &W = V&", "&Y = Z&, &Y match [A-Z].*&", "&Y + 1 > Z&"};
    const PartByPartWalks walks;
    const std::uint64_t lookedUpBefore = axf::app::partsLookedUpByNamesBound();
    for (int round = 0; round < 150; ++round) {
        const std::string doc = personsAndPersonas(rng);
        ASSERT_TRUE(printsAsEveryMatch(siblingsFilter(rng, earlier, last, conditions), doc));
    }
    EXPECT_TRUE(walks.any());
    EXPECT_GT(axf::app::partsLookedUpByNamesBound(), lookedUpBefore);
}

// Persons and personas whose values meet under `=` in several ways:
// equal texts, texts differing in blanks at their ends, numbers written
// differently, and words that are no numbers.
std::string equalValuedPersons(std::mt19937& rng) {
    const char* words[] = {"Rome", "Rome ", "Oslo", "12", "12.0", "7.5", " 7.5", ""};
    auto value = [&] { return std::string(words[rng() % 8]); };
    std::string d = "<site><people>";
    for (int i = 0, n = 6 + int(rng() % 7); i < n; ++i) {
        const std::string tag = rng() % 2 ? "person" : "persona";
        d += "<" + tag + ">";
        if (rng() % 3) d += "<name>" + value() + "</name>";
        if (rng() % 2) d += "<phone>" + value() + "</phone>";
        if (rng() % 3 == 0) d += "<phone>" + value() + "</phone>";
        if (rng() % 2) d += "<address><city>" + value() + "</city></address>";
        if (rng() % 4 == 0) d += "<creditcard>" + value() + "</creditcard>";
        if (rng() % 3 == 0) d += value();
        d += "</" + tag + ">";
    }
    return d + "</people></site>";
}

// A group whose one condition is `Y = Z` (or an expression of one side),
// its names bound by several parts: where the earlier parts' matches bind
// one name and not the other, the last part's matches are looked up by
// the values of their first triple of the other name, or by binding it
// twice. Earlier parts binding one name, both, or neither (alternatives
// binding nothing), last parts binding one name, both, or one twice, in
// any order before the last, against the list of every match.
TEST(UnheldAlternativeSiblings, LastPartLookedUpByFirstValues) {
    std::mt19937 rng(28301);
    const char* earlier[] = {
        "person(phone(Z))", "persona(phone(Z) | creditcard())",     "persona((address(city(Y)) | parlist()) ? name())",
        "person(name(Y))",  "persona(phone(Y) | address(city(Z)))", "persona(address(city(Z)) | phone(Z))"};
    const char* last[] = {"persona(Y)", "$persona(Y)", "person(phone(Y), name(Y))", "(persona(name(Y)) | person(phone(Z)))",
                          "person(phone(Z), name(Y))"};
    const char* conditions[] = {"&Y = Z&", "&Z = Y&", "&Y + 1 = Z + 1&", "&Y = Z&, &Y match [A-Z].*&", "&Y = Z&, &Z = Y&"};
    const PartByPartWalks walks;
    const std::uint64_t lookedUpBefore = axf::app::partsLookedUpByFirstValues();
    for (int round = 0; round < 150; ++round) {
        const std::string doc = equalValuedPersons(rng);
        ASSERT_TRUE(printsAsEveryMatch(siblingsFilter(rng, earlier, last, conditions), doc));
    }
    EXPECT_TRUE(walks.any());
    EXPECT_GT(axf::app::partsLookedUpByFirstValues(), lookedUpBefore);
}

// A group whose one condition is `Y = Z` (or an expression of one side),
// its names bound by several parts: at a part before the group's last,
// where the parts so far bind the first triple of both names, a choice
// whose pair fails and after which some name cannot keep a triple,
// counting the most each later part binds, is refused with every choice
// of the later parts and passed over; the part's matches are looked up by
// how many triples of each name they bind and by the values of their first
// triples. Earlier parts binding one name, both, one twice, or neither, in
// any order, before a last part binding one name, against the list of
// every match.
TEST(UnheldAlternativeSiblings, PartsBeforeTheLastLookedUpByFirstPairs) {
    std::mt19937 rng(32201);
    const char* earlier[] = {"person(phone(Z), name())",
                             "(person(phone(Z), name()) | person(phone(Z), name(Y), address(city(Y))) | persona(creditcard()))",
                             "person(phone(Z), name(Y))",
                             "persona(phone(Z), phone(Z))",
                             "persona((address(city(Y)) | parlist()) ? name())",
                             "person(name(Y), address(city(Z)))",
                             "persona(phone(Y) | address(city(Z)))"};
    const char* last[] = {"persona(Y)", "$persona(Y)", "person(phone(Y))", "person(name(Z))"};
    const char* conditions[] = {"&Y = Z&", "&Z = Y&", "&Y + 1 = Z + 1&", "&Y = Z&, &Y match [A-Z].*&"};
    const PartByPartWalks walks;
    const std::uint64_t lookedUpBefore = axf::app::partsLookedUpBySettledPairs();
    for (int round = 0; round < 150; ++round) {
        const std::string doc = equalValuedPersons(rng);
        ASSERT_TRUE(printsAsEveryMatch(siblingsFilter(rng, earlier, last, conditions), doc));
    }
    EXPECT_TRUE(walks.any());
    EXPECT_GT(axf::app::partsLookedUpBySettledPairs(), lookedUpBefore);
}

}  // namespace
