// A product of whole queries under conditions over it, a query's matches
// tied (people(person(name(X)), person()): each people match stands for
// every choice of two persons): listed with each tied leaf entry's matches
// made, checked and printed as the listing reaches them
// (streamedTiedProduct), it prints what the list of every match prints, in
// every operand order, and makes nothing per printed entry.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/InlineFilters.h"
#include "tests/support/ProductPrinting.h"
#include "xml/Arena.h"

namespace {

using namespace axf::app;

// Persons with names (some twice, some with ids and ages), items with
// names, auctions with prices and bidders: queries over them tie often.
std::string randomDocument(std::mt19937& rng) {
    const char* names[] = {"Anna", "Bruno", "Carla", "dario", "12", "7"};
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
        d += rng() % 3 ? "<person>" : "<person id=\"p" + std::to_string(i) + "\">";
        for (int k = 1 + static_cast<int>(rng() % 2); k > 0; --k) d += "<name>" + std::string(names[rng() % 6]) + "</name>";
        if (rng() % 2) d += "<age>" + std::to_string(20 + rng() % 30) + "</age>";
        d += "</person>";
    }
    d += "</people><regions>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
        d += "<item><name>" + std::string(names[rng() % 6]) + "</name>" + (rng() % 2 ? "<location>Italy</location>" : "") +
             "</item>";
    d += "</regions>";
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i) {
        d += "<open_auction><initial>" + std::to_string(rng() % 40) + "</initial>";
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) d += "<bidder><increase>3</increase></bidder>";
        d += "</open_auction>";
    }
    return d + "</site>";
}

// Operands over X (tied), over Y, over W.
std::string operandX(std::mt19937& rng) {
    const char* q[] = {"people(person(name(X)), person())",
                       "people(person(), person(name(X)))",
                       "people(person(name(X)), person(name(Z)))",
                       "people(person(name(X)), person(age()))",
                       "people(person(name(X)), (person(age()) | person(id())))",
                       "person(name(X))"};
    return q[rng() % 6];
}
std::string operandY(std::mt19937& rng) {
    const char* q[] = {"item(name(Y))", "regions(item(name(Y)), item())", "open_auction(initial(Y), bidder(), bidder())",
                       "person(name(Y), age())"};
    return q[rng() % 4];
}
std::string operandW(std::mt19937& rng) {
    const char* q[] = {"open_auction(initial(W), bidder())", "item(location(W))", "people(person(age(W)), person())"};
    return q[rng() % 3];
}

std::string printedOrFailure(const std::string& f, const std::string& doc, bool alone, bool* streamed = nullptr) {
    std::optional<EveryMatchAlone> everyMatch;
    if (alone) everyMatch.emplace();
    try {
        const ResultDocument d = evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, doc), true);
        if (streamed) *streamed = d.product && d.product->tied;
        return showResultDocument(0, true, d);
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

TEST(TiedProductConditions, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(6101);
    const char* two[] = {" where &X < Y&",
                         " where &X = Y&",
                         " where &X >= Y&",
                         " where &X match [A-C].*&",
                         " where &Y match .*a.*&",
                         " where &X match [A-D].*&, &Y match [a-z].*&",
                         " where &X > Y&, &X match .*a.*&"};
    const char* three[] = {" where &X < Y&",
                           " where &X < W&",
                           " where &W < Y&",
                           " where &W match [0-9]+&",
                           " where &X = Y&, &W match .*1.*&",
                           " where &X match .*&",
                           " where &Y match .*&"};
    int streamed = 0, nonEmpty = 0, threeOperands = 0, tiedAfterFirst = 0;
    for (int round = 0; round < 500; ++round) {
        const std::string doc = randomDocument(rng);
        std::vector<std::string> ops{operandX(rng), operandY(rng)};
        std::string cond = two[rng() % 7];
        if (rng() % 3 == 0) {
            ops.push_back(operandW(rng));
            cond = three[rng() % 7];
        }
        std::shuffle(ops.begin(), ops.end(), rng);
        std::string q = "and(";
        for (std::size_t i = 0; i < ops.size(); ++i) q += (i ? ", " : "") + ops[i];
        q += ")";
        if (ops.size() == 3 && rng() % 2) q = "and(" + ops[0] + ", and(" + ops[1] + ", " + ops[2] + "))";
        const std::string f = std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'" + cond;
        const std::string want = printedOrFailure(f, doc, true);
        bool listed = false;
        ASSERT_EQ(printedOrFailure(f, doc, false, &listed), want) << f << "\n" << doc;
        streamed += listed;
        nonEmpty += listed && want.find("Empty Result") == std::string::npos;
        threeOperands += listed && ops.size() == 3;
        tiedAfterFirst += listed && ops[0].find("people") == std::string::npos;
    }
    // Many rounds take the streamed listing (the others: no tied leaf entry,
    // or nothing accepted), in each operand order and with three operands.
    EXPECT_GT(streamed, 100) << streamed;
    EXPECT_GT(nonEmpty, 100) << nonEmpty;
    EXPECT_GT(threeOperands, 10) << threeOperands;
    EXPECT_GT(tiedAfterFirst, 40) << tiedAfterFirst;
}

// The streamed listing against the same product's leaves made plain
// (plainDocument: every match of each leaf, the list checked entry by
// entry).
TEST(TiedProductConditions, PrintsAsItsLeavesMadePlain) {
    std::mt19937 rng(6102);
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        const bool xFirst = rng() % 2;
        const std::string x = operandX(rng), y = operandY(rng);
        const std::string f = "filterAllBest and(" + (xFirst ? x + ", " + y : y + ", " + x) + ") in file 'doc.xml' where &X < Y&";
        const ResultDocument d = evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, doc), true);
        if (!d.product || !d.product->tied) continue;
        ++compared;
        ASSERT_EQ(showResultDocument(0, true, d), showResultDocument(0, true, plainDocument(d))) << f << "\n" << doc;
    }
    EXPECT_GT(compared, 100) << compared;
}

// Twice the persons: four times the ties of each people match and about
// four times the printed entries, but the parts printed (each person's
// name, rebuilt for the bindings it takes) only twice as many: the printing
// keeps nothing per printed entry, whichever operand comes first.
TEST(TiedProductConditions, PrintingMakesThePartsNotTheEntries) {
    for (const char* f :
         {"filterAllExact and(people(person(name(X)), person()), item(name(Y))) in file 'doc.xml' where &X < Y&",
          "filterAllExact and(item(name(Y)), people(person(name(X)), person())) in file 'doc.xml' where &X < Y&",
          "filterAllExact and(people(person(name(X)), person()), item(name(Y))) in file 'doc.xml' where &X match A.*&"}) {
        const axf::testfilter::ProductPrinting small =
            axf::testfilter::printProduct(f, axf::testfilter::personsAndItems(10, false));
        const axf::testfilter::ProductPrinting large =
            axf::testfilter::printProduct(f, axf::testfilter::personsAndItems(20, false));
        EXPECT_GT(large.entries, 3 * small.entries) << f;
        EXPECT_LT(large.arenaBytes, 3 * small.arenaBytes + 4096) << f << ": " << small.arenaBytes << " " << large.arenaBytes;
    }
}

}  // namespace
