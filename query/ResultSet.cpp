/*
 * Holds a result list either as plain entries or as a tree of products over shared lists, and
 * answers questions about cost and number by combining the parts' answers instead of building
 * pairs. Costs add across parts and counts multiply. Code that needs the entries flattens the tree
 * with leaves(), picks one entry of each leaf and hands the picks to joinedTree, which uses them
 * up in that same left-to-right order. Counts go through checked arithmetic, which throws on
 * overflow unless an UnreadCountsScope lives on the thread.
 */
#include "query/ResultSet.h"

#include <algorithm>
#include <limits>
#include <map>

#include "common/Fatal.h"
#include "query/Combination.h"
#include "query/TreeJoin.h"

namespace axf::query {

const char* const countOverflowMessage = "Attention: the number of results is too large to count";
const char* const listOverflowMessage = "Attention: the number of results is too large to list";

namespace {
// The innermost live scope of this thread. Each scope puts back the one it found, so nested scopes
// must end in the reverse order of their start.
thread_local UnreadCountsScope* unreadCounts = nullptr;
}  // namespace

UnreadCountsScope::UnreadCountsScope() : previous_(unreadCounts) { unreadCounts = this; }
UnreadCountsScope::~UnreadCountsScope() { unreadCounts = previous_; }

// The count that stands for one that does not fit, where no reader needs it.
ResultCount overflowedCount() {
    if (!unreadCounts) throw Fatal(countOverflowMessage);
    unreadCounts->overflowed_ = true;
    // This value mostly sticks: adding more than 0 to it, or multiplying it by more than 1,
    // overflows again and comes back here.
    return ~ResultCount(0);
}

// Takes the digits from the low end and reverses them: 120 gives "021", then "120". Zero needs its
// own case because the loop would leave the text empty.
std::string decimalText(ResultCount n) {
    if (n == 0) return "0";
    std::string digits;
    while (n != 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

ResultCount checkedAdd(ResultCount a, ResultCount b) {
    ResultCount r;
    if (__builtin_add_overflow(a, b, &r)) return overflowedCount();
    return r;
}

ResultCount checkedMultiply(ResultCount a, ResultCount b) {
    ResultCount r;
    if (__builtin_mul_overflow(a, b, &r)) return overflowedCount();
    return r;
}

namespace {

// Lets every cost through, since no 64-bit cost exceeds it.
constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

// bound - taken, staying at kNoBound for no bound.
std::int64_t lowerBound(std::int64_t bound, std::int64_t taken) {
    if (bound == kNoBound) return kNoBound;
    std::int64_t r;
    // Taking away a positive amount can only fall below the range and a negative one only rise
    // above it, so the result is pinned to that end.
    if (__builtin_sub_overflow(bound, taken, &r)) return taken > 0 ? std::numeric_limits<std::int64_t>::min() : kNoBound;
    return r;
}

}  // namespace

ResultSetPtr ResultSet::plain(EntryList entries) {
    auto s = std::make_shared<ResultSet>();
    s->entries_ = std::move(entries);
    return s;
}

ResultSetPtr ResultSet::product(JoinRoot root, std::vector<ResultSetPtr> parts) {
    // Both checks keep rules used elsewhere: a set without parts reads as a plain list, and
    // empty() calls a product non-empty without looking inside it.
    if (parts.empty()) throw InternalError("ResultSet::product: no parts");
    for (const ResultSetPtr& p : parts)
        if (!p || p->empty()) throw InternalError("ResultSet::product: an empty part");
    auto s = std::make_shared<ResultSet>();
    s->root_ = root;
    s->parts_ = std::move(parts);
    return s;
}

bool ResultSet::empty() const { return !isProduct() && entries_.empty(); }

std::int64_t lowestCostOf(const EntryList& entries) {
    if (entries.empty()) throw InternalError("lowestCostOf: an empty list");
    std::int64_t m = entries.front().cost;
    for (const EmbeddingEntry& e : entries) m = std::min(m, e.cost);
    return m;
}

// Makes two passes, one for the lowest cost and one for its entries; an empty list throws in the
// first.
ResultSetPtr lowestRunOf(const EntryList& entries) {
    const std::int64_t c = lowestCostOf(entries);
    EntryList run;
    for (const EmbeddingEntry& e : entries)
        if (e.cost == c) run.push_back(wholeQueryEntry(e.cost, e.tree));
    return ResultSet::plain(std::move(run));
}

// The parts are chosen from independently, so the cheapest choice takes the cheapest entry of
// each: lowest costs 4 and 2 give 6.
std::int64_t ResultSet::lowestCost() const {
    if (!isProduct()) return lowestCostOf(entries_);
    std::int64_t total = 0;
    for (const ResultSetPtr& p : parts_) total += p->lowestCost();
    return total;
}

// A choice is cheapest exactly when each part gives one of its own cheapest entries. Costs {3, 3,
// 5} and {1, 2} become the product of {3, 3} and {1}: two entries of cost 4, found without
// comparing pairs.
ResultSetPtr ResultSet::lowestRun() const {
    if (!isProduct()) return lowestRunOf(entries_);
    std::vector<ResultSetPtr> runs;
    runs.reserve(parts_.size());
    for (const ResultSetPtr& p : parts_) runs.push_back(p->lowestRun());
    return product(root_, std::move(runs));
}

EmbeddingEntry ResultSet::firstCheapest() const {
    const std::vector<const ResultSet*> ls = leaves();
    std::vector<const EmbeddingEntry*> picked;
    std::int64_t cost = 0;
    for (const ResultSet* l : ls) {
        const EntryList& es = l->entries_;
        if (es.empty()) throw InternalError("ResultSet::firstCheapest: an empty list");
        const EmbeddingEntry* best = &es.front();
        // Strictly less keeps the earliest of equally cheap entries. With the earliest taken in
        // each leaf, the choice is also the first cheapest one in the order forEach visits.
        for (const EmbeddingEntry& e : es)
            if (e.cost < best->cost) best = &e;
        picked.push_back(best);
        cost += best->cost;
    }
    std::size_t from = 0;
    return wholeQueryEntry(cost, joinedTree(picked, from));
}

ResultCount ResultSet::size() const {
    if (!isProduct()) {
        if (!tiesCounted()) return entries_.size();
        ResultCount n = 0;
        for (const EmbeddingEntry& e : entries_) n = checkedAdd(n, tieCount(e.tree));
        return n;
    }
    ResultCount n = 1;
    for (const ResultSetPtr& p : parts_) n = checkedMultiply(n, p->size());
    return n;
}

ResultCount ResultSet::countWithin(std::int64_t bound) const {
    ResultCount n = 0;
    // The counts come already cut at the bound, so they only need adding up.
    for (const auto& [cost, k] : costCounts(bound)) n = checkedAdd(n, k);
    return n;
}

CostCounts ResultSet::costCounts(std::int64_t bound) const {
    if (!isProduct()) {
        std::map<std::int64_t, ResultCount> byCost;
        for (const EmbeddingEntry& e : entries_)
            if (e.cost <= bound) {
                ResultCount& slot = byCost[e.cost];
                slot = checkedAdd(slot, tieCount(e.tree));
            }
        return CostCounts(byCost.begin(), byCost.end());
    }
    // A part's entry can be in an entry within the bound only if it fits
    // beside the cheapest entries of every other part.
    std::int64_t lowestSum = 0;
    std::vector<std::int64_t> lowest;
    for (const ResultSetPtr& p : parts_) {
        lowest.push_back(p->lowestCost());
        lowestSum += lowest.back();
    }
    // One empty choice of cost 0, the neutral start onto which the parts are folded.
    CostCounts acc{{0, 1}};
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        // For costs {1, 4} and {2, 3} and bound 5, the lowest sum is 3. The first part gets 5 - 2
        // = 3 and drops its 4; the second gets 5 - 1 = 4 and keeps both.
        const CostCounts mine = parts_[i]->costCounts(lowerBound(bound, lowestSum - lowest[i]));
        std::map<std::int64_t, ResultCount> next;
        for (const auto& [c1, n1] : acc)
            for (const auto& [c2, n2] : mine) {
                // Different pairs can meet in one slot, as 1 + 3 and 2 + 2 do, so counts are
                // added. The work grows with the distinct costs, not with the entries.
                ResultCount& slot = next[c1 + c2];
                slot = checkedAdd(slot, checkedMultiply(n1, n2));
            }
        acc.assign(next.begin(), next.end());
    }
    CostCounts out;
    // The parts' bounds alone do not ensure this: with {1, 3} twice and bound 4, each part may
    // keep its 3, yet 3 + 3 = 6 must go.
    for (const auto& cn : acc)
        if (cn.first <= bound) out.push_back(cn);
    return out;
}

// The pointers returned own nothing and hold only while this set lives.
std::vector<const ResultSet*> ResultSet::leaves() const {
    std::vector<const ResultSet*> out;
    std::vector<const ResultSet*> todo{this};
    while (!todo.empty()) {
        const ResultSet* s = todo.back();
        todo.pop_back();
        if (!s->isProduct()) {
            out.push_back(s);
            continue;
        }
        // Pushed from last to first, so the first part is popped first and the leaves come out
        // left to right.
        for (std::size_t i = s->parts_.size(); i-- > 0;) todo.push_back(s->parts_[i].get());
    }
    return out;
}

std::vector<ResultSetPtr> ResultSet::leafSets() const {
    std::vector<ResultSetPtr> out;
    // Points at the shared pointers inside the parts, which this set keeps alive. A plain set has
    // no parts, so its result is empty.
    std::vector<const ResultSetPtr*> todo;
    for (std::size_t i = parts_.size(); i-- > 0;) todo.push_back(&parts_[i]);
    while (!todo.empty()) {
        const ResultSetPtr& s = *todo.back();
        todo.pop_back();
        if (!s->isProduct()) {
            out.push_back(s);
            continue;
        }
        for (std::size_t i = s->parts_.size(); i-- > 0;) todo.push_back(&s->parts_[i]);
    }
    return out;
}

const xml::Tree* ResultSet::joinedTree(const std::vector<const EmbeddingEntry*>& picked, std::size_t& from,
                                       std::string_view joinedRootName) const {
    // A leaf uses up the next pick; at() throws when there are too few.
    if (!isProduct()) return picked.at(from++)->tree;
    // Parts must be walked in order, as each call moves `from` past its own leaves. Parts A, B, C
    // are joined as A with B, then that tree with C. A single part makes no join, so
    // joinedRootName has no effect there.
    const xml::Tree* t = parts_.front()->joinedTree(picked, from);
    for (std::size_t i = 1; i < parts_.size(); ++i) {
        const xml::Tree* next = parts_[i]->joinedTree(picked, from);
        // Only the last join makes the root that stands above all the others.
        const bool outermost = i + 1 == parts_.size();
        t = buildExternalTree(outermost && !joinedRootName.empty() ? joinedRootName : rootName(root_), t, next);
    }
    return t;
}

ResultSetPtr ResultSet::withLeaves(const std::vector<ResultSetPtr>& leaves) const {
    // Shared by the whole recursion, so the new lists are dealt out in leaves() order; both checks
    // on it together demand exactly one list for each leaf.
    std::size_t next = 0;
    // Recursion over the nesting of products, which is the query's.
    auto rebuild = [&](const auto& self, const ResultSet& s) -> ResultSetPtr {
        if (!s.isProduct()) {
            if (next >= leaves.size()) throw InternalError("ResultSet::withLeaves: too few lists");
            return leaves[next++];
        }
        std::vector<ResultSetPtr> parts;
        parts.reserve(s.parts_.size());
        for (const ResultSetPtr& p : s.parts_) parts.push_back(self(self, *p));
        return product(s.root_, std::move(parts));
    };
    ResultSetPtr out = rebuild(rebuild, *this);
    if (next != leaves.size()) throw InternalError("ResultSet::withLeaves: too many lists");
    return out;
}

std::vector<std::size_t> ResultSet::joinedOrder() const {
    // Each set's order, and whether its tree is a joined root (a product).
    struct Joined {
        std::vector<std::size_t> order;
        bool joinedRoot;
    };
    // Numbers the leaves as the walk meets them, which is their order in leaves().
    std::size_t next = 0;
    // Recursion over the nesting of products, which is the query's.
    auto walk = [&next](const auto& self, const ResultSet& s) -> Joined {
        if (!s.isProduct()) return {{next++}, false};
        Joined acc = self(self, *s.parts_.front());
        for (std::size_t i = 1; i < s.parts_.size(); ++i) {
            Joined r = self(self, *s.parts_[i]);
            std::vector<std::size_t> order;
            // Three plain parts first give [0, 1] with a joined root; part 2 is plain and so goes
            // in front, giving [2, 0, 1].
            if (acc.joinedRoot && !r.joinedRoot) {
                order = r.order;
                order.insert(order.end(), acc.order.begin(), acc.order.end());
            } else {
                order = acc.order;
                order.insert(order.end(), r.order.begin(), r.order.end());
            }
            acc = {std::move(order), true};
        }
        // A single part passes through with its own flag, since no join is made for it.
        return acc;
    };
    return walk(walk, *this).order;
}

void ResultSet::forEach(const std::function<bool(const EmbeddingEntry&)>& visit) const {
    if (!isProduct()) {
        for (const EmbeddingEntry& e : entries_)
            if (!visit(e)) return;
        return;
    }
    forEachChoice([&](const Choice& picked, std::int64_t cost) { return visit(entryOf(picked, cost)); });
}

void ResultSet::forEachChoice(const std::function<bool(const Choice& picked, std::int64_t cost)>& visit) const {
    const std::vector<const ResultSet*> ls = leaves();
    // An empty leaf leaves no choice at all, and the loop below would read its entry 0.
    for (const ResultSet* l : ls)
        if (l->entries_.empty()) return;
    const std::size_t k = ls.size();
    std::vector<std::size_t> at(k, 0);
    // Refilled for each choice: a visitor that wants to keep one must copy it.
    Choice picked(k);
    for (;;) {
        std::int64_t cost = 0;
        for (std::size_t i = 0; i < k; ++i) {
            picked[i] = &ls[i]->entries_[at[i]];
            cost += picked[i]->cost;
        }
        if (!visit(picked, cost)) return;
        std::size_t i = k;
        // Counts like an odometer with the last leaf fastest: sizes 2 and 3 give (0,0), (0,1),
        // (0,2), (1,0) and so on. When the first position wraps too, i reaches 0 and the walk is
        // over.
        while (i > 0 && ++at[i - 1] == ls[i - 1]->entries_.size()) {
            at[i - 1] = 0;
            --i;
        }
        if (i == 0) return;
    }
}

EmbeddingEntry ResultSet::entryOf(const Choice& picked, std::int64_t cost) const {
    std::size_t from = 0;
    return wholeQueryEntry(cost, joinedTree(picked, from));
}

// Builds every entry of a product, so time and room grow with the product of the leaves' lengths.
EntryList ResultSet::materialize() const {
    if (!isProduct()) return entries_;
    EntryList out;
    forEach([&](const EmbeddingEntry& e) {
        out.push_back(e);
        return true;
    });
    return out;
}

}  // namespace axf::query
