// The rules whose document is indexed without its texts' labels
// (textLabelsRead), and what they print: the same as over the document with
// its texts filed, for random documents and filters of every statement,
// while a text leaf, which the rule refuses, counts differently.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/UnreadTexts.h"
#include "common/Fatal.h"
#include "common/Lazy.h"
#include "filter/FilterParser.h"
#include "filter/RuleReading.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/RandomDocuments.h"

namespace {

using axf::index::TextLabels;

// Throws on text that does not parse, so a typo in a test's filter fails that test instead of
// passing for a Filed answer. `ok` points into `parsed`, which has to live until readRule has run.
// The rule still names its file as the text does; no document is put in its place here.
axf::filter::Rule ruleOf(const std::string& filterText) {
    auto parsed = axf::filter::parseFilter(filterText);
    const auto* ok = std::get_if<axf::filter::ParseOk>(&parsed);
    if (!ok) throw std::runtime_error("does not parse: " + filterText);
    return axf::filter::readRule(ok->tree);
}

// Asks textLabelsRead alone; no document is read or indexed.
TEST(UnreadTextsRule, OnlyAnExactPositiveCountWithoutConditionsOrTextLeaves) {
    struct Case {
        const char* filter;
        TextLabels texts;
    };
    // The Unread cases show what does not matter: a number after `count`, positions, `|` and `?`
    // lists, `$`, and groups. Among the Filed ones, `&X = X&` compares a name with itself and
    // still counts as a condition, and one text leaf deep in a group is enough.
    const Case cases[] = {
        {"count (filterAllExact person(name(X)) in file 'd.xml')", TextLabels::Unread},
        {"count (filterBestExact person(name()) in file 'd.xml')", TextLabels::Unread},
        {"count 0 (filterAllExact and(person(name[1](X)), item(name() | location())) in file 'd.xml')", TextLabels::Unread},
        {"count (filterAllExact xor(site(people(person(X))), $item(name(Y) ? description())) in file 'd.xml')",
         TextLabels::Unread},
        // A listing, an approximate statement, a text leaf, conditions, a
        // negated rule, a document that is not a file.
        {"filterAllExact person(name(X)) in file 'd.xml'", TextLabels::Filed},
        {"count (filterAllBest person(name(X)) in file 'd.xml')", TextLabels::Filed},
        {"count (filterOneBest person() in file 'd.xml')", TextLabels::Filed},
        {"count (filterAllExact person(name('Ann')) in file 'd.xml')", TextLabels::Filed},
        {"count (filterAllExact 'Ann' in file 'd.xml')", TextLabels::Filed},
        {"count (filterAllExact or(person(), item(name('x'))) in file 'd.xml')", TextLabels::Filed},
        {"count (filterAllExact person(name(X)) in file 'd.xml' where &X match A.*&)", TextLabels::Filed},
        {"count (filterAllExact person(name(X)) in file 'd.xml' where &X = X&)", TextLabels::Filed},
        {"count (filterAllExact person(name(X)) in file 'd.xml' (N))", TextLabels::Filed},
        {"count (filterAllExact person(name(X)) in site(person(name('a'))))", TextLabels::Filed},
        {"count (filterAllExact site(X) in (filterAllExact person(X) in file 'd.xml'))", TextLabels::Filed},
    };
    for (const Case& c : cases) EXPECT_EQ(axf::app::textLabelsRead(ruleOf(c.filter)), c.texts) << c.filter;
}

// What the rule prints over the document indexed with its texts filed or
// not, or "fails: " and the message.
std::string printed(const axf::filter::Rule& rule, const std::string& doc, TextLabels texts) {
    // A Fatal becomes part of the returned text, so a rule that fails has to fail with the same
    // message under both settings to compare equal. Other exceptions pass through and end the
    // test.
    try {
        // The caller's `texts` goes into the origin as given, without asking textLabelsRead, so a
        // test can also force Unread on a rule that needs its texts filed.
        const axf::index::DocumentOrigin origin{"d.xml", 0, nullptr, texts};
        return axf::app::showResultDocument(
            0, true, axf::app::evaluateRule(rule, axf::Lazy<std::string>::ready(std::string(doc)), true, origin));
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

// The last three hold text leaves, so the loop below should skip them whatever else is drawn.
const char* const kQueries[] = {
    "person(name(X))",
    "person(name())",
    "person(name(X), age(A))",
    "people(person(X) | person(name()))",
    "people(person[2](X))",
    "people(person[last](name(X)))",
    "site(person(name(X)))",
    "item(name(X) ? location(Y))",
    "$item(name(X))",
    "and(person(name(X)), item(name(Y)))",
    "or(person(age()), item(name(X)))",
    "xor(category(X), person(X))",
    "category(description(text(emph())))",
    "listitem(parlist(listitem(X)))",
    "site[2](person())",
    "person(name('Anna'))",
    "name('12')",
    "or(person(), 'Carla')",
};

// Only the first two are exact; a draw of either of the others should be skipped.
const char* const kStatements[] = {"filterAllExact ", "filterBestExact ", "filterAllBest ", "filterOneBest "};

TEST(UnreadTextsRule, AdmittedRulesPrintTheSameOverRandomDocuments) {
    // The fixed seed repeats the same rounds on every run.
    std::mt19937 rng(28601);
    int admitted = 0, counted = 0;
    for (int round = 0; round < 400; ++round) {
        std::string doc;
        switch (rng() % 3) {
            case 0: doc = axf::testdocs::personsAndItemNames(rng, 3, true); break;
            case 1: doc = axf::testdocs::categoriesAndTexts(rng, true); break;
            default: doc = axf::testdocs::nestedLists(rng, 2 + static_cast<int>(rng() % 4)); break;
        }
        std::string f =
            std::string(kStatements[rng() % std::size(kStatements)]) + kQueries[rng() % std::size(kQueries)] + " in file 'd.xml'";
        // Conditions come before `(N)`, and the count wraps both, as in `count 3 (filterAllExact
        // person(name()) in file 'd.xml' where &X match A.*& (N))`.
        if (rng() % 4 == 0) f += " where &X match A.*&";
        if (rng() % 5 == 0) f += " (N)";
        const char* const counts[] = {"", "count (", "count 0 (", "count 3 ("};
        // The empty entry leaves the filter a listing, about one round in four.
        const char* count = counts[rng() % std::size(counts)];
        if (*count) f = count + f + ")";
        // Asked of the filter as written, while its document is still a file: the table above
        // expects Filed for other sources.
        if (axf::app::textLabelsRead(ruleOf(f)) != TextLabels::Unread) continue;
        ++admitted;
        const axf::filter::Rule rule = axf::testfilter::ruleOverDocument(f, doc);
        const std::string filed = printed(rule, doc, TextLabels::Filed);
        EXPECT_EQ(printed(rule, doc, TextLabels::Unread), filed) << f << "\n" << doc;
        // A result without a match prints no `Num`, so this counts the rounds that compared more
        // than two empty results or two failures.
        counted += filed.find("Num=\"") != std::string::npos;
    }
    // A fair share of the filters is admitted, and some of those count a match.
    EXPECT_GT(admitted, 40) << admitted;
    // By the table's rules about 400 * 1/2 * 15/18 * 3/4 * 4/5 * 3/4 = 75 rounds are admitted if
    // all three count forms are, so both bounds leave room.
    EXPECT_GT(counted, 10) << counted;
}

// Shows that the setting reaches the index: if it had no effect, the random comparison above would
// pass without testing anything.
TEST(UnreadTextsRule, ATextLeafCountsTextsTheRuleMustFile) {
    const std::string doc =
        "<site><people><person><name>Anna</name></person><person><name>Bruno</name></person>"
        "</people></site>";
    const axf::filter::Rule rule =
        axf::testfilter::ruleOverDocument("count (filterAllExact person(name('Anna')) in file 'd.xml')", doc);
    // One of the two persons is named Anna, hence exactly 1.
    EXPECT_NE(printed(rule, doc, TextLabels::Filed).find("Num=\"1\""), std::string::npos);
    // With the labels unread the leaf 'Anna' finds nothing, and the count is missing altogether
    // rather than printed as 0.
    EXPECT_EQ(printed(rule, doc, TextLabels::Unread).find("Num=\""), std::string::npos);
}

}  // namespace
