// Listings of a product under conditions that read one of its queries,
// whose tied matches bind the name they read in several trees of one match
// (`people(person(name(X)) | person(name(X)))` beside another query, with
// `&X match A.*&`): the query is searched with every tie merged, and each
// match of that query's entries is checked as the listing reaches it, so
// that the listing holds an entry per match of `people`, not one per
// combination of its persons, and prints what the list of every match
// prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "tests/app/KeptListing.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using namespace axf::app;
using axf::testfilter::printedKeeping;
using axf::testfilter::printedOrFailure;

// Whether the listing is a product printed from parts of which some are
// checked match by match.
bool checkedByMatch(const ResultDocument& d) {
    if (!d.product || !d.product->parts) return false;
    for (const std::vector<PrintedPart>& leaf : d.product->parts->leaves)
        for (const PrintedPart& part : leaf)
            if (part.checked) return true;
    return false;
}

// Persons with zero to two names (some starting with A), an age now and
// then; a few items.
std::string randomDocument(std::mt19937& rng) {
    const char* names[] = {"Al", "Bo", "Ann", "Cy", "Ada"};
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 5); i < n; ++i) {
        d += "<person>";
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) d += std::string("<name>") + names[rng() % 5] + "</name>";
        if (rng() % 3 == 0) d += "<age>" + std::to_string(20 + rng() % 40) + "</age>";
        d += "</person>";
    }
    d += "</people><regions>";
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n; ++i) d += "<item><name>i" + std::to_string(i) + "</name></item>";
    return d + "</regions></site>";
}

// people over a `|` list (now and then a `,` list) of two to four persons
// that bind X or bind nothing, beside a query that binds nothing, under
// or, and or xor, in either order, a third operand now and then.
std::string randomQuery(std::mt19937& rng) {
    const char* parts[] = {"person(name(X))", "person(name(X))", "person(X)",
                           "person(age(X))",  "person()",        "person(name(X), age())"};
    const char* others[] = {"people(person())", "site()", "people(person() | person())", "regions(item(name()))",
                            "people(person(), person())"};
    const char* groups[] = {"or", "and", "xor"};
    std::string q = "people(";
    const std::string separator = rng() % 4 ? " | " : ", ";
    for (int i = 0, n = 2 + static_cast<int>(rng() % 3); i < n; ++i) q += (i ? separator : "") + parts[rng() % 6];
    q += ")";
    std::vector<std::string> operands{others[rng() % 5], q};
    if (rng() % 3 == 0) std::swap(operands[0], operands[1]);
    if (rng() % 5 == 0) operands.push_back(others[rng() % 5]);
    std::string g = std::string(groups[rng() % 3]) + "(";
    for (std::size_t i = 0; i < operands.size(); ++i) g += (i ? ", " : "") + operands[i];
    return g + ")";
}

// Lists 300 random filters under the given conditions, each both ways
// (checked match by match and from the list of every match), and returns
// how many listings were checked match by match.
int listsAsTheFullList(const std::vector<std::string>& conditions, std::uint32_t seed) {
    std::mt19937 rng(seed);
    int checked = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string doc = randomDocument(rng);
        const std::string f = std::string(rng() % 4 ? "filterAllBest " : "filterAllExact ") + randomQuery(rng) +
                              " in file 'doc.xml' where " + conditions[rng() % conditions.size()];
        ResultDocument listed;
        EXPECT_EQ(printedKeeping(f, doc, false, listed), printedOrFailure(f, doc, true)) << f << "\n" << doc;
        if (::testing::Test::HasFailure()) return checked;
        checked += checkedByMatch(listed);
    }
    return checked;
}

TEST(LeafCheckedProduct, PrintsWhatTheListOfEveryMatchPrints) {
    const int checked = listsAsTheFullList({"&X match A.*&", "&X match [A-B].*&", "&X match .*&", "&X match Q.*&", "&X = X&",
                                            "&X > 30&", "&X < 40&", "&X match .*a&"},
                                           23201);
    EXPECT_GT(checked, 40) << checked;
}

// Patterns over the one name: its trees are checked one by one
// (TreeCheckedMatches), the matches whose trees keep no value passed over;
// a tree that keeps none is printed without it beside one that keeps some.
TEST(LeafCheckedProduct, ChecksPatternsTreeByTree) {
    const std::uint64_t treesBefore = TreeCheckedMatches::treesChecked();
    const int checked = listsAsTheFullList({"&X match A.*&", "&X match [A-C].*&", "&X match .*&", "&X match Q.*&",
                                            "&X match .*a&", "&X match A.*&, &X match .*[ln]&"},
                                           23702);
    EXPECT_GT(checked, 40) << checked;
    EXPECT_GT(TreeCheckedMatches::treesChecked(), treesBefore + 100);
}

// Twelve persons, a third of them named A...: the listing's tied query
// keeps one entry (the match of people, for the 1728 combinations of
// persons, those with no name the condition accepts left out), beside
// each plain operand and in either order.
TEST(LeafCheckedProduct, HoldsOneEntryPerMatchOfTheTiedQuery) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 12; ++i)
        doc += "<person><name>" + std::string(i % 3 ? "Bo" : "Al") + std::to_string(i) + "</name></person>";
    doc += "</people></site>";
    const std::string tied = "people(person(name(X)) | person(name(X)) | person(name(X)))";
    for (const std::string& q : {"or(people(person()), " + tied + ")", "and(" + tied + ", site())"}) {
        const std::string f = "filterAllBest " + q + " in file 'doc.xml' where &X match A.*&";
        ResultDocument listed;
        const std::string printed = printedKeeping(f, doc, false, listed);
        ASSERT_TRUE(checkedByMatch(listed)) << f;
        for (const axf::query::ResultSet* leaf : listed.product->product->leaves()) EXPECT_EQ(leaf->entries().size(), 1u) << f;
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
    }
    // A condition no name passes prints the empty result.
    const std::string none = "filterAllBest or(site(), " + tied + ") in file 'doc.xml' where &X match Q.*&";
    EXPECT_EQ(printedOrFailure(none, doc, false), printedOrFailure(none, doc, true));
}

// Each person that binds X is checked once, however many of the 1728
// combinations hold it and however often the listing walks them (once for
// each match of the first operand): twelve trees for each of the three
// alternatives.
TEST(LeafCheckedProduct, ChecksEachTreeOnceUnderPatternsOverOneName) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 12; ++i)
        doc += "<person><name>" + std::string(i % 3 ? "Bo" : "Al") + std::to_string(i) + "</name></person>";
    doc += "</people></site>";
    const std::string f =
        "filterAllBest or(people(person()), people(person(name(X)) | person(name(X)) | person(name(X)))) in "
        "file 'doc.xml' where &X match A.*&";
    const std::uint64_t before = TreeCheckedMatches::treesChecked();
    const std::string printed = printedOrFailure(f, doc, false);
    EXPECT_EQ(TreeCheckedMatches::treesChecked() - before, 36u);
    EXPECT_EQ(printed, printedOrFailure(f, doc, true));
}

}  // namespace

// Twelve persons with distinct names and eight items: under `&X = Y&` the
// tied query's two alternatives relate only on one person, so its matches
// walked are those its checks accept (twelve each time the listing walks
// the entry, once per item), not the 144 combinations of persons, in
// either order of the operands.
TEST(LeafCheckedProduct, WalksOnlyRelatedMatchesOfComparedAlternatives) {
    std::string doc = "<site><people>";
    for (int i = 0; i < 12; ++i) doc += "<person><name>p" + std::to_string(i) + "</name></person>";
    doc += "</people><regions>";
    for (int i = 0; i < 8; ++i) doc += "<item/>";
    doc += "</regions></site>";
    const std::string tied = "people(person(name(X)) | person(name(Y)))";
    for (const std::string& q : {"or(item(), " + tied + ")", "or(" + tied + ", item())"}) {
        const std::string f = "filterAllBest " + q + " in file 'doc.xml' where &X = Y&";
        ResultDocument listed;
        const std::uint64_t before = MatchChecks::matchesGiven();
        const std::string printed = printedKeeping(f, doc, false, listed);
        const std::uint64_t given = MatchChecks::matchesGiven() - before;
        ASSERT_TRUE(checkedByMatch(listed)) << f;
        EXPECT_LT(given, 300u) << f;
        EXPECT_EQ(printed, printedOrFailure(f, doc, true)) << f;
    }
}

// Persons with zero to two names, tied alternatives binding X or Y, under
// comparisons of the two: as the list of every match prints.
TEST(LeafCheckedProduct, PrintsComparedAlternativesAsTheListOfEveryMatch) {
    std::mt19937 rng(23903);
    const char* parts[] = {"person(name(X))", "person(name(Y))", "person(X)", "person(age(Y))", "person()"};
    const char* others[] = {"people(person())", "site()", "regions(item(name()))", "people(person() | person())"};
    const char* conditions[] = {"&X = Y&", "&X < Y&", "&X > Y&", "&X = Y&, &X match A.*&"};
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
        const std::string doc = randomDocument(rng);
        std::string q = "people(" + std::string(parts[0]);
        for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) q += std::string(" | ") + parts[1 + rng() % 4];
        q += ")";
        std::vector<std::string> operands{others[rng() % 4], q};
        if (rng() % 2) std::swap(operands[0], operands[1]);
        const std::string f = std::string(rng() % 4 ? "filterAllBest " : "filterAllExact ") + (rng() % 3 ? "or(" : "and(") +
                              operands[0] + ", " + operands[1] + ") in file 'doc.xml' where " + conditions[rng() % 4];
        ResultDocument listed;
        ASSERT_EQ(printedKeeping(f, doc, false, listed), printedOrFailure(f, doc, true)) << f << "\n" << doc;
        checked += checkedByMatch(listed);
    }
    EXPECT_GT(checked, 30) << checked;
}
