// Tied siblings of a listing, each read by conditions of its own and none
// comparing two of them: each sibling's alternatives are narrowed once to
// those its own conditions accept, and the listing must print exactly what
// the list of every match prints, in its order. Persons with two names or
// none, siblings that read nothing and conditions over no sibling's names
// keep the shapes the narrowing must leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/TiedListing.h"
#include "tests/app/KeptListing.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using namespace axf::app;
using axf::testfilter::printedKeeping;
using axf::testfilter::printedOrFailure;

std::string randomPeople(std::mt19937& rng) {
    std::string d = "<site><people>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 7); i < n; ++i) {
        d += "<person>";
        for (int k = rng() % 8 == 0 ? 2 : rng() % 8 == 0 ? 0 : 1; k > 0; --k)
            d += "<name>n" + std::to_string(rng() % 4) + "</name>";
        if (rng() % 5) d += "<age>" + std::to_string(rng() % 6) + "</age>";
        d += "</person>";
    }
    return d + "</people></site>";
}

TEST(OwnConditionsTiedSides, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(33501);
    const char* siblings[] = {"person(name(X))", "person(age(Y))", "person(name(Z))", "person(name(Z), age(W))"};
    const char* own[] = {"&X match n[01]&", "&Y > 2&", "&Z match n2&", "&W < 3&", "&Y + 1 = 4&", "&X = X&"};
    int walked = 0;
    for (int round = 0; round < 200; ++round) {
        const std::string doc = randomPeople(rng);
        std::vector<std::string> parts;
        std::vector<int> shapes;
        for (int n = 2 + static_cast<int>(rng() % 2); n > 0; --n) {
            const int s = static_cast<int>(rng() % 4);
            // One sibling per name: a name bound by two siblings is compared.
            if (std::find(shapes.begin(), shapes.end(), s) != shapes.end() ||
                (s == 2 && std::count(shapes.begin(), shapes.end(), 3)) ||
                (s == 3 && std::count(shapes.begin(), shapes.end(), 2)))
                continue;
            shapes.push_back(s);
            parts.push_back(siblings[s]);
        }
        if (rng() % 3 == 0) parts.insert(parts.begin() + static_cast<long>(rng() % (parts.size() + 1)), "person()");
        std::string list = parts[0];
        for (std::size_t i = 1; i < parts.size(); ++i) list += ", " + parts[i];
        // Conditions over the names the siblings bind, each over one.
        std::string where;
        for (const char* c : own) {
            const std::string text = c;
            const bool bound = (text.find('X') == std::string::npos || std::count(shapes.begin(), shapes.end(), 0)) &&
                               (text.find('Y') == std::string::npos || std::count(shapes.begin(), shapes.end(), 1)) &&
                               (text.find('Z') == std::string::npos || std::count(shapes.begin(), shapes.end(), 2) ||
                                std::count(shapes.begin(), shapes.end(), 3)) &&
                               (text.find('W') == std::string::npos || std::count(shapes.begin(), shapes.end(), 3));
            if (bound && rng() % 2) where += (where.empty() ? "" : ", ") + text;
        }
        if (where.empty()) continue;
        const std::string f = std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") + "people(" + list +
                              ") in file 'doc.xml' where " + where;
        const std::uint64_t before = ComparedTieSides::entriesWalked();
        ResultDocument listed;
        const std::string printed = printedKeeping(f, doc, false, listed);
        walked += ComparedTieSides::entriesWalked() > before;
        ASSERT_EQ(printed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    // Many rounds take the narrowed walk.
    EXPECT_GT(walked, 40) << walked;
}

}  // namespace
