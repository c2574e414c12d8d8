// A product of whole queries, one leaf's entries standing for their ties,
// under a comparison of two names bound in different queries (`and(people(
// person(name(X)), person()), item(name(Y)))` with `where &X = Y&`): where
// the values that the nodes each name may read bind never relate, no entry
// is accepted, and that is told from each tree that stands for itself,
// bound once alone, without expanding the ties. Wherever some pair of
// values relates, the product is examined as before; the listing stays
// what the list of every match gives, whatever the order of the queries,
// the conditions before the comparison, or a name bound in two queries.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "app/PairCount.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOutcome;
using axf::testfilter::randomPeople;

// Names that are words, numbers, and one that is both a name and an age.
const axf::testfilter::PeopleShape kPeople{{"Anna", "Bruno", "21", "carla", "12", "7"}, 4, true, 0};

TEST(ComparedNameProduct, ListsWhatTheListOfEveryMatchGives) {
    std::mt19937 rng(4242);
    const char* tied[] = {"people(person(name(X)), person(), person())", "people(person(), person(name(X)))",
                          "people((person(name(X)), person()) | person(age(X)))", "site(people(person(id(X)), person()))",
                          "people(person(name(X)), person(name(Y)))"};
    const char* other[] = {"item(name(Y))", "person(age(Y))", "regions(item(name(Y)))", "person(name(X), age(Y))",
                           "item(name(X))"};
    const char* conditions[] = {" where &X = Y&",
                                " where &Y = X&",
                                " where &X < Y&",
                                " where &X >= Y&",
                                " where &X match [A-Z].*&, &X = Y&",
                                " where &Y match 1.*&, &X = Y&",
                                " where &Y < 30&, &X = Y&",
                                " where &X = Y&, &Y match .*&",
                                " where &X = Y&, &X = Y&"};
    int empty = 0, nonEmpty = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomPeople(rng, kPeople);
        std::string a = tied[rng() % 5], b = other[rng() % 5];
        if (rng() % 2) std::swap(a, b);
        const std::string op = rng() % 3 ? "and(" : "or(";
        const std::string statement = rng() % 2 ? "filterAllBest " : "filterAllExact ";
        const std::string f = statement + op + a + ", " + b + ") in file 'doc.xml'" + conditions[rng() % 9];
        const std::string want = printedOutcome(f, doc, true).printed;
        ASSERT_EQ(printedOutcome(f, doc, false).printed, want) << f << "\n" << doc;
        (want.find("Empty Result") == std::string::npos ? nonEmpty : empty) += 1;
    }
    EXPECT_GT(empty, 40) << empty;
    EXPECT_GT(nonEmpty, 40) << nonEmpty;
}

// A negated product under such a comparison: where no pair of values
// relates, no entry is accepted and the document stays whole, as removing
// every entry in turn leaves it.
TEST(ComparedNameProduct, NegatedLeavesWhatRemovingEachEntryLeaves) {
    std::mt19937 rng(5151);
    const char* first[] = {"person(name(X))", "people(person(name(X)), person())", "person(id(X))", "people(person(age(X)))"};
    const char* second[] = {"item(name(Y))", "or(person(age(Y)), item(name(Z)))", "regions(item(name(Y)))", "person(name(Y))"};
    const char* conditions[] = {" where &X = Y&", " where &Y = X&", " where &X < Y&", " where &X match [A-Z].*&, &X = Y&",
                                " where &X = Z&"};
    int whole = 0, reduced = 0;
    for (int round = 0; round < 200; ++round) {
        const std::string doc = randomPeople(rng, kPeople);
        std::string a = first[rng() % 4], b = second[rng() % 4];
        if (rng() % 2) std::swap(a, b);
        const std::string statement = rng() % 2 ? "filterAllBest " : "filterBestExact ";
        const std::string f = statement + "and(" + a + ", " + b + ") in file 'doc.xml'" + conditions[rng() % 5] + " (N)";
        const std::string want = printedOutcome(f, doc, true).printed;
        ASSERT_EQ(printedOutcome(f, doc, false).printed, want) << f << "\n" << doc;
        (want.find("<item>") != std::string::npos && want.find("<person>") != std::string::npos ? whole : reduced) += 1;
    }
    EXPECT_GT(whole, 20) << whole;
    EXPECT_GT(reduced, 20) << reduced;
}

// A name bound in two queries: the comparison reads its triple of the
// lowest node bound, so a query before the other that always binds it
// decides, and values of the later query never meeting do not refuse.
TEST(ComparedNameProduct, ReadsTheFirstBoundTripleOfANameBoundTwice) {
    const std::string doc =
        "<site><people><person><name>Al</name><age>30</age></person><person><name>Bo</name></person></people>"
        "<regions><item><name>30</name></item><item><name>Al</name></item></regions></site>";
    const char* filters[] = {
        // Y from item first: "30" or "Al" meets some name X.
        "filterAllBest and(item(name(Y)), people(person(name(X)), person(name(Y)))) in file 'doc.xml' where &X = Y&",
        // Y from age first: "30" never meets a name, whatever the items hold.
        "filterAllBest and(people(person(age(Y)), person(name(X))), item(name(Y))) in file 'doc.xml' where &X = Y&",
        "filterAllExact and(people(person(age(Y)), person(name(X))), item(name(Y))) in file 'doc.xml' where &X = Y&",
        // The pattern may drop the first triple: the later one is read.
        "filterAllBest and(people(person(age(Y)), person(name(X))), item(name(Y))) in file 'doc.xml' "
        "where &Y match A.*&, &X = Y&",
    };
    for (const char* f : filters) EXPECT_EQ(printedOutcome(f, doc, false).printed, printedOutcome(f, doc, true).printed) << f;
}

// Under `=` the values meet by what the comparison reads: texts without
// their surrounding blanks, numbers by their values (30 and 30.0, 0 and
// -0); a text never meets a number's text. Where the one pair that relates
// is such, the product is examined, and listed as every match gives it.
TEST(ComparedNameProduct, EqualValuesMeetAsTheComparisonReadsThem) {
    const char* pairs[][2] = {{" Al", "Al "}, {"30", "30.0"}, {"0", "-0"}, {"Al", "Al"}, {"Al", "Bo"}, {"30", "3e1x"}};
    for (const auto& [name, item] : pairs) {
        const std::string doc = "<site><people><person><name>" + std::string(name) +
                                "</name></person><person><name>Cy</name></person></people>"
                                "<regions><item><name>" +
                                item + "</name></item></regions></site>";
        for (const char* f : {"filterAllBest and(person(name(X)), item(name(Y))) in file 'doc.xml' where &X = Y&",
                              "filterAllBest and(item(name(Y)), person(name(X))) in file 'doc.xml' where &Y = X&",
                              "filterAllBest and(people(person(name(X)), person()), item(name(Y))) in file 'doc.xml' "
                              "where &X = Y&"})
            EXPECT_EQ(printedOutcome(f, doc, false).printed, printedOutcome(f, doc, true).printed) << f << "\n" << doc;
    }
}

}  // namespace

// A comparison of two queries' values where a name stands at several nodes
// of its query (the deletions of an approximate query, or a name written
// twice in one query): counted and listed from the queries' sorted values
// where each entry binds one triple of each compared name, as every entry
// of the product checked whole counts and lists them.
TEST(ComparedNameProduct, NamesAtSeveralNodesOfOneQueryCountAsEveryEntryChecked) {
    using namespace axf::app;
    std::mt19937 rng(9191);
    const char* left[] = {"site(people(person(name(X))))", "people(person(name(X), age(W)))", "person(name(X), name(X))",
                          "regions(item(name(X)))", "people(person(age(X)))"};
    const char* right[] = {"regions(europe(item(name(Y))))", "item(name(Y))", "site(people(person(age(Y))))",
                           "person(age(Y), name(Y))"};
    const char* conditions[] = {" where &X = Y&", " where &Y < X&", " where &X match [A-Z].*&, &X = Y&",
                                " where &X >= Y&, &Y match 1.*&", " where &W > 25&, &X = Y&"};
    int sorted = 0;
    for (int round = 0; round < 200; ++round) {
        const std::string doc = randomPeople(rng, kPeople);
        std::string a = left[rng() % 5], b = right[rng() % 4];
        if (rng() % 2) std::swap(a, b);
        const std::string statement = rng() % 3 ? "filterAllBest " : "filterAllExact ";
        const std::string unconditioned = statement + "and(" + a + ", " + b + ") in file 'doc.xml'";
        const unsigned c = rng() % 5;
        // The condition over W only where a query binds it.
        const std::string f = unconditioned + conditions[c == 4 && unconditioned.find("(W)") == std::string::npos ? 0 : c];
        const std::shared_ptr<ProductListing> everyEntry = axf::testfilter::productWithConditions(unconditioned, f, doc);
        if (!everyEntry) continue;
        const std::string listed = axf::testfilter::printedEveryEntry(everyEntry);
        axf::filter::CountBound all;
        all.kind = axf::filter::CountBound::Kind::CountAll;
        if (countComparedPairs(*everyEntry, all)) ++sorted;
        ASSERT_EQ(printedOutcome(f, doc, false).printed, listed) << f << "\n" << doc;
        // An exact listing prints no ranks to count.
        if (statement != "filterAllBest ") continue;
        const std::size_t n = axf::testfilter::printedRanks(listed).size();
        EXPECT_EQ(printedOutcome("count (" + f + ")", doc, false).printed,
                  n == 0 ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + std::to_string(n) + "\"/>\n")
            << f << "\n"
            << doc;
    }
    EXPECT_GT(sorted, 40) << sorted;
}
