// Counts of a product whose tied entries are grouped by what a comparison
// of two queries' values reads (`&X = Y&`), beside patterns over names one
// query binds alone (`&Z match a.*&`), against the list of every match
// checked one by one. The values compared are texts and elements of
// several nodes, read without their subtrees being built.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// A value that meets others: a plain text, or one split over an element
// (read as its texts joined by blanks).
std::string randomValue(std::mt19937& rng) {
    static const char* const values[] = {"c1", "c2", "7", "12", "ax", "Bo", "ay b", "c1 x"};
    switch (rng() % 5) {
        case 0: return "<b>c1</b> x";
        case 1: return "ay <i>b</i>";
        default: return values[rng() % 8];
    }
}

// Categories and items whose list entries hold values the categories'
// ids, names and descriptions hold too: the categories many beside the
// list entries, so that the tied entry is counted by its keys.
std::string randomSite(std::mt19937& rng) {
    std::string d = "<site><categories>";
    for (int i = 0, n = 4 + int(rng() % 5); i < n; ++i) {
        d += "<category>";
        if (rng() % 4) d += "<id>" + randomValue(rng) + "</id>";
        if (rng() % 3) d += "<name>" + randomValue(rng) + "</name>";
        if (rng() % 3 == 0) d += "<description><text>" + randomValue(rng) + "</text></description>";
        d += "</category>";
    }
    d += "</categories><people>";
    for (int i = 0, n = int(rng() % 3); i < n; ++i)
        d += "<person><address><street>" + randomValue(rng) + "</street><city>" + randomValue(rng) + "</city></address></person>";
    d += "</people><regions>";
    for (int i = 0, n = 1 + int(rng() % 2); i < n; ++i) {
        d += "<item><description><parlist>";
        for (int k = 1 + int(rng() % 2); k > 0; --k) d += "<listitem><text>" + randomValue(rng) + "</text></listitem>";
        d += "</parlist></description></item>";
    }
    return d + "</regions></site>";
}

TEST(TiedComparedCount, CountsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(19601);
    const char* const listed[] = {"listitem(X)", "parlist(listitem(X))", "description(parlist(listitem(X)))"};
    const char* const tied[] = {
        "categories(category(name(), id(Y)) | category(Y))",
        "categories(category(name(Z), id(Y)) | category(Y))",
        "categories(category(id(Y), name(Z)) | category(name(Z), description(Y)))",
        "site(person[last](address(city(Z))) ? categories(category(name(), id(Y)) | category(Y)))",
        "site(person(address(street(W) ? city(Z))) ? categories(category(id(Y)) | category(Y)))",
    };
    const char* const comparisons[] = {"&X = Y&", "&Y = X&", "&X < Y&", "&Y >= X&"};
    const char* const patterns[] = {"", "&Z match a.*&", "&Z match .*&", "&Z match [A-Z].*&", "&Z match c.*&"};
    const char* const counts[] = {"count (", "count 0 (", "count 2 ("};
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomSite(rng);
        const std::size_t t = rng() % 5;
        std::string q =
            rng() % 2 ? std::string(listed[rng() % 3]) + ", " + tied[t] : std::string(tied[t]) + ", " + listed[rng() % 3];
        std::string where = comparisons[rng() % 4];
        // Z is bound by the tied query alone in every shape but the first.
        if (const char* p = patterns[rng() % 5]; *p != '\0' && t != 0) where = rng() % 2 ? p + (", " + where) : where + ", " + p;
        const std::string f = std::string(counts[rng() % 3]) + (rng() % 4 ? "filterAllBest" : "filterAllExact") + " and(" + q +
                              ") in file 'doc.xml' where " + where + ")";
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

}  // namespace
