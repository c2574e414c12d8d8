// Internal: for this folder and its tests. The combinations of two lists of
// values that a comparison of two names holds for, found by sorting one list
// rather than by evaluating every combination.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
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
    // The text is a beginning of a longer value that is no number
    // (ExpValue::cut): it decides a comparison by text only where it and
    // the other text differ before either ends (undecidedBeginnings).
    bool cut = false;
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

// Of the combinations heldPairs finds, only which places of each list
// stand in at least one: a caller that keeps each value of a combination
// that holds once, whatever its partners (a negated rule keeps the subtrees
// themselves), reads no more. The places come each once, in the order in
// which the enumeration of heldPairs first meets them: firsts ascending,
// seconds by the first place of the first list they hold with, then
// ascending. In O((n + m) log(n + m)), however many combinations hold: each
// value finds the first place of the other list in the range that holds
// with it, from the least place of every prefix, suffix and run of equal
// keys of that list sorted.
struct HeldPlaces {
    std::vector<std::size_t> firsts, seconds;
};
HeldPlaces heldPlaces(std::span<const PairKey> first, std::span<const PairKey> second, ExpTokenKind op, bool textual);

// One list of values sorted in the orders a value of the other list is
// compared in (as SortedPairKeys), each order with the least place of each
// of its prefixes, suffixes and runs of equal keys: the least place whose
// value holds with a given one is found by bisection. Sorted once, it
// serves heldPlaces for every check that meets the same list again.
class LeastHoldingPlaces {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    LeastHoldingPlaces(std::vector<PairKey> keys, bool textual);
    std::span<const PairKey> keys() const { return keys_; }
    // The least place e with `q op keys[e]`, or kNone.
    std::size_t least(const PairKey& q, ExpTokenKind op) const;

    // The places of the list in one order of the keys (the numbers by side
    // value, the values that are no numbers by text, or every value by
    // text), with the least place of each prefix and suffix of that order
    // and of the run of equal keys that each place lies in: a range that
    // holds with a value is one of those, so its least place is read in one
    // step.
    struct OrderedPlaces {
        std::vector<std::size_t> sorted, prefixLeast, suffixLeast, runLeast;
    };

private:
    std::vector<PairKey> keys_;
    bool textual_;
    OrderedPlaces numbers_, words_, texts_;
};

// heldPlaces of two lists sorted already: in O(n + m) bisections.
HeldPlaces heldPlaces(const LeastHoldingPlaces& first, const LeastHoldingPlaces& second, ExpTokenKind op);

// The cut keys (PairKey::cut) whose beginning does not decide a comparison
// by text with some value of the other list, as (list, place) with list 0
// for the first: the other value's text begins with the key's text (or is
// it). A comparison by text of a cut key with any other value is decided
// by the bytes read otherwise; with no text reading (`textual` false) a cut
// key, no number, holds with nothing, and none is undecided. Read longer,
// such keys come to decide.
std::vector<std::pair<std::size_t, std::size_t>> undecidedBeginnings(std::span<const PairKey> first,
                                                                     std::span<const PairKey> second, bool textual);

// heldPairs with one of the two lists sorted already: in time with the
// other list and the combinations that hold, O(m log n + H log H).
HeldPairs heldPairsWithSorted(std::span<const PairKey> first, const SortedPairKeys& second, ExpTokenKind op);
HeldPairs heldPairsWithSorted(const SortedPairKeys& first, std::span<const PairKey> second, ExpTokenKind op);

}  // namespace axf::filter
