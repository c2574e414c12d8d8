// A negated product walked part by part, split between parts that bind
// nothing and tied parts whose conditions read a person whole, where the
// removals of the other side take nodes below those persons: a sweep of the
// tied side after such a removal meets only the choices holding a person it
// reached. Each case compares the printed document with the one the list
// of every entry, removed entry by entry, leaves, over small random
// documents, in either order of the queries.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/ReachedChoiceSweeps.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using axf::testfilter::printedOrFailure;

// Edges of a category graph, and persons (some written in Italian) with
// names and, some of them, addresses and phones.
std::string randomSite(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string d = "<site><catgraph>";
    const int edges = 2 + pick(4);
    for (int e = 0; e < edges; ++e) d += "<edge from=\"c" + std::to_string(pick(5)) + "\"/>";
    d += "</catgraph><people>";
    const int people = 3 + pick(5);
    for (int p = 0; p < people; ++p) {
        const char* tag = pick(4) == 0 ? "persona" : "person";
        d += std::string("<") + tag + "><name>" + char('A' + pick(4)) + std::to_string(p) + "</name>";
        if (pick(3) != 0) d += "<address><city>" + std::string(1, char('K' + pick(3))) + "</city></address>";
        if (pick(3) == 0) d += "<phone>" + std::to_string(pick(9)) + "</phone>";
        d += std::string("</") + tag + ">";
    }
    return d + "</people></site>";
}

TEST(ReachedChoicesWalk, LeavesWhatRemovingEveryEntryLeaves) {
    const char* tied[] = {
        "site(catgraph(edge() | edge()) | people(person(X)))",
        "site(people(person(X)) | catgraph(edge() | edge()))",
        "site(catgraph(edge() | edge()) | people(person(name(X), address())))",
        "site(people(person(address(X))) | catgraph(edge() | edge()))",
    };
    const char* other[] = {"address()", "city()", "address(city())", "phone()"};
    const char* conditions[] = {"&X match .*&", "&X match .*[AB].*&", "&X match .*K.*&"};
    const std::uint64_t before = axf::app::sweepsByReachedMatches();
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const std::string doc = randomSite(seed);
        for (const char* statement : {"filterAllBest ", "filterAllExact "})
            for (const char* t : tied)
                for (const char* o : other)
                    for (bool otherFirst : {true, false})
                        for (const char* c : conditions) {
                            const std::string product =
                                otherFirst ? std::string("or(") + o + ", " + t + ")" : std::string("or(") + t + ", " + o + ")";
                            const std::string f = statement + product + " in file 'doc.xml' where " + c + " (N)";
                            EXPECT_EQ(printedOrFailure(f, doc, false), printedOrFailure(f, doc, true)) << f << "\n" << doc;
                        }
    }
    // Some sweep met only the choices a removal reached: the walk above is
    // the one tested.
    EXPECT_GT(axf::app::sweepsByReachedMatches(), before);
}

}  // namespace
