// A negated rule over tied siblings one of which holds alternatives that
// bind a compared name, where some alternative matches no node at the
// entry's cost: the variable it binds is held by no match, and the entry is
// still walked part by part where the name is bound at a variable some
// match holds. Each round compares the printed document with the one the
// list of every match, removed entry by entry, leaves.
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

// Eight to twelve persons, each with some of a name, a phone, a city and
// an address over a city; values numbers and words from narrow ranges,
// some empty. No person holds a profile or a description.
std::string persons(std::mt19937& rng) {
    const char* words[] = {"Anna", "bruno", "12", "30", "7.5", "zeta", "45", ""};
    auto value = [&] { return std::string(words[rng() % 8]); };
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
    const std::uint64_t walkedBefore = axf::app::entriesRemovedPartByPart();
    for (int round = 0; round < 160; ++round) {
        const std::string doc = persons(rng);
        std::vector<std::string> siblings = {alternatives[rng() % 4], "person(phone(Z))", others[rng() % 4]};
        std::swap(siblings[rng() % 3], siblings[rng() % 3]);
        std::swap(siblings[rng() % 3], siblings[rng() % 3]);
        const std::string f = statements[rng() % 3] + std::string("people(") + siblings[0] + ", " + siblings[1] + ", " +
                              siblings[2] + ") in file 'doc.xml' where " + conditions[rng() % 4] + (rng() % 4 ? " (N)" : "");
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::entriesRemovedPartByPart(), walkedBefore);
}

}  // namespace
