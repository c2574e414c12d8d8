// A negated rule over a product whose expression reads one name alone that
// two or more of its queries bind: the expression reads the entry's first
// triple of that name and leaves the others, so the name stays bound where
// that triple keeps a value or two queries bind it. The entries are
// removed from what each query's match covers, without visiting every
// entry, as examining each entry whole removes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "index/DocumentIndexer.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/PersonItemRemoval.h"
#include "xml/Show.h"

namespace {

using axf::testfilter::printedOrFailure;

// Random products of two to four queries, the name bound in two to four of
// them (by alternatives, twice in one query, over a whole person whose
// values the expression keeps some of), beside queries of other names,
// under an expression over the name alone, with or without patterns and a
// condition on another name.
TEST(SharedNameExpressionRemoval, RemovesWhatExaminingEveryEntryRemoves) {
    const char* sharing[] = {
        "person(name(Z))",         "item(name(Z))",           "person(Z)", "person(name(Z) | age(Z))", "person(name(Z), name())",
        "person(name(Z), age(Z))", "people(person(name(Z)))", "name(Z)"};
    const char* others[] = {"person(age(Y))", "item()", "person(name())", "people(person(age(Y)), person())"};
    const char* conditions[] = {"&Z = Z&",
                                "&Z + 1 > Z&",
                                "&let W = c in Z < W&",
                                "&let W = bo in Z = W&",
                                "&Z > 30&",
                                "&Z match [A-Z].*, Z + 1 > Z&",
                                "&Z = Z, Y match 2.*&",
                                "&let W = b in Z < W, Y > 30&",
                                "&Z + 1 > Z, Z match .*&"};
    const char* statements[] = {"filterAllBest", "filterAllExact", "filterOneBest", "filterBestExact"};
    const axf::testfilter::PeopleShape shape{{"Al", "bo", "Ann", "cy", "25", "d7"}, 4, false, 0};
    std::mt19937 rng(83);
    for (int round = 0; round < 200; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        std::vector<std::string> ops;
        const unsigned bound = 2 + rng() % 3;
        while (ops.size() < bound) ops.push_back(sharing[rng() % 8]);
        for (unsigned n = rng() % 2; n > 0 && ops.size() < 4; --n) ops.push_back(others[rng() % 4]);
        std::shuffle(ops.begin(), ops.end(), rng);
        std::string query = rng() % 4 ? "and(" : "or(";
        for (std::size_t i = 0; i < ops.size(); ++i) query += (i ? ", " : "") + ops[i];
        query += ")";
        const std::string f =
            std::string(statements[rng() % 4]) + " " + query + " in file 'doc.xml' where " + conditions[rng() % 9] + " (N)";
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
}

// The person's name fails the expression and the item's passes, or the
// other way round, or neither binds a passing value: an entry goes where
// the first name keeps a value or the second query binds one at all, and
// stays where only one query binds the name and its value fails.
TEST(SharedNameExpressionRemoval, FirstTripleReadSecondLeftAsItIs) {
    const std::string doc =
        "<site><people><person><name>Al</name><age>3</age></person><person><name>12</name></person>"
        "<person><age>4</age></person></people>"
        "<regions><item><name>bo</name></item><item><name>5</name></item><item/></regions></site>";
    const char* filters[] = {
        "filterAllBest and(person(name(Z)), item(name(Z))) in file 'doc.xml' where &Z + 1 > Z& (N)",
        "filterAllBest and(person(name(Z)), item(name(Z))) in file 'doc.xml' where &Z > 100& (N)",
        "filterAllBest and(item(name(Z)), person(name(Z))) in file 'doc.xml' where &Z + 1 > Z& (N)",
        "filterAllBest and(person(Z), item(name(Z))) in file 'doc.xml' where &Z > 3& (N)",
        "filterAllExact and(person(name(Z)), item(name(Z)), person(age(Y))) in file 'doc.xml' where &let W = bo in Z = W, Y = Y& "
        "(N)",
        "filterAllBest and(person(name(Z)), item()) in file 'doc.xml' where &Z = Z& (N)",
    };
    for (const char* f : filters) EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f;
}

// Two lists whose matches each mark a name of their own, and some a shared
// mark: an entry is accepted on the shared mark or on both own marks. The
// entries are removed as removing each accepted one removes them, and the
// covers asked for stay a few for each match, however many entries the
// lists make.
TEST(SharedNameExpressionRemoval, AcceptedSetsOfNamesAskAFewTimesForEachMatch) {
    constexpr int kPersons = 40;
    const axf::testremoval::PersonsAndItems f = axf::testremoval::personsAndItems(kPersons);
    const std::vector<std::vector<const axf::xml::Tree*>>& lists = f.lists;
    namespace xml = axf::xml;
    namespace query = axf::query;
    // Marks: 1 the person's own, 2 the item's own, 4 the shared one.
    const std::uint64_t accepted = (std::uint64_t(1) << 3) | 0xF0;  // {1, 2} or any set holding 4
    for (const int itemEvery : {5, 0}) {
        SCOPED_TRACE("items mark every " + std::to_string(itemEvery));
        auto marks = [&](std::size_t list, std::size_t index) -> std::uint32_t {
            const std::int64_t p = query::labelNumber(lists[list][index], 3);
            if (list == 0) return p % 7 == 0 ? 0u : p % 3 == 0 ? 5u : 1u;
            return itemEvery != 0 && p % itemEvery == 0 ? 2u : 0u;
        };
        auto isAccepted = [&](std::uint32_t set) { return (accepted >> set & 1) != 0; };
        query::RemovalOverlay every = axf::testremoval::removedPairByPair(
            f, [&](std::size_t i, std::size_t j) { return isAccepted(marks(0, i) | marks(1, j)); });
        axf::testremoval::CoveringRemoval scheduled = axf::testremoval::removedByCoveringChoices(f, marks, 3, accepted);
        EXPECT_EQ(xml::showText(scheduled.overlay.current()), xml::showText(every.current()));
        EXPECT_LT(scheduled.asked, std::size_t(8 * 2 * kPersons));
    }
}

}  // namespace
