#include "app/SlotComparison.h"

#include <algorithm>
#include <limits>
#include <new>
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
    ComparedConditions c{std::vector<filter::RuleConditions>(slots), {}, {}, 0, 0};
    for (const filter::RegexCondition& rc : conditions.regexConditions) {
        std::optional<std::vector<std::size_t>> named = slotsOf({rc.variable});
        if (!named) return std::nullopt;
        c.bySlot[named->front()].regexConditions.push_back(rc);
    }
    // Expression conditions run in list order; the comparison of two slots
    // narrows its variables' values for the conditions after it alone.
    const std::vector<filter::ExpressionCondition>& expressions = conditions.expressionConditions;
    std::optional<std::size_t> comparison;
    for (std::size_t k = 0; k < expressions.size(); ++k) {
        const std::vector<std::string> names = filter::expressionVariables(expressions[k].text);
        // A condition over no variable holds whatever it is given.
        if (names.empty()) continue;
        std::optional<std::vector<std::size_t>> named = slotsOf(names);
        if (!named) return std::nullopt;
        if (comparison) {
            for (const std::string& name : names)
                if (std::find(c.comparisonNames.begin(), c.comparisonNames.end(), name) != c.comparisonNames.end())
                    return std::nullopt;
        }
        if (named->size() == 1) {
            c.bySlot[named->front()].expressionConditions.push_back(expressions[k]);
            continue;
        }
        if (comparison) return std::nullopt;
        comparison = k;
        c.comparisonText = expressions[k].text;
        c.comparisonNames = names;
    }
    if (!comparison) {
        if (comparisons == SlotComparisons::ExactlyOne) return std::nullopt;
        c.compares = false;
        return c;
    }
    filter::ExpCondition condition(c.comparisonText, c.comparisonNames);
    const std::optional<filter::ExpComparison> shape = condition.comparison();
    if (!shape || shape->left.empty() || shape->right.empty()) return std::nullopt;
    std::vector<std::string> leftNames, rightNames;
    for (std::size_t i : shape->left) leftNames.push_back(c.comparisonNames[i]);
    for (std::size_t i : shape->right) rightNames.push_back(c.comparisonNames[i]);
    const std::vector<std::size_t> leftSlots = *slotsOf(leftNames), rightSlots = *slotsOf(rightNames);
    if (leftSlots.size() != 1 || rightSlots.size() != 1 || leftSlots[0] == rightSlots[0]) return std::nullopt;
    c.leftSlot = leftSlots[0];
    c.rightSlot = rightSlots[0];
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
    SideReader(filter::ExpCondition& condition, const filter::ExpComparison& shape, bool left,
               const std::vector<std::string>& names, filter::ConditionValues& values)
        : condition_(condition), shape_(shape), left_(left), values_(values) {
        for (std::size_t i : left ? shape.left : shape.right) names_.push_back(names[i]);
        least_ = takesLeast(relationOf(shape.op), left);
    }

    // False when the alternative's values leave the shape that the keys
    // count.
    bool read(std::int64_t cost, std::size_t entry, const filter::Association& a, SideKeys& keys) {
        std::vector<std::vector<int>> ids(names_.size());
        for (std::size_t v = 0; v < names_.size(); ++v) {
            auto named = [&](const filter::AssocTriple& x) { return x.name == names_[v]; };
            // Two triples of the name: the comparison reads the first and
            // leaves the other, which the keys do not tell.
            if (std::count_if(a.begin(), a.end(), named) != 1) return false;
            const auto t = std::find_if(a.begin(), a.end(), named);
            for (const xml::Tree* s : t->subtrees) ids[v].push_back(values_.idOf(s));
            std::sort(ids[v].begin(), ids[v].end());
            ids[v].erase(std::unique(ids[v].begin(), ids[v].end()), ids[v].end());
        }
        return shape_.textual ? readVariable(cost, entry, ids[0], keys) : readExpression(cost, entry, ids, keys);
    }

private:
    // `A op B`: the numeric reading where every value of a pair's entries is
    // a number, else the text reading.
    bool readVariable(std::int64_t cost, std::size_t entry, const std::vector<int>& ids, SideKeys& keys) {
        const bool equal = shape_.op == ExpTokenKind::TokenEq;
        if (equal && ids.size() != 1) return false;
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
        std::vector<std::size_t> at(ids.size(), 0);
        std::vector<const filter::ExpValue*> combination(ids.size());
        for (;;) {
            for (std::size_t v = 0; v < ids.size(); ++v) combination[v] = numbers[v][at[v]];
            const float x = condition_.sideValue(left_, combination);
            if (x == x) {
                if (!key)
                    key = x;
                else if (equal && !(x == *key))
                    return false;
                else if (least_ ? x < *key : *key < x)
                    key = x;
            }
            std::size_t v = ids.size();
            while (v > 0 && ++at[v - 1] == numbers[v - 1].size()) at[--v] = 0;
            if (v == 0) break;
        }
        if (key) keys.numbers.push_back({cost, *key, std::uint32_t(entry)});
        return true;
    }

    filter::ExpCondition& condition_;
    const filter::ExpComparison& shape_;
    bool left_;
    filter::ConditionValues& values_;
    std::vector<std::string> names_;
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
            side_ = std::make_unique<SideReader>(*comparison, shape, left, split.comparisonNames, values);
        }
    if (!own.empty()) checker_.emplace(own, filter::Polarity::Positive, declared);
}

SlotCheck::SlotCheck(SlotCheck&&) noexcept = default;
SlotCheck::~SlotCheck() = default;

SlotCheck::Verdict SlotCheck::check(filter::Association a, std::int64_t cost, std::size_t entry, SideKeys& keys) {
    if (anyUnbound(needed_, a)) return Verdict::Refused;
    if (checker_) {
        std::optional<filter::Association> checked = checker_->verify(std::move(a));
        if (!checked || anyUnbound(needed_, *checked)) return Verdict::Refused;
        a = std::move(*checked);
    }
    if (side_ && !side_->read(cost, entry, a, keys)) return Verdict::Unkeyed;
    return Verdict::Accepted;
}

}  // namespace axf::app
