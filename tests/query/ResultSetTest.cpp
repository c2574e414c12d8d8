// Products of whole-query lists kept unbuilt, against the lists built pair by
// pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/Fatal.h"
#include "query/Combination.h"
#include "query/ResultSet.h"
#include "query/WholeQueryCombinationInternal.h"
#include "tests/query/CombinationTestUtil.h"

namespace {

using namespace axf::query;
using namespace axf::query::testutil;

// The first four values are the same for each leaf entry, so entries made here differ only in cost
// and tree.
EmbeddingEntry entry(std::int64_t cost, const axf::xml::Tree* t) { return EmbeddingEntry{7, 1, 2, 0, cost, t}; }

// Only cost and tree shape are compared. The other fields are left out, so the entries that
// randomSet joins by hand may fill them differently.
std::string show(const EmbeddingEntry& e) { return std::to_string(e.cost) + ":" + shape(e.tree); }
std::vector<std::string> show(const EntryList& l) {
    std::vector<std::string> out;
    for (const EmbeddingEntry& e : l) out.push_back(show(e));
    return out;
}

// A random set and the same list built pair by pair (with combineQueriesAndAll
// for `and`, and by the definition of the product for `or`). Costs come from
// a small range, so that ties are frequent.
struct Made {
    ResultSetPtr set;
    EntryList built;
};

// Recursion ends at depth 0, or earlier for about one node in three. leafNumber is shared by the
// whole recursion, so leaf names stay distinct across operands: l0_0 and l0_1 in one list, l1_0 in
// the next.
Made randomSet(std::mt19937& rng, int depth, int& leafNumber) {
    std::uniform_int_distribution<int> coin(0, 2);
    if (depth == 0 || coin(rng) == 0) {
        // At least one entry per leaf: the test reads the front and the minimum of the built list,
        // which an empty list does not have.
        const int n = std::uniform_int_distribution<int>(1, 3)(rng);
        EntryList es;
        for (int i = 0; i < n; ++i)
            es.push_back(entry(std::uniform_int_distribution<int>(0, 3)(rng),
                               tree(std::string("l").append(std::to_string(leafNumber)).append("_").append(std::to_string(i)))));
        ++leafNumber;
        return {ResultSet::plain(es), es};
    }
    const ResultSet::JoinRoot root = coin(rng) == 0 ? ResultSet::JoinRoot::Or : ResultSet::JoinRoot::And;
    // Three operands are allowed only just above the leaves. From depth 3 that gives at most 2 * 2
    // * 3 = 12 leaves of 3 entries, so up to 3^12 = 531441 combinations to build.
    const int k = std::uniform_int_distribution<int>(2, depth == 1 ? 3 : 2)(rng);
    std::vector<ResultSetPtr> parts;
    EntryList built;
    for (int i = 0; i < k; ++i) {
        Made part = randomSet(rng, depth - 1, leafNumber);
        parts.push_back(part.set);
        if (i == 0) {
            built = part.built;
            continue;
        }
        if (root == ResultSet::JoinRoot::And) {
            built = combineQueriesAndAll(built, part.built);
        } else {
            EntryList next;
            // The left operand is the outer loop, so the last operand varies fastest: costs {0, 1}
            // joined with {2, 3} give 2, 3, 3, 4. The test compares order too, so swapping the
            // loops would break it.
            for (const EmbeddingEntry& a : built)
                for (const EmbeddingEntry& b : part.built)
                    next.push_back(EmbeddingEntry{1, 0, 0, 0, a.cost + b.cost, buildExternalTree("or", a.tree, b.tree)});
            built = next;
        }
    }
    // The set receives all operands at once, while the list was folded from left to right; both
    // must describe the same entries.
    return {ResultSet::product(root, parts), built};
}

TEST(ResultSet, RandomProductsAgreeWithTheBuiltLists) {
    std::mt19937 rng(31);
    for (int round = 0; round < 300; ++round) {
        int leaves = 0;
        const Made m = randomSet(rng, 3, leaves);
        const EntryList& built = m.built;
        const std::string where = "round " + std::to_string(round);
        // A mismatch ends the test here, since the later checks take the built list as their
        // reference.
        ASSERT_EQ(show(m.set->materialize()), show(built)) << where;
        EXPECT_EQ(m.set->size(), built.size()) << where;
        // Choice by choice, in the same order, each entry made from its choice.
        EntryList chosen;
        m.set->forEachChoice([&](const ResultSet::Choice& picked, std::int64_t cost) {
            chosen.push_back(m.set->entryOf(picked, cost));
            return true;
        });
        EXPECT_EQ(show(chosen), show(built)) << where;
        // Leaf costs run from 0 to 3, so -1 lies below them all, and 100 lies above even twelve
        // leaves of cost 3 added up.
        for (std::int64_t bound : {-1, 0, 1, 2, 4, 7, 100}) {
            const auto within = std::count_if(built.begin(), built.end(), [&](const auto& e) { return e.cost <= bound; });
            EXPECT_EQ(m.set->countWithin(bound), ResultCount(within)) << where << " bound " << bound;
        }
        const std::int64_t lowest =
            std::min_element(built.begin(), built.end(), [](const auto& a, const auto& b) { return a.cost < b.cost; })->cost;
        EXPECT_EQ(m.set->lowestCost(), lowest) << where;
        EntryList run;
        // Ties stay in list order, so the front of this run is the entry firstCheapest has to
        // return.
        for (const EmbeddingEntry& e : built)
            if (e.cost == lowest) run.push_back(e);
        EXPECT_EQ(show(m.set->lowestRun()->materialize()), show(run)) << where;
        EXPECT_EQ(show(m.set->firstCheapest()), show(run.front())) << where;
        // The joined root's children are the leaf trees in joinedOrder.
        const std::vector<const ResultSet*> ls = m.set->leaves();
        if (m.set->isProduct()) {
            const std::vector<std::size_t> order = m.set->joinedOrder();
            ASSERT_EQ(order.size(), built.front().tree->kidCount) << where;
            // The first built entry joins the first entry of each leaf. Trees are compared by
            // address, so the joined root must hold the leaf trees themselves, not copies.
            for (std::size_t i = 0; i < order.size(); ++i)
                EXPECT_EQ(built.front().tree->kids[i], ls[order[i]]->entries().front().tree) << where;
        }
    }
}

TEST(ResultSet, AnEmptyListHasNoChoice) {
    int visited = 0;
    ResultSet::plain({})->forEachChoice([&](const ResultSet::Choice&, std::int64_t) { return ++visited, true; });
    EXPECT_EQ(visited, 0);
}

TEST(ResultSet, CountsBeyondSixtyFourBitsAreExactOrRefused) {
    EntryList thousand;
    // Costs alternate between 0 and 1, 1500 entries of each.
    for (int i = 0; i < 3000; ++i) thousand.push_back(entry(i % 2, tree("a")));
    const ResultSetPtr part = ResultSet::plain(thousand);
    // 3000^10, and the half of it whose entries cost at most 0 ... up to 10.
    const ResultSetPtr ten = ResultSet::product(ResultSet::JoinRoot::Or, std::vector<ResultSetPtr>(10, part));
    EXPECT_EQ(decimalText(ten->size()), "59049000000000000000000000000000000");
    // A sum of 0 needs a cost 0 entry from each of the ten parts, hence 1500^10.
    EXPECT_EQ(decimalText(ten->countWithin(0)),
              decimalText(ResultCount(1500) * 1500 * 1500 * 1500 * 1500 * 1500 * 1500 * 1500 * 1500 * 1500));
    const ResultSetPtr twelve = ResultSet::product(ResultSet::JoinRoot::Or, std::vector<ResultSetPtr>(12, part));
    // 3000^12 is about 5.3e41, more than 128 bits can hold (about 3.4e38), while 3000^10 is about
    // 5.9e34.
    EXPECT_THROW(twelve->size(), axf::Fatal);
    // Twelve costs of at most 1 never exceed 100, so this bound admits every choice and the count
    // is as large as size().
    EXPECT_THROW(twelve->countWithin(100), axf::Fatal);
    EXPECT_EQ(decimalText(0), "0");
    // The conversion comes before the addition, so the sum passes 2^64 - 1 instead of wrapping to
    // 0.
    EXPECT_EQ(decimalText(ResultCount(18446744073709551615ULL) + 1), "18446744073709551616");
}

}  // namespace
