#include "filter/HeldPairs.h"

#include <algorithm>
#include <cmath>

namespace axf::filter {

namespace {

using K = ExpTokenKind;

// The places of one list's values in the orders a value of the other list
// is compared in: its numbers (NaN left out: it holds with none) by side
// value, and, under a text reading, every value and its values that are no
// numbers by text.
class SortedSide {
public:
    SortedSide(std::span<const PairKey> keys, bool textual) : keys_(keys), textual_(textual) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].isNumber && !std::isnan(keys[i].side)) numbers_.push_back(i);
            if (textual && !keys[i].isNumber) words_.push_back(i);
        }
        std::stable_sort(numbers_.begin(), numbers_.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a].side < keys[b].side; });
        if (!textual) return;
        const auto byText = [&](std::size_t a, std::size_t b) { return keys[a].text < keys[b].text; };
        std::stable_sort(words_.begin(), words_.end(), byText);
        texts_.resize(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) texts_[i] = i;
        std::stable_sort(texts_.begin(), texts_.end(), byText);
    }

    // Appends the places e of the values with `q op keys[e]` holding.
    void holding(const PairKey& q, K op, std::vector<std::size_t>& out) const {
        const auto sideOf = [&](std::size_t e) { return keys_[e].side; };
        const auto textOf = [&](std::size_t e) { return keys_[e].text; };
        if (q.isNumber) {
            if (!std::isnan(q.side)) appendRange(numbers_, q.side, op, sideOf, out);
            if (textual_) appendRange(words_, q.text, op, textOf, out);
        } else if (textual_) {
            appendRange(texts_, q.text, op, textOf, out);
        }
    }

private:
    // The places in `sorted` (ascending by key) whose key k has `q op k`.
    template <class Key, class KeyOf>
    static void appendRange(const std::vector<std::size_t>& sorted, const Key& q, K op, KeyOf keyOf,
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

    std::span<const PairKey> keys_;
    bool textual_;
    std::vector<std::size_t> numbers_, words_, texts_;
};

}  // namespace

ExpTokenKind mirroredComparison(ExpTokenKind op) {
    switch (op) {
        case K::TokenLT: return K::TokenGT;
        case K::TokenLEQ: return K::TokenGEQ;
        case K::TokenGT: return K::TokenLT;
        case K::TokenGEQ: return K::TokenLEQ;
        default: return op;
    }
}

HeldPairs heldPairs(std::span<const PairKey> first, std::span<const PairKey> second, ExpTokenKind op, bool textual) {
    HeldPairs held;
    if (first.empty() || second.empty()) return held;
    std::vector<std::size_t> found;
    if (second.size() <= first.size()) {
        // Each value of the first list in turn finds its partners, put in
        // list order.
        const SortedSide side(second, textual);
        for (std::size_t i = 0; i < first.size(); ++i) {
            found.clear();
            side.holding(first[i], op, found);
            std::sort(found.begin(), found.end());
            held.firsts.insert(held.firsts.end(), found.size(), i);
            held.seconds.insert(held.seconds.end(), found.begin(), found.end());
        }
        return held;
    }
    // Each value of the second list in turn finds its partners in the
    // first; the pairs, second places ascending, are then put in the order
    // of their first places by a stable counting sort.
    const SortedSide side(first, textual);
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
