// Internal: for this folder and its tests. The combinations of two lists of
// values that a comparison of two names holds for, found by sorting one list
// rather than by evaluating every combination.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "filter/ExpToken.h"

namespace axf::filter {

// One value as a comparison `A op B` of one name a side reads it: its text,
// and, where the value is a number, the value of its side of the comparison
// (ExpCondition::sideValue; NaN compares false with everything).
struct PairKey {
    std::string_view text;
    bool isNumber = false;
    float side = 0;
};

// The combinations (i, j) of first[i] and second[j] for which `first op
// second` holds, as ExpCondition::holds decides a comparison of one name on
// each side: two numbers compare their side values as floats; any other two
// values compare their texts byte by byte where the condition has a text
// reading (`textual`), and fail where it has none. The combinations come in
// the order of an enumeration with i varying slowest: firsts[n] and
// seconds[n] are the places of the n-th.
//
// One list is sorted by key, and each value of the other finds the range
// that holds with it by bisection: O((n + m) log(min(n, m)) + H log H) for H
// combinations held, never one step per combination that fails.
// `a op b` written as `b op' a`.
ExpTokenKind mirroredComparison(ExpTokenKind op);

struct HeldPairs {
    std::vector<std::size_t> firsts, seconds;
};
HeldPairs heldPairs(std::span<const PairKey> first, std::span<const PairKey> second, ExpTokenKind op, bool textual);

// One list of values sorted in the orders a value of another list is
// compared in: its numbers (NaN left out: it holds with none) by side value,
// and, under a text reading, every value and its values that are no numbers
// by text. Sorted once, it serves the comparisons of many lists with it.
class SortedPairKeys {
public:
    SortedPairKeys(std::vector<PairKey> keys, bool textual);
    std::size_t size() const { return keys_.size(); }
    // Appends the places e of the values with `q op keys[e]` holding.
    void holding(const PairKey& q, ExpTokenKind op, std::vector<std::size_t>& out) const;

private:
    // The places in `sorted` (ascending by key) whose key k has `q op k`.
    template <class Key, class KeyOf>
    static void appendRange(const std::vector<std::size_t>& sorted, const Key& q, ExpTokenKind op, KeyOf keyOf,
                            std::vector<std::size_t>& out);

    std::vector<PairKey> keys_;
    bool textual_;
    std::vector<std::size_t> numbers_, words_, texts_;
};

// heldPairs with one of the two lists sorted already: in time with the
// other list and the combinations that hold, O(m log n + H log H).
HeldPairs heldPairsWithSorted(std::span<const PairKey> first, const SortedPairKeys& second, ExpTokenKind op);
HeldPairs heldPairsWithSorted(const SortedPairKeys& first, std::span<const PairKey> second, ExpTokenKind op);

}  // namespace axf::filter
