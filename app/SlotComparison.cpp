#include "app/SlotComparison.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <unordered_map>
#include <utility>

#include "filter/VariableBinding.h"

namespace axf::app {

using filter::ExpTokenKind;
using query::ResultCount;

Relation relationOf(ExpTokenKind op) {
    switch (op) {
        case ExpTokenKind::TokenLT: return Relation::Less;
        case ExpTokenKind::TokenLEQ: return Relation::LessEqual;
        case ExpTokenKind::TokenGT: return Relation::Greater;
        case ExpTokenKind::TokenGEQ: return Relation::GreaterEqual;
        default: return Relation::Equal;
    }
}

Relation mirrored(Relation r) {
    switch (r) {
        case Relation::Less: return Relation::Greater;
        case Relation::LessEqual: return Relation::GreaterEqual;
        case Relation::Greater: return Relation::Less;
        case Relation::GreaterEqual: return Relation::LessEqual;
        default: return Relation::Equal;
    }
}

void TextBoundTree::reset(std::size_t indices, Relation r) {
    relation_ = r;
    indices_ = indices;
    leaves_ = std::bit_ceil(std::max<std::size_t>(indices, 1));
    keys_.assign(2 * leaves_, nullptr);
}

const std::string_view* TextBoundTree::better(const std::string_view* a, const std::string_view* b) const {
    if (!a || !b) return a ? a : b;
    const bool above = relation_ == Relation::Greater || relation_ == Relation::GreaterEqual;
    return (above ? *b > *a : *b < *a) ? b : a;
}

bool TextBoundTree::passes(const std::string_view* key, const std::string_view* bound) const {
    if (!key) return false;
    if (!bound) return true;
    switch (relation_) {
        case Relation::Less: return *key < *bound;
        case Relation::LessEqual: return *key <= *bound;
        case Relation::Greater: return *key > *bound;
        case Relation::GreaterEqual: return *key >= *bound;
        default: return *key == *bound;
    }
}

void TextBoundTree::set(std::size_t index, const std::string_view* text) {
    std::size_t at = leaves_ + index;
    keys_[at] = text;
    for (at >>= 1; at > 0; at >>= 1) keys_[at] = better(keys_[2 * at], keys_[2 * at + 1]);
}

std::size_t TextBoundTree::first(std::size_t from, const std::string_view* bound) const {
    if (from >= indices_) return indices_;
    std::size_t at = leaves_ + from;
    if (!passes(keys_[at], bound)) {
        // Up to the nearest subtree on the right holding such a key...
        for (;;) {
            while (at > 1 && (at & 1)) at >>= 1;
            if (at == 1) return indices_;
            ++at;
            if (passes(keys_[at], bound)) break;
        }
        // ...and down to its first leaf holding one.
        while (at < leaves_) {
            at *= 2;
            if (!passes(keys_[at], bound)) ++at;
        }
    }
    return std::min(at - leaves_, indices_);
}

std::uint64_t numberClass(float x) {
    if (x == 0) x = 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return (std::uint64_t(1) << 32) | bits;
}

std::uint64_t equalClass(filter::ConditionValues& values, int id) {
    const filter::ExpValue& v = values.value(id);
    return v.isNumber ? numberClass(v.number) : std::uint64_t(std::uint32_t(values.comparedTextId(id)));
}

namespace {

// Some value of the left side stands in relation r to some value of the
// right exactly when the left's least value does to the right's greatest
// (< <=) or its greatest to the right's least (> >=).
bool takesLeast(Relation r, bool left) { return (r == Relation::Less || r == Relation::LessEqual) == left; }

// The keys of the sorted range [first, last) that stand in relation r to x
// (x r y), as a range of it.
template <class Key, class Less>
std::pair<const Key*, const Key*> relatedRange(const Key* first, const Key* last, const Key& x, Relation r, const Less& less) {
    switch (r) {
        case Relation::Less: return {std::upper_bound(first, last, x, less), last};
        case Relation::LessEqual: return {std::lower_bound(first, last, x, less), last};
        case Relation::Greater: return {first, std::lower_bound(first, last, x, less)};
        case Relation::GreaterEqual: return {first, std::upper_bound(first, last, x, less)};
        default: return std::equal_range(first, last, x, less);
    }
}

// Keys sorted, with the running sums of their weights: the weight of the
// keys [i, j) is sums[j] - sums[i].
template <class Key>
struct WeighedKeys {
    std::vector<Key> keys;
    std::vector<ResultCount> sums{0};

    void push(const Key& k, ResultCount w) {
        keys.push_back(k);
        sums.push_back(query::checkedAdd(sums.back(), w));
    }
    // The weight of the keys of [first, last) (a range of `keys`) that
    // stand in relation r to x.
    template <class Less>
    ResultCount related(std::size_t first, std::size_t last, const Key& x, Relation r, const Less& less) const {
        auto [lo, hi] = relatedRange(keys.data() + first, keys.data() + last, x, r, less);
        return sums[std::size_t(hi - keys.data())] - sums[std::size_t(lo - keys.data())];
    }
};

// The runs of one cost of a list sorted by cost, then key.
template <class Key>
struct CostRuns {
    std::vector<std::int64_t> costs;
    WeighedKeys<Key> keys;
    std::vector<ResultCount> weights;  // of each key
    std::vector<std::size_t> starts;   // one more than costs: the end of the last run

    template <class Less>
    CostRuns(std::vector<Keyed<Key>>& list, const Less& less, const SideKeys& side) {
        std::sort(list.begin(), list.end(), [&](const Keyed<Key>& x, const Keyed<Key>& y) {
            return x.cost < y.cost || (x.cost == y.cost && less(x.key, y.key));
        });
        keys.keys.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i == 0 || list[i].cost != list[i - 1].cost) {
                costs.push_back(list[i].cost);
                starts.push_back(i);
            }
            keys.push(list[i].key, side.weight(list[i].entry));
            weights.push_back(side.weight(list[i].entry));
        }
        starts.push_back(list.size());
    }
};

}  // namespace

void SideKeys::reserve(std::size_t alternatives) {
    if (alternatives > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    numbers.reserve(alternatives);
    wordTexts.reserve(alternatives);
    numberTexts.reserve(alternatives);
}

template <class Key, class Less>
void PairTotals::addKeys(std::vector<Keyed<Key>> left, std::vector<Keyed<Key>> right, Relation r, const Less& less,
                         const SideKeys& leftSide, const SideKeys& rightSide) {
    if (left.empty() || right.empty()) return;
    std::vector<const Keyed<Key>*> byKey;
    byKey.reserve(right.size());
    for (const Keyed<Key>& e : right) byKey.push_back(&e);
    std::stable_sort(byKey.begin(), byKey.end(), [&](const Keyed<Key>* x, const Keyed<Key>* y) { return less(x->key, y->key); });
    WeighedKeys<Key> sorted;
    sorted.keys.reserve(right.size());
    for (const Keyed<Key>* e : byKey) sorted.push(e->key, rightSide.weight(e->entry));
    for (const Keyed<Key>& e : left)
        all = query::checkedAdd(
            all, query::checkedMultiply(leftSide.weight(e.entry), sorted.related(0, right.size(), e.key, r, less)));
    if (!limit_) return;
    // Each run of one cost of the side with more costs is searched in
    // every run of the other side's that fits beside it.
    CostRuns<Key> walked(left, less, leftSide), searched(right, less, rightSide);
    if (searched.costs.size() > walked.costs.size()) {
        std::swap(walked, searched);
        r = mirrored(r);
    }
    for (std::size_t w = 0; w < walked.costs.size(); ++w)
        for (std::size_t s = 0; s < searched.costs.size(); ++s) {
            if (WideCost(walked.costs[w]) + searched.costs[s] > *limit_) break;
            ResultCount n = 0;
            for (std::size_t x = walked.starts[w]; x != walked.starts[w + 1]; ++x) {
                const ResultCount related =
                    searched.keys.related(searched.starts[s], searched.starts[s + 1], walked.keys.keys[x], r, less);
                n = query::checkedAdd(n, query::checkedMultiply(walked.weights[x], related));
            }
            if (n == 0) continue;
            ResultCount& slot = byCost[walked.costs[w] + searched.costs[s]];
            slot = query::checkedAdd(slot, n);
        }
}

void PairTotals::add(SideKeys&& left, SideKeys&& right, const filter::ExpComparison& shape,
                     const filter::ConditionValues& values) {
    const Relation r = relationOf(shape.op);
    addKeys(std::move(left.numbers), std::move(right.numbers), r, std::less<float>(), left, right);
    if (!shape.textual) return;
    // A pair with a word is compared by text.
    const auto textLess = [&values](int x, int y) { return values.value(x).text < values.value(y).text; };
    std::vector<Keyed<int>> rightTexts;
    rightTexts.reserve(right.wordTexts.size() + right.numberTexts.size());
    rightTexts.insert(rightTexts.end(), right.wordTexts.begin(), right.wordTexts.end());
    rightTexts.insert(rightTexts.end(), right.numberTexts.begin(), right.numberTexts.end());
    addKeys(std::move(left.wordTexts), std::move(rightTexts), r, textLess, left, right);
    addKeys(std::move(left.numberTexts), std::move(right.wordTexts), r, textLess, left, right);
}

std::optional<ComparedConditions> splitComparedConditions(
    const filter::RuleConditions& conditions, std::size_t slots,
    const std::function<std::optional<std::size_t>(const std::string&)>& slotOf, SlotComparisons comparisons) {
    // The slots of the names; a name no slot binds leaves the shape.
    auto slotsOf = [&](const std::vector<std::string>& names) -> std::optional<std::vector<std::size_t>> {
        std::vector<std::size_t> found;
        for (const std::string& name : names) {
            const std::optional<std::size_t> slot = slotOf(name);
            if (!slot) return std::nullopt;
            if (std::find(found.begin(), found.end(), *slot) == found.end()) found.push_back(*slot);
        }
        return found;
    };
    ComparedConditions c;
    c.bySlot.resize(slots);
    for (const filter::RegexCondition& rc : conditions.regexConditions) {
        std::optional<std::vector<std::size_t>> named = slotsOf({rc.variable});
        if (!named) return std::nullopt;
        c.bySlot[named->front()].regexConditions.push_back(rc);
    }
    // Expression conditions run in list order; a comparison of two slots
    // narrows its variables' values for the conditions after it alone.
    std::vector<std::string> compared;  // the names of the comparisons so far
    for (const filter::ExpressionCondition& expression : conditions.expressionConditions) {
        const std::vector<std::string> names = filter::expressionVariables(expression.text);
        // A condition over no variable holds whatever it is given.
        if (names.empty()) continue;
        std::optional<std::vector<std::size_t>> named = slotsOf(names);
        if (!named) return std::nullopt;
        const bool readsCompared = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return std::find(compared.begin(), compared.end(), name) != compared.end();
        });
        const bool several = comparisons == SlotComparisons::Tree || comparisons == SlotComparisons::OnePair;
        if (readsCompared && !several) return std::nullopt;
        if (readsCompared && named->size() == 1) {
            if (comparisons != SlotComparisons::OnePair) return std::nullopt;
            // It reads values that a comparison before it narrowed, which
            // no slot's check can tell: under OnePair it is in no slot's
            // conditions, and the whole check of each pair that the keys
            // relate (every caller's walk makes one) tells it.
            continue;
        }
        if (named->size() == 1) {
            c.bySlot[named->front()].expressionConditions.push_back(expression);
            continue;
        }
        if (!c.comparisons.empty() && !several) return std::nullopt;
        c.comparisons.push_back(SlotPairComparison{expression.text, names, 0, 0});
        compared.insert(compared.end(), names.begin(), names.end());
    }
    if (c.comparisons.empty()) {
        if (comparisons == SlotComparisons::ExactlyOne || comparisons == SlotComparisons::OnePair) return std::nullopt;
        c.compares = false;
        return c;
    }
    // The slots joined so far, by a representative of each (no pair of
    // slots compared twice, no cycle).
    std::vector<std::size_t> joinedTo(slots);
    for (std::size_t s = 0; s < slots; ++s) joinedTo[s] = s;
    auto representative = [&](std::size_t s) {
        while (joinedTo[s] != s) s = joinedTo[s] = joinedTo[joinedTo[s]];
        return s;
    };
    for (SlotPairComparison& compare : c.comparisons) {
        filter::ExpCondition condition(compare.text, compare.names);
        const std::optional<filter::ExpComparison> shape = condition.comparison();
        if (!shape || shape->left.empty() || shape->right.empty()) return std::nullopt;
        std::vector<std::string> leftNames, rightNames;
        for (std::size_t i : shape->left) leftNames.push_back(compare.names[i]);
        for (std::size_t i : shape->right) rightNames.push_back(compare.names[i]);
        const std::vector<std::size_t> leftSlots = *slotsOf(leftNames), rightSlots = *slotsOf(rightNames);
        if (leftSlots.size() != 1 || rightSlots.size() != 1 || leftSlots[0] == rightSlots[0]) return std::nullopt;
        compare.leftSlot = leftSlots[0];
        compare.rightSlot = rightSlots[0];
        if (comparisons == SlotComparisons::OnePair) {
            const SlotPairComparison& first = c.comparisons.front();
            if (std::min(compare.leftSlot, compare.rightSlot) != std::min(first.leftSlot, first.rightSlot) ||
                std::max(compare.leftSlot, compare.rightSlot) != std::max(first.leftSlot, first.rightSlot))
                return std::nullopt;
            continue;
        }
        const std::size_t l = representative(compare.leftSlot), r = representative(compare.rightSlot);
        if (l == r) return std::nullopt;
        joinedTo[l] = r;
    }
    c.comparisonText = c.comparisons.front().text;
    c.comparisonNames = c.comparisons.front().names;
    c.leftSlot = c.comparisons.front().leftSlot;
    c.rightSlot = c.comparisons.front().rightSlot;
    return c;
}

bool anyUnbound(const std::vector<std::string>& names, const filter::Association& a) {
    for (const std::string& name : names)
        if (std::none_of(a.begin(), a.end(), [&](const filter::AssocTriple& t) { return t.name == name; })) return true;
    return false;
}

// Reads the comparison's side over one slot's accepted alternatives.
class SlotCheck::SideReader {
public:
    // How a name of the side may bind: at one node, at several of which
    // the comparison reads the first (no other condition reads the name
    // after it, and the other side's names bind once: a comparison that
    // fails leaves one of those unbound), or at one node with one value
    // (a name that another comparison reads after this one narrows it).
    enum class Binding : std::uint8_t { Once, FirstOfSeveral, OneValue };

    SideReader(filter::ExpCondition& condition, const filter::ExpComparison& shape, bool left,
               const std::vector<std::string>& names, filter::ConditionValues& values,
               const std::vector<std::string>& sharedNames = {}, bool firstOfSeveral = false,
               const std::vector<std::string>& boundLaterToo = {})
        : condition_(condition), shape_(shape), left_(left), values_(values) {
        for (std::size_t i : left ? shape.left : shape.right) {
            names_.push_back(names[i]);
            const bool shared = std::find(sharedNames.begin(), sharedNames.end(), names[i]) != sharedNames.end();
            bindings_.push_back(shared ? Binding::OneValue : firstOfSeveral ? Binding::FirstOfSeveral : Binding::Once);
            boundLater_ = boundLater_ || std::find(boundLaterToo.begin(), boundLaterToo.end(), names[i]) != boundLaterToo.end();
        }
        least_ = takesLeast(relationOf(shape.op), left);
        equalClasses_ = firstOfSeveral && sharedNames.empty() && shape.op == ExpTokenKind::TokenEq;
    }

    // Where the keys only narrow pairs that are then checked whole, a name
    // bound by several triples that are all one (alternatives of a set
    // binding it to the same values) reads as bound once: whichever the
    // comparison reads, its values are these.
    void readSameTriplesAsOne() { sameTriplesAsOne_ = true; }
    // Under `=`, every alternative's values kept by class
    // (SlotCheck::SideBinding::EachAloneByClass).
    void readByClass() { byClass_ = shape_.op == ExpTokenKind::TokenEq; }

    // False when the alternative's values leave the shape that the keys
    // count.
    bool read(std::int64_t cost, std::size_t entry, const filter::Association& a, SideKeys& keys) {
        // A name of the side that a later slot binds too binds at several
        // nodes of the match: the comparison reads this slot's, the first.
        if (boundLater_) keys.severalTriples = true;
        std::vector<std::vector<int>> ids(names_.size());
        for (std::size_t v = 0; v < names_.size(); ++v) {
            auto named = [&](const filter::AssocTriple& x) { return x.name == names_[v]; };
            // Two triples of the name: the comparison reads the first and
            // leaves the other, which the keys tell only where nothing
            // reads the other.
            const auto t = std::find_if(a.begin(), a.end(), named);
            if (std::count_if(a.begin(), a.end(), named) != 1 && !(sameTriplesAsOne_ && allLike(a, *t))) {
                if (bindings_[v] != Binding::FirstOfSeveral) return false;
                keys.severalTriples = true;
            }
            for (const xml::Tree* s : t->subtrees) ids[v].push_back(values_.idOf(s));
            std::sort(ids[v].begin(), ids[v].end());
            ids[v].erase(std::unique(ids[v].begin(), ids[v].end()), ids[v].end());
            if (bindings_[v] == Binding::OneValue && ids[v].size() != 1) return false;
        }
        if (byClass_ && shape_.textual) {
            if (ids[0].empty()) return false;
            std::vector<std::uint64_t> classes;
            classes.reserve(ids[0].size());
            for (int id : ids[0]) classes.push_back(equalClass(values_, id));
            keepClasses(entry, std::move(classes), keys);
            return true;
        }
        return shape_.textual ? readVariable(cost, entry, ids[0], keys) : readExpression(cost, entry, ids, keys);
    }

private:
    // `A op B`: the numeric reading where every value of a pair's entries is
    // a number, else the text reading.
    bool readVariable(std::int64_t cost, std::size_t entry, const std::vector<int>& ids, SideKeys& keys) {
        const bool equal = shape_.op == ExpTokenKind::TokenEq;
        if (equal && ids.size() != 1) {
            if (!equalClasses_) return false;
            std::vector<std::uint64_t> classes;
            classes.reserve(ids.size());
            for (int id : ids) classes.push_back(equalClass(values_, id));
            keepClasses(entry, std::move(classes), keys);
            return true;
        }
        std::size_t numbers = 0;
        float number = 0;
        int text = ids.front();
        for (int id : ids) {
            const filter::ExpValue& v = values_.value(id);
            if (v.isNumber) {
                number = numbers == 0 ? v.number : least_ ? std::min(number, v.number) : std::max(number, v.number);
                ++numbers;
            }
            if (least_ ? v.text < values_.value(text).text : values_.value(text).text < v.text) text = id;
        }
        if (numbers != 0 && numbers != ids.size()) return false;
        if (numbers == 0) {
            keys.wordTexts.push_back({cost, text, std::uint32_t(entry)});
        } else {
            keys.numbers.push_back({cost, number, std::uint32_t(entry)});
            keys.numberTexts.push_back({cost, text, std::uint32_t(entry)});
        }
        return true;
    }

    // An arithmetic side: only combinations of numbers can hold (no text
    // reading); a NaN never compares.
    bool readExpression(std::int64_t cost, std::size_t entry, const std::vector<std::vector<int>>& ids, SideKeys& keys) {
        std::vector<std::vector<const filter::ExpValue*>> numbers(ids.size());
        for (std::size_t v = 0; v < ids.size(); ++v) {
            for (int id : ids[v])
                if (values_.value(id).isNumber) numbers[v].push_back(&values_.value(id));
            if (numbers[v].empty()) return true;
        }
        const bool equal = shape_.op == ExpTokenKind::TokenEq;
        std::optional<float> key;
        bool several = false;
        std::vector<std::uint64_t> classes;  // under `=`, of every value
        std::vector<std::size_t> at(ids.size(), 0);
        std::vector<const filter::ExpValue*> combination(ids.size());
        for (;;) {
            for (std::size_t v = 0; v < ids.size(); ++v) combination[v] = numbers[v][at[v]];
            const float x = condition_.sideValue(left_, combination);
            if (x == x) {
                if (equal) classes.push_back(numberClass(x));
                if (!key)
                    key = x;
                else if (equal && !(x == *key))
                    several = true;
                else if (least_ ? x < *key : *key < x)
                    key = x;
            }
            std::size_t v = ids.size();
            while (v > 0 && ++at[v - 1] == numbers[v - 1].size()) at[--v] = 0;
            if (v == 0) break;
        }
        if (byClass_) {
            if (key) keepClasses(entry, std::move(classes), keys);
            return true;
        }
        if (several) {
            if (!equalClasses_) return false;
            keepClasses(entry, std::move(classes), keys);
            return true;
        }
        if (key) keys.numbers.push_back({cost, *key, std::uint32_t(entry)});
        return true;
    }

    filter::ExpCondition& condition_;
    const filter::ExpComparison& shape_;
    bool left_;
    filter::ConditionValues& values_;
    std::vector<std::string> names_;
    static void keepClasses(std::size_t entry, std::vector<std::uint64_t> classes, SideKeys& keys) {
        std::sort(classes.begin(), classes.end());
        classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
        keys.equalClasses.emplace_back(std::uint32_t(entry), std::move(classes));
    }

    // Whether every triple of a's that bears t's name binds t's values.
    static bool allLike(const filter::Association& a, const filter::AssocTriple& t) {
        return std::all_of(a.begin(), a.end(),
                           [&](const filter::AssocTriple& x) { return x.name != t.name || x.subtrees == t.subtrees; });
    }

    std::vector<Binding> bindings_;  // by name of names_
    bool boundLater_ = false;        // some name of names_ binds in a later slot too
    bool sameTriplesAsOne_ = false;  // see readSameTriplesAsOne
    bool equalClasses_ = false;      // several values under `=` go to SideKeys::equalClasses
    bool byClass_ = false;           // see readByClass
    bool least_ = false;
};

SlotCheck::SlotCheck(const ComparedConditions& split, std::size_t slot, filter::ExpCondition* comparison,
                     const filter::ExpComparison& shape, const std::vector<std::string>& declared,
                     filter::ConditionValues& values) {
    const filter::RuleConditions& own = split.bySlot[slot];
    needed_ = filter::conditionVariables(own);
    for (bool left : {true, false})
        if (comparison && slot == (left ? split.leftSlot : split.rightSlot)) {
            for (std::size_t i : left ? shape.left : shape.right)
                if (std::find(needed_.begin(), needed_.end(), split.comparisonNames[i]) == needed_.end())
                    needed_.push_back(split.comparisonNames[i]);
            sides_.emplace_back(0, std::make_unique<SideReader>(*comparison, shape, left, split.comparisonNames, values));
        }
    if (!own.empty()) checker_.emplace(own, filter::Polarity::Positive, declared);
}

SlotCheck::SlotCheck(const ComparedConditions& split, std::size_t slot, const std::vector<filter::ExpCondition*>& comparisons,
                     const std::vector<const filter::ExpComparison*>& shapes, const std::vector<std::string>& declared,
                     filter::ConditionValues& values, const std::vector<std::string>& boundLaterToo, SideBinding binding,
                     const std::vector<std::string>& readAtFirst)
    : boundLaterToo_(boundLaterToo) {
    const filter::RuleConditions& own = split.bySlot[slot];
    needed_ = filter::conditionVariables(own);
    // The names that more than one comparison reads.
    std::vector<std::string> seen, shared;
    for (const SlotPairComparison& compare : split.comparisons)
        for (const std::string& name : compare.names) {
            if (std::find(seen.begin(), seen.end(), name) == seen.end())
                seen.push_back(name);
            else if (std::find(shared.begin(), shared.end(), name) == shared.end())
                shared.push_back(name);
        }
    for (std::size_t k = 0; k < split.comparisons.size(); ++k) {
        const SlotPairComparison& compare = split.comparisons[k];
        for (bool left : {true, false})
            if (slot == (left ? compare.leftSlot : compare.rightSlot)) {
                for (std::size_t i : left ? shapes[k]->left : shapes[k]->right)
                    if (std::find(needed_.begin(), needed_.end(), compare.names[i]) == needed_.end())
                        needed_.push_back(compare.names[i]);
                if (binding != SideBinding::Shared) {
                    const std::vector<std::size_t>& sideNames = left ? shapes[k]->left : shapes[k]->right;
                    const bool atFirst =
                        !readAtFirst.empty() && std::all_of(sideNames.begin(), sideNames.end(), [&](std::size_t i) {
                            return std::find(readAtFirst.begin(), readAtFirst.end(), compare.names[i]) != readAtFirst.end();
                        });
                    sides_.emplace_back(k, std::make_unique<SideReader>(*comparisons[k], *shapes[k], left, compare.names, values,
                                                                        std::vector<std::string>{}, atFirst));
                    sides_.back().second->readSameTriplesAsOne();
                    if (binding == SideBinding::EachAloneByClass) sides_.back().second->readByClass();
                } else
                    sides_.emplace_back(k, std::make_unique<SideReader>(*comparisons[k], *shapes[k], left, compare.names, values,
                                                                        shared, true, boundLaterToo));
            }
    }
    if (!own.empty()) checker_.emplace(own, filter::Polarity::Positive, declared);
}

SlotCheck::SlotCheck(SlotCheck&&) noexcept = default;
SlotCheck::~SlotCheck() = default;

std::optional<filter::Association> SlotCheck::ownChecked(filter::Association a) {
    if (anyUnbound(needed_, a)) return std::nullopt;
    if (checker_) {
        std::optional<filter::Association> checked = checker_->verify(std::move(a));
        if (!checked || anyUnbound(needed_, *checked)) return std::nullopt;
        a = std::move(*checked);
    }
    return a;
}

SlotCheck::Verdict SlotCheck::check(filter::Association a, std::int64_t cost, std::size_t entry, SideKeys& keys) {
    const std::optional<filter::Association> own = ownChecked(std::move(a));
    if (!own) return Verdict::Refused;
    for (auto& [k, side] : sides_)
        if (!side->read(cost, entry, *own, keys)) return Verdict::Unkeyed;
    return Verdict::Accepted;
}

SlotCheck::Verdict SlotCheck::check(filter::Association a, std::int64_t cost, std::size_t entry,
                                    std::vector<SideKeys>& keysByComparison) {
    // Without its triple here, the comparison reads a later slot's.
    for (const std::string& name : boundLaterToo_)
        if (std::none_of(a.begin(), a.end(), [&](const filter::AssocTriple& t) { return t.name == name; }))
            return Verdict::Unkeyed;
    const std::optional<filter::Association> own = ownChecked(std::move(a));
    if (!own) return Verdict::Refused;
    for (auto& [k, side] : sides_)
        if (!side->read(cost, entry, *own, keysByComparison[k])) return Verdict::Unkeyed;
    return Verdict::Accepted;
}

namespace {

// One side's keys of a comparison, by alternative.
struct EntryKeys {
    std::vector<float> number;  // NaN: none, or one that relates to nothing
    std::vector<int> text;      // -1: none
    std::vector<bool> word;

    void fill(const SideKeys& side, std::size_t entries) {
        number.assign(entries, std::numeric_limits<float>::quiet_NaN());
        text.assign(entries, -1);
        word.assign(entries, false);
        for (const Keyed<float>& k : side.numbers) number[k.entry] = k.key;
        for (const auto* texts : {&side.wordTexts, &side.numberTexts})
            for (const Keyed<int>& k : *texts) text[k.entry] = k.key;
        for (const Keyed<int>& k : side.wordTexts) word[k.entry] = true;
    }
    bool same(const EntryKeys& o) const {
        if (text != o.text || word != o.word || number.size() != o.number.size()) return false;
        for (std::size_t i = 0; i < number.size(); ++i)
            if (!(number[i] == o.number[i] || (number[i] != number[i] && o.number[i] != o.number[i]))) return false;
        return true;
    }
};

// The inner side's keys sorted by key, then alternative.
struct SortedInner {
    std::vector<std::pair<float, std::uint32_t>> numbers;
    std::vector<std::pair<int, std::uint32_t>> texts, wordTexts;  // all, and those of words
};

// Where a comparison's related alternatives lie in each list of
// SortedInner, in its order.
enum SortedList : std::uint8_t { kNumbers, kTexts, kWordTexts, kLists };

// The range of `sorted` whose keys y hold x r y.
template <class Key, class Less>
std::pair<std::size_t, std::size_t> relatedSpan(const std::vector<std::pair<Key, std::uint32_t>>& sorted, const Key& x,
                                                Relation r, const Less& less) {
    using Item = std::pair<Key, std::uint32_t>;
    auto lower = [&] {
        return std::size_t(
            std::lower_bound(sorted.begin(), sorted.end(), x, [&](const Item& i, const Key& k) { return less(i.first, k); }) -
            sorted.begin());
    };
    auto upper = [&] {
        return std::size_t(
            std::upper_bound(sorted.begin(), sorted.end(), x, [&](const Key& k, const Item& i) { return less(k, i.first); }) -
            sorted.begin());
    };
    switch (r) {
        case Relation::Less: return {upper(), sorted.size()};
        case Relation::LessEqual: return {lower(), sorted.size()};
        case Relation::Greater: return {0, lower()};
        case Relation::GreaterEqual: return {0, upper()};
        default: return {lower(), upper()};
    }
}

// x r y, where `less` is x < y and `greater` y < x.
bool holds(Relation r, bool less, bool greater) {
    switch (r) {
        case Relation::Less: return less;
        case Relation::LessEqual: return !greater;
        case Relation::Greater: return greater;
        case Relation::GreaterEqual: return !less;
        default: return !less && !greater;
    }
}

// The classes under `=` of each alternative of a side (see
// countEqualClassPairs; a word's key by its value's number, where the
// side holds such keys), sorted, each once: classes[first[e]] up to
// classes[first[e + 1]] are alternative e's.
struct AlternativeClasses {
    std::vector<std::uint32_t> first;
    std::vector<std::uint64_t> classes;

    void fill(const SideKeys& side, bool textual, std::size_t entries) {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> all;
        for (const Keyed<float>& k : side.numbers)
            if (k.key == k.key) all.emplace_back(k.entry, numberClass(k.key));
        if (textual)
            for (const Keyed<int>& k : side.wordTexts) all.emplace_back(k.entry, std::uint64_t(std::uint32_t(k.key)));
        for (const auto& [entry, cs] : side.equalClasses)
            for (std::uint64_t c : cs) all.emplace_back(entry, c);
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        if (all.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
        first.assign(entries + 1, 0);
        for (const auto& [entry, c] : all) ++first[entry + 1];
        for (std::size_t e = 0; e < entries; ++e) first[e + 1] += first[e];
        classes.reserve(all.size());
        for (const auto& [entry, c] : all) classes.push_back(c);
    }
    std::span<const std::uint64_t> of(std::size_t entry) const {
        return {classes.data() + first[entry], classes.data() + first[entry + 1]};
    }
};

// Orders (class, alternative) pairs and classes by class.
struct ClassLess {
    bool operator()(const std::pair<std::uint64_t, std::uint32_t>& a, std::uint64_t x) const { return a.first < x; }
    bool operator()(std::uint64_t x, const std::pair<std::uint64_t, std::uint32_t>& a) const { return x < a.first; }
};

thread_local std::uint64_t lookupsByClass = 0;  // see relatedLookupsByClass

}  // namespace

struct RelatedEntries::Comparison {
    Relation relation = Relation::Equal;
    bool textual = false;
    EntryKeys outer, inner;
    std::size_t lists = 0;  // the comparison whose `sorted` holds this one's inner keys
    SortedInner sorted;     // where lists is this one
    // Under `=` where a side holds classes: the lookup by class in place of
    // the keys above.
    bool classes = false;
    AlternativeClasses outerClasses, innerClasses;                      // the inner ones read pair by pair only
    std::vector<std::pair<std::uint64_t, std::uint32_t>> innerByClass;  // (class, inner alternative), sorted

    // The inner alternatives of the class: a run of innerByClass.
    std::span<const std::pair<std::uint64_t, std::uint32_t>> ofClass(std::uint64_t x) const {
        const auto [first, last] = std::equal_range(innerByClass.begin(), innerByClass.end(), x, ClassLess());
        return {first, last};
    }
};

// A comparison's related alternatives for one outer alternative: a range
// of each sorted list (empty ones included), all in kTexts where the outer
// key is a word's (compared by text with every inner key), else in
// kNumbers and kWordTexts.
struct RelatedEntries::Spans {
    std::pair<std::size_t, std::size_t> of[kLists] = {};
    bool byWord = false;
    std::size_t size() const {
        std::size_t n = 0;
        for (const auto& [first, last] : of) n += last - first;
        return n;
    }
};

RelatedEntries::RelatedEntries(const std::vector<Compared>& comparisons, std::size_t outerEntries, std::size_t innerEntries,
                               const filter::ConditionValues& values)
    : values_(&values) {
    comparisons_.resize(comparisons.size());
    for (std::size_t k = 0; k < comparisons.size(); ++k) {
        Comparison& c = comparisons_[k];
        c.relation = comparisons[k].relation;
        c.textual = comparisons[k].textual;
        c.lists = k;
        c.classes = c.relation == Relation::Equal &&
                    !(comparisons[k].outer->equalClasses.empty() && comparisons[k].inner->equalClasses.empty());
        if (c.classes) {
            c.outerClasses.fill(*comparisons[k].outer, c.textual, outerEntries);
            c.innerClasses.fill(*comparisons[k].inner, c.textual, innerEntries);
            c.innerByClass.reserve(c.innerClasses.classes.size());
            for (std::size_t e = 0; e < innerEntries; ++e)
                for (std::uint64_t x : c.innerClasses.of(e)) c.innerByClass.emplace_back(x, std::uint32_t(e));
            std::sort(c.innerByClass.begin(), c.innerByClass.end());
            continue;
        }
        c.outer.fill(*comparisons[k].outer, outerEntries);
        c.inner.fill(*comparisons[k].inner, innerEntries);
        // The lists of an earlier comparison whose inner keys are these.
        for (std::size_t j = 0; j < k && c.lists == k; ++j)
            if (comparisons_[j].lists == j && !comparisons_[j].classes && comparisons_[j].inner.same(c.inner)) c.lists = j;
        if (c.lists != k) continue;
        const SideKeys& inner = *comparisons[k].inner;
        SortedInner& sorted = c.sorted;
        // A NaN relates to nothing.
        sorted.numbers.reserve(inner.numbers.size());
        for (const Keyed<float>& key : inner.numbers)
            if (key.key == key.key) sorted.numbers.push_back({key.key, key.entry});
        sorted.texts.reserve(inner.wordTexts.size() + inner.numberTexts.size());
        for (const auto* texts : {&inner.wordTexts, &inner.numberTexts})
            for (const Keyed<int>& key : *texts) sorted.texts.push_back({key.key, key.entry});
        sorted.wordTexts.reserve(inner.wordTexts.size());
        for (const Keyed<int>& key : inner.wordTexts) sorted.wordTexts.push_back({key.key, key.entry});
        // Equal keys by alternative: comparisons of the same keys sort alike.
        auto byNumber = [](const std::pair<float, std::uint32_t>& x, const std::pair<float, std::uint32_t>& y) {
            return x.first < y.first || (!(y.first < x.first) && x.second < y.second);
        };
        auto byText = [this](const std::pair<int, std::uint32_t>& x, const std::pair<int, std::uint32_t>& y) {
            return textLess(x.first, y.first) || (!textLess(y.first, x.first) && x.second < y.second);
        };
        std::sort(sorted.numbers.begin(), sorted.numbers.end(), byNumber);
        std::sort(sorted.texts.begin(), sorted.texts.end(), byText);
        std::sort(sorted.wordTexts.begin(), sorted.wordTexts.end(), byText);
    }
    // One comparison alone is never checked pair by pair: its inner keys
    // by alternative go unread.
    if (comparisons_.size() == 1) {
        comparisons_.front().inner = EntryKeys{};
        comparisons_.front().innerClasses = AlternativeClasses{};
    }
    spans_.resize(comparisons_.size());
    sizes_.resize(comparisons_.size());
    if (std::any_of(comparisons_.begin(), comparisons_.end(), [](const Comparison& c) { return c.classes; })) {
        marked_.assign(innerEntries, false);
        ++lookupsByClass;
    }
}

std::uint64_t relatedLookupsByClass() { return lookupsByClass; }

RelatedEntries::RelatedEntries(RelatedEntries&&) noexcept = default;
RelatedEntries::~RelatedEntries() = default;

bool RelatedEntries::textLess(int x, int y) const { return values_->value(x).text < values_->value(y).text; }

RelatedEntries::Spans RelatedEntries::spansOf(const Comparison& c, std::size_t outerEntry) const {
    const SortedInner& sorted = comparisons_[c.lists].sorted;
    Spans s;
    const float number = c.outer.number[outerEntry];
    if (number == number) s.of[kNumbers] = relatedSpan(sorted.numbers, number, c.relation, std::less<float>());
    const int text = c.outer.text[outerEntry];
    if (c.textual && text >= 0) {
        auto less = [this](int x, int y) { return textLess(x, y); };
        // A pair with a word is compared by text.
        s.byWord = c.outer.word[outerEntry];
        s.of[s.byWord ? kTexts : kWordTexts] = relatedSpan(s.byWord ? sorted.texts : sorted.wordTexts, text, c.relation, less);
    }
    return s;
}

bool RelatedEntries::relates(const Comparison& c, std::size_t outerEntry, std::uint32_t innerEntry) const {
    if (c.classes) {
        const std::span<const std::uint64_t> x = c.outerClasses.of(outerEntry), y = c.innerClasses.of(innerEntry);
        for (auto i = x.begin(), j = y.begin(); i != x.end() && j != y.end();) {
            if (*i == *j) return true;
            if (*i < *j)
                ++i;
            else
                ++j;
        }
        return false;
    }
    const float x = c.outer.number[outerEntry], y = c.inner.number[innerEntry];
    if (x == x && y == y && holds(c.relation, x < y, y < x)) return true;
    const int tx = c.outer.text[outerEntry], ty = c.inner.text[innerEntry];
    if (!c.textual || tx < 0 || ty < 0 || !(c.outer.word[outerEntry] || c.inner.word[innerEntry])) return false;
    return holds(c.relation, textLess(tx, ty), textLess(ty, tx));
}

void RelatedEntries::byClass(const Comparison& c, std::size_t outerEntry, std::vector<std::size_t>& out) {
    const std::size_t from = out.size();
    for (std::uint64_t x : c.outerClasses.of(outerEntry))
        for (const auto& classed : c.ofClass(x))
            if (!marked_[classed.second]) {
                marked_[classed.second] = true;
                out.push_back(classed.second);
            }
    for (std::size_t i = from; i < out.size(); ++i) marked_[out[i]] = false;
}

void RelatedEntries::of(std::size_t outerEntry, std::vector<std::size_t>& out) {
    out.clear();
    std::size_t base = 0;
    for (std::size_t k = 0; k < comparisons_.size(); ++k) {
        const Comparison& c = comparisons_[k];
        spans_[k] = Spans{};
        if (c.classes) {
            // An upper bound: an alternative of several classes counts
            // once for each.
            sizes_[k] = 0;
            for (std::uint64_t x : c.outerClasses.of(outerEntry)) sizes_[k] += c.ofClass(x).size();
        } else {
            spans_[k] = spansOf(c, outerEntry);
            sizes_[k] = spans_[k].size();
        }
        if (sizes_[k] < sizes_[base]) base = k;
    }
    if (sizes_[base] == 0) return;
    if (comparisons_[base].classes) {
        byClass(comparisons_[base], outerEntry, out);
        std::erase_if(out, [&](std::size_t entry) {
            for (std::size_t k = 0; k < comparisons_.size(); ++k)
                if (k != base && !relates(comparisons_[k], outerEntry, std::uint32_t(entry))) return true;
            return false;
        });
        return;
    }
    const Comparison& walked = comparisons_[base];
    // The comparisons whose ranges cut the walked one's, and the others.
    checked_.clear();
    std::pair<std::size_t, std::size_t> spans[kLists];
    for (std::size_t list = 0; list < kLists; ++list) spans[list] = spans_[base].of[list];
    for (std::size_t k = 0; k < comparisons_.size(); ++k) {
        if (k == base) continue;
        if (comparisons_[k].lists != walked.lists || spans_[k].byWord != spans_[base].byWord) {
            checked_.push_back(k);
            continue;
        }
        for (std::size_t list = 0; list < kLists; ++list) {
            spans[list].first = std::max(spans[list].first, spans_[k].of[list].first);
            spans[list].second = std::min(spans[list].second, spans_[k].of[list].second);
        }
    }
    const SortedInner& sorted = comparisons_[walked.lists].sorted;
    for (std::size_t list = 0; list < kLists; ++list)
        for (std::size_t i = spans[list].first; i < spans[list].second; ++i) {
            const std::uint32_t entry = list == kNumbers ? sorted.numbers[i].second
                                        : list == kTexts ? sorted.texts[i].second
                                                         : sorted.wordTexts[i].second;
            if (std::all_of(checked_.begin(), checked_.end(),
                            [&](std::size_t k) { return relates(comparisons_[k], outerEntry, entry); }))
                out.push_back(entry);
        }
}

namespace {

// One side's keys sorted, each weighing what `weights` gives its entry.
template <class Key, class Less>
WeighedKeys<Key> sortedWeighed(const std::vector<Keyed<Key>>& keys, const std::vector<ResultCount>& weights, const Less& less) {
    std::vector<const Keyed<Key>*> byKey;
    byKey.reserve(keys.size());
    for (const Keyed<Key>& e : keys) byKey.push_back(&e);
    std::stable_sort(byKey.begin(), byKey.end(), [&](const Keyed<Key>* x, const Keyed<Key>* y) { return less(x->key, y->key); });
    WeighedKeys<Key> sorted;
    sorted.keys.reserve(keys.size());
    sorted.sums.reserve(keys.size() + 1);
    for (const Keyed<Key>* e : byKey) sorted.push(e->key, weights[e->entry]);
    return sorted;
}

// Adds to sums[e] the weight of the keys of `sorted` that stand in relation
// r to the key of each entry e of `keys`.
template <class Key, class Less>
void addRelated(const std::vector<Keyed<Key>>& keys, const WeighedKeys<Key>& sorted, Relation r, const Less& less,
                std::vector<ResultCount>& sums) {
    if (sorted.keys.empty()) return;
    for (const Keyed<Key>& e : keys)
        sums[e.entry] = query::checkedAdd(sums[e.entry], sorted.related(0, sorted.keys.size(), e.key, r, less));
}

}  // namespace

ResultCount countEqualClassPairs(const SideKeys& left, const SideKeys& right, const filter::ExpComparison& shape) {
    // The classes of each side's alternatives of one value, then of those
    // of several.
    auto classesOf = [&](const SideKeys& side,
                         const std::function<void(std::uint32_t, const std::uint64_t*, std::size_t)>& each) {
        for (const Keyed<float>& k : side.numbers) {
            const std::uint64_t c = numberClass(k.key);
            each(k.entry, &c, 1);
        }
        if (shape.textual)
            for (const Keyed<int>& k : side.wordTexts) {
                const std::uint64_t c = std::uint32_t(k.key);
                each(k.entry, &c, 1);
            }
        for (const auto& [entry, classes] : side.equalClasses) each(entry, classes.data(), classes.size());
    };
    // Of the right side: each class's weight, and each class's alternatives
    // of several values, numbered densely in the order met: what the left
    // alternatives read of them (their weight, the last left alternative
    // that met them) lies in arrays, read without hashing.
    std::unordered_map<std::uint64_t, ResultCount> weightOf;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> severalOf;
    std::vector<ResultCount> severalWeight;
    std::unordered_map<std::uint32_t, std::uint32_t> denseOf;  // by entry
    classesOf(right, [&](std::uint32_t entry, const std::uint64_t* classes, std::size_t n) {
        std::uint32_t dense = 0;
        if (n > 1) {
            if (severalWeight.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
            auto [at, fresh] = denseOf.try_emplace(entry, std::uint32_t(severalWeight.size()));
            if (fresh) severalWeight.push_back(right.weight(entry));
            dense = at->second;
        }
        for (std::size_t i = 0; i < n; ++i) {
            ResultCount& w = weightOf[classes[i]];
            w = query::checkedAdd(w, right.weight(entry));
            if (n > 1) severalOf[classes[i]].push_back(dense);
        }
    });
    ResultCount total = 0;
    std::vector<std::size_t> seenBy(severalWeight.size(), 0);  // the last left alternative that met it
    std::size_t leftIndex = 0;
    classesOf(left, [&](std::uint32_t entry, const std::uint64_t* classes, std::size_t n) {
        ++leftIndex;
        ResultCount related = 0;
        if (n == 1) {
            // The right alternatives hold each class once.
            if (auto it = weightOf.find(classes[0]); it != weightOf.end()) related = it->second;
        } else {
            // Each right alternative once: one of one value has one class;
            // one of several is met where each of its classes is.
            for (std::size_t i = 0; i < n; ++i) {
                auto w = weightOf.find(classes[i]);
                if (w == weightOf.end()) continue;
                ResultCount once = w->second;
                if (auto several = severalOf.find(classes[i]); several != severalOf.end())
                    for (std::uint32_t r : several->second) {
                        if (seenBy[r] == leftIndex)
                            once -= severalWeight[r];  // met at an earlier class of this one
                        else
                            seenBy[r] = leftIndex;
                    }
                related = query::checkedAdd(related, once);
            }
        }
        total = query::checkedAdd(total, query::checkedMultiply(left.weight(entry), related));
    });
    return total;
}

ResultCount countComparedForest(std::vector<std::vector<ResultCount>> weights, std::vector<ComparedSides>& comparisons,
                                const filter::ConditionValues& values) {
    const std::size_t slots = weights.size();
    constexpr std::size_t kRoot = std::numeric_limits<std::size_t>::max();
    std::vector<std::vector<std::size_t>> comparedAt(slots);
    for (std::size_t k = 0; k < comparisons.size(); ++k) {
        comparedAt[comparisons[k].leftSlot].push_back(k);
        comparedAt[comparisons[k].rightSlot].push_back(k);
    }
    // Each tree of slots in breadth-first order from its first slot, each
    // slot with the comparison that ties it to the slot before it.
    std::vector<std::size_t> order, via(slots, kRoot);
    std::vector<bool> placed(slots, false);
    for (std::size_t root = 0; root < slots; ++root) {
        if (placed[root]) continue;
        placed[root] = true;
        const std::size_t first = order.size();
        order.push_back(root);
        for (std::size_t i = first; i < order.size(); ++i)
            for (std::size_t k : comparedAt[order[i]]) {
                const std::size_t other =
                    comparisons[k].leftSlot == order[i] ? comparisons[k].rightSlot : comparisons[k].leftSlot;
                if (placed[other]) continue;
                placed[other] = true;
                via[other] = k;
                order.push_back(other);
            }
    }
    // From the leaves up: a slot's alternatives weigh, times their own
    // weight, the related alternatives' weights of each slot below.
    const auto textLess = [&values](int x, int y) { return values.value(x).text < values.value(y).text; };
    ResultCount total = 1;
    for (std::size_t i = order.size(); i-- > 0;) {
        const std::size_t s = order[i];
        if (via[s] == kRoot) {
            ResultCount sum = 0;
            for (ResultCount w : weights[s]) sum = query::checkedAdd(sum, w);
            total = query::checkedMultiply(total, sum);
            continue;
        }
        const ComparedSides& c = comparisons[via[s]];
        const bool below = c.leftSlot == s;
        const SideKeys& lower = below ? c.left : c.right;
        const SideKeys& upper = below ? c.right : c.left;
        const std::size_t above = below ? c.rightSlot : c.leftSlot;
        // The relation of the slot above to this one.
        const Relation r = below ? mirrored(relationOf(c.shape->op)) : relationOf(c.shape->op);
        std::vector<ResultCount> related(weights[above].size(), 0);
        addRelated(upper.numbers, sortedWeighed(lower.numbers, weights[s], std::less<float>()), r, std::less<float>(), related);
        if (c.shape->textual) {
            // A pair with a word is compared by text.
            addRelated(upper.numberTexts, sortedWeighed(lower.wordTexts, weights[s], textLess), r, textLess, related);
            std::vector<Keyed<int>> lowerTexts;
            lowerTexts.reserve(lower.wordTexts.size() + lower.numberTexts.size());
            lowerTexts.insert(lowerTexts.end(), lower.wordTexts.begin(), lower.wordTexts.end());
            lowerTexts.insert(lowerTexts.end(), lower.numberTexts.begin(), lower.numberTexts.end());
            addRelated(upper.wordTexts, sortedWeighed(lowerTexts, weights[s], textLess), r, textLess, related);
        }
        for (std::size_t e = 0; e < related.size(); ++e)
            weights[above][e] = weights[above][e] == 0 ? 0 : query::checkedMultiply(weights[above][e], related[e]);
        std::vector<ResultCount>().swap(weights[s]);
    }
    return total;
}

}  // namespace axf::app
