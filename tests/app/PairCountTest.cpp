// Counts of products whose condition compares values of two of its queries,
// taken from the queries' sorted values, against every entry of the whole
// product made and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/PairCount.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "filter/FilterParser.h"
#include "filter/RuleReading.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "xml/XML.h"

namespace {

using namespace axf::app;
using axf::xml::elem;
using axf::xml::text;

axf::filter::Rule ruleOf(const std::string& filterText, const std::string& doc) {
    return axf::testfilter::ruleOverDocument(filterText, doc);
}

std::string shown(const std::string& filterText, const std::string& doc) {
    return showResultDocument(0, true, evaluateRuleOnSource(ruleOf(filterText, doc), true));
}

std::vector<int> ranks(const std::string& printed) { return axf::testfilter::printedRanks(printed); }

// A value of an element: mostly numbers, some words, texts of both, numbers
// too large for a float, several values (a text beside an element), none.
std::string randomValue(std::mt19937& rng) {
    const char* fixed[] = {"3.5", "007", "0.0",   "abc", "Zed",
                           "b",   "10a", "12 ab", "3 4", "99999999999999999999999999999999999999999999"};
    switch (rng() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: return std::to_string(rng() % 8);
        case 4:
        case 5: return fixed[rng() % 10];
        case 6: return std::to_string(rng() % 8) + "<bold>" + (rng() % 2 ? std::to_string(rng() % 8) : "q") + "</bold>";
        case 7: return "<bold>" + std::to_string(rng() % 8) + "</bold><emph>" + std::to_string(rng() % 8) + "</emph>";
        case 8: return rng() % 4 ? std::to_string(rng() % 21) : "";
        default: return fixed[rng() % 3];
    }
}

std::string element(std::mt19937& rng, const std::string& tag, int percentMissing) {
    if (int(rng() % 100) < percentMissing) return "";
    const std::string v = randomValue(rng);
    return v.empty() ? "<" + tag + "/>" : "<" + tag + ">" + v + "</" + tag + ">";
}

std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><regions><europe>";
    for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i)
        d += "<item>" + element(rng, "name", 0) + element(rng, "location", 50) + "</item>";
    d += "</europe></regions><people>";
    for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i)
        d += "<person>" + element(rng, "name", 0) + element(rng, "age", 40) + element(rng, "city", 60) + "</person>";
    d += "</people><open_auctions>";
    for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i)
        d += "<open_auction>" + element(rng, "initial", 10) + element(rng, "current", 50) + "</open_auction>";
    d += "</open_auctions><closed_auctions>";
    for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i)
        d += "<closed_auction>" + element(rng, "price", 10) + element(rng, "quantity", 60) + "</closed_auction>";
    return d + "</closed_auctions></site>";
}

struct Leaf {
    std::string query;
    std::vector<std::string> variables;
};

// Two or three queries, each with its own variables (a query that misses a
// part matches at a cost).
std::vector<Leaf> randomLeaves(std::mt19937& rng) {
    const char* shapes[] = {"person(name(@))",
                            "person(age(@))",
                            "person(name(@), age(@))",
                            "person(city(@))",
                            "open_auction(initial(@))",
                            "open_auction(initial(@), current(@))",
                            "closed_auction(price(@))",
                            "closed_auction(price(@), quantity(@))",
                            "item(name(@))",
                            "person(@)",
                            "item(name())"};
    std::string names = "ABCDEFGHJKLMQRSTUVWXYZ";
    std::shuffle(names.begin(), names.end(), rng);
    std::vector<Leaf> leaves(rng() % 4 == 0 ? 3 : 2);
    for (Leaf& l : leaves) {
        for (char c : std::string(shapes[rng() % 11])) {
            if (c != '@') {
                l.query += c;
                continue;
            }
            l.variables.emplace_back(1, names.back());
            names.pop_back();
            l.query += l.variables.back();
        }
    }
    return leaves;
}

// One side of a comparison over the variables of a query.
std::string randomSide(std::mt19937& rng, const std::vector<std::string>& vs) {
    const std::string& v = vs[rng() % vs.size()];
    switch (rng() % 10) {
        case 0: return "(" + v + ")";
        case 1: return v + " + " + std::to_string(rng() % 4);
        case 2: return v + " * 2";
        case 3: return v + " - " + v;  // NaN for an infinite value
        case 4: return vs.size() > 1 ? vs[0] + " + " + vs[1] : v;
        case 5: return v + " / " + (rng() % 2 ? "0" : v);
        default: return v;
    }
}

const char* randomOperator(std::mt19937& rng) {
    const char* ops[] = {"<", "<=", ">", ">=", "=", "<", ">"};
    return ops[rng() % 7];
}

// A filter over random leaves: one comparison of two of them, and
// conditions over one query each written before or after it (so checked
// after or before it). With `someOr`, the outer product or the nested one
// may be an `or`, which joins its queries' cheapest runs where they tie.
std::string randomFilter(std::mt19937& rng, bool someOr = false) {
    const std::vector<Leaf> leaves = randomLeaves(rng);
    std::vector<std::size_t> bound;
    for (std::size_t i = 0; i < leaves.size(); ++i)
        if (!leaves[i].variables.empty()) bound.push_back(i);
    std::string outer = "and(", inner = "and(";
    if (someOr) {
        if (rng() % 3 != 0) outer = "or(";
        if (rng() % 2) inner = "or(";
    }
    std::string q;
    if (leaves.size() == 2 || rng() % 2)
        q = outer + leaves[0].query + ", " + leaves[1].query + (leaves.size() == 3 ? ", " + leaves[2].query : "") + ")";
    else
        q = outer + inner + leaves[0].query + ", " + leaves[1].query + "), " + leaves[2].query + ")";
    std::vector<std::string> conditions;
    if (bound.size() >= 2) {
        std::shuffle(bound.begin(), bound.end(), rng);
        conditions.push_back(randomSide(rng, leaves[bound[0]].variables) + " " + randomOperator(rng) + " " +
                             randomSide(rng, leaves[bound[1]].variables));
    }
    for (unsigned extra = rng() % 3; extra > 0 && !bound.empty(); --extra) {
        const Leaf& l = leaves[bound[rng() % bound.size()]];
        const std::string& v = l.variables[rng() % l.variables.size()];
        std::string c;
        switch (rng() % 5) {
            case 0: c = v + " match " + (rng() % 2 ? "[0-9].*" : "[a-z].*"); break;
            case 1: c = v + " " + randomOperator(rng) + " " + std::to_string(rng() % 15); break;
            case 2: c = "let K = " + std::to_string(rng() % 10) + " in " + v + " > K"; break;
            case 3: c = l.variables.size() > 1 ? l.variables[0] + " < " + l.variables[1] : v + " > 2"; break;
            default: c = v + " >= 1";
        }
        conditions.insert(conditions.begin() + std::ptrdiff_t(rng() % (conditions.size() + 1)), c);
    }
    std::string f = "filterAllBest " + q + " in file 'doc.xml'";
    for (std::size_t i = 0; i < conditions.size(); ++i) f += (i ? ", &" : " where &") + conditions[i] + "&";
    return f;
}

// Counts of random filters, by value where countComparedPairs takes them,
// against every entry of the product checked; how many of them it took.
struct CountsCompared {
    int compared = 0, examined = 0;
};
CountsCompared checkRandomCounts(std::uint32_t seed, bool someOr) {
    std::mt19937 rng(seed);
    CountsCompared n;
    int& compared = n.compared;
    int& examined = n.examined;
    for (int round = 0; round < 600; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string f = randomFilter(rng, someOr);
        const std::size_t where = f.find(" where ");
        if (where == std::string::npos) continue;
        // Every entry of the product without conditions, checked whole
        // against them as a built list would be.
        const std::shared_ptr<ProductListing> everyEntry = axf::testfilter::productWithConditions(f.substr(0, where), f, doc);
        if (!everyEntry) continue;
        const std::vector<int> listed = ranks(axf::testfilter::printedEveryEntry(everyEntry));
        for (std::optional<int> bound :
             {std::optional<int>(), std::optional<int>(0), std::optional<int>(1), std::optional<int>(3), std::optional<int>(7)}) {
            const std::size_t within =
                !bound ? listed.size()
                       : std::size_t(std::count_if(listed.begin(), listed.end(), [&](int r) { return r <= *bound; }));
            const std::string counted = !bound ? "count (" + f + ")" : "count " + std::to_string(*bound) + " (" + f + ")";
            // The whole run for two of the bounds; the count alone for all.
            if (!bound || *bound == 3) {
                EXPECT_EQ(shown(counted, doc),
                          listed.empty() ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + std::to_string(within) + "\"/>\n")
                    << counted << "\n"
                    << doc;
            }
            axf::filter::CountBound count;
            count.kind = bound ? axf::filter::CountBound::Kind::CountUpToCost : axf::filter::CountBound::Kind::CountAll;
            count.costBound = bound.value_or(0);
            if (std::optional<ComparedCount> c = countComparedPairs(*everyEntry, count)) {
                ++compared;
                EXPECT_EQ(c->anyAccepted, !listed.empty()) << counted << "\n" << doc;
                if (c->anyAccepted) {
                    EXPECT_EQ(std::size_t(c->counted), within) << counted << "\n" << doc;
                }
            } else {
                ++examined;
            }
        }
    }
    return n;
}

TEST(PairCount, RandomComparisonsCountAsEveryEntryChecked) {
    const CountsCompared n = checkRandomCounts(424242, false);
    // Both ways of counting are met often.
    EXPECT_GT(n.compared, 800);
    EXPECT_GT(n.examined, 300);
}

// The same under `or`: a product of the tied cheapest runs is counted by
// value as an `and` of them is.
TEST(PairCount, RandomComparisonsUnderOrCountAsEveryEntryChecked) {
    const CountsCompared n = checkRandomCounts(515151, true);
    EXPECT_GT(n.compared, 300);
    EXPECT_GT(n.examined, 100);
}

// A condition over two values of one query, checked after the comparison,
// sees the values the comparison kept (X 1 and 10, Z 1 and 10 kept whole
// by X - Z < 5), so it holds with 10 > 1; checked before it, it keeps X 10
// and Z 1 alone, which the comparison refuses.
TEST(PairCount, ConditionAfterTheComparisonSeesWhatItKept) {
    const std::string doc =
        "<site><people><person><name>1<bold>10</bold></name><age>1<bold>10</bold></age></person></people>"
        "<closed_auctions><closed_auction><price>5</price></closed_auction></closed_auctions></site>";
    const std::string q = "count (filterAllBest and(person(name(X), age(Z)), closed_auction(price(Y))) in file 'doc.xml' where ";
    // Conditions are checked from the last written.
    EXPECT_EQ(shown(q + "&X > Z&, &X - Z < Y&)", doc), "<Results Embedding Num=\"1\"/>\n");
    EXPECT_EQ(shown(q + "&X - Z < Y&, &X > Z&)", doc), "<Empty Result/>\n");
}

}  // namespace
