// Tied matches whose parts stand for attributes (a query node that meets an
// attribute, like person() meeting a buyer's person="...") or hold some
// (person(id())): the listing whose entries stand for their ties prints
// them as the list of every match does, attributes restored match by match.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "tests/support/InlineFilters.h"
#include "xml/Arena.h"

namespace {

using namespace axf::app;

// Persons with ids and names, auctions whose buyers and sellers name a
// person by attribute: person() meets elements and attributes alike.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
        d += "<person id=\"p" + std::to_string(i) + "\">";
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) d += "<name>n" + std::to_string(rng() % 3) + "</name>";
        if (rng() % 2) d += "<emailaddress>e" + std::to_string(i) + "</emailaddress>";
        d += "</person>";
    }
    d += "</people>";
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i) {
        d += "<closed_auction><buyer person=\"p" + std::to_string(rng() % 4) + "\"/>";
        if (rng() % 2) d += "<seller person=\"p" + std::to_string(rng() % 4) + "\"/>";
        d += "</closed_auction>";
    }
    return d + "</site>";
}

std::string randomPart(std::mt19937& rng) {
    const char* parts[] = {"person()",        "person(id())", "person(name())", "person(id(), name(X))", "person(emailaddress())",
                           "buyer(person())", "seller()",     "name()"};
    return parts[rng() % 8];
}

std::string randomQuery(std::mt19937& rng) {
    const char* parents[] = {"people", "site", "closed_auction"};
    std::string q = std::string(parents[rng() % 3]) + "(";
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) {
        q += i ? ", " : "";
        if (i + 1 < n || rng() % 3 != 0) {
            q += randomPart(rng);
            continue;
        }
        // Alternatives come last; beside siblings, in parentheses.
        std::string alternatives = "(";
        alternatives += randomPart(rng);
        alternatives += ", ";
        alternatives += randomPart(rng);
        alternatives += ") | ";
        alternatives += randomPart(rng);
        if (n > 1) alternatives = "(" + alternatives + ")";
        q += alternatives;
    }
    return q + ")";
}

std::string printedOrFailure(const std::string& f, const std::string& doc, bool alone, bool* tied = nullptr) {
    std::optional<EveryMatchAlone> everyMatch;
    if (alone) everyMatch.emplace();
    try {
        const ResultDocument d = evaluateRuleOnSource(axf::testfilter::ruleOverDocument(f, doc), true);
        if (tied) *tied = d.tied != nullptr;
        return showResultDocument(0, true, d);
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

TEST(TiedAttributes, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(4501);
    const char* conditions[] = {"", "", " where &X match n1&", " where &X match n.*&"};
    int tiedWithAttributes = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string q = randomQuery(rng);
        std::string cond = conditions[rng() % 4];
        if (q.find("(X)") == std::string::npos) cond.clear();
        const std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'" + cond;
        const std::string want = printedOrFailure(f, doc, true);
        bool tied = false;
        ASSERT_EQ(printedOrFailure(f, doc, false, &tied), want) << f << "\n" << doc;
        tiedWithAttributes += tied && (want.find(" id=\"") != std::string::npos || want.find(" person=\"") != std::string::npos);
    }
    EXPECT_GT(tiedWithAttributes, 80) << tiedWithAttributes;
}

// Each match's attributes are restored in nodes the next match reuses: the
// printing makes nothing per match.
TEST(TiedAttributes, RestoresEachMatchWithoutMakingIt) {
    auto document = [](int persons) {
        std::string d = "<site><people>";
        for (int i = 0; i < persons; ++i) d += "<person id=\"p" + std::to_string(i) + "\"><name>n</name></person>";
        return d + "</people></site>";
    };
    auto printingBytes = [&](int persons) {
        const ResultDocument r =
            evaluateRuleOnSource(axf::testfilter::ruleOverDocument(
                                     "filterAllBest people(person(), person(id())) in file 'doc.xml'", document(persons)),
                                 true);
        EXPECT_TRUE(r.tied);
        const std::size_t before = axf::xml::Arena::bytesUsed();
        showResultDocument(0, true, r);
        return axf::xml::Arena::bytesUsed() - before;
    };
    // Four times the persons: sixteen times the matches, four times the parts.
    const std::size_t small = printingBytes(10);
    const std::size_t large = printingBytes(40);
    EXPECT_LT(large, 8 * small + 4096) << small << " " << large;
}

}  // namespace
