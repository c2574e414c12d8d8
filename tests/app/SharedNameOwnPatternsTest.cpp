// Counts of an `and` (or `or`) of whole queries where patterns read a name
// that several of the queries bind and also names that one query alone
// holds (`&X match a.*&, &Z match a.*&`): each query's matches narrowed by
// the patterns over its own names, then counted as every match less the
// matches the shared name's patterns refuse, never pair by pair.
// Checked against the count of every match standing alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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

// Whole queries; %s stands for the shared name (at one node or two), %o for
// a name of the query's own (some tied, some at two nodes).
const char* const kQueries[] = {
    "catgraph(edge(to(%o)), edge(from(%s)))",
    "catgraph(edge(from(%s), to(%o)))",
    "catgraph(edge(from(%s)), edge(from(%s), to(%o)))",
    "people(person(name(%o), creditcard(%s)))",
    "people(person(name(%s)), person(name(%s), age(%o)))",
    "people(person(age(%o)) | person(name(%s)))",
    "person(name(%s), age(%o))",
    "creditcard(%s)",
};
const char* const kPatterns[] = {"&%s match a.*&", "&%s match [0-2]&", "&%s match [a3].*&",
                                 "&%s match .*&",  "&%s match .+&",    "&%s match 9&"};
const char* const kExpressions[] = {"&%s > 1&", "&%s < 3&", "&%s >= 2&"};

std::string filled(std::string shape, const std::string& shared, const std::string& own) {
    for (std::size_t at; (at = shape.find("%s")) != std::string::npos;) shape.replace(at, 2, shared);
    for (std::size_t at; (at = shape.find("%o")) != std::string::npos;) shape.replace(at, 2, own);
    return shape;
}

std::string over(const char* shape, const std::string& name) {
    std::string c = shape;
    c.replace(c.find("%s"), 2, name);
    return c;
}

// Two or three queries, all binding X, each with a name of its own; one or
// two patterns over X and over own names, in any order, now and then an
// expression over X.
TEST(SharedNameOwnPatterns, CountsWhatEveryMatchAloneCounts) {
    std::mt19937 rng(32417);
    const std::uint64_t before = axf::app::productsCountedByRefusedMatches();
    int accepting = 0, refusing = 0;
    const char* const own[] = {"Y", "Z", "W"};
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        const std::size_t n = 2 + rng() % 2;
        std::vector<std::string> queries;
        for (std::size_t i = 0; i < n; ++i) queries.push_back(filled(kQueries[rng() % std::size(kQueries)], "X", own[i]));
        std::vector<std::string> conditions;
        for (std::size_t i = 0, k = 1 + (rng() % 4 == 0); i < k; ++i)
            conditions.push_back(over(kPatterns[rng() % std::size(kPatterns)], "X"));
        for (std::size_t i = 0, k = 1 + rng() % 2; i < k; ++i) {
            const std::size_t q = rng() % n;
            if (queries[q].find(own[q]) == std::string::npos) continue;
            conditions.insert(conditions.begin() + std::ptrdiff_t(rng() % (conditions.size() + 1)),
                              over(kPatterns[rng() % std::size(kPatterns)], own[q]));
        }
        if (rng() % 4 == 0) conditions.push_back(over(kExpressions[rng() % std::size(kExpressions)], "X"));
        const char* const statements[] = {"filterAllBest ", "filterAllExact "};
        std::string q = rng() % 5 == 0 ? "or(" : "and(";
        for (std::size_t i = 0; i < queries.size(); ++i) q += (i ? ", " : "") + queries[i];
        const std::string f = statements[rng() % 2] + q + ") in file 'doc.xml'" + whereClause(conditions) + ")";
        for (const char* count : {"count (", "count 0 (", "count 1 ("}) {
            const std::string counted = count + f;
            const std::string shown = printedOrFailure(counted, doc, false);
            EXPECT_EQ(shown, printedOrFailure(counted, doc, true)) << counted << "\n" << doc;
            accepting += shown.find("Num=") != std::string::npos;
            refusing += shown.find("Empty") != std::string::npos;
        }
    }
    // Many counts go by the refused matches, some accepting, some not.
    EXPECT_GT(axf::app::productsCountedByRefusedMatches() - before, 200u);
    EXPECT_GT(accepting, 150);
    EXPECT_GT(refusing, 300);
}

// The pattern over Z keeps only the edge b1 -> a2; of its pairs with the
// cards, the card a1 gives X a value that passes, the card 2 none: one
// entry, where the pattern over X alone accepts three (the edge a1 -> x1
// with both cards, the other edge with the card a1).
TEST(SharedNameOwnPatterns, TheOwnPatternNarrowsBeforeTheSharedName) {
    const std::string doc =
        "<site><catgraph><edge><from>a1</from><to>x1</to></edge><edge><from>b1</from><to>a2</to></edge></catgraph>"
        "<people><person><creditcard>a1</creditcard></person><person><creditcard>2</creditcard></person></people></site>";
    const std::uint64_t before = axf::app::productsCountedByRefusedMatches();
    for (const char* q :
         {"and(catgraph(edge(from(X), to(Z))), creditcard(X))", "and(creditcard(X), catgraph(edge(from(X), to(Z))))"})
        for (const auto& [c, n] : {std::pair{"&X match a.*&, &Z match a.*&", 1}, std::pair{"&Z match a.*&, &X match a.*&", 1},
                                   std::pair{"&X match a.*&, &Z match .*&", 3}, std::pair{"&X match a.*&, &Z match q&", 0}}) {
            const std::string counted = std::string("count (filterAllExact ") + q + " in file 'doc.xml' where " + c + ")";
            const std::string expected = n ? "<Results Embedding Num=\"" + std::to_string(n) + "\"/>\n" : "<Empty Result/>\n";
            EXPECT_EQ(printedOrFailure(counted, doc, false), expected) << counted;
            EXPECT_EQ(printedOrFailure(counted, doc, true), expected) << counted;
        }
    // Every count but the two whose pattern over Z accepts no edge.
    EXPECT_EQ(axf::app::productsCountedByRefusedMatches(), before + 6);
}

}  // namespace
