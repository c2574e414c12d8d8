// A count of one query's matches counts the equally cheap embeddings below
// each match without building them: against the list the same filter prints
// when every match stands alone. A listing that keeps the ties below a match
// as one entry prints, match by match, what that list prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "app/FilterRun.h"
#include "app/FilterRunInternal.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedCount.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "filter/FilterParser.h"
#include "filter/RuleReading.h"
#include "query/TreeJoin.h"
#include "xml/XML.h"

namespace {

using namespace axf::app;
using axf::xml::elem;
using axf::xml::ELNode;
using axf::xml::text;

ResultDocument evaluated(const std::string& filterText, const std::string& doc) {
    auto parsed = axf::filter::parseFilter(filterText);
    const auto* ok = std::get_if<axf::filter::ParseOk>(&parsed);
    if (!ok) throw std::runtime_error("does not parse: " + filterText);
    std::vector<const axf::xml::Tree*> parts(ok->tree->children().begin(), ok->tree->children().end());
    parts[2] = elem("xml", {text(doc)});
    const axf::xml::Tree* rule = axf::xml::makeTree(ok->tree->value, parts);
    return evaluateRuleOnSource(axf::filter::readRule(rule), true);
}

std::string printed(const std::string& filterText, const std::string& doc) {
    return showResultDocument(0, true, evaluated(filterText, doc));
}

// The list in which every match stands alone.
std::string printedAlone(const std::string& filterText, const std::string& doc) {
    EveryMatchAlone alone;
    return printed(filterText, doc);
}

// What a filter prints, or "fails: " and its message; `inspect` sees the
// result document before it is printed. With `alone`, every match stands
// alone.
std::string printedOrFailure(const std::string& f, const std::string& doc, bool alone = false,
                             const std::function<void(const ResultDocument&)>& inspect = {}) {
    std::optional<EveryMatchAlone> everyMatch;
    if (alone) everyMatch.emplace();
    try {
        const ResultDocument d = evaluated(f, doc);
        if (inspect) inspect(d);
        return showResultDocument(0, true, d);
    } catch (const axf::Fatal& e) {
        return std::string("fails: ") + e.what();
    }
}

// Persons with several names, ages and phones, some under a profile: many
// equally cheap embeddings below one match.
std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><people>";
    const int persons = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < persons; ++i) {
        d += "<person>";
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) d += "<name>n" + std::to_string(rng() % 3) + "</name>";
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) d += "<age>" + std::to_string(20 + rng() % 3) + "</age>";
        if (rng() % 2) d += "<profile><age>30</age><phone>1</phone><name>p</name></profile>";
        if (rng() % 3 == 0) d += "<phone>2</phone>";
        d += "</person>";
    }
    d += "</people><regions><item><name>x</name></item><item><name>y</name><name>z</name></item></regions></site>";
    return d;
}

// A query over that document: sibling lists, `|` and `?` lists (an `and`
// group inside some), nested a few levels; below the root, a selector on
// some nodes where `selectors` is set.
std::string randomQuery(std::mt19937& rng, int depth, bool selectors = false, bool root = true) {
    const char* leaves[] = {"name()", "age()", "phone()", "profile()", "name(X)"};
    const char* inner[] = {"person", "people", "profile", "site", "item"};
    const char* picks[] = {"[1]", "[2]", "[last]"};
    std::string selector;
    if (selectors && !root && rng() % 4 == 0) selector = picks[rng() % 3];
    if (depth == 0 || rng() % 4 == 0) {
        const std::string leaf = leaves[rng() % 5];
        return selector.empty() ? leaf : leaf.substr(0, leaf.find('(')) + selector + leaf.substr(leaf.find('('));
    }
    const int n = 1 + static_cast<int>(rng() % 3);
    std::vector<std::string> kids;
    for (int i = 0; i < n; ++i) kids.push_back(randomQuery(rng, depth - 1, selectors, false));
    std::string sep = ", ";
    if (n >= 2 && rng() % 2) sep = rng() % 2 ? " | " : " ? ";
    if (sep != ", " && n == 3 && rng() % 2) {
        std::string& k = kids[rng() % 3];
        k = "(" + k + ", " + randomQuery(rng, depth - 1, selectors, false) + ")";
    }
    std::string q = std::string(inner[rng() % 5]) + selector + "(";
    for (int i = 0; i < n; ++i) q += (i ? sep : "") + kids[std::size_t(i)];
    return q + ")";
}

// Whether the count of the filter's matches, unbounded and within two
// bounds, is what its printed list holds; records whether the list holds
// ties enough to multiply.
void expectCountsWhatTheListHolds(const std::string& f, const std::string& doc, int& many) {
    static const std::regex rank("<Query Rank rank=\"(\\d+)\"/>");
    const std::string list = printedAlone(f, doc);
    std::vector<int> ranks;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), rank); it != std::sregex_iterator(); ++it)
        ranks.push_back(std::stoi((*it)[1]));
    if (f.rfind("filterAllExact", 0) == 0) {
        // An exact statement lists only its matches of cost 0, and counts
        // them all: its count is checked against the count of every match
        // standing alone.
        for (std::optional<int> bound : {std::optional<int>(), std::optional<int>(0), std::optional<int>(2)}) {
            const std::string counted = bound ? "count " + std::to_string(*bound) + " (" + f + ")" : "count (" + f + ")";
            EXPECT_EQ(printed(counted, doc), printedAlone(counted, doc)) << counted << "\n" << doc;
        }
        return;
    }
    many += ranks.size() > 8;
    for (std::optional<int> bound : {std::optional<int>(), std::optional<int>(0), std::optional<int>(2)}) {
        const std::string counted =
            printed(bound ? "count " + std::to_string(*bound) + " (" + f + ")" : "count (" + f + ")", doc);
        const auto n = !bound ? ranks.size() : std::count_if(ranks.begin(), ranks.end(), [&](int r) { return r <= *bound; });
        EXPECT_EQ(counted, ranks.empty() ? "<Empty Result/>\n" : "<Results Embedding Num=\"" + std::to_string(n) + "\"/>\n")
            << f << "\n"
            << doc;
    }
}

TEST(TieCount, CountsWhatTheListHolds) {
    std::mt19937 rng(2027);
    int many = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = randomDocument(rng);
        expectCountsWhatTheListHolds("filterAllBest " + randomQuery(rng, 3) + " in file 'doc.xml'", doc, many);
    }
    // Many lists hold ties enough to multiply: the comparison is not vacuous.
    EXPECT_GT(many, 40) << many;
}

// The same for groups of queries: an `and` pairs its operands' matches, an
// `or` pairs the equally cheap ones, an `xor` keeps the cheaper side's; ties
// below each match multiply through all of them.
TEST(TieCount, CountsWhatAGroupsListHolds) {
    std::mt19937 rng(2028);
    const char* groups[] = {"and", "or", "xor"};
    int many = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = std::string(groups[rng() % 3]) + "(";
        for (int i = 0, n = 2 + static_cast<int>(rng() % 2); i < n; ++i) q += (i ? ", " : "") + randomQuery(rng, 2);
        expectCountsWhatTheListHolds("filterAllBest " + q + ") in file 'doc.xml'", doc, many);
    }
    EXPECT_GT(many, 40) << many;
}

// A selector picks among the ties below its node, which stand alone; the
// rest of its query, and the other queries of a group, still count theirs.
TEST(TieCount, CountsWhatTheListHoldsWhereSelectorsPickAmongTies) {
    std::mt19937 rng(2029);
    const char* groups[] = {"and", "or", "xor"};
    int many = 0, failed = 0;
    for (int round = 0; round < 500; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q;
        if (round % 2) {
            q = std::string(groups[rng() % 3]) + "(";
            for (int i = 0, n = 2 + static_cast<int>(rng() % 2); i < n; ++i)
                q += (i ? ", " : "") + randomQuery(rng, 2, rng() % 2 == 0);
            q += ")";
        } else {
            q = randomQuery(rng, 3, true);
        }
        const std::string f = "filterAllBest " + q + " in file 'doc.xml'";
        try {
            printedAlone(f, doc);
        } catch (const axf::Fatal& listFailure) {
            // A selector without its k-th match: the count fails alike.
            ++failed;
            try {
                printed("count (" + f + ")", doc);
                ADD_FAILURE() << "the count does not fail: " << f << "\n" << doc;
            } catch (const axf::Fatal& countFailure) {
                EXPECT_STREQ(countFailure.what(), listFailure.what()) << f << "\n" << doc;
            }
            continue;
        }
        expectCountsWhatTheListHolds(f, doc, many);
    }
    EXPECT_GT(many, 60) << many;
    EXPECT_LT(failed, 250) << failed;
}

// Conditions over one query read each merged entry as every tie it stands
// for: ties merge only below nodes that bind no variable.
TEST(TieCount, CountsWhatTheListHoldsUnderConditions) {
    std::mt19937 rng(2030);
    const char* conditions[] = {" where &X match n0.*&", " where &X match .*[12]&", " where &X match p.*&",
                                " where &X match n.*&, &X match .*1&"};
    // Over two variables that tied siblings may bind apart.
    const char* twoVariables[] = {" where &X < Y&", " where &Y match [23].*&, &X match n.*&", " where &X = Y&"};
    int many = 0, accepting = 0, twoRead = 0;
    for (int round = 0; round < 450; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = randomQuery(rng, 3);
        if (q.find("(X)") == std::string::npos) q = "person(" + q + ", name(X))";
        std::string where = conditions[rng() % 4];
        if (round % 3 == 2) {
            for (std::size_t at = 0; (at = q.find("name()", at)) != std::string::npos; at += 6)
                if (rng() % 2) q.replace(at, 6, "name(Y)");
            if (q.find("(Y)") != std::string::npos) {
                where = twoVariables[rng() % 3];
                ++twoRead;
            }
        }
        const std::string f = "filterAllBest " + q + " in file 'doc.xml'" + where;
        expectCountsWhatTheListHolds(f, doc, many);
        accepting += printed(f, doc) != "<Empty Result/>\n";
    }
    EXPECT_GT(many, 10) << many;
    EXPECT_GT(accepting, 100) << accepting;
    EXPECT_GT(twoRead, 40) << twoRead;
}

// Conditions that compare a value bound by one tied sibling with a value
// bound by another: where the entry's matches pair every run of the one
// with every run of the other, the pairs are counted from each side's
// values sorted, each run checked once. Every comparison, either operand
// order, conditions of one side before the comparison, siblings that bind
// nothing between, around and below them (a side's run then stands for
// several matches), values that are numbers, words or both.
TEST(TieCount, CountsWhatTheListHoldsWhereConditionsCompareTiedSiblings) {
    std::mt19937 rng(2037);
    const char* pairs[] = {"people(person(X), person(Y))",
                           "people(person(name(X)), person(name(Y)))",
                           "people(person(age(X)), person(), person(age(Y)))",
                           "person(name(X), age(Y))",
                           "person(name(X), name(Y))",
                           "people(person(age(X), name()), person(name(), age(Y)))",
                           "person(age(Y), profile(age(X)))",
                           "people(person(name(X), age()), (person(age(Y)) | person(profile(age(Y)))))",
                           "people(person(age(Y)) | (person(name(X)), person(age(Y))))",
                           "people((person(age(X)), person(age(Y))) | person(phone()))",
                           "site(people(person(age(X)), person(name(Y))))"};
    const char* conditions[] = {" where &X < Y&",
                                " where &X <= Y&",
                                " where &X = Y&",
                                " where &Y > X&",
                                " where &Y >= X&",
                                " where &X + 1 > Y&",
                                " where &X < Y + 1&",
                                " where &X match n[01]&, &X < Y&",
                                " where &Y match 2.*&, &X = Y&",
                                " where &X < Y&, &X match n.*&",
                                " where &X < Y&, &Y < X&"};
    int many = 0, paired = 0, accepting = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = pairs[rng() % 11];
        // Siblings that bind nothing, before or after the pair's root.
        if (rng() % 3 == 0) {
            std::string other = randomQuery(rng, 2);
            for (std::size_t at; (at = other.find("name(X)")) != std::string::npos;) other.replace(at, 7, "name()");
            q = rng() % 2 ? "site(" + other + ", " + q + ")" : "site(" + q + ", " + other + ")";
        }
        const std::string f =
            std::string(rng() % 4 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'" + conditions[rng() % 11];
        const std::uint64_t before = entriesCountedByComparedTies();
        expectCountsWhatTheListHolds(f, doc, many);
        paired += entriesCountedByComparedTies() != before;
        accepting += printedAlone(f, doc) != "<Empty Result/>\n";
    }
    // Many counts pair the runs of tied siblings, and many accept some match.
    EXPECT_GT(paired, 120) << paired;
    EXPECT_GT(many, 25) << many;
    EXPECT_GT(accepting, 100) << accepting;
}

// The same over groups of queries: an `and` or all-mode `or` pairs the
// merged entries of its operands, each accepted choice counting the product
// of their ties; an `xor` keeps one operand's list.
TEST(TieCount, CountsWhatAGroupsListHoldsUnderConditions) {
    std::mt19937 rng(2032);
    const char* groups[] = {"and", "or", "xor"};
    const char* conditions[] = {" where &X match 2.*&", " where &X = Y&", " where &X < Y&", " where &X + 1 > Y&",
                                " where &X match 2.*&, &Y match .*1&"};
    int many = 0, accepting = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        // X is bound beside random tied siblings, Y by a query of its own.
        std::string siblings = randomQuery(rng, 2);
        for (std::size_t at; (at = siblings.find("name(X)")) != std::string::npos;) siblings.replace(at, 7, "name()");
        std::string tied = "people(person(age(X)), " + siblings + ")", other = "person(age(Y))";
        if (rng() % 2) std::swap(tied, other);
        const std::string q = std::string(groups[rng() % 3]) + "(" + tied + ", " + other + ")";
        // An exact statement binds each name at one node, which a count of
        // compared pairs reads from sorted values.
        const std::string f =
            std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'" + conditions[rng() % 5];
        expectCountsWhatTheListHolds(f, doc, many);
        accepting += printedAlone(f, doc) != "<Empty Result/>\n";
    }
    EXPECT_GT(many, 10) << many;
    EXPECT_GT(accepting, 20) << accepting;
}

// An `and` group among the alternatives of a list of three, bounded by the
// others: the one joined entry a position keeps to stand for it, when every
// joined entry is dearer than the bound, counts once.
TEST(TieCount, AGroupBoundedByItsSiblingsCountsItsStandInOnce) {
    const std::string doc =
        "<site><people><person></person></people>"
        "<regions><item><name>x</name></item><item><name>y</name><name>z</name></item></regions></site>";
    const std::string f =
        "filterAllBest item(site(age(), site(profile()), people(age() | age() | (profile(), name()))), profile()) in file "
        "'doc.xml'";
    const std::string list = printed(f, doc);
    std::size_t n = 0;
    for (std::size_t at = list.find("<Query Rank"); at != std::string::npos; at = list.find("<Query Rank", at + 1)) ++n;
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(printed("count (" + f + ")", doc), "<Results Embedding Num=\"2\"/>\n");
}

// Ties multiply past what a list could hold, and past 64 bits: the count is
// still exact: thirteen sibling `name()` over forty names give 40^13
// embeddings (about 6.7e20).
TEST(TieCount, CountsBeyondSixtyFourBits) {
    std::string names;
    for (int i = 0; i < 40; ++i) names += "<name>n</name>";
    const std::string doc = "<site><person>" + names + "</person></site>";
    std::string q = "person(";
    for (int i = 0; i < 13; ++i) q += i ? ", name()" : "name()";
    q += ")";
    EXPECT_EQ(printed("count (filterAllExact " + q + " in file 'doc.xml')", doc),
              "<Results Embedding Num=\"671088640000000000000\"/>\n");
}

// The listing whose entries stand for the ties below each match prints
// what the list of every match prints, failures included: single queries
// and groups, with selectors now and then, both statements that list every
// match, alone and as the document of another filter.
TEST(TiedListing, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(2031);
    const char* groups[] = {"or", "xor", "and"};
    int tied = 0, tiedProducts = 0, many = 0, failed = 0;
    for (int round = 0; round < 800; ++round) {
        const std::string doc = randomDocument(rng);
        const bool selectors = round % 4 == 3;
        std::string q;
        if (round % 3 == 2) {
            q = std::string(groups[rng() % 3]) + "(";
            for (int i = 0, n = 2 + static_cast<int>(rng() % 2); i < n; ++i)
                q += (i ? ", " : "") + randomQuery(rng, 2, selectors);
            q += ")";
        } else {
            q = randomQuery(rng, 3, selectors);
        }
        std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'";
        if (round % 10 == 9) f = "filterAllBest person(name()) in (" + f + ")";
        const std::string want = printedOrFailure(f, doc, true);
        failed += want.rfind("fails: ", 0) == 0;
        const std::string got = printedOrFailure(f, doc, false, [&](const ResultDocument& d) {
            tied += d.tied != nullptr;
            tiedProducts += d.product && d.product->tied;
        });
        ASSERT_EQ(got, want) << f << "\n" << doc;
        std::size_t ranks = 0;
        for (std::size_t at = want.find("<Query Rank"); at != std::string::npos; at = want.find("<Query Rank", at + 1)) ++ranks;
        many += ranks > 8;
    }
    // Most lists are printed from entries that stand for their ties, and
    // many hold ties enough to multiply.
    EXPECT_GT(tied, 200) << tied;
    EXPECT_GT(tiedProducts, 8) << tiedProducts;
    EXPECT_GT(many, 80) << many;
    EXPECT_LT(failed, 200) << failed;
}

// A product of whole queries whose entries stand for their ties (an `and`,
// an all-mode `or` whose operands tie; tied siblings inside them) prints, pair by pair,
// each entry's matches in turn, as the list of every match does: in every
// operand order, with variables, and as the document of another filter.
TEST(TiedListing, PrintsAProductOfTiedEntriesAsItsEveryMatch) {
    std::mt19937 rng(2034);
    const char* operands[] = {"people(person(), person())",
                              "people((person(), person()) | person())",
                              "person(name(), name())",
                              "person(name(X), age())",
                              "item(name())",
                              "people(person(name()), person(age(Y)))",
                              "profile(age())"};
    int tiedProducts = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = rng() % 2 ? "or(" : "and(";
        for (int i = 0, n = 2 + static_cast<int>(rng() % 2); i < n; ++i)
            q += (i ? ", " : "") + std::string(rng() % 4 ? operands[rng() % 7] : randomQuery(rng, 2));
        q += ")";
        std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'";
        if (round % 10 == 9) f = "filterAllBest person(name()) in (" + f + ")";
        const std::string want = printedOrFailure(f, doc, true);
        const std::string got =
            printedOrFailure(f, doc, false, [&](const ResultDocument& d) { tiedProducts += d.product && d.product->tied; });
        ASSERT_EQ(got, want) << f << "\n" << doc;
    }
    EXPECT_GT(tiedProducts, 60) << tiedProducts;
}

// The same under conditions that read merged ties: an entry's ties bind
// alike what the conditions read, and a part that binds a value they narrow
// (a regular expression keeps the matching subtrees of a profile) is
// printed as that entry's match holds it; variables the conditions do not
// read bind in merged ties; a name the query lacks ends the run at once.
TEST(TiedListing, PrintsWhatTheListOfEveryMatchPrintsUnderConditions) {
    std::mt19937 rng(2033);
    const char* conditions[] = {" where &X match n1&",
                                " where &X match .*1.*&",
                                " where &Y match 2.*&",
                                " where &X < Y&",
                                " where &Y match [23].*&, &X match .*[1p].*&",
                                " where &X match .*[0p].*&",
                                " where &X match n.*&, &Z match .*&"};
    int tied = 0, narrowed = 0, checkedEach = 0, accepting = 0;
    for (int round = 0; round < 1000; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = randomQuery(rng, 3, round % 5 == 4);
        // Some leaves bind Y; a profile binds X over its several children.
        for (std::size_t at = 0; (at = q.find("age()", at)) != std::string::npos; at += 5)
            if (rng() % 2) q.replace(at, 5, "age(Y)");
        for (std::size_t at = 0; (at = q.find("profile()", at)) != std::string::npos; at += 9)
            if (rng() % 2) q.replace(at, 9, "profile(X)");
        if (q.find("(X)") == std::string::npos) q = "site(" + q + ", person(profile(X)))";
        if (q.find("(Y)") == std::string::npos) q = "site(" + q + ", age(Y))";
        if (round % 3 == 2) q = std::string(rng() % 2 ? "or(" : "xor(") + q + ", " + randomQuery(rng, 2) + ")";
        const std::string f =
            std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'" + conditions[rng() % 7];
        const std::string want = printedOrFailure(f, doc, true);
        const std::string got = printedOrFailure(f, doc, false, [&](const ResultDocument& d) {
            tied += d.tied != nullptr;
            narrowed += d.tied && !d.tied->boundParts.empty();
            checkedEach += d.tied && d.tied->checkEach;
        });
        ASSERT_EQ(got, want) << f << "\n" << doc;
        accepting += want.find("<Query Rank") != std::string::npos;
    }
    EXPECT_GT(tied, 100) << tied;
    // Where two nodes that bind what the conditions read lie below two
    // children of one node, the ties are merged and each match checked as it
    // is printed: those lists narrow no entry's parts.
    EXPECT_GT(narrowed, 20) << narrowed;
    EXPECT_GT(checkedEach, 40) << checkedEach;
    EXPECT_GT(accepting, 150) << accepting;
}

// What a negated filter prints (got), what the removals of every match
// print (want), and whether its search kept only covering matches.
struct NegatedRun {
    std::string want, got;
    bool covered = false;
};
NegatedRun negatedRun(const std::string& f, const std::string& doc) {
    NegatedRun r;
    r.want = printedOrFailure(f, doc, true);
    const std::uint64_t dropsBefore = axf::query::coveringJoinsDropped();
    r.got = printedOrFailure(f, doc);
    r.covered = axf::query::coveringJoinsDropped() != dropsBefore;
    return r;
}

// A negated rule whose query binds variables, without conditions, keeps of
// tied matches only what covers each once and removes each kept match with
// what it binds: the document left is the one the removals of every match
// leave.
TEST(TiedRemoval, RemovesWithWhatItBindsWhatEveryMatchRemoves) {
    std::mt19937 rng(2035);
    int covered = 0;
    for (int round = 0; round < 1000; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = randomQuery(rng, 3, round % 5 == 4);
        if (q.find("(X)") == std::string::npos) q = "people(person(name(X)), " + q + ")";
        for (std::size_t at = 0; (at = q.find("profile()", at)) != std::string::npos; at += 9)
            if (rng() % 2) q.replace(at, 9, "profile(Y)");
        const std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml' (N)";
        const NegatedRun r = negatedRun(f, doc);
        covered += r.covered;
        ASSERT_EQ(r.got, r.want) << f << "\n" << doc;
    }
    EXPECT_GT(covered, 120) << covered;
}

// The same where the query stands in an `xor` (or an `or` of which it is
// the cheapest query): its matches alone are the result, searched for their
// covering matches as a single query's are.
TEST(TiedRemoval, RemovesOneQuerysMatchesOfAGroupAsEveryMatchRemoves) {
    std::mt19937 rng(2037);
    const char* others[] = {"item(name())", "site(regions(item(location())))", "person(age(Z))", "regions(europe(item()))"};
    int covered = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = randomQuery(rng, 3, round % 5 == 4);
        if (q.find("(X)") == std::string::npos) q = "people(person(name(X)), " + q + ")";
        const std::string other = others[rng() % 4];
        const std::string group = rng() % 4 ? "xor(" : "or(";
        const std::string g = rng() % 2 ? group + q + ", " + other + ")" : group + other + ", " + q + ")";
        const std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + g + " in file 'doc.xml' (N)";
        const NegatedRun r = negatedRun(f, doc);
        covered += r.covered;
        ASSERT_EQ(r.got, r.want) << f << "\n" << doc;
    }
    EXPECT_GT(covered, 30) << covered;
}

// A negated rule under conditions over its variables removes the matches
// its merged entries stand for one at a time, each bound in the document as
// the removals before it left it: the document left is the one the
// removals of every match leave.
TEST(TiedRemoval, RemovesUnderConditionsWhatEveryMatchRemoves) {
    std::mt19937 rng(2036);
    const char* conditions[] = {" where &X match n.*&", " where &X match .*1&", " where &X < Y&",
                                " where &Y match [23].*&, &X match .*[1p].*&", " where &X > 1&"};
    int changed = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = randomQuery(rng, 3, round % 5 == 4);
        if (q.find("(X)") == std::string::npos) q = "people(person(name(X)), " + q + ")";
        for (std::size_t at = 0; (at = q.find("profile()", at)) != std::string::npos; at += 9)
            if (rng() % 2) q.replace(at, 9, "profile(Y)");
        if (q.find("(Y)") == std::string::npos) q = "site(" + q + ", age(Y))";
        const std::string f = std::string(rng() % 3 ? "filterAllBest " : "filterAllExact ") + q + " in file 'doc.xml'" +
                              conditions[rng() % 5] + " (N)";
        const std::string want = printedOrFailure(f, doc, true);
        ASSERT_EQ(printedOrFailure(f, doc), want) << f << "\n" << doc;
        changed += want != printedOrFailure(f.substr(0, f.find(" where")) + " where &X match zz.*& (N)", doc, true);
    }
    EXPECT_GT(changed, 60) << changed;
}

// An entry that stands for more matches than a list could hold (4^10 over
// ten sibling `name()` and four names, 4^13 over thirteen) is made match by
// match, in the order of the list of every match: the last sibling's match
// changes fastest.
TEST(TiedListing, ExpandsAnEntryMatchByMatch) {
    std::string names;
    for (int i = 0; i < 4; ++i) names += "<name>n</name>";
    const std::string doc = "<site><person>" + names + "</person></site>";
    for (int siblings : {10, 13}) {
        std::string q = "person(";
        for (int i = 0; i < siblings; ++i) q += i ? ", name()" : "name()";
        q += ")";
        const ResultDocument d = evaluated("filterAllExact " + q + " in file 'doc.xml'", doc);
        ASSERT_NE(d.tied, nullptr);
        ASSERT_EQ(d.matches.size(), 1u);
        // The matches as the search made them: which of the four names each
        // child is, by its document position.
        axf::query::TiedMatchCursor cursor(
            d.tied->ties, [](const axf::xml::Tree* t) { return t; },
            [](const axf::xml::Tree* t) -> const axf::xml::XMLNode& { return t->value; });
        std::vector<std::string> firstPositions;
        auto choices = [&](const axf::xml::Tree* match) {
            std::string s;
            for (const axf::xml::Tree* name : match->children()) {
                const std::string& label = std::get<ELNode>(name->value).name;
                const std::string position = label.substr(label.rfind('^') + 1);
                auto it = std::find(firstPositions.begin(), firstPositions.end(), position);
                if (it == firstPositions.end()) it = firstPositions.insert(firstPositions.end(), position);
                s += char('0' + (it - firstPositions.begin()));
            }
            return s;
        };
        const std::string zeros(std::size_t(siblings), '0');
        EXPECT_EQ(choices(cursor.start(d.matches[0].tree)), zeros);
        EXPECT_EQ(choices(cursor.next()), zeros.substr(1) + "1");
        EXPECT_EQ(choices(cursor.next()), zeros.substr(1) + "2");
        EXPECT_EQ(choices(cursor.next()), zeros.substr(1) + "3");
        EXPECT_EQ(choices(cursor.next()), zeros.substr(2) + "10");
        if (siblings == 10) {
            std::size_t n = 5;
            while (cursor.next()) ++n;
            EXPECT_EQ(n, std::size_t(1) << 20);
        }
    }
}

}  // namespace
