// Products whose comparisons read, on one side, an element of several values
// that are numbers and words at once, or a name bound twice in one entry
// (`people(person(Y) | persona(Y))`): their listings and counts, and the
// tally of related pairs wherever it takes them, are those of every entry
// checked whole. (Keys that hold such an entry in two sorted lists at once,
// or the values of every triple of a repeated name, count some pairs twice
// or accept pairs the whole check refuses.)
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/PairCount.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "query/TreeJoin.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"

namespace {

using namespace axf::app;
using axf::filter::CountBound;
using axf::query::ResultCount;

// What tallyComparedChoices counts of a product (every entry weighing the
// matches it stands for); nothing where it does not apply.
struct Tallied {
    ResultCount accepted = 0;
};
std::optional<Tallied> tallied(const ProductListing& p) {
    axf::query::TieCountScope ties;
    std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(p);
    if (!byChoice) return std::nullopt;
    CountBound count;
    count.kind = CountBound::Kind::CountAll;
    Tallied t;
    ResultCount within = 0, costZero = 0;
    auto visit = [](const axf::query::ResultSet::Choice&, std::int64_t) { return true; };
    if (!tallyComparedChoices(p, *byChoice, count, visit, t.accepted, within, costZero)) return std::nullopt;
    return t;
}

// The product of a filter with its conditions, each leaf entry one match.
std::shared_ptr<ProductListing> productOf(const std::string& f, const std::string& doc) {
    std::shared_ptr<ProductListing> p = axf::testfilter::productWithConditions(f.substr(0, f.find(" where ")), f, doc);
    if (p && p->tied) {
        p->product = expandedLeaves(*p->product, p->tied->ties);
        p->tied = nullptr;
    }
    return p;
}

// Persons with a mail and a name, and under people persons and personas
// whose values are small numbers, words, or both at once.
std::string randomDocument(std::mt19937& rng) {
    auto value = [&] {
        switch (rng() % 5) {
            case 0: return std::string("m") + std::to_string(rng() % 6);
            case 1: return std::to_string(rng() % 6) + "<bold>w" + std::to_string(rng() % 6) + "</bold>";
            default: return std::to_string(rng() % 8);
        }
    };
    std::string d = "<site><people>";
    for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i)
        d += "<person><emailaddress>" + value() + "</emailaddress><name>" + value() + "</name></person>";
    for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i)
        d += "<persona><nome>" + value() + "</nome>" + (rng() % 2 ? "<age>" + value() + "</age>" : "") + "</persona>";
    return d + "</people></site>";
}

std::string randomFilter(std::mt19937& rng) {
    const char* firsts[] = {"person(emailaddress(X), name(Z))", "person(name(X), emailaddress(Z))"};
    const char* seconds[] = {"people(person(Y) | persona(Y))", "people(persona(Y))", "people(person(Y), persona(Y))",
                             "people(person(name(Y)) | persona(nome(Y)))"};
    const char* comparisons[] = {"X = Y", "Z > Y", "Y <= Z", "X < Y", "Z = Y", "Y > X"};
    const std::string x = firsts[rng() % 2], y = seconds[rng() % 4];
    const char* ops[] = {"and", "or"};
    const std::string op = ops[rng() % 2];
    const std::string q = rng() % 2 ? op + "(" + x + ", " + y + ")" : op + "(" + y + ", " + x + ")";
    const char* statements[] = {"filterAllBest ", "filterAllExact "};
    std::string f = statements[rng() % 2] + q + " in file 'doc.xml' where &" + comparisons[rng() % 6] + "&";
    for (unsigned i = 0, n = rng() % 2; i <= n; ++i) f += std::string(", &") + comparisons[rng() % 6] + "&";
    return f;
}

// The counts and listings of random filters through the whole run, and the
// tally's count, against every entry of the product checked whole.
TEST(MixedValuesComparedTally, RandomSidesOfMixedValuesCountAsEveryEntryChecked) {
    std::mt19937 rng(35931);
    int accepting = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string f = randomFilter(rng);
        const std::shared_ptr<ProductListing> every = productOf(f, doc);
        if (!every) continue;
        const std::string listed = axf::testfilter::printedEveryEntry(every);
        const std::vector<int> ranks = axf::testfilter::printedRanks(listed);
        if (!ranks.empty()) ++accepting;
        EXPECT_EQ(axf::testfilter::printedOrFailure(f, doc, false), listed) << f << "\n" << doc;
        if (f.rfind("filterAllBest", 0) != 0) continue;
        EXPECT_EQ(axf::testfilter::printedOrFailure("count (" + f + ")", doc, false),
                  ranks.empty() ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + std::to_string(ranks.size()) + "\"/>\n")
            << f << "\n"
            << doc;
        if (std::optional<Tallied> t = tallied(*every)) {
            EXPECT_EQ(std::size_t(t->accepted), ranks.size()) << f << "\n" << doc;
        }
    }
    EXPECT_GT(accepting, 30);
}

}  // namespace
