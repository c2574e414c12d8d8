// A negated rule over a product whose conditions read a name that two or
// more of its queries bind: each query's match is checked alone for the
// names it covers, and the product's entries are removed as examining each
// one whole removes it, without visiting every entry.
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

// Random products of two to four queries, a name bound in two or three of
// them (in any order, so that a query numbered below one joined before it
// binds nothing), under patterns on it, with a second condition on a name
// of one query, and with expressions that read one query's names or the
// shared one (which the entries whole decide).
TEST(NegatedBoundName, RemovesWhatExaminingEveryEntryRemoves) {
    const char* sharing[] = {"person(name(Z))", "item(name(Z))", "person($id(Z))", "name(Z)", "people(person(name(Z)))"};
    const char* others[] = {"person(age(Y))", "item()", "person()", "name()", "people(person(name(Y)), person())"};
    const char* conditions[] = {
        "&Z match [A-C].*&",         "&Z match .*n.*&",           "&Z match Q.*&", "&Z match .*&", "&Z match A.*, Y match 2.*&",
        "&Z match [a-z].*, Y > 30&", "&Z match .*[dn].*, Y = Y&", "&Z = Z&",       "&Z > Y&"};
    const char* statements[] = {"filterAllBest", "filterAllExact", "filterOneBest", "filterBestExact"};
    const axf::testfilter::PeopleShape shape{{"Al", "bo", "Ann", "cy", "Ed", "du"}, 5, true, 0};
    std::mt19937 rng(73);
    int compared = 0;
    for (int round = 0; round < 160; ++round) {
        const std::string doc = axf::testfilter::randomPeople(rng, shape);
        std::vector<std::string> ops;
        const unsigned bound = 2 + rng() % 2;
        while (ops.size() < bound) ops.push_back(sharing[rng() % 5]);
        for (unsigned n = rng() % 3; n > 0; --n) ops.push_back(others[rng() % 5]);
        if (ops.size() > 4) ops.resize(4);
        std::shuffle(ops.begin(), ops.end(), rng);
        std::string query = rng() % 4 ? "and(" : "or(";
        for (std::size_t i = 0; i < ops.size(); ++i) query += (i ? ", " : "") + ops[i];
        query += ")";
        const char* c = conditions[rng() % 9];
        const std::string f = std::string(statements[rng() % 4]) + " " + query + " in file 'doc.xml' where " + c + " (N)";
        EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
        ++compared;
    }
    EXPECT_EQ(compared, 160);
}

// Each name covered by one query or the other, or by neither: an entry is
// removed where its matches together cover the name, whichever query's
// pattern keeps it, and the removals a kept name takes follow its query.
TEST(NegatedBoundName, CoveredByEitherQueryOrNeither) {
    const std::string doc =
        "<site><people><person id='Ann'><name>bo</name></person><person id='x1'><name>Al</name></person>"
        "<person id='cy'><name>du</name></person></people>"
        "<regions><item id='Al'><name>Ed</name></item><item id='i2'><name>cy</name></item></regions></site>";
    const char* filters[] = {
        "filterAllBest and(person($id(Z)), item(name(Z))) in file 'doc.xml' where &Z match [A-Z].*& (N)",
        "filterAllBest and(item(name(Z)), person($id(Z))) in file 'doc.xml' where &Z match [a-z].*& (N)",
        "filterAllExact and(person(name(Z)), item($id(Z)), name()) in file 'doc.xml' where &Z match A.*& (N)",
        "filterBestExact and(person(name(Z)), item(name(Z))) in file 'doc.xml' where &Z match Q.*& (N)",
        "filterAllBest and(person($id(Z)), item(name(Z)), item($id(Y))) in file 'doc.xml' where &Z match .*[ld].*, Y "
        "match i.*& (N)",
    };
    for (const char* f : filters) EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f;
}

// Persons and items whose matches cover a name by the parity of their
// positions: the entries are removed as removing each one whose matches
// together cover it removes them, and the covers asked for stay a few for
// each match, however many entries the lists make.
TEST(NegatedBoundName, CoveringChoicesAskAFewTimesForEachMatch) {
    constexpr int kPersons = 40;
    const axf::testremoval::PersonsAndItems f = axf::testremoval::personsAndItems(kPersons);
    const std::vector<std::vector<const axf::xml::Tree*>>& lists = f.lists;
    namespace xml = axf::xml;
    namespace query = axf::query;
    // The matches: each person (with its name), each item; the persons
    // cover the name where their position is a multiple of 3, the items
    // where a multiple of 12, or never.
    for (const int itemEvery : {12, 0}) {
        SCOPED_TRACE("items cover every " + std::to_string(itemEvery));
        auto covers = [&](std::size_t list, std::size_t index) {
            const std::int64_t p = query::labelNumber(lists[list][index], 3);
            return list == 0 ? p % 3 == 0 : itemEvery != 0 && p % itemEvery == 0;
        };
        query::RemovalOverlay every =
            axf::testremoval::removedPairByPair(f, [&](std::size_t i, std::size_t j) { return covers(0, i) || covers(1, j); });
        axf::testremoval::CoveringRemoval scheduled = axf::testremoval::removedByCoveringChoices(
            f, [&](std::size_t list, std::size_t index) { return covers(list, index) ? 1u : 0u; }, 1);
        EXPECT_EQ(xml::showText(scheduled.overlay.current()), xml::showText(every.current()));
        EXPECT_LT(scheduled.asked, std::size_t(8 * 2 * kPersons));
    }
}

}  // namespace
