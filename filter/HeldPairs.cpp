#include "filter/HeldPairs.h"

#include <algorithm>
#include <cmath>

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

template <class Key, class KeyOf>
void SortedPairKeys::appendRange(const std::vector<std::size_t>& sorted, const Key& q, ExpTokenKind op, KeyOf keyOf,
                                 std::vector<std::size_t>& out) {
    const auto lower = [&] {
        return std::partition_point(sorted.begin(), sorted.end(), [&](std::size_t e) { return keyOf(e) < q; });
    };
    const auto upper = [&] {
        return std::partition_point(sorted.begin(), sorted.end(), [&](std::size_t e) { return !(q < keyOf(e)); });
    };
    switch (op) {
        case K::TokenEq: out.insert(out.end(), lower(), upper()); break;
        case K::TokenLT: out.insert(out.end(), upper(), sorted.end()); break;
        case K::TokenLEQ: out.insert(out.end(), lower(), sorted.end()); break;
        case K::TokenGT: out.insert(out.end(), sorted.begin(), lower()); break;
        default: out.insert(out.end(), sorted.begin(), upper()); break;
    }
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

}  // namespace axf::filter
