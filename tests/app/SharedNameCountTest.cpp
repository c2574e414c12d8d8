// Counts under conditions of an `and` (or `or`) of whole queries where a
// variable name stands in two or more of the queries. Where no condition
// reads it, the leaves' tied entries are counted leaf by leaf, as they are
// where the names differ; where patterns (and an expression) read it, as
// every match less the matches they refuse in the leaves that bind it.
// Never pair by pair.
// Checked against the count of every match standing alone, over random
// documents, operands in every order, both statements that count every
// match, with and without a cost bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "app/PairCount.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/JoinedCounts.h"

namespace {

using axf::testfilter::printedOrFailure;
using axf::testfilter::whereClause;

// Persons with names and ages, a category graph of edges, credit cards:
// texts and numbers that repeat, some empty elements.
std::string randomDocument(std::mt19937& rng) {
    auto value = [&] {
        const unsigned pick = rng() % 8;
        return pick == 0 ? std::string() : pick < 3 ? std::string("a") + std::to_string(rng() % 3) : std::to_string(rng() % 4);
    };
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
        d += "<person><name>" + value() + "</name><age>" + value() + "</age><creditcard>" + value() + "</creditcard></person>";
    d += "</people><catgraph>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i)
        d += "<edge><from>" + value() + "</from><to>" + value() + "</to></edge>";
    d += "</catgraph><creditcard>" + value() + "</creditcard></site>";
    return d;
}

// Whole queries; %s stands for the name the query shares (at one node or
// two), %o for a name of its own (some with ties of their own).
const char* const kQueries[] = {
    "catgraph(edge(to(%o)), edge(from(%o)), edge(to(%o), from(%s)))",
    "catgraph(edge(from(%s)), edge(to(%o)))",
    "catgraph(edge(to(%o)) ? edge(from(%s)))",
    "people(person(name(%o), creditcard(%s)))",
    "people(person(age(%o)) | person(name(%s)))",
    "person(name(%s), age(%o))",
    "creditcard(%s)",
    "edge(from(%s), to(%o))",
};
const char* const kOwn[] = {"&%s match a.*&", "&%s match [0-2]&", "&%s > 1&", "&%s < 3&", "&%s match .*&"};
const char* const kPatterns[] = {"&%s match a.*&", "&%s match [0-2]&", "&%s match a1&", "&%s match .*&", "&%s match 9&"};
// Patterns that pass numbers as well, and expressions over one name.
const char* const kNumberPatterns[] = {"&%s match .*&", "&%s match [0-3]&", "&%s match [1-3]&", "&%s match a.*&"};
const char* const kExpressions[] = {"&%s > 1&", "&%s < 3&", "&%s = a1&", "&%s >= 2&", "&%s * 2 = 4&"};

std::string filled(std::string shape, const std::string& shared, const std::string& own) {
    for (std::size_t at; (at = shape.find("%s")) != std::string::npos;) shape.replace(at, 2, shared);
    for (std::size_t at; (at = shape.find("%o")) != std::string::npos;) shape.replace(at, 2, own);
    return shape;
}

// Puts the queries under `and` (now and then `or`) with the conditions in a
// random statement and checks its count under each of `counts` against every
// match alone, tallying the counts that accept some match and those that
// print an empty result.
void checkCounts(std::mt19937& rng, const std::vector<std::string>& queries, const std::vector<std::string>& conditions,
                 std::initializer_list<const char*> counts, const std::string& doc, int& accepting, int& refusing) {
    const char* const statements[] = {"filterAllBest ", "filterAllExact "};
    std::string q = rng() % 5 == 0 ? "or(" : "and(";
    for (std::size_t i = 0; i < queries.size(); ++i) q += (i ? ", " : "") + queries[i];
    q += ")";
    const std::string f = statements[rng() % 2] + q + " in file 'doc.xml'" + whereClause(conditions) + ")";
    for (const char* count : counts) {
        const std::string counted = count + f;
        const std::string shown = printedOrFailure(counted, doc, false);
        EXPECT_EQ(shown, printedOrFailure(counted, doc, true)) << counted << "\n" << doc;
        accepting += shown.find("Num=") != std::string::npos;
        refusing += shown.find("Empty") != std::string::npos;
    }
}

TEST(SharedNameCount, CountsWhatEveryMatchAloneCounts) {
    std::mt19937 rng(28017);
    const std::uint64_t before = axf::app::productsWithAnUnreadSharedName();
    int accepting = 0, refusing = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        // Two or three queries; two of them share X, each has a name of its
        // own (Y, Z, W) that the conditions may read.
        const std::size_t n = 2 + rng() % 2;
        std::vector<std::string> queries;
        const char* const own[] = {"Y", "Z", "W"};
        const std::size_t sharedA = rng() % n, sharedB = (sharedA + 1 + rng() % (n - 1)) % n;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string shared = i == sharedA || i == sharedB ? "X" : std::string("V") + own[i];
            queries.push_back(filled(kQueries[rng() % std::size(kQueries)], shared, own[i]));
        }
        std::vector<std::string> conditions;
        for (std::size_t i = 0, k = 1 + rng() % 2; i < k; ++i) {
            std::string c = kOwn[rng() % std::size(kOwn)];
            const std::size_t q = rng() % n;
            // The name of a query that has one of its own; now and then the
            // shared name, which is counted another way.
            const std::string name = queries[q].find(own[q]) != std::string::npos ? own[q] : "X";
            c.replace(c.find("%s"), 2, rng() % 8 == 0 ? "X" : name);
            conditions.push_back(c);
        }
        checkCounts(rng, queries, conditions, {"count (", "count 0 (", "count 2 ("}, doc, accepting, refusing);
    }
    // Most counts go leaf by leaf, and many accept some match.
    EXPECT_GT(axf::app::productsWithAnUnreadSharedName() - before, 300u);
    EXPECT_GT(accepting, 300);
}

// The example that made every pair: three edges of the category graph, one
// of them sharing its name with the credit cards, a pattern over a name of
// the graph alone. Z passes where one of its three values does: every
// choice of three edges but the one that takes the `b` edge three times,
// times the two cards.
TEST(SharedNameCount, ThreeEdgesAndTheCards) {
    const std::string doc =
        "<site><catgraph><edge><from>a1</from><to>a2</to></edge><edge><from>b1</from><to>b2</to></edge>"
        "<edge><from>a3</from><to>a4</to></edge></catgraph><people><person><creditcard>1</creditcard></person>"
        "<person><creditcard>2</creditcard></person></people></site>";
    const std::uint64_t before = axf::app::productsWithAnUnreadSharedName();
    for (const char* q : {"and(catgraph(edge(to(Z)), edge(from(Z)), edge(to(Z), from(X))), creditcard(X))",
                          "and(creditcard(X), catgraph(edge(to(Z)), edge(from(Z)), edge(to(Z), from(X))))"}) {
        const std::string counted = std::string("count (filterAllExact ") + q + " in file 'doc.xml' where &Z match a.*&)";
        EXPECT_EQ(printedOrFailure(counted, doc, false), "<Results Embedding Num=\"52\"/>\n") << q;
        EXPECT_EQ(printedOrFailure(counted, doc, true), "<Results Embedding Num=\"52\"/>\n") << q;
    }
    EXPECT_EQ(axf::app::productsWithAnUnreadSharedName(), before + 2);
}

// Two or three queries, each with a name of its own, every one binding the
// shared name X, or all but one.
std::vector<std::string> queriesSharingX(std::mt19937& rng) {
    const std::size_t n = 2 + rng() % 2;
    std::vector<std::string> queries;
    const char* const own[] = {"Y", "Z", "W"};
    const std::size_t apart = rng() % 3 == 0 ? rng() % n : n;
    for (std::size_t i = 0; i < n; ++i)
        queries.push_back(filled(kQueries[rng() % std::size(kQueries)], i == apart ? "V" : "X", own[i]));
    return queries;
}

// One pattern over the name that two or three of the queries share (some
// binding it at two nodes, some in an alternative that binds nothing).
TEST(SharedNameCount, OnePatternOverTheSharedName) {
    std::mt19937 rng(28021);
    const std::uint64_t before = axf::app::productsCountedByRefusedMatches();
    int accepting = 0, refusing = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        const std::vector<std::string> queries = queriesSharingX(rng);
        std::vector<std::string> conditions;
        std::string c = kPatterns[rng() % std::size(kPatterns)];
        c.replace(c.find("%s"), 2, "X");
        conditions.push_back(c);
        // Now and then a second pattern over it.
        if (rng() % 8 == 0) conditions.push_back("&X match .*&");
        checkCounts(rng, queries, conditions, {"count (", "count 0 (", "count 1 ("}, doc, accepting, refusing);
    }
    EXPECT_GT(axf::app::productsCountedByRefusedMatches() - before, 300u);
    EXPECT_GT(accepting, 200);
    EXPECT_GT(refusing, 50);
}

// The pattern passes where any value of the shared name does: a card that
// passes accepts every graph entry, and an edge whose `from` passes accepts
// every card.
TEST(SharedNameCount, APatternPassesOnEitherQuery) {
    const std::string doc =
        "<site><catgraph><edge><from>a1</from><to>a2</to></edge><edge><from>b1</from><to>b2</to></edge>"
        "</catgraph><people><person><creditcard>a1</creditcard></person><person><creditcard>2</creditcard></person>"
        "<person><creditcard>3</creditcard></person></people></site>";
    const std::uint64_t before = axf::app::productsCountedByRefusedMatches();
    // 2 edges x 3 cards, less the edge b1 with the cards 2 and 3.
    for (const char* q : {"and(catgraph(edge(from(X))), creditcard(X))", "and(creditcard(X), catgraph(edge(from(X))))"}) {
        const std::string counted = std::string("count (filterAllExact ") + q + " in file 'doc.xml' where &X match a.*&)";
        EXPECT_EQ(printedOrFailure(counted, doc, false), "<Results Embedding Num=\"4\"/>\n") << q;
        EXPECT_EQ(printedOrFailure(counted, doc, true), "<Results Embedding Num=\"4\"/>\n") << q;
    }
    EXPECT_EQ(axf::app::productsCountedByRefusedMatches(), before + 2);
}

// Patterns and one expression over the name two or three queries share, in
// any order: the patterns drop the values they refuse, the expression reads
// the first value left and drops it where it refuses, so an entry is
// refused only where no value is left.
TEST(SharedNameCount, PatternsAndAnExpressionOverTheSharedName) {
    std::mt19937 rng(28531);
    const std::uint64_t before = axf::app::productsCountedUnderAnExpressionOverASharedName();
    int accepting = 0, refusing = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        const std::vector<std::string> queries = queriesSharingX(rng);
        std::vector<std::string> conditions;
        for (std::size_t i = 0, k = 1 + rng() % 2; i < k; ++i)
            conditions.push_back(kNumberPatterns[rng() % std::size(kNumberPatterns)]);
        conditions.insert(conditions.begin() + std::ptrdiff_t(rng() % (conditions.size() + 1)),
                          kExpressions[rng() % std::size(kExpressions)]);
        for (std::string& c : conditions) c.replace(c.find("%s"), 2, "X");
        checkCounts(rng, queries, conditions, {"count (", "count 0 (", "count 1 ("}, doc, accepting, refusing);
    }
    EXPECT_GT(axf::app::productsCountedUnderAnExpressionOverASharedName() - before, 300u);
    EXPECT_GT(accepting, 200);
    EXPECT_GT(refusing, 50);
}

// Where the expression refuses the first value the pattern leaves, the
// entry keeps the other: of the edges `a1` and `5` and the cards `0` and
// `7`, only the edge `a1` (which the pattern refuses) with the card `0`
// keeps no value the expression passes, under `> 1` as under `> 6`.
TEST(SharedNameCount, AnExpressionRefusingTheFirstValueLeft) {
    const std::string doc =
        "<site><catgraph><edge><from>a1</from></edge><edge><from>5</from></edge></catgraph><people><person>"
        "<creditcard>0</creditcard></person><person><creditcard>7</creditcard></person></people></site>";
    const std::uint64_t before = axf::app::productsCountedUnderAnExpressionOverASharedName();
    for (const char* q : {"and(catgraph(edge(from(X))), creditcard(X))", "and(creditcard(X), catgraph(edge(from(X))))"})
        for (const char* c : {"&X match [0-9]&, &X > 1&", "&X > 6&, &X match [0-9]&"}) {
            const std::string counted = std::string("count (filterAllExact ") + q + " in file 'doc.xml' where " + c + ")";
            EXPECT_EQ(printedOrFailure(counted, doc, false), "<Results Embedding Num=\"3\"/>\n") << counted;
            EXPECT_EQ(printedOrFailure(counted, doc, true), "<Results Embedding Num=\"3\"/>\n") << counted;
        }
    EXPECT_EQ(axf::app::productsCountedUnderAnExpressionOverASharedName(), before + 4);
}

}  // namespace
