// The variables of a query looked up by node number (VariableNameLookup)
// against the walk over every pair of its list, and the counts that read
// the names a tied entry's matches bind over deep chains, whose extended
// query lists a variable for each copy of their nodes as a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ChoiceTiedCount.h"
#include "app/PairCount.h"
#include "app/RuleEvaluationInternal.h"
#include "app/TiedCount.h"
#include "app/VariableNameLookup.h"
#include "filter/VariableBinding.h"
#include "tests/support/EveryMatchPrinting.h"
#include "tests/support/RandomDocuments.h"

namespace {

using axf::query::VariableList;
using axf::query::VariableRun;

// A run given by its entries, in ascending number order.
class ListedRun final : public VariableRun {
public:
    explicit ListedRun(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    std::size_t count() const override { return entries_.size(); }
    std::optional<Entry> firstFrom(std::int64_t number) const override {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), number,
                                   [](const Entry& e, std::int64_t n) { return e.number < n; });
        if (it == entries_.end()) return std::nullopt;
        return *it;
    }
    std::vector<std::string> distinctNames() const override {
        std::vector<std::string> out;
        for (const Entry& e : entries_)
            if (std::find(out.begin(), out.end(), e.name) == out.end()) out.push_back(e.name);
        return out;
    }
    std::shared_ptr<const VariableRun> narrowed(const std::function<bool(const std::string&)>& keep) const override {
        std::vector<Entry> kept;
        for (const Entry& e : entries_)
            if (keep(e.name)) kept.push_back(e);
        return std::make_shared<const ListedRun>(std::move(kept));
    }
    std::vector<const axf::xml::Tree*> queryNodes() const override { return {}; }

private:
    std::vector<Entry> entries_;
};

// Lists of pairs and runs joined, their numbers drawn from a small range
// so that some lists repeat a number (in one list, across lists, in two
// runs whose ranges cross), names one letter (some with the copy mark)
// or longer.
VariableList randomList(std::mt19937& rng) {
    const std::string names[] = {"Z", "X", "name", std::string(1, axf::query::kCopyMark) + "Z"};
    auto nameOf = [&](std::size_t k) { return names[k]; };
    VariableList list;
    for (int segment = 1 + int(rng() % 4); segment > 0; --segment) {
        const std::int64_t base = std::int64_t(rng() % 40);
        const int size = int(rng() % 6);
        if (rng() % 2) {
            std::vector<VariableList::Pair> pairs;
            for (int i = 0; i < size; ++i) pairs.emplace_back(std::to_string(base + rng() % 12), nameOf(rng() % 4));
            list = VariableList::joined(list, VariableList(std::move(pairs)));
        } else {
            std::set<std::int64_t> numbers;
            for (int i = 0; i < size; ++i) numbers.insert(base + std::int64_t(rng() % 12));
            std::vector<VariableRun::Entry> entries;
            for (std::int64_t n : numbers) entries.push_back({n, nameOf(rng() % 4)});
            list = VariableList::joined(list, VariableList(std::make_shared<const ListedRun>(std::move(entries))));
        }
    }
    return list;
}

TEST(VariableNameLookup, ReadsWhatTheWalkOverEveryPairReads) {
    std::mt19937 rng(26201);
    int repeated = 0;
    for (int round = 0; round < 2000; ++round) {
        const VariableList list = randomList(rng);
        std::unordered_map<std::int64_t, std::string> last;
        std::unordered_map<std::int64_t, int> times;
        std::set<std::string> declared;
        for (const auto& [numberText, name] : list) {
            const std::int64_t number = std::stoll(numberText);
            last[number] = axf::filter::associationName(name);
            ++times[number];
            declared.insert(axf::filter::associationName(name));
        }
        axf::app::VariableNameLookup lookup(list);
        const bool once = std::all_of(times.begin(), times.end(), [](const auto& t) { return t.second == 1; });
        repeated += !once;
        EXPECT_EQ(lookup.eachNumberOnce(), once) << round;
        const std::vector<std::string>& names = lookup.declaredNames();
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), declared) << round;
        EXPECT_EQ(names.size(), declared.size()) << round;
        for (std::int64_t number = -1; number < 60; ++number) {
            const std::string* name = lookup.nameAt(number);
            auto it = last.find(number);
            if (it == last.end()) {
                EXPECT_EQ(name, nullptr) << round << " " << number;
            } else {
                ASSERT_NE(name, nullptr) << round << " " << number;
                EXPECT_EQ(*name, it->second) << round << " " << number;
            }
        }
    }
    // Both outcomes of the check are met often.
    EXPECT_GT(repeated, 300);
    EXPECT_LT(repeated, 1700);
}

// A chain of `levels` lists over `ties` tied items binding Z.
std::string chain(int levels, int ties) {
    std::string q = "parlist(";
    for (int t = 0; t < ties; ++t) q += std::string(t ? ", " : "") + "listitem(text(Z))";
    q += ")";
    for (int i = 0; i < levels; ++i) q = (i % 2 ? "parlist(" : "listitem(") + q + ")";
    return q;
}

// Counts over a deep chain and over an `or` or `xor` of such chains, under
// patterns (the names kept) and comparisons (the runs of what is read),
// from the query searched with every tie merged (the merged search of a
// choice let run whatever it records): equal to every match alone and to
// the count with the ties kept apart.
TEST(DeepQueryVariables, CountsOverDeepChainsAsEveryMatchAlone) {
    std::mt19937 rng(26202);
    const char* const conditions[] = {" where &Z match .*&", " where &Z match [vu].*&", " where &Z = Z&", " where &Z < Z&",
                                      " where &Z match w.*&, &Z match .*1&"};
    const std::uint64_t byNames = axf::app::entriesCountedByKeptNames();
    const std::uint64_t byStates = axf::app::entriesCountedByRunStates();
    const std::uint64_t merged = axf::app::choiceCountsFromMergedTies();
    for (int round = 0; round < 40; ++round) {
        const std::string doc = axf::testdocs::nestedLists(rng, 3 + int(rng() % 3));
        std::string query = chain(8 + int(rng() % 5), 2 + int(rng() % 2));
        if (rng() % 3) {
            query = std::string(rng() % 2 ? "or(" : "xor(") + query + ", " + chain(6 + int(rng() % 5), 2 + int(rng() % 2)) + ")";
        }
        const std::string f = "filterAllBest " + query + " in file 'doc.xml'" + conditions[rng() % std::size(conditions)];
        for (const char* count : {"count (", "count 1 ("}) {
            const std::string counted = std::string(count) + f + ")";
            std::string n;
            {
                const axf::app::MergedChoiceTieBudgetOverride unbounded(std::size_t(1) << 40);
                n = axf::testfilter::printedOrFailure(counted, doc, false);
            }
            EXPECT_EQ(n, axf::testfilter::printedOrFailure(counted, doc, true)) << counted << "\n" << doc;
            const axf::app::MergedChoiceTieBudgetOverride none(0);
            EXPECT_EQ(n, axf::testfilter::printedOrFailure(counted, doc, false)) << counted << "\n" << doc;
        }
    }
    // The merged ties count most of them, by the names kept and by states.
    EXPECT_GT(axf::app::entriesCountedByKeptNames(), byNames);
    EXPECT_GT(axf::app::entriesCountedByRunStates(), byStates);
    EXPECT_GT(axf::app::choiceCountsFromMergedTies(), merged + 20);
}

}  // namespace
