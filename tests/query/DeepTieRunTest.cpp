// Deep chains of one repeated name, where every descendant of a parent match
// ties under mode all: counts and listings of the ties, and the walk's work
// growing with the depth, not its square.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "query/DescendantWalk.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// n nested `tag` elements under site/people, the innermost over a name.
std::string chain(int n, const std::string& tag) {
    std::string d = "<site><people>";
    for (int i = 0; i < n; ++i) d += "<" + tag + ">";
    d += "<name>Anna</name>";
    for (int i = 0; i < n; ++i) d += "</" + tag + ">";
    return d + "</people></site>";
}

std::string countLine(std::uint64_t n) { return "<Results Embedding Num=\"" + std::to_string(n) + "\"/>\n"; }

TEST(DeepTieRun, CountOnAChainIsEveryPairOfLevelsInLinearWork) {
    for (const int n : {300, 1000, 4000}) {
        const std::uint64_t before = axf::query::rangeMinimumQueriesMade();
        EXPECT_EQ(printedOrFailure("count (filterAllExact person(person(name(X))) in file 'doc.xml')", chain(n, "person"), false),
                  countLine(std::uint64_t(n) * std::uint64_t(n - 1) / 2))
            << n;
        // One query per parent match, not one per tie.
        EXPECT_LE(axf::query::rangeMinimumQueriesMade() - before, std::uint64_t(2 * n)) << n;
        // Three levels: every triple.
        EXPECT_EQ(printedOrFailure("count (filterAllExact person(person(person(name(X)))) in file 'doc.xml')", chain(n, "person"),
                                   false),
                  countLine(std::uint64_t(n) * std::uint64_t(n - 1) * std::uint64_t(n - 2) / 6))
            << n;
    }
}

TEST(DeepTieRun, CountsPastSixtyFourBitsAreSummedInLinearWork) {
    // k nested persons over a chain of 3000: every k-subset of its levels.
    // Seven levels count past 2^64 (a parent's run of ties alone sums past
    // it); sixteen past 2^128, which is too large to count.
    const int n = 3000;
    const std::string doc = chain(n, "person");
    const struct {
        int levels;
        std::string printed;
    } cases[] = {
        {7, "<Results Embedding Num=\"430899497124768279000\"/>\n"},
        {16, "fails: Attention: the number of results is too large to count"},
    };
    for (const auto& c : cases) {
        std::string query = "name(X)";
        for (int i = 0; i < c.levels; ++i) query = "person(" + query + ")";
        const std::uint64_t before = axf::query::tieCountsReadForSums();
        EXPECT_EQ(printedOrFailure("count (filterAllExact " + query + " in file 'doc.xml')", doc, false), c.printed) << c.levels;
        // Each level's walk reads every candidate's count once for its
        // prefix sums, and short runs of ties one by one: not every tie of
        // every parent.
        EXPECT_LE(axf::query::tieCountsReadForSums() - before, std::uint64_t(c.levels) * 70 * n) << c.levels;
    }
}

TEST(DeepTieRun, CountsOnMixedChainsGatherEveryRunOfTies) {
    // Runs of persons broken by listitems and parlists at varying depths, so
    // that a parent gathers several runs of ties.
    std::string doc = "<site><people>";
    auto tag = [](int i) { return i % 97 < 60 ? "person" : (i % 5 ? "listitem" : "parlist"); };
    for (int i = 0; i < 420; ++i) doc += std::string("<") + tag(i) + ">";
    doc += "<name>Anna</name>";
    for (int i = 419; i >= 0; --i) doc += std::string("</") + tag(i) + ">";
    doc += "<person><name>Bo</name></person></people></site>";
    const struct {
        const char* filter;
        std::uint64_t count;
    } cases[] = {
        {"filterAllExact person(person(name(X)))", 36856},
        {"filterAllBest person(person(name(X)))", 276},
        {"filterAllExact person(listitem(name(X)))", 17760},
        {"filterAllBest person(listitem(name(X)))", 273},
        {"filterAllExact listitem(person(name(X)))", 14336},
        {"filterAllBest listitem(person(name(X)))", 118},
        {"filterAllExact parlist(listitem(person(name(X))))", 153420},
        {"filterAllBest parlist(listitem(person(name(X))))", 33},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printedOrFailure("count (" + std::string(c.filter) + " in file 'doc.xml')", doc, false), countLine(c.count))
            << c.filter;
}

}  // namespace
