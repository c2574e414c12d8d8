// A product without conditions whose queries share a variable name, one of
// them with tied siblings: its parts cannot be printed apart, and each tied
// leaf entry gives its matches in turn as the listing reaches them. It
// prints what the list of every match prints, and holds no more as it
// prints more.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ProductListing.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"

namespace {

using namespace axf::app;

// Persons (some with an id attribute) and edges between categories, in a
// catalogue graph or loose under the site.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
        d += rng() % 2 ? "<person id=\"p" + std::to_string(i) + "\">" : std::string("<person>");
        if (rng() % 2) d += "<name>n" + std::to_string(rng() % 3) + "</name>";
        d += "</person>";
    }
    d += "</people>";
    auto edge = [&] { return "<edge from=\"c" + std::to_string(rng() % 3) + "\" to=\"c" + std::to_string(rng() % 3) + "\"/>"; };
    for (int i = static_cast<int>(rng() % 3); i > 0; --i) d += edge();
    d += "<catgraph>";
    for (int i = 1 + static_cast<int>(rng() % 2); i > 0; --i) d += edge();
    return d + "</catgraph></site>";
}

std::string randomFilter(std::mt19937& rng) {
    const char* first[] = {"catgraph(X)", "edge(X)", "catgraph(edge(X))", "people(person(X))", "catgraph(W)"};
    const char* tied[] = {"people(person(), person())", "people(person(), person(name()))", "people(person(X), person())"};
    const char* last[] = {"edge(X)", "catgraph(edge(X))", "edge()", "catgraph(X)"};
    std::string a = first[rng() % 5];
    std::string b = std::string("site(") + tied[rng() % 3] + ", " + last[rng() % 4] + ")";
    if (rng() % 2) std::swap(a, b);
    const char* kinds[] = {"filterAllBest ", "filterAllBest ", "filterAllExact "};
    return std::string(kinds[rng() % 3]) + "and(" + a + ", " + b + ") in file 'doc.xml'";
}

std::string printedOrFailure(const std::string& f, const std::string& doc, bool alone, bool* tied = nullptr) {
    std::optional<EveryMatchAlone> everyMatch;
    if (alone) everyMatch.emplace();
    try {
        const ResultDocument d = evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, doc), true);
        if (tied) *tied = d.product && d.product->tied && d.product->conditions.empty() && !d.product->parts;
        return showResultDocument(0, true, d);
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

TEST(SharedNameTiedProduct, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(27501);
    int listedAsReached = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string f = randomFilter(rng);
        const std::string want = printedOrFailure(f, doc, true);
        bool asReached = false;
        ASSERT_EQ(printedOrFailure(f, doc, false, &asReached), want) << f << "\n" << doc;
        listedAsReached += asReached;
    }
    EXPECT_GT(listedAsReached, 40) << listedAsReached;
}

// Nothing is made for a printed entry alone: with four times the persons
// (sixteen times the entries) the printing makes no more.
TEST(SharedNameTiedProduct, MakesNothingPerEntryPrinted) {
    auto document = [](int persons) {
        std::string d = "<site><people>";
        for (int i = 0; i < persons; ++i) d += "<person id=\"p" + std::to_string(i) + "\"><name>n</name></person>";
        return d + "</people><edge from=\"a\" to=\"b\"/><catgraph><edge from=\"c\" to=\"d\"/></catgraph></site>";
    };
    auto printingBytes = [&](int persons) {
        const ResultDocument r = evaluateRuleOnSource(
            axf::testfilter::ruleOverDocument(
                "filterAllBest and(catgraph(X), site(people(person(), person()), edge(X))) in file 'doc.xml'", document(persons)),
            true);
        EXPECT_TRUE(r.product && r.product->tied);
        const std::size_t before = axf::xml::Arena::bytesUsed();
        showResultDocument(0, true, r);
        return axf::xml::Arena::bytesUsed() - before;
    };
    const std::size_t small = printingBytes(10);
    const std::size_t large = printingBytes(40);
    EXPECT_LT(large, small + 4096) << small << " " << large;
}

// Edges of a catalogue graph between few categories, some repeated, and
// loose edges between the same categories.
std::string edgeDocument(std::mt19937& rng, int catalogued, int loose) {
    auto edge = [&] { return "<edge from=\"c" + std::to_string(rng() % 3) + "\" to=\"c" + std::to_string(rng() % 3) + "\"/>"; };
    std::string d = "<site><people><person id=\"c1\"/><person id=\"c2\"/></people><catgraph>";
    for (int i = 0; i < catalogued; ++i) d += edge();
    d += "</catgraph>";
    for (int i = 0; i < loose; ++i) d += edge();
    return d + "</site>";
}

// A product whose first query ties its alternatives, listed under
// conditions choice by choice: the verdicts are kept in flat tables, each
// distinct printed binding once, and found there when a choice comes back;
// past the bound on their bytes (here reached partway through, or at
// once) each verdict is checked anew. What is printed is what the list of
// every match prints, whatever the bound.
TEST(SharedNameTiedProduct, KeptVerdictsShareTheirBindingsAndStopAtTheBound) {
    const char* filters[] = {
        "filterAllExact and(site(catgraph(edge(X) | edge(to(Y)) | edge()), catgraph(edge(X))), edge(from(X), to(Y))) in "
        "file 'doc.xml' where &X match .*&, &Y match .*&",
        "filterAllBest and(site(catgraph(edge(X) | edge(to(Y)) | edge()), edge(from(Y))), person(X)) in file 'doc.xml' "
        "where &X = Y&",
        "filterAllBest and(person(X), site(catgraph(edge(X) | edge(to(Y)) | edge()), edge(from(Y)))) in file 'doc.xml' "
        "where &X = Y&",
        "filterAllExact and(edge(from(X), to(Y)), site(catgraph(edge(X) | edge(to(Y)) | edge()), catgraph(edge(X)))) in "
        "file 'doc.xml' where &X match .*&, &Y match .*&",
    };
    // Unbounded, bounded partway, and bounded at once (nothing kept).
    const std::size_t bounds[] = {std::size_t(1) << 30, 6000, 0};
    std::mt19937 rng(28201);
    CheckedTiedWalk::VerdictBindings byBound[3];
    for (int round = 0; round < 6; ++round) {
        const std::string doc = edgeDocument(rng, 3 + round % 3, 2 + round % 2);
        for (const char* f : filters) {
            const std::string want = printedOrFailure(f, doc, true);
            for (int b = 0; b < 3; ++b) {
                const std::size_t bound = CheckedTiedWalk::boundVerdictBytes(bounds[b]);
                const CheckedTiedWalk::VerdictBindings before = CheckedTiedWalk::verdictBindings();
                EXPECT_EQ(printedOrFailure(f, doc, false), want) << f << "\n" << doc << "\n" << bounds[b];
                const CheckedTiedWalk::VerdictBindings after = CheckedTiedWalk::verdictBindings();
                CheckedTiedWalk::boundVerdictBytes(bound);
                byBound[b].kept += after.kept - before.kept;
                byBound[b].shared += after.shared - before.shared;
                byBound[b].found += after.found - before.found;
            }
        }
    }
    const auto& [unbounded, partway, none] = byBound;
    EXPECT_GT(unbounded.shared, unbounded.kept) << unbounded.shared << " " << unbounded.kept;
    EXPECT_GT(unbounded.found, unbounded.kept) << unbounded.found << " " << unbounded.kept;
    EXPECT_GT(partway.found, 0u);
    EXPECT_LT(partway.found * 2, unbounded.found) << partway.found << " " << unbounded.found;
    EXPECT_GT(partway.kept, 0u);
    EXPECT_LT(partway.kept, unbounded.kept) << partway.kept << " " << unbounded.kept;
    EXPECT_EQ(none.kept + none.shared + none.found, 0u);
}

}  // namespace
