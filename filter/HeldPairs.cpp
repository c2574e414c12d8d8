#include "filter/HeldPairs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace axf::filter {

using K = ExpTokenKind;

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
        default: return {0, upper()};
    }
}

}  // namespace

template <class Key, class KeyOf>
void SortedPairKeys::appendRange(const std::vector<std::size_t>& sorted, const Key& q, ExpTokenKind op, KeyOf keyOf,
                                 std::vector<std::size_t>& out) {
    const auto [from, to] = holdingRange(sorted, q, op, keyOf);
    out.insert(out.end(), sorted.begin() + std::ptrdiff_t(from), sorted.begin() + std::ptrdiff_t(to));
}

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
        for (std::size_t i : found) ++starts[i + 1];
        firsts.insert(firsts.end(), found.begin(), found.end());
        seconds.insert(seconds.end(), found.size(), j);
    }
    for (std::size_t i = 0; i < first.size(); ++i) starts[i + 1] += starts[i];
    held.firsts.resize(firsts.size());
    held.seconds.resize(firsts.size());
    for (std::size_t n = 0; n < firsts.size(); ++n) {
        const std::size_t at = starts[firsts[n]]++;
        held.firsts[at] = firsts[n];
        held.seconds[at] = seconds[n];
    }
    return held;
}

namespace {

constexpr std::size_t kNoPlace = std::numeric_limits<std::size_t>::max();

// The places of a list in one order of the keys (the numbers by side value,
// the values that are no numbers by text, or every value by text), with the
// least place of each prefix and suffix of that order and of the run of
// equal keys that each place lies in: a range that holds with a value
// (holdingRange) is one of those, so its least place is read in one step.
struct OrderedPlaces {
    std::vector<std::size_t> sorted, prefixLeast, suffixLeast, runLeast;

    template <class KeyOf>
    void order(KeyOf keyOf) {
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) { return keyOf(a) < keyOf(b); });
        findLeast(keyOf);
    }

    // The least places, `sorted` being in order already.
    template <class KeyOf>
    void findLeast(KeyOf keyOf) {
        const std::size_t n = sorted.size();
        prefixLeast.resize(n);
        suffixLeast.resize(n);
        runLeast.resize(n);
        for (std::size_t e = 0; e < n; ++e) prefixLeast[e] = e == 0 ? sorted[e] : std::min(prefixLeast[e - 1], sorted[e]);
        for (std::size_t e = n; e-- > 0;) suffixLeast[e] = e + 1 == n ? sorted[e] : std::min(suffixLeast[e + 1], sorted[e]);
        for (std::size_t from = 0; from < n;) {
            std::size_t to = from + 1, least = sorted[from];
            for (; to < n && !(keyOf(sorted[to - 1]) < keyOf(sorted[to])); ++to) least = std::min(least, sorted[to]);
            std::fill(runLeast.begin() + std::ptrdiff_t(from), runLeast.begin() + std::ptrdiff_t(to), least);
            from = to;
        }
    }

    // The least place of the range [from, to) that holdingRange gives.
    std::size_t least(std::pair<std::size_t, std::size_t> range) const {
        const auto [from, to] = range;
        if (from >= to) return kNoPlace;
        if (from == 0) return prefixLeast[to - 1];
        if (to == sorted.size()) return suffixLeast[from];
        return runLeast[from];
    }
};

// One list sorted in the orders a value of the other list is compared in,
// as SortedPairKeys sorts it, each order with its least places.
class LeastHolding {
public:
    LeastHolding(std::span<const PairKey> keys, bool textual) : keys_(keys), textual_(textual) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].isNumber && !std::isnan(keys[i].side)) numbers_.sorted.push_back(i);
            if (textual) texts_.sorted.push_back(i);
        }
        numbers_.order(sideOf());
        texts_.order(textOf());
        // The values that are no numbers, in the order of all by text.
        for (std::size_t i : texts_.sorted)
            if (!keys[i].isNumber) words_.sorted.push_back(i);
        words_.findLeast(textOf());
    }

    // The least place e with `q op keys[e]`, or kNoPlace.
    std::size_t least(const PairKey& q, ExpTokenKind op) const {
        if (q.isNumber) {
            std::size_t e = kNoPlace;
            if (!std::isnan(q.side)) e = numbers_.least(holdingRange(numbers_.sorted, q.side, op, sideOf()));
            if (textual_) e = std::min(e, words_.least(holdingRange(words_.sorted, q.text, op, textOf())));
            return e;
        }
        if (!textual_) return kNoPlace;
        return texts_.least(holdingRange(texts_.sorted, q.text, op, textOf()));
    }

private:
    struct SideOf {
        std::span<const PairKey> keys;
        float operator()(std::size_t e) const { return keys[e].side; }
    };
    struct TextOf {
        std::span<const PairKey> keys;
        std::string_view operator()(std::size_t e) const { return keys[e].text; }
    };
    SideOf sideOf() const { return SideOf{keys_}; }
    TextOf textOf() const { return TextOf{keys_}; }

    std::span<const PairKey> keys_;
    bool textual_;
    OrderedPlaces numbers_, words_, texts_;
};

}  // namespace

HeldPlaces heldPlaces(std::span<const PairKey> first, std::span<const PairKey> second, ExpTokenKind op, bool textual) {
    HeldPlaces held;
    if (first.empty() || second.empty()) return held;
    // A first place stands in a combination where some second value holds
    // with it; a second place is first met with the least first place that
    // holds with it.
    const LeastHolding seconds(second, textual);
    for (std::size_t i = 0; i < first.size(); ++i)
        if (seconds.least(first[i], op) != kNoPlace) held.firsts.push_back(i);
    const LeastHolding firsts(first, textual);
    std::vector<std::pair<std::size_t, std::size_t>> met;
    for (std::size_t j = 0; j < second.size(); ++j)
        if (const std::size_t i = firsts.least(second[j], mirroredComparison(op)); i != kNoPlace) met.emplace_back(i, j);
    std::sort(met.begin(), met.end());
    held.seconds.reserve(met.size());
    for (const auto& [i, j] : met) held.seconds.push_back(j);
    return held;
}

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
            if (at != texts.end() && at->substr(0, own[j].text.size()) == own[j].text) undecided.emplace_back(v, j);
        }
    }
    return undecided;
}

}  // namespace axf::filter
