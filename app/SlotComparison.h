// Internal: for this folder and its tests. A count of the matches whose
// conditions compare a value bound in one slot of a match with a value
// bound in another, where the matches are every pairing of the two slots'
// alternatives: the slots of a product of whole queries are its queries'
// lists (PairCount.h), those of an entry that stands for tied matches its
// two tied siblings that bind what the conditions read (TiedCount.h).
//
// The conditions are split by slot (splitComparedConditions): each slot's
// alternatives are checked once against their own, and the keys of their
// side of the comparison read (SlotCheck); the accepted pairs are then
// counted from those keys sorted (PairTotals), in time with the
// alternatives rather than with their pairs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/ExpToken.h"
#include "filter/Rule.h"
#include "query/ResultSet.h"

namespace axf::app {

// Sums of costs and bounds, compared without overflow.
__extension__ using WideCost = __int128;

// How the key of an alternative of the left side compares with that of the
// right.
enum class Relation { Less, LessEqual, Greater, GreaterEqual, Equal };
Relation relationOf(filter::ExpTokenKind op);

// Appends to `out` the entries of `sorted` (keys in the order of `less`)
// whose keys y hold x r y: a range found by bisection.
template <class Key, class Less, class Entry>
void appendRelated(const std::vector<std::pair<Key, std::uint32_t>>& sorted, const Key& x, Relation r, const Less& less,
                   std::vector<Entry>& out) {
    using Item = std::pair<Key, std::uint32_t>;
    auto lower = [&] {
        return std::lower_bound(sorted.begin(), sorted.end(), x, [&](const Item& i, const Key& k) { return less(i.first, k); });
    };
    auto upper = [&] {
        return std::upper_bound(sorted.begin(), sorted.end(), x, [&](const Key& k, const Item& i) { return less(k, i.first); });
    };
    auto first = sorted.begin(), last = sorted.end();
    switch (r) {
        case Relation::Less: first = upper(); break;
        case Relation::LessEqual: first = lower(); break;
        case Relation::Greater: last = lower(); break;
        case Relation::GreaterEqual: last = upper(); break;
        case Relation::Equal:
            first = lower();
            last = upper();
            break;
    }
    for (auto it = first; it < last; ++it) out.push_back(it->second);
}
// x r y exactly when y mirrored(r) x.
Relation mirrored(Relation r);

// Texts keyed by index (a list's matches), each index holding at most one
// (none: nullptr), for the question "the first index at or after i whose
// text x stands in relation r to a bound b" (x r b, r an ordering, the
// texts compared by bytes): each node of a tree over the indices keeps the
// greatest text below it (for < and <=, whose passing keys lie above the
// bound) or the least (for > and >=), so that a lookup walks up and down
// the tree, and a change costs a walk up. The texts are views that outlive
// the tree.
class TextBoundTree {
public:
    // `r`: how a key must stand to the bound to pass (Less: below it).
    void reset(std::size_t indices, Relation r);
    void set(std::size_t index, const std::string_view* text);
    // The first index at or after `from` whose text passes `bound` (any
    // text where `bound` is null); `indices` where none does.
    std::size_t first(std::size_t from, const std::string_view* bound) const;

private:
    const std::string_view* better(const std::string_view* a, const std::string_view* b) const;
    bool passes(const std::string_view* key, const std::string_view* bound) const;

    Relation relation_ = Relation::Greater;
    std::size_t indices_ = 0, leaves_ = 1;
    std::vector<const std::string_view*> keys_;
};

// The class of a value under `=` (SideKeys::equalClasses): two values are
// equal under `=` only where their classes are. A number's class is its
// value, both zeros one; a word's is the number of its text as compared,
// without the blanks at its ends (ConditionValues::comparedTextId), apart
// from every number's. `id`: the value's number (ConditionValues::idOf).
std::uint64_t numberClass(float x);
std::uint64_t equalClass(filter::ConditionValues& values, int id);

// A key of an alternative: 16 bytes, as a side holds one or two for each
// of its alternatives (a product's list can hold millions).
template <class Key>
struct Keyed {
    std::int64_t cost;
    Key key;
    std::uint32_t entry;  // its index among its slot's alternatives
};
static_assert(sizeof(Keyed<int>) == 16 && sizeof(Keyed<float>) == 16);

// The keys of one side's accepted alternatives: for `A op B`, a number key
// of each alternative whose values are all numbers and a text key of each
// alternative; otherwise a number key of each alternative with some value
// of its side.
struct SideKeys {
    std::vector<Keyed<float>> numbers;
    // The text keys, by value number (ConditionValues), `A op B` only: of
    // the alternatives whose values are no numbers, and of the others.
    // Together they hold every alternative's text key, each once.
    std::vector<Keyed<int>> wordTexts;
    std::vector<Keyed<int>> numberTexts;
    // By alternative: how many matches it stands for (its ties, where they
    // are counted); empty where each stands for one.
    std::vector<query::ResultCount> weights;
    // Whether some alternative binds a name of the side at several nodes:
    // its key is that of the first, which the comparison reads.
    bool severalTriples = false;
    // `=` where the side reads several values of an alternative (kept
    // where the slot check allows it): the classes of its values (equal
    // exactly when the comparison holds for them: a number's by its value,
    // a word's by its text number), sorted, each once; the pair holds when
    // its sides share a class. These alternatives have no key above.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>> equalClasses;

    query::ResultCount weight(std::uint32_t entry) const { return weights.empty() ? 1 : weights[entry]; }
    // Room for the keys of `alternatives` alternatives, taken once: what
    // no key fills is never touched, and no list is copied to grow.
    void reserve(std::size_t alternatives);
};

// A comparison `E1 op E2` whose sides read two slots.
struct SlotPairComparison {
    std::string text;
    std::vector<std::string> names;
    std::size_t leftSlot = 0, rightSlot = 0;
};

// The conditions split by slot: each slot's own (they read its variables
// alone), and the comparison `E1 op E2` whose sides read two slots (where
// `compares`; else every condition reads one slot). Under
// SlotComparisons::Tree there may be several: `comparisons` holds them
// all, in the order they are written, the first also in the fields beside.
struct ComparedConditions {
    std::vector<filter::RuleConditions> bySlot;
    std::string comparisonText;
    std::vector<std::string> comparisonNames;
    std::size_t leftSlot = 0, rightSlot = 0;
    bool compares = true;
    std::vector<SlotPairComparison> comparisons;
};

// Whether a split needs the comparison of two slots, takes conditions that
// each read one slot alone, takes comparisons whose pairs of slots form
// a tree (no pair twice, no cycle), a name being read by several of them,
// or takes one comparison or more, all of the same two slots (in either
// order), a name being read by several of them.
enum class SlotComparisons { ExactlyOne, AtMostOne, Tree, OnePair };

// The conditions split so, where every condition reads the variables of
// one slot but one: a comparison (op one of = < <= > >=) whose sides read
// two different slots, and after which no condition reads its variables.
// Under SlotComparisons::Tree, the comparisons over pairs of slots that
// form a forest, after each of which only comparisons read its variables;
// under SlotComparisons::OnePair, the same of comparisons that all read the
// one pair of slots of the first.
// `slotOf` gives the slot of a variable name (each name binds at one node),
// nothing for a name no slot binds. The caller checks that no condition
// can fail.
std::optional<ComparedConditions> splitComparedConditions(
    const filter::RuleConditions& conditions, std::size_t slots,
    const std::function<std::optional<std::size_t>(const std::string&)>& slotOf,
    SlotComparisons comparisons = SlotComparisons::ExactlyOne);

// Whether some of the names has no triple in the association.
bool anyUnbound(const std::vector<std::string>& names, const filter::Association& a);

// One slot's alternatives checked against the slot's own conditions, as the
// whole match's check would check them, each accepted one's keys of the
// comparison's side read where the slot holds a side.
class SlotCheck {
public:
    // `comparison` (null where the split compares no two slots) and
    // `values` outlive the check; `declared`: the variable names of the
    // query.
    SlotCheck(const ComparedConditions& split, std::size_t slot, filter::ExpCondition* comparison,
              const filter::ExpComparison& shape, const std::vector<std::string>& declared, filter::ConditionValues& values);
    // The same for every comparison of split.comparisons (`comparisons[k]`
    // and `shapes[k]` made from the k-th), the slot holding a side of any
    // number of them. A name that several comparisons read is kept in the
    // shape the keys count only where it binds one value at one node.
    // Under `=`, an alternative whose side reads several values has them in
    // SideKeys::equalClasses, not Unkeyed. `boundLaterToo`: names of the
    // slot's sides that later slots bind as
    // well; the comparison reads the slot's triple, the first, which each
    // alternative must hold (else it is Unkeyed), and the keys of their
    // side count as binding at several nodes (SideKeys::severalTriples).
    // Under SideBinding::EachAlone, every comparison's side is read as the
    // first constructor reads its one comparison's, whatever the others
    // read (a name binds at one node, its values kept by their least or
    // greatest): keys that some pair of whole matches' values may relate
    // by, for walks that check each pair they pass whole. Under
    // SideBinding::EachAloneByClass the same, but a side of `=` keeps
    // every alternative's values by class (SideKeys::equalClasses, one
    // class or several, and no other key), so that an alternative of
    // several values (a whole element's texts) is keyed too: for
    // RelatedEntries alone. `readAtFirst` (under EachAlone and
    // EachAloneByClass): names bound at several nodes that are read at
    // their first triple, where every comparison that reads them holds on
    // its other side names bound at one node only (a comparison that fails
    // leaves such a name unbound, which refuses the match).
    enum class SideBinding : std::uint8_t { Shared, EachAlone, EachAloneByClass };
    SlotCheck(const ComparedConditions& split, std::size_t slot, const std::vector<filter::ExpCondition*>& comparisons,
              const std::vector<const filter::ExpComparison*>& shapes, const std::vector<std::string>& declared,
              filter::ConditionValues& values, const std::vector<std::string>& boundLaterToo = {},
              SideBinding binding = SideBinding::Shared, const std::vector<std::string>& readAtFirst = {});
    SlotCheck(SlotCheck&&) noexcept;
    ~SlotCheck();

    // Whether the slot's conditions read no variable: each alternative is
    // accepted without being bound.
    bool readsNothing() const { return needed_.empty(); }

    // Unkeyed: accepted, but its values leave the shape that the keys
    // count (values that are numbers and words at once, or several under
    // `=`).
    enum class Verdict : std::uint8_t { Refused, Accepted, Unkeyed };
    // The verdict on an alternative binding `a`; an accepted one's keys go
    // to `keys`. `entry` is below 2^32 (SideKeys::reserve checks).
    Verdict check(filter::Association a, std::int64_t cost, std::size_t entry, SideKeys& keys);
    // The same where the slot holds sides of several comparisons: the keys
    // of comparison k's side go to keysByComparison[k].
    Verdict check(filter::Association a, std::int64_t cost, std::size_t entry, std::vector<SideKeys>& keysByComparison);

private:
    class SideReader;
    // The association after the slot's own conditions; nothing where they
    // refuse it.
    std::optional<filter::Association> ownChecked(filter::Association a);

    std::vector<std::string> needed_;
    std::vector<std::string> boundLaterToo_;
    std::optional<filter::ConditionChecker> checker_;
    std::vector<std::pair<std::size_t, std::unique_ptr<SideReader>>> sides_;  // by comparison
};

// The pairs (one alternative of the left slot, one of the right) whose keys
// stand in the comparison's relation, each weighing the product of the two
// alternatives' weights: all of them, and under a bound, by the sum of
// their two costs up to `limit` (the sums above it leave no room for the
// rest of the match).
class PairTotals {
public:
    explicit PairTotals(std::optional<WideCost> limit) : limit_(limit) {}

    // Adds the pairs of the two sides' keys (taken) that the comparison
    // accepts.
    void add(SideKeys&& left, SideKeys&& right, const filter::ExpComparison& shape, const filter::ConditionValues& values);

    query::ResultCount all = 0;
    std::map<std::int64_t, query::ResultCount> byCost;

private:
    template <class Key, class Less>
    void addKeys(std::vector<Keyed<Key>> left, std::vector<Keyed<Key>> right, Relation r, const Less& less,
                 const SideKeys& leftSide, const SideKeys& rightSide);

    std::optional<WideCost> limit_;
};

// The accepted choices of one alternative per slot, where the
// comparisons' pairs of slots form a forest: each choice weighs the product
// of its alternatives' weights (`weights[s][i]`, 0 for a refused one) and
// counts when every comparison holds for its two alternatives' keys
// (`left`, `right` of each, entry numbers as in `weights`). Counted along
// each tree of slots, a slot's alternatives weighed by the sums of their
// related alternatives' weights below it, taken from keys sorted: in time
// with the alternatives, not their combinations.
struct ComparedSides {
    std::size_t leftSlot = 0, rightSlot = 0;
    const filter::ExpComparison* shape = nullptr;
    SideKeys left, right;
};
// The alternatives of an inner side that relate to an alternative of an
// outer side under one comparison or more (`&X < Y&, &X > Y&`), from the
// sides' keys (SideKeys, one value per alternative and side): each comparison's related alternatives are ranges of the
// inner keys sorted (numbers; every text; the texts of words), found by
// bisection; the narrowest is walked, cut down to the ranges of the other
// comparisons whose inner keys are the same (so sorted the same) and are
// searched the same way (by a word's text or not), and each alternative
// left is checked against the remaining comparisons' keys alone. Where
// the comparisons read the inner side alike, the time of a lookup follows
// the alternatives related, not those one comparison lets through.
// A comparison under `=` whose sides hold classes (SideKeys::equalClasses)
// is looked up by class: the inner alternatives of each class, gathered
// once; checked pair by pair, two alternatives relate where they share a
// class.
class RelatedEntries {
public:
    // A comparison: outer alternative `relation` inner alternative.
    struct Compared {
        Relation relation = Relation::Equal;
        bool textual = false;  // `A op B`: a pair with a word compared by text
        const SideKeys* outer = nullptr;
        const SideKeys* inner = nullptr;
    };
    // The keys are copied: the sides need not outlive this. `values`
    // (which number the text keys) does.
    RelatedEntries(const std::vector<Compared>& comparisons, std::size_t outerEntries, std::size_t innerEntries,
                   const filter::ConditionValues& values);
    RelatedEntries(RelatedEntries&&) noexcept;
    ~RelatedEntries();

    // The inner alternatives related to the outer one by every comparison,
    // each once, in no order, in place of what `out` held.
    void of(std::size_t outerEntry, std::vector<std::size_t>& out);

private:
    struct Comparison;
    struct Spans;
    bool textLess(int x, int y) const;
    Spans spansOf(const Comparison& c, std::size_t outerEntry) const;
    bool relates(const Comparison& c, std::size_t outerEntry, std::uint32_t innerEntry) const;
    // The inner alternatives that share a class with the outer one, each
    // once, appended to `out`.
    void byClass(const Comparison& c, std::size_t outerEntry, std::vector<std::size_t>& out);

    const filter::ConditionValues* values_;
    std::vector<Comparison> comparisons_;
    std::vector<Spans> spans_;          // by comparison, for the outer alternative at hand
    std::vector<std::size_t> checked_;  // the comparisons checked pair by pair
    std::vector<std::size_t> sizes_;    // by comparison: how many alternatives its lookup gives
    std::vector<bool> marked_;          // by inner alternative, while a lookup by class gathers
};

// How many RelatedEntries have looked up some comparison by class (for
// tests).
std::uint64_t relatedLookupsByClass();

// The pairs of `=` whose sides' values share a class, each weighing the
// product of its alternatives' weights: those of a single value looked up
// by their class, those of several by each of their classes (each pair
// once).
query::ResultCount countEqualClassPairs(const SideKeys& left, const SideKeys& right, const filter::ExpComparison& shape);

query::ResultCount countComparedForest(std::vector<std::vector<query::ResultCount>> weights,
                                       std::vector<ComparedSides>& comparisons, const filter::ConditionValues& values);

}  // namespace axf::app
