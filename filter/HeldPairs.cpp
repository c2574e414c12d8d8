/*
 * Finds which places of two key lists satisfy a comparison without testing each combination: one
 * list is sorted and each key of the other cuts a contiguous range out of it by binary search. Two
 * numbers compare by value; when the comparison is textual, a combination with at least one
 * non-number compares by text. One group of functions yields all the pairs, ordered by first and
 * then second place. Another yields just the places that occur in some pair, from precomputed
 * least places, so it never builds the pairs. The last reports cut texts with which a text of the
 * other list begins.
 */
#include "filter/HeldPairs.h"

#include <algorithm>
#include <cmath>

namespace axf::filter {

using K = ExpTokenKind;

// Keeps places into keys_ rather than keys, in up to three orders: numbers by value, non-numbers
// by text, and all keys by text. The last two stay empty unless textual is set. NaN is left out of
// numbers_ because it has no order, and sorting or binary search over it would break; such a key
// still takes part through texts_.
SortedPairKeys::SortedPairKeys(std::vector<PairKey> keys, bool textual) : keys_(std::move(keys)), textual_(textual) {
    const std::vector<PairKey>& k = keys_;
    for (std::size_t i = 0; i < k.size(); ++i) {
        if (k[i].isNumber && !std::isnan(k[i].side)) numbers_.push_back(i);
        if (textual && !k[i].isNumber) words_.push_back(i);
    }
    std::stable_sort(numbers_.begin(), numbers_.end(), [&](std::size_t a, std::size_t b) { return k[a].side < k[b].side; });
    if (!textual) return;
    const auto byText = [&](std::size_t a, std::size_t b) { return k[a].text < k[b].text; };
    std::stable_sort(words_.begin(), words_.end(), byText);
    texts_.resize(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) texts_[i] = i;
    std::stable_sort(texts_.begin(), texts_.end(), byText);
}

// Appends the places e for which `q op keys_[e]` holds, with q on the left. A numeric q meets
// numbers by value and the rest by text, so 10 is above 9 although "10" sorts before "9". The two
// lists it then draws on are disjoint, so no place is appended twice. A NaN q holds with no
// number, and a non-number holds with nothing unless textual is set.
void SortedPairKeys::holding(const PairKey& q, ExpTokenKind op, std::vector<std::size_t>& out) const {
    const auto sideOf = [&](std::size_t e) { return keys_[e].side; };
    const auto textOf = [&](std::size_t e) { return keys_[e].text; };
    if (q.isNumber) {
        if (!std::isnan(q.side)) appendRange(numbers_, q.side, op, sideOf, out);
        if (textual_) appendRange(words_, q.text, op, textOf, out);
    } else if (textual_) {
        appendRange(texts_, q.text, op, textOf, out);
    }
}

namespace {

// The range [from, to) of `sorted` (places ascending by key) whose key k
// has `q op k`: the keys equal to q, or all those above or below it.
template <class Key, class KeyOf>
std::pair<std::size_t, std::size_t> holdingRange(const std::vector<std::size_t>& sorted, const Key& q, ExpTokenKind op,
                                                 KeyOf keyOf) {
    // With sorted keys 1, 2, 2, 5 and q = 2, lower() is 1 and upper() is 3. TokenEq then gives [1,
    // 3), TokenLT gives [3, 4), which is the key 5, and TokenGT gives [0, 1), which is the key 1.
    const auto lower = [&] {
        return std::size_t(std::partition_point(sorted.begin(), sorted.end(), [&](std::size_t e) { return keyOf(e) < q; }) -
                           sorted.begin());
    };
    const auto upper = [&] {
        return std::size_t(std::partition_point(sorted.begin(), sorted.end(), [&](std::size_t e) { return !(q < keyOf(e)); }) -
                           sorted.begin());
    };
    switch (op) {
        case K::TokenEq: return {lower(), upper()};
        case K::TokenLT: return {upper(), sorted.size()};
        case K::TokenLEQ: return {lower(), sorted.size()};
        case K::TokenGT: return {0, lower()};
        // Every operator not named above is treated as TokenGEQ, so callers must pass one of the
        // five comparisons.
        default: return {0, upper()};
    }
}

}  // namespace

// Appends places in key order, not list order; a caller that needs ascending places has to arrange
// them itself.
template <class Key, class KeyOf>
void SortedPairKeys::appendRange(const std::vector<std::size_t>& sorted, const Key& q, ExpTokenKind op, KeyOf keyOf,
                                 std::vector<std::size_t>& out) {
    const auto [from, to] = holdingRange(sorted, q, op, keyOf);
    out.insert(out.end(), sorted.begin() + std::ptrdiff_t(from), sorted.begin() + std::ptrdiff_t(to));
}

// Gives the operator for swapped operands: `a op b` holds exactly when `b mirrored a` does. It is
// needed wherever the first list is the sorted one, since holding and least put their argument on
// the left. Equality stays as it is.
ExpTokenKind mirroredComparison(ExpTokenKind op) {
    switch (op) {
        case K::TokenLT: return K::TokenGT;
        case K::TokenLEQ: return K::TokenGEQ;
        case K::TokenGT: return K::TokenLT;
        case K::TokenGEQ: return K::TokenLEQ;
        default: return op;
    }
}

HeldPairs heldPairsWithSorted(std::span<const PairKey> first, const SortedPairKeys& second, ExpTokenKind op) {
    // Each value of the first list in turn finds its partners, put in
    // list order.
    HeldPairs held;
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < first.size(); ++i) {
        found.clear();
        second.holding(first[i], op, found);
        std::sort(found.begin(), found.end());
        held.firsts.insert(held.firsts.end(), found.size(), i);
        held.seconds.insert(held.seconds.end(), found.begin(), found.end());
    }
    return held;
}

HeldPairs heldPairsWithSorted(const SortedPairKeys& first, std::span<const PairKey> second, ExpTokenKind op) {
    // Each value of the second list in turn finds its partners in the
    // first; the pairs are then put in the order of their first places,
    // second places ascending.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<std::size_t> found;
    for (std::size_t j = 0; j < second.size(); ++j) {
        found.clear();
        first.holding(second[j], mirroredComparison(op), found);
        for (std::size_t i : found) pairs.emplace_back(i, j);
    }
    // Pairs compare by first and then by second place, which gives the same order as the other
    // overload.
    std::sort(pairs.begin(), pairs.end());
    HeldPairs held;
    held.firsts.reserve(pairs.size());
    held.seconds.reserve(pairs.size());
    for (const auto& [i, j] : pairs) {
        held.firsts.push_back(i);
        held.seconds.push_back(j);
    }
    return held;
}

// Sorts a copy of the shorter list, or of the second when the sizes are equal, and looks up each
// key of the other. Both branches return the same pairs in the same order.
HeldPairs heldPairs(std::span<const PairKey> first, std::span<const PairKey> second, ExpTokenKind op, bool textual) {
    HeldPairs held;
    if (first.empty() || second.empty()) return held;
    if (second.size() <= first.size())
        return heldPairsWithSorted(first, SortedPairKeys(std::vector<PairKey>(second.begin(), second.end()), textual), op);
    // The larger first list is walked once: the pairs found from the second
    // list's values are put in the order of their first places by a stable
    // counting sort.
    const SortedPairKeys side(std::vector<PairKey>(first.begin(), first.end()), textual);
    std::vector<std::size_t> found;
    std::vector<std::size_t> firsts, seconds, starts(first.size() + 1, 0);
    for (std::size_t j = 0; j < second.size(); ++j) {
        found.clear();
        side.holding(second[j], mirroredComparison(op), found);
        // Counts are kept one slot ahead, so that after the running sum starts[i] is the first
        // slot for place i. With three first places and the pairs (2,0), (0,1), (2,1), starts
        // becomes 0, 1, 1, 3: place 0 fills slot 0 and place 2 fills slots 1 and 2.
        for (std::size_t i : found) ++starts[i + 1];
        firsts.insert(firsts.end(), found.begin(), found.end());
        seconds.insert(seconds.end(), found.size(), j);
    }
    for (std::size_t i = 0; i < first.size(); ++i) starts[i + 1] += starts[i];
    held.firsts.resize(firsts.size());
    held.seconds.resize(firsts.size());
    // Pairs were collected with j ascending, and filling the slots in that order keeps second
    // places ascending within each first place. That is why found needs no sorting here.
    for (std::size_t n = 0; n < firsts.size(); ++n) {
        const std::size_t at = starts[firsts[n]]++;
        held.firsts[at] = firsts[n];
        held.seconds[at] = seconds[n];
    }
    return held;
}

namespace {

constexpr std::size_t kNoPlace = LeastHoldingPlaces::kNone;
using OrderedPlaces = LeastHoldingPlaces::OrderedPlaces;

// The least places of an order, `sorted` being in that order already.
template <class KeyOf>
void findLeast(OrderedPlaces& o, KeyOf keyOf) {
    // For each position this stores the least place up to it, from it on, and within its run of
    // equal keys. Places 4, 1, 3, 0 with keys 1, 2, 2, 5 give prefixLeast 4, 1, 1, 0, suffixLeast
    // all 0, and runLeast 4, 1, 1, 0.
    const std::vector<std::size_t>& sorted = o.sorted;
    const std::size_t n = sorted.size();
    o.prefixLeast.resize(n);
    o.suffixLeast.resize(n);
    o.runLeast.resize(n);
    for (std::size_t e = 0; e < n; ++e) o.prefixLeast[e] = e == 0 ? sorted[e] : std::min(o.prefixLeast[e - 1], sorted[e]);
    for (std::size_t e = n; e-- > 0;) o.suffixLeast[e] = e + 1 == n ? sorted[e] : std::min(o.suffixLeast[e + 1], sorted[e]);
    for (std::size_t from = 0; from < n;) {
        std::size_t to = from + 1, least = sorted[from];
        // The keys ascend, so a neighbour that is not smaller than the next one is equal to it,
        // and the run goes on.
        for (; to < n && !(keyOf(sorted[to - 1]) < keyOf(sorted[to])); ++to) least = std::min(least, sorted[to]);
        std::fill(o.runLeast.begin() + std::ptrdiff_t(from), o.runLeast.begin() + std::ptrdiff_t(to), least);
        from = to;
    }
}

template <class KeyOf>
void order(OrderedPlaces& o, KeyOf keyOf) {
    std::stable_sort(o.sorted.begin(), o.sorted.end(), [&](std::size_t a, std::size_t b) { return keyOf(a) < keyOf(b); });
    findLeast(o, keyOf);
}

// The least place of the range [from, to) that holdingRange gives.
std::size_t leastOf(const OrderedPlaces& o, std::pair<std::size_t, std::size_t> range) {
    const auto [from, to] = range;
    // This test has to come first: an empty range may be [0, 0) or start at the end, and the
    // lookups below would then index out of bounds.
    if (from >= to) return kNoPlace;
    if (from == 0) return o.prefixLeast[to - 1];
    if (to == o.sorted.size()) return o.suffixLeast[from];
    // Only equality yields a range that touches neither end, and such a range is exactly one run
    // of equal keys, so the value stored at its first position covers all of it.
    return o.runLeast[from];
}

struct SideOf {
    std::span<const PairKey> keys;
    float operator()(std::size_t e) const { return keys[e].side; }
};
struct TextOf {
    std::span<const PairKey> keys;
    std::string_view operator()(std::size_t e) const { return keys[e].text; }
};

}  // namespace

// The span k must view keys_, since the parameter has been moved from. Picking the words out of
// the sorted texts_ keeps them in text order without a second sort, so this has to follow the
// ordering of texts_.
LeastHoldingPlaces::LeastHoldingPlaces(std::vector<PairKey> keys, bool textual) : keys_(std::move(keys)), textual_(textual) {
    const std::span<const PairKey> k = keys_;
    for (std::size_t i = 0; i < k.size(); ++i) {
        if (k[i].isNumber && !std::isnan(k[i].side)) numbers_.sorted.push_back(i);
        if (textual) texts_.sorted.push_back(i);
    }
    order(numbers_, SideOf{k});
    order(texts_, TextOf{k});
    // The values that are no numbers, in the order of all by text.
    for (std::size_t i : texts_.sorted)
        if (!k[i].isNumber) words_.sorted.push_back(i);
    findLeast(words_, TextOf{k});
}

// The least place that SortedPairKeys::holding would find for the same q and op, or kNoPlace if
// there is none, at the cost of the binary searches alone. Taking the minimum of the two parts
// relies on kNoPlace being greater than any real place.
std::size_t LeastHoldingPlaces::least(const PairKey& q, ExpTokenKind op) const {
    const SideOf sideOf{keys_};
    const TextOf textOf{keys_};
    if (q.isNumber) {
        std::size_t e = kNoPlace;
        if (!std::isnan(q.side)) e = leastOf(numbers_, holdingRange(numbers_.sorted, q.side, op, sideOf));
        if (textual_) e = std::min(e, leastOf(words_, holdingRange(words_.sorted, q.text, op, textOf)));
        return e;
    }
    if (!textual_) return kNoPlace;
    return leastOf(texts_, holdingRange(texts_.sorted, q.text, op, textOf));
}

// The firsts come out ascending; the seconds are ordered by the least first place each holds with,
// ties by their own place. If the second places 0 to 3 meet first places 2, none, 0 and 2, the
// seconds are 2, 0, 3.
HeldPlaces heldPlaces(const LeastHoldingPlaces& first, const LeastHoldingPlaces& second, ExpTokenKind op) {
    HeldPlaces held;
    const std::span<const PairKey> firstKeys = first.keys(), secondKeys = second.keys();
    if (firstKeys.empty() || secondKeys.empty()) return held;
    // A first place stands in a combination where some second value holds
    // with it; a second place is first met with the least first place that
    // holds with it: the second places are put in that order by a stable
    // counting sort.
    for (std::size_t i = 0; i < firstKeys.size(); ++i)
        if (second.least(firstKeys[i], op) != kNoPlace) held.firsts.push_back(i);
    const ExpTokenKind mirrored = mirroredComparison(op);
    std::vector<std::size_t> metAt(secondKeys.size()), starts(firstKeys.size() + 1, 0);
    std::size_t met = 0;
    for (std::size_t j = 0; j < secondKeys.size(); ++j) {
        metAt[j] = first.least(secondKeys[j], mirrored);
        if (metAt[j] != kNoPlace) {
            ++starts[metAt[j] + 1];
            ++met;
        }
    }
    for (std::size_t i = 0; i < firstKeys.size(); ++i) starts[i + 1] += starts[i];
    held.seconds.resize(met);
    for (std::size_t j = 0; j < secondKeys.size(); ++j)
        if (metAt[j] != kNoPlace) held.seconds[starts[metAt[j]]++] = j;
    return held;
}

HeldPlaces heldPlaces(std::span<const PairKey> first, std::span<const PairKey> second, ExpTokenKind op, bool textual) {
    if (first.empty() || second.empty()) return HeldPlaces{};
    return heldPlaces(LeastHoldingPlaces(std::vector<PairKey>(first.begin(), first.end()), textual),
                      LeastHoldingPlaces(std::vector<PairKey>(second.begin(), second.end()), textual), op);
}

// Returns (list, place) entries, list 0 being first and 1 second, for each key marked cut whose
// text equals or begins some text of the other list. Without textual comparison there are none.
std::vector<std::pair<std::size_t, std::size_t>> undecidedBeginnings(std::span<const PairKey> first,
                                                                     std::span<const PairKey> second, bool textual) {
    std::vector<std::pair<std::size_t, std::size_t>> undecided;
    if (!textual) return undecided;
    const std::span<const PairKey> lists[2] = {first, second};
    for (std::size_t v = 0; v < 2; ++v) {
        const std::span<const PairKey> own = lists[v], other = lists[1 - v];
        if (std::none_of(own.begin(), own.end(), [](const PairKey& k) { return k.cut; })) continue;
        // The other list's texts in order: those that begin with a text
        // follow at once where it would stand.
        std::vector<std::string_view> texts;
        texts.reserve(other.size());
        for (const PairKey& k : other) texts.push_back(k.text);
        std::sort(texts.begin(), texts.end());
        for (std::size_t j = 0; j < own.size(); ++j) {
            if (!own[j].cut) continue;
            const auto at = std::lower_bound(texts.begin(), texts.end(), own[j].text);
            // Looking at one text is enough: if any text begins with the cut one, the first text
            // not below it does. For "ab" among "aa", "abc", "b" the search stops at "abc" and the
            // key is reported; without "abc" it stops at "b" and is not. An empty cut text matches
            // any non-empty list.
            if (at != texts.end() && at->substr(0, own[j].text.size()) == own[j].text) undecided.emplace_back(v, j);
        }
    }
    return undecided;
}

}  // namespace axf::filter
