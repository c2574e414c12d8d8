// Listings over two queries compared by value, one of them holding a set of
// alternatives that binds the compared name to a whole element
// (`person(Y) | persona(Y)`), beside a pattern over that name: whether some
// entry is accepted is told from the pairs that relate, and what is printed
// must be what the list of every match checked one by one prints.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

TEST(ListedComparedTies, ListsThePairsThatRelate) {
    // The persona and the person holding only the email Ax have the value
    // of that email; the person named Bo has a value of two texts, which
    // equals no email.
    const std::string doc =
        "<site><people><person><name>Bo</name><emailaddress>Al</emailaddress></person>"
        "<persona>Ax</persona></people><person><emailaddress>Ax</emailaddress></person></site>";
    for (const char* q :
         {"or(emailaddress(X), people(person(Y) | persona(Y)))", "or(people(person(Y) | persona(Y)), emailaddress(X))"})
        for (const char* where : {"&X = Y&, &Y match A.*&", "&Y match A.*&, &Y = X&"}) {
            const std::string f = std::string("filterAllExact ") + q + " in file 'doc.xml' where " + where;
            const std::string printed = printedOrFailure(f, doc, false);
            EXPECT_NE(printed.find("<persona>Ax</persona>"), std::string::npos) << f << "\n" << printed;
            EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
        }
    // With no email equal to a value, nothing is listed.
    const std::string f =
        "filterAllExact or(emailaddress(X), people(person(Y) | persona(Y))) in file 'doc.xml' where &X = Y&, &Y match B.*&";
    EXPECT_NE(printedOrFailure(f, doc, false).find("<Empty Result/>"), std::string::npos);
}

// People holding persons and personae whose values are drawn from a few,
// some of several texts, and emails drawn from the same few.
std::string randomPeople(std::mt19937& rng) {
    static const char* const values[] = {"Ax", "Bo", "Ay", "7", "ax", "A"};
    auto value = [&] { return std::string(values[rng() % 6]); };
    std::string d = "<site><people>";
    for (int i = 0, n = int(rng() % 5); i < n; ++i) {
        if (rng() % 2) {
            d += "<person>";
            if (rng() % 3) d += "<name>" + value() + "</name>";
            if (rng() % 2) d += "<emailaddress>" + value() + "</emailaddress>";
            d += "</person>";
        } else {
            d += "<persona>" + (rng() % 4 ? value() : "") + "</persona>";
        }
    }
    d += "</people>";
    for (int i = 0, n = int(rng() % 3); i < n; ++i) d += "<person><emailaddress>" + value() + "</emailaddress></person>";
    return d + "</site>";
}

TEST(ListedComparedTies, ListsWhatEveryMatchCheckedGives) {
    std::mt19937 rng(29801);
    const char* const emails[] = {"emailaddress(X)", "person(emailaddress(X))", "people(person(emailaddress(X)))"};
    const char* const tied[] = {"people(person(Y) | persona(Y))", "site(people(person(Y) | persona(Y)))",
                                "people(person(Y) | person(Y))", "people(person(name(Y)) | persona(Y))"};
    const char* const compared[] = {"&X = Y&", "&Y = X&", "&X < Y&", "&Y >= X&"};
    const char* const own[] = {"", "&Y match A.*&", "&Y match .*&", "&X match A.*&", "&Y match B.*&"};
    const char* const statements[] = {"filterAllExact", "filterAllBest", "filterOneBest"};
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomPeople(rng);
        std::string a = emails[rng() % 3], b = tied[rng() % 4];
        if (rng() % 2) std::swap(a, b);
        std::string where = compared[rng() % 4];
        if (const std::string o = own[rng() % 5]; !o.empty()) where = rng() % 2 ? o + ", " + where : where + ", " + o;
        const std::string f = std::string(statements[rng() % 3]) + (rng() % 2 ? " or(" : " and(") + a + ", " + b +
                              ") in file 'doc.xml' where " + where + (rng() % 4 == 0 ? " (N)" : "");
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

}  // namespace
