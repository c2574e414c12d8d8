// Listings of a product whose one query holds tied siblings (each match a
// part of each sibling's set), under a condition over one sibling's name and
// a comparison of another sibling's name with a name of the other query:
// what the list of every match checked one by one lists.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::countedFigure;
using axf::testfilter::printedOrFailure;

// The product of both operand orders, joined by `and` or by a tied `or`.
std::vector<std::string> productsOf(const std::string& a, const std::string& b) {
    return {"filterAllExact and(" + a + ", " + b + ")", "filterAllExact and(" + b + ", " + a + ")",
            "filterAllBest and(" + a + ", " + b + ")", "filterAllBest or(" + b + ", " + a + ")"};
}

// How many results a listing prints.
std::size_t resultsListed(const std::string& printed) {
    std::size_t listed = 0;
    for (std::size_t at = printed.find("<ResultQuery>"); at != std::string::npos; at = printed.find("<ResultQuery>", at + 1))
        ++listed;
    return listed;
}

// The siblings' matches: an age that matches 0.* (000) beside the phones 5
// and 10, both below the edge's 20; two entries, as `count` tells.
TEST(SeveralSetsComparedListing, OwnPatternAndComparisonListTheAcceptedPairs) {
    const std::string doc =
        "<site><people><person><phone>5</phone></person><person><phone>10</phone><age>000</age></person>"
        "<person><age>7</age></person></people><catgraph><edge><to>20</to></edge></catgraph></site>";
    for (const std::string& product : productsOf("edge(to(Y))", "people(person(age(Z)), person(phone(X)))")) {
        const std::string f = product + " in file 'doc.xml' where &Z match 0.*&, &X < Y&";
        const std::string printed = printedOrFailure(f, doc, false);
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        EXPECT_EQ(resultsListed(printed), 2u) << f << "\n" << printed;
        EXPECT_EQ(countedFigure(printedOrFailure("count 0 (" + f + ")", doc, false)), "2") << f;
    }
}

// Random persons and edges; the sibling conditions read one set, another,
// or both sets beside the compared name.
TEST(SeveralSetsComparedListing, ListsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(35301);
    static const char* const values[] = {"000", "5", "10", "7", "20", "Mo"};
    auto value = [&] { return std::string(values[rng() % 6]); };
    const char* const tied[] = {"people(person(age(Z)), person(phone(X)))", "people(person(age(Z)), person(phone(X), name(W)))",
                                "people(person(name(X), age(Z)) | person(phone(X)))"};
    const char* const conditions[] = {"&Z match 0.*&, &X < Y&",  "&Z match .*&, &X > Y&",      "&Z = Z&, &X = Y - 10&",
                                      "&Z > 5&, &Y > X&",        "&W match M.*&, &X < Y&",     "&Z match [0-9]+&, &X + Z < Y&",
                                      "&Z match 0.*&, &X >= Y&", "&W = W&, &Z < 10&, &X <= Y&"};
    for (int round = 0; round < 60; ++round) {
        std::string d = "<site><people>";
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) {
            d += "<person>";
            if (rng() % 2) d += "<phone>" + value() + "</phone>";
            if (rng() % 2) d += "<age>" + value() + "</age>";
            if (rng() % 3 == 0) d += "<name>" + value() + "</name>";
            d += "</person>";
        }
        d += "</people><catgraph>";
        for (int k = 0, n = 1 + int(rng() % 2); k < n; ++k) d += "<edge><to>" + value() + "</to></edge>";
        d += "</catgraph></site>";
        const std::string t = tied[rng() % 3];
        const std::string c = conditions[rng() % 8];
        if (t.find("(W)") == std::string::npos && c.find('W') != std::string::npos) continue;
        for (const std::string& product : productsOf("edge(to(Y))", t)) {
            const std::string f = product + " in file 'doc.xml' where " + c;
            EXPECT_EQ(printedOrFailure(f, d, false), printedOrFailure(f, d, true)) << f << "\n" << d;
        }
    }
}

// A condition over the names of one sibling's set is asked of that set's
// parts alone; one over both sets, or over a name two sets bind, of each
// whole match. The figures are those of the list of every match checked:
// a condition asked of another set's parts (where its names are unbound)
// lists fewer entries, or more.
TEST(SeveralSetsComparedListing, EachSetKeepsItsOwnConditions) {
    const std::string doc =
        "<site><people><person><age>01</age></person><person><phone>5</phone><name>Mo</name></person>"
        "<person><age>7</age><name>Al</name></person><person><phone>12</phone><age>3</age><name>Bo</name></person></people>"
        "<catgraph><edge><to>20</to></edge><edge><to>8</to></edge></catgraph></site>";
    const std::string tied = "people(person(age(Z)), person(phone(X), name(W)))";
    struct Case {
        std::string tied;
        const char* conditions;
        std::size_t listed;  // entries of the list of every match checked
    };
    const Case cases[] = {
        {tied, "&Z match 0.*&, &X < Y&", 3},                 // the age set's own pattern beside the comparison
        {tied, "&X match 1.*&, &Y > X&", 3},                 // the phone set's own pattern, the comparison written the other way
        {tied, "&W match M.*&, &Z match 0.*&, &X < Y&", 2},  // a pattern on each set
        {tied, "&X < W&, &X < Y&", 9},                       // two names of one set
        {tied, "&Z < X&, &X < Y&", 7},                       // names of both sets, left to each whole match
        {tied, "&1 < 2&, &Z match 7&, &X < Y&", 3},          // a constant beside a pattern
        // a name two sets bind, left to each whole match
        {"people(person(age(Z)), person(phone(X)), person(age(Z)))", "&Z match 7&, &X < Y&", 15},
    };
    for (const Case& c : cases)
        for (const std::string& product : productsOf("edge(to(Y))", c.tied)) {
            const std::string f = product + " in file 'doc.xml' where " + c.conditions;
            const std::string printed = printedOrFailure(f, doc, false);
            EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
            EXPECT_EQ(resultsListed(printed), c.listed) << f << "\n" << printed;
        }
}

// Random persons and edges under every statement, `count`, the negation and
// `xor`: conditions over one set, two names of one set, both sets, a name
// two sets bind, and constants, beside a comparison with the other query's
// name.
TEST(SeveralSetsComparedListing, SetConditionsGiveWhatEveryMatchCheckedGives) {
    std::mt19937 rng(35501);
    static const char* const values[] = {"01", "5", "12", "7", "20", "Mo", "03", "1"};
    auto value = [&] { return std::string(values[rng() % 8]); };
    const char* const tied[] = {
        "people(person(age(Z)), person(phone(X), name(W)))", "people(person(age(Z)), person(phone(X)), person(name(W)))",
        "people(person(name(W), age(Z)), person(phone(X)))", "people(person(age(Z)), person(phone(X)), person(age(Z)))"};
    const char* const conditions[] = {"&Z match 0.*&, &X < Y&",
                                      "&X match 1.*&, &Y > X&",
                                      "&W match M.*&, &Z < 10&, &X <= Y&",
                                      "&W < X&, &X >= Y&",
                                      "&Z < X&, &W match .*&, &X < Y&",
                                      "&1 < 2&, &Z match [0-9]&, &Y = X&",
                                      "&Z = W&, &X > Y&",
                                      "&Z match .*1&, &W match [A-Z].*&, &Y < X&"};
    const char* const statements[] = {"filterAllExact %s",    "filterAllBest %s",          "filterBestExact %s",
                                      "filterOneBest %s",     "count (filterAllExact %s)", "count 1 (filterAllBest %s)",
                                      "filterAllExact %s (N)"};
    for (int round = 0; round < 30; ++round) {
        std::string d = "<site><people>";
        for (int k = 0, n = 2 + int(rng() % 4); k < n; ++k) {
            d += "<person>";
            if (rng() % 4) d += "<phone>" + value() + "</phone>";
            if (rng() % 4) d += "<age>" + value() + "</age>";
            if (rng() % 4) d += "<name>" + value() + "</name>";
            d += "</person>";
        }
        d += "</people><catgraph>";
        for (int k = 0, n = 1 + int(rng() % 2); k < n; ++k) d += "<edge><to>" + value() + "</to></edge>";
        d += "</catgraph></site>";
        const std::string t = tied[rng() % 4];
        const std::string c = conditions[rng() % 8];
        const std::string a = "edge(to(Y))";
        for (const std::string& q : {"and(" + a + ", " + t + ")", "and(" + t + ", " + a + ")", "or(" + t + ", " + a + ")",
                                     "xor(" + a + ", " + t + ")"}) {
            // Both listings, and one other statement.
            for (const char* statement : {statements[0], statements[1], statements[2 + rng() % 5]}) {
                const std::string s = statement;
                const std::size_t at = s.find("%s");
                const std::string f = s.substr(0, at) + q + " in file 'doc.xml' where " + c + s.substr(at + 2);
                const std::string ref = printedOrFailure(f, d, true);
                EXPECT_EQ(printedOrFailure(f, d, false), ref) << f << "\n" << d;
            }
        }
    }
}

}  // namespace
