// Results that are products of whole queries: printed entry by entry, and
// counted from costs, against the built list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "app/FilterRun.h"
#include "app/FilterRunInternal.h"
#include "app/PairCount.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "app/VariablesStep.h"
#include "common/Fatal.h"
#include "filter/FilterParser.h"
#include "filter/RuleReading.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"
#include "xml/XML.h"

namespace {

using namespace axf::app;
using axf::xml::elem;
using axf::xml::text;

ResultDocument resultOf(const std::string& filterText, const std::string& doc) {
    return evaluateRuleOnSource(axf::testfilter::ruleOverDocument(filterText, doc), true);
}

// A document whose persons hold names, ages and cities in several ways, so
// that queries match at several costs and tie often.
std::string randomDocument(std::mt19937& rng) {
    const char* names[] = {"Anna", "Bruno", "Carla", "dario"};
    std::string d = "<site><people>";
    const int persons = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < persons; ++i) {
        d += "<person id=\"p" + std::to_string(i) + "\">";
        d += "<name>" + std::string(names[rng() % 4]) + "</name>";
        if (rng() % 2) d += "<age>" + std::to_string(20 + rng() % 30) + "</age>";
        if (rng() % 2) d += "<profile><age>" + std::to_string(20 + rng() % 30) + "</age><city>Roma</city></profile>";
        if (rng() % 3 == 0) d += "<name>" + std::string(names[rng() % 4]) + "</name>";
        d += "</person>";
    }
    d += "</people><regions><europe>";
    const int items = std::uniform_int_distribution<int>(1, 2)(rng);
    for (int i = 0; i < items; ++i) {
        d += "<item><name>thing</name>";
        if (rng() % 2) d += "<location>Italy</location>";
        d += "</item>";
    }
    d += "</europe></regions></site>";
    return d;
}

// With `repeats`, some queries name a variable at two of their nodes.
std::string randomQuery(std::mt19937& rng, int depth, bool repeats = false) {
    const char* simple[] = {"person(name(X))",
                            "person(age())",
                            "person(city())",
                            "item(name())",
                            "name(Y)",
                            "item(location())",
                            "person(name(), age(A))",
                            "site(person(name()))",
                            "person(name(X), age(X))",
                            "person(age(A), profile(age(A)))"};
    if (depth > 0 && rng() % 3 != 0) {
        const char* ops[] = {"and", "or", "xor", "and"};
        std::string q = std::string(ops[rng() % 4]) + "(";
        const int n = depth > 1 ? 2 + static_cast<int>(rng() % 2) : 2;
        for (int i = 0; i < n; ++i) q += (i ? ", " : "") + randomQuery(rng, depth - 1, repeats);
        return q + ")";
    }
    return simple[rng() % (repeats ? 10 : 8)];
}

std::vector<int> ranks(const std::string& printed) { return axf::testfilter::printedRanks(printed); }

TEST(ProductListing, RandomFiltersPrintAndCountAsTheBuiltList) {
    std::mt19937 rng(2026);
    const char* conditions[] = {"", "", " where &X match [A-C].*&", " where &A > 30&", " where &X = Y&"};
    int products = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string q = randomQuery(rng, 2, true);
        std::string cond = conditions[rng() % 5];
        if (cond.find("&X") != std::string::npos && q.find("(X)") == std::string::npos) cond.clear();
        if (cond.find("&A") != std::string::npos && q.find("(A)") == std::string::npos) cond.clear();
        if (cond.find("= Y") != std::string::npos && q.find("(Y)") == std::string::npos) cond.clear();
        for (const char* statement : {"filterAllBest", "filterAllExact"}) {
            const std::string f = std::string(statement) + " " + q + " in file 'doc.xml'" + cond;
            const ResultDocument streamed = resultOf(f, doc);
            if (streamed.product) ++products;
            const std::string printed = showResultDocument(0, true, streamed);
            ASSERT_EQ(printed, showResultDocument(0, true, plainDocument(streamed))) << f << "\n" << doc;
            if (std::string(statement) != "filterAllBest") continue;
            const std::vector<int> listed = ranks(printed);
            // No bound: every match is counted.
            for (std::optional<int> bound :
                 {std::optional<int>(), std::optional<int>(0), std::optional<int>(2), std::optional<int>(5)}) {
                const std::string counted = showResultDocument(
                    0, true, resultOf(!bound ? "count (" + f + ")" : "count " + std::to_string(*bound) + " (" + f + ")", doc));
                std::string want =
                    "<Results Embedding Num=\"" +
                    std::to_string(!bound ? listed.size()
                                          : std::count_if(listed.begin(), listed.end(), [&](int r) { return r <= *bound; })) +
                    "\"/>\n";
                if (listed.empty()) want = "<Empty Result/>\n";
                EXPECT_EQ(counted, want) << "bound " << (bound ? std::to_string(*bound) : "none") << ": " << f << "\n" << doc;
            }
        }
    }
    // Most rounds are products: the comparison is not vacuous.
    EXPECT_GT(products, 200);
}

// Conditions over a product are checked on its parts where each reads one
// part: the printed and counted results must be those of checking every
// entry of the whole product, as a list would be checked.
// How the rounds of checkedAsEveryEntry checked their conditions.
struct ConditionRounds {
    int split = 0;     // split by leaf
    int byChoice = 0;  // from the leaves' bindings, entry by entry
    int compared = 0;  // of those, only the entries whose compared values relate
};

// Random products under conditions drawn from `over` (the variables each
// reads, its text): printed and counted as when every entry of the whole
// product is made and checked.
ConditionRounds checkedAsEveryEntry(unsigned seed, int rounds, const std::vector<std::pair<std::string, std::string>>& over,
                                    bool repeats = false) {
    std::mt19937 rng(seed);
    ConditionRounds seen;
    for (int round = 0; round < rounds; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string q = randomQuery(rng, 2, repeats);
        std::vector<std::string> usable;
        for (const auto& [names, c] : over) {
            bool bound = true;
            for (char v : names) bound = bound && q.find(std::string(1, v) + ")") != std::string::npos;
            if (bound) usable.push_back(c);
        }
        if (usable.empty()) continue;
        std::string cond = " where " + usable[rng() % usable.size()];
        if (rng() % 2) cond += ", " + usable[rng() % usable.size()];
        for (const char* statement : {"filterAllBest", "filterAllExact"}) {
            const std::string plain = std::string(statement) + " " + q + " in file 'doc.xml'";
            const std::string f = plain + cond;
            // Unknown variables end the run; the variables step tests that.
            ResultDocument checked;
            try {
                checked = resultOf(f, doc);
            } catch (const axf::Fatal&) {
                continue;
            }
            // Every entry of the whole product checked against every condition.
            const std::shared_ptr<ProductListing> everyEntry = axf::testfilter::productWithConditions(plain, f, doc);
            if (!everyEntry) continue;
            std::string want = axf::testfilter::printedEveryEntry(everyEntry);
            if (conditionsByLeaf(*everyEntry))
                ++seen.split;
            else if (ChoiceConditions::over(*everyEntry)) {
                ++seen.byChoice;
                seen.compared += forEachComparedChoice(*everyEntry, [](const auto&, std::int64_t) { return false; });
            }
            EXPECT_EQ(showResultDocument(0, true, checked), want) << f << "\n" << doc;
            const std::vector<int> listed = ranks(want);
            if (std::string(statement) != "filterAllBest") continue;
            for (std::optional<int> bound : {std::optional<int>(), std::optional<int>(1)}) {
                std::string counted = showResultDocument(
                    0, true, resultOf(!bound ? "count (" + f + ")" : "count " + std::to_string(*bound) + " (" + f + ")", doc));
                std::string n = std::to_string(
                    !bound ? listed.size() : std::count_if(listed.begin(), listed.end(), [&](int r) { return r <= *bound; }));
                EXPECT_EQ(counted, listed.empty() ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + n + "\"/>\n") << f << "\n"
                                                                                                                      << doc;
            }
        }
    }
    return seen;
}

TEST(ProductListing, ConditionsCheckedPartByPartAcceptWhatEveryEntryWould) {
    // Conditions over each variable of the queries, and one over two.
    const ConditionRounds seen = checkedAsEveryEntry(31, 300,
                                                     {{"X", "&X match [A-C].*&"},
                                                      {"X", "&X match .*a.*&"},
                                                      {"A", "&A > 30&"},
                                                      {"Y", "&Y match t.*&"},
                                                      {"XY", "&X = Y&"},
                                                      {"A", "&A >= 0&"}},
                                                     true);
    // Many rounds split their conditions: the comparison is not vacuous.
    EXPECT_GT(seen.split, 60) << seen.split;
}

// Conditions over the variables of two parts are checked entry by entry
// from what each part's entries bind, no entry made.
TEST(ProductListing, ConditionsOverTwoPartsAcceptWhatEveryEntryWould) {
    const ConditionRounds seen = checkedAsEveryEntry(
        32, 800, {{"XY", "&X = Y&"}, {"XY", "&X < Y&"}, {"AY", "&A < Y&"}, {"AX", "&A < X&"}, {"X", "&X match .*a.*&"}});
    EXPECT_GT(seen.byChoice, 60) << seen.byChoice;
    EXPECT_GT(seen.compared, 40) << seen.compared;
}

// A negated statement over a product removes its entries one at a time as
// they are made: the document left must be the one the built list leaves.
TEST(ProductListing, NegatedProductRemovesWhatTheBuiltListRemoves) {
    std::mt19937 rng(77);
    const char* conditions[] = {" where &X match [A-C].*&", " where &A > 30&", " where &X = Y&", " where &A < X&"};
    int compared = 0;
    for (int round = 0; round < 500; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string q = randomQuery(rng, 2);
        const std::string cond = conditions[rng() % 4];
        for (const char* statement : {"filterAllBest", "filterAllExact"}) {
            const std::string plain = std::string(statement) + " " + q + " in file 'doc.xml'";
            ResultDocument negated;
            try {
                negated = resultOf(plain + cond + " (N)", doc);
            } catch (const axf::Fatal&) {
                continue;
            }
            // The same product, its entries made into a list and removed in turn.
            const ResultDocument found = resultOf(plain, doc);
            if (!found.product || !negated.reduced) continue;
            const ProductListing& p = *found.product;
            EntryList adjusted;
            // (Its leaf entries may stand for their ties: made plain first.)
            const axf::query::ResultSetPtr product = p.tied ? expandedLeaves(*p.product, p.tied->ties) : p.product;
            for (const EmbeddingEntry& e : product->materialize()) adjusted.push_back(labelCombinedRoot(e));
            const axf::filter::RuleConditions conds = axf::testfilter::ruleOverDocument(plain + cond, doc).conditions;
            ResultDocument oracle;
            oracle.reduced = reducedOverlay(adjusted, p.variables, p.source, conds);
            oracle.document = p.document;
            ++compared;
            ASSERT_EQ(showResultDocument(0, true, negated), showResultDocument(0, true, oracle)) << plain + cond << "\n" << doc;
        }
    }
    EXPECT_GT(compared, 100) << compared;
}

// Parts that stand for attributes of the printed root (person() meets the
// buyers' person attributes) or hold attributes of their own (person(id())):
// printed as the built list prints them, and printing makes each part's
// attributes once, not once per entry.
TEST(ProductListing, PartsWithAttributesPrintAsTheBuiltListAndAreRestoredOnce) {
    auto document = [](int persons) {
        std::string d = "<site><people>";
        for (int i = 0; i < persons; ++i)
            d += "<person id=\"p" + std::to_string(i) + "\"><name>" + (i % 2 ? "Bruno" : "Anna") + std::to_string(i) +
                 "</name></person>";
        d += "</people>";
        for (int i = 0; i < persons; i += 2)
            d += "<closed_auction><buyer person=\"p" + std::to_string(i) + "\"/></closed_auction>";
        return d + "</site>";
    };
    const char* filters[] = {
        "filterAllExact and(person(id()), name(X), person(), name(X)) in file 'doc.xml' where &X match A.*&",
        "filterAllExact and(name(X), person()) in file 'doc.xml' where &X match A.*&",
        "filterAllBest and(person(), name(X)) in file 'doc.xml' where &X match .*1&",
        "filterAllExact and(person(id()), person()) in file 'doc.xml'",
    };
    for (const char* f : filters) {
        const ResultDocument streamed = resultOf(f, document(4));
        ASSERT_TRUE(streamed.product) << f;
        const std::string printed = showResultDocument(0, true, streamed);
        EXPECT_NE(printed.find("ResultQuery person=\"\""), std::string::npos) << f;
        EXPECT_EQ(printed, showResultDocument(0, true, plainDocument(streamed))) << f;
    }
    // Three times the persons: about eighty times the entries of the first
    // filter, three times the parts printed.
    auto printingBytes = [&](int persons) {
        const ResultDocument r = resultOf(filters[0], document(persons));
        const std::size_t before = axf::xml::Arena::bytesUsed();
        showResultDocument(0, true, r);
        return axf::xml::Arena::bytesUsed() - before;
    };
    const std::size_t small = printingBytes(4);
    const std::size_t large = printingBytes(12);
    EXPECT_LT(large, 10 * small + 4096) << small << " " << large;
}

}  // namespace
