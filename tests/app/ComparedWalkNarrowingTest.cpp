// The walk of a `|` list whose alternatives a comparison pairs, with one or
// two alternatives that read nothing before the compared ones: each side
// before the outer one keeps its narrowing while its choice stays, so the
// cursor that checks the matches and the one that prints them must still
// reach exactly the matches the list of every match prints, in its order,
// whichever alternative comes first. Also the table the checks keep their
// verdicts (and the printing its rebuilt parts) in, against a std::map.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/TiedListing.h"
#include "app/WordRunTable.h"
#include "tests/app/KeptListing.h"
#include "tests/support/EveryMatchPrinting.h"

namespace {

using namespace axf::app;
using axf::testfilter::printedKeeping;
using axf::testfilter::printedOrFailure;

std::string randomDocument(std::mt19937& rng) {
    std::string d = "<site><catgraph>";
    for (int i = 0, n = 1 + static_cast<int>(rng() % 9); i < n; ++i) {
        d += "<edge";
        if (rng() % 6) d += " from=\"c" + std::to_string(rng() % 5) + "\"";
        if (rng() % 6) d += " to=\"c" + std::to_string(rng() % 5) + "\"";
        d += "/>";
    }
    return d + "</catgraph></site>";
}

TEST(ComparedWalkNarrowing, PrintsWhatTheListOfEveryMatchPrints) {
    std::mt19937 rng(25501);
    const std::vector<std::string> compared[] = {{"edge(Z)", "edge(to(X))"}, {"edge(from(Z))", "edge(to(X))"}};
    const char* conditions[] = {"&Z = X&", "&X = Z&", "&Z = X&, &Z match c[0-2].*&", "&Z = X&, &X match c[1-3]&"};
    int walked = 0;
    for (int round = 0; round < 160; ++round) {
        const std::string doc = randomDocument(rng);
        std::vector<std::string> parts = compared[rng() % 2];
        // One or two alternatives that read nothing, put anywhere: before,
        // between or after the compared ones.
        for (int plain = 1 + static_cast<int>(rng() % 2); plain > 0; --plain)
            parts.insert(parts.begin() + static_cast<long>(rng() % (parts.size() + 1)), rng() % 2 ? "edge()" : "edge(from())");
        if (rng() % 2) std::swap(parts[0], parts[parts.size() - 1]);
        std::string list = parts[0];
        for (std::size_t i = 1; i < parts.size(); ++i) list += " | " + parts[i];
        const std::string f = std::string(rng() % 2 ? "filterAllBest " : "filterAllExact ") + "site(catgraph(" + list +
                              ")) in file 'doc.xml' where " + conditions[rng() % 4];
        const std::uint64_t before = ComparedTieSides::entriesWalked();
        ResultDocument listed;
        const std::string printed = printedKeeping(f, doc, false, listed);
        walked += ComparedTieSides::entriesWalked() > before;
        ASSERT_EQ(printed, printedOrFailure(f, doc, true)) << f << "\n" << doc;
    }
    // Most rounds take the walk by the compared pairs.
    EXPECT_GT(walked, 80) << walked;
}

TEST(ComparedWalkNarrowing, WordRunTableKeepsWhatAMapKeeps) {
    std::mt19937 rng(25502);
    WordRunTable<std::uintptr_t, int> table;
    std::map<std::vector<std::uintptr_t>, int> kept;
    // Values stay where they are as others are added.
    std::vector<std::pair<std::vector<std::uintptr_t>, const int*>> where;
    for (int i = 0; i < 20000; ++i) {
        // Runs of 0 to 7 words (short ones held in their slot), from few
        // distinct words, so that runs repeat and share prefixes.
        std::vector<std::uintptr_t> run(rng() % 8);
        for (std::uintptr_t& w : run) w = rng() % 5;
        int* found = table.find(run);
        const auto at = kept.find(run);
        ASSERT_EQ(found != nullptr, at != kept.end());
        if (found) {
            ASSERT_EQ(*found, at->second);
            continue;
        }
        where.emplace_back(run, &table.add(run, i));
        kept.emplace(run, i);
    }
    EXPECT_EQ(table.size(), kept.size());
    for (const auto& [run, value] : kept) {
        const int* found = table.find(run);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, value);
    }
    for (const auto& [run, at] : where) EXPECT_EQ(table.find(run), at);
}

}  // namespace
