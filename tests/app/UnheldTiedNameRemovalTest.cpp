// A negated rule over a product of whole queries, one of which holds tied
// siblings under a `?` list, whose conditions read a name that only some
// alternatives hold (or none): where no match holds it, every entry is
// refused and the document stays whole, told from the tied entries without
// making their matches; where some match holds it, the entries are removed
// as before. Each round compares the printed document with the one the
// list of every match leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/RuleEvaluationInternal.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// An africa region with one to three items and two to four persons, each
// with maybe an id and maybe a name; a few values pass the conditions.
std::string people(std::mt19937& rng) {
    const char* values[] = {"5", "30", "3", "12.5", "25", "No", "40"};
    auto value = [&] { return std::string(values[rng() % 7]); };
    std::string d = "<site><regions><africa>";
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) d += "<item>" + value() + "</item>";
    d += "</africa></regions><people>";
    for (int i = 0, n = 2 + int(rng() % 3); i < n; ++i) {
        d += "<person>";
        if (rng() % 2) d += "<id>" + value() + "</id>";
        if (rng() % 2) d += "<name>" + value() + "</name>";
        d += "</person>";
    }
    return d + "</people></site>";
}

TEST(UnheldTiedNameRemoval, LeavesWhatTheListOfEveryMatchLeaves) {
    std::mt19937 rng(33001);
    // The first people's list, whose first alternative that matches is
    // taken: Y held by no match (africa under people), by the persons with a
    // name, or only where no person has an id.
    const char* first[] = {"person(id(Z)) ? africa(item(Y))", "person(name(Y)) ? person(id(Z))",
                           "person(id(Z)) ? person(name(Y))"};
    const char* siblings[] = {"persona(codice(X)), person(), persona(Z)", "persona(codice(X)), persona(Z)",
                              "person(id(X)), person(name(Y)), person(Z)"};
    const char* conditions[] = {"&X > Y + 10&, &Z > 20&", "&X > Y + 10&", "&Y match [0-9]*&", "&Z > 20&, &Y < 5&", "&Z > 20&"};
    const char* statements[] = {"filterAllBest ", "filterAllExact ", "filterOneBest "};
    const std::uint64_t settledBefore = axf::app::negatedRulesSettledByUnheldName();
    for (int round = 0; round < 120; ++round) {
        const std::string doc = people(rng);
        const std::string site = "site(people(" + std::string(first[rng() % 3]) + ") ? people(" + siblings[rng() % 3] + "))";
        const std::string other = rng() % 2 ? "africa(item(X))" : "regions(africa(X))";
        const std::string query = rng() % 3 ? "or(" + other + ", " + site + ")" : "and(" + other + ", " + site + ")";
        const std::string f =
            std::string(statements[rng() % 3]) + query + " in file 'doc.xml' where " + conditions[rng() % 5] + " (N)";
        ASSERT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    EXPECT_GT(axf::app::negatedRulesSettledByUnheldName(), settledBefore);
}

}  // namespace
