#include "app/PairCount.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/VariablesStep.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/VariableBinding.h"
#include "query/NodeLabel.h"

namespace axf::app {

namespace {

using filter::ExpTokenKind;
using query::ResultCount;
// Sums of costs and bounds, compared without overflow.
__extension__ using WideCost = __int128;

// Whether every product of the nesting joins its parts with `and`.
bool onlyAndProducts(const query::ResultSet& set) {
    std::vector<const query::ResultSet*> todo{&set};
    while (!todo.empty()) {
        const query::ResultSet* s = todo.back();
        todo.pop_back();
        if (!s->isProduct()) continue;
        if (s->root() != query::ResultSet::JoinRoot::And) return false;
        for (const query::ResultSetPtr& part : s->parts()) todo.push_back(part.get());
    }
    return true;
}

// How the key of an entry of the left side compares with that of the right.
enum class Relation { Less, LessEqual, Greater, GreaterEqual, Equal };

Relation relationOf(ExpTokenKind op) {
    switch (op) {
        case ExpTokenKind::TokenLT: return Relation::Less;
        case ExpTokenKind::TokenLEQ: return Relation::LessEqual;
        case ExpTokenKind::TokenGT: return Relation::Greater;
        case ExpTokenKind::TokenGEQ: return Relation::GreaterEqual;
        default: return Relation::Equal;
    }
}

// x r y exactly when y mirrored(r) x.
Relation mirrored(Relation r) {
    switch (r) {
        case Relation::Less: return Relation::Greater;
        case Relation::LessEqual: return Relation::GreaterEqual;
        case Relation::Greater: return Relation::Less;
        case Relation::GreaterEqual: return Relation::LessEqual;
        default: return Relation::Equal;
    }
}

// Some value of the left side stands in relation r to some value of the
// right exactly when the left's least value does to the right's greatest
// (< <=) or its greatest to the right's least (> >=).
bool takesLeast(Relation r, bool left) { return (r == Relation::Less || r == Relation::LessEqual) == left; }

// How many keys of the sorted range y stand in relation r to x (x r y).
template <class Key, class Less>
std::size_t countRelated(const Key* first, const Key* last, const Key& x, Relation r, const Less& less) {
    switch (r) {
        case Relation::Less: return std::size_t(last - std::upper_bound(first, last, x, less));
        case Relation::LessEqual: return std::size_t(last - std::lower_bound(first, last, x, less));
        case Relation::Greater: return std::size_t(std::lower_bound(first, last, x, less) - first);
        case Relation::GreaterEqual: return std::size_t(std::upper_bound(first, last, x, less) - first);
        default: {
            auto [lo, hi] = std::equal_range(first, last, x, less);
            return std::size_t(hi - lo);
        }
    }
}

template <class Key>
struct Keyed {
    std::int64_t cost;
    Key key;
};

// The runs of one cost of a list sorted by cost, then key.
template <class Key>
struct CostRuns {
    std::vector<std::int64_t> costs;
    std::vector<Key> keys;
    std::vector<std::size_t> starts;  // one more than costs: the end of the last run

    template <class Less>
    CostRuns(std::vector<Keyed<Key>>& list, const Less& less) {
        std::sort(list.begin(), list.end(), [&](const Keyed<Key>& x, const Keyed<Key>& y) {
            return x.cost < y.cost || (x.cost == y.cost && less(x.key, y.key));
        });
        keys.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i == 0 || list[i].cost != list[i - 1].cost) {
                costs.push_back(list[i].cost);
                starts.push_back(i);
            }
            keys.push_back(list[i].key);
        }
        starts.push_back(list.size());
    }
    const Key* begin(std::size_t run) const { return keys.data() + starts[run]; }
    const Key* end(std::size_t run) const { return keys.data() + starts[run + 1]; }
};

// The pairs (one entry of the left leaf, one of the right) whose keys stand
// in a relation: all of them, and under a bound, by the sum of their two
// costs up to `limit` (the sums above it leave no room for the other leaves).
class PairTotals {
public:
    explicit PairTotals(std::optional<WideCost> limit) : limit_(limit) {}

    template <class Key, class Less>
    void add(std::vector<Keyed<Key>> left, std::vector<Keyed<Key>> right, Relation r, const Less& less) {
        if (left.empty() || right.empty()) return;
        std::vector<Key> sorted;
        sorted.reserve(right.size());
        for (const Keyed<Key>& e : right) sorted.push_back(e.key);
        std::sort(sorted.begin(), sorted.end(), less);
        const Key* first = sorted.data();
        const Key* last = first + sorted.size();
        for (const Keyed<Key>& e : left) all = query::checkedAdd(all, countRelated(first, last, e.key, r, less));
        if (!limit_) return;
        // Each run of one cost of the side with more costs is searched in
        // every run of the other side's that fits beside it.
        CostRuns<Key> walked(left, less), searched(right, less);
        if (searched.costs.size() > walked.costs.size()) {
            std::swap(walked, searched);
            r = mirrored(r);
        }
        for (std::size_t w = 0; w < walked.costs.size(); ++w)
            for (std::size_t s = 0; s < searched.costs.size(); ++s) {
                if (WideCost(walked.costs[w]) + searched.costs[s] > *limit_) break;
                ResultCount n = 0;
                for (const Key* x = walked.begin(w); x != walked.end(w); ++x)
                    n = query::checkedAdd(n, countRelated(searched.begin(s), searched.end(s), *x, r, less));
                if (n == 0) continue;
                ResultCount& slot = byCost[walked.costs[w] + searched.costs[s]];
                slot = query::checkedAdd(slot, n);
            }
    }

    ResultCount all = 0;
    std::map<std::int64_t, ResultCount> byCost;

private:
    std::optional<WideCost> limit_;
};

// The conditions split as countComparedPairs needs them.
struct ComparedConditions {
    LeafBinding binding;
    std::vector<filter::RuleConditions> byLeaf;
    std::string comparisonText;
    std::vector<std::string> comparisonNames;
    std::size_t leftLeaf = 0, rightLeaf = 0;
};

// The leaf of each variable name and the condition that compares two
// leaves, when the conditions have the shape countComparedPairs takes.
std::optional<ComparedConditions> splitConditions(const ProductListing& p) {
    if (!filter::conditionsNeverFail(p.conditions)) return std::nullopt;
    std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables);
    if (!binding || binding->firsts.empty()) return std::nullopt;
    const std::vector<std::int64_t>& firsts = binding->firsts;
    // Every name binds at one node and every node binds one name, so that
    // each condition reads one triple per name, whatever ran before it.
    std::unordered_map<std::string, std::size_t> leafOf;
    std::unordered_set<std::int64_t> numbers;
    for (const auto& [numberText, name] : p.variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        auto after = std::upper_bound(firsts.begin(), firsts.end(), number);
        if (after == firsts.begin() || !numbers.insert(number).second) return std::nullopt;
        if (!leafOf.emplace(filter::associationName(name), std::size_t(after - firsts.begin()) - 1).second) return std::nullopt;
    }
    // The leaves of the names; a name the query lacks ends the run as the
    // entries are examined.
    auto leavesOf = [&](const std::vector<std::string>& names) -> std::optional<std::vector<std::size_t>> {
        std::vector<std::size_t> leaves;
        for (const std::string& name : names) {
            auto it = leafOf.find(name);
            if (it == leafOf.end()) return std::nullopt;
            if (std::find(leaves.begin(), leaves.end(), it->second) == leaves.end()) leaves.push_back(it->second);
        }
        return leaves;
    };
    ComparedConditions c{*binding, std::vector<filter::RuleConditions>(firsts.size()), {}, {}, 0, 0};
    for (const filter::RegexCondition& rc : p.conditions.regexConditions) {
        std::optional<std::vector<std::size_t>> leaves = leavesOf({rc.variable});
        if (!leaves) return std::nullopt;
        c.byLeaf[leaves->front()].regexConditions.push_back(rc);
    }
    // Expression conditions run in list order; the comparison of two leaves
    // narrows its variables' values for the conditions after it alone.
    const std::vector<filter::ExpressionCondition>& expressions = p.conditions.expressionConditions;
    std::optional<std::size_t> comparison;
    for (std::size_t k = 0; k < expressions.size(); ++k) {
        const std::vector<std::string> names = filter::expressionVariables(expressions[k].text);
        // A condition over no variable holds whatever it is given.
        if (names.empty()) continue;
        std::optional<std::vector<std::size_t>> leaves = leavesOf(names);
        if (!leaves) return std::nullopt;
        if (comparison) {
            for (const std::string& name : names)
                if (std::find(c.comparisonNames.begin(), c.comparisonNames.end(), name) != c.comparisonNames.end())
                    return std::nullopt;
        }
        if (leaves->size() == 1) {
            c.byLeaf[leaves->front()].expressionConditions.push_back(expressions[k]);
            continue;
        }
        if (comparison) return std::nullopt;
        comparison = k;
        c.comparisonText = expressions[k].text;
        c.comparisonNames = names;
    }
    if (!comparison) return std::nullopt;
    filter::ExpCondition condition(c.comparisonText, c.comparisonNames);
    const std::optional<filter::ExpComparison> shape = condition.comparison();
    if (!shape || shape->left.empty() || shape->right.empty()) return std::nullopt;
    std::vector<std::string> leftNames, rightNames;
    for (std::size_t i : shape->left) leftNames.push_back(c.comparisonNames[i]);
    for (std::size_t i : shape->right) rightNames.push_back(c.comparisonNames[i]);
    const std::vector<std::size_t> leftLeaves = *leavesOf(leftNames), rightLeaves = *leavesOf(rightNames);
    if (leftLeaves.size() != 1 || rightLeaves.size() != 1 || leftLeaves[0] == rightLeaves[0]) return std::nullopt;
    c.leftLeaf = leftLeaves[0];
    c.rightLeaf = rightLeaves[0];
    return c;
}

bool anyUnbound(const std::vector<std::string>& names, const filter::Association& a) {
    for (const std::string& name : names)
        if (std::none_of(a.begin(), a.end(), [&](const filter::AssocTriple& t) { return t.name == name; })) return true;
    return false;
}

// The keys of one side's accepted entries: for `A op B`, a number key of
// each entry whose values are all numbers and a text key of each entry;
// otherwise a number key of each entry with some value of its side.
struct SideKeys {
    std::vector<Keyed<float>> numbers;
    std::vector<Keyed<int>> texts;      // by value number (ConditionValues), `A op B` only
    std::vector<Keyed<int>> wordTexts;  // the texts of the entries whose values are no numbers
    std::vector<Keyed<int>> numberTexts;
};

// Reads the comparison's side over one leaf's accepted entries.
class SideReader {
public:
    SideReader(filter::ExpCondition& condition, const filter::ExpComparison& shape, bool left,
               const std::vector<std::string>& names, filter::ConditionValues& values)
        : condition_(condition), shape_(shape), left_(left), values_(values) {
        for (std::size_t i : left ? shape.left : shape.right) names_.push_back(names[i]);
        least_ = takesLeast(relationOf(shape.op), left);
    }

    // False when the entry's values leave the shape (countComparedPairs
    // then gives up).
    bool read(std::int64_t cost, const filter::Association& a, SideKeys& keys) {
        std::vector<std::vector<int>> ids(names_.size());
        for (std::size_t v = 0; v < names_.size(); ++v) {
            const auto t = std::find_if(a.begin(), a.end(), [&](const filter::AssocTriple& x) { return x.name == names_[v]; });
            for (const xml::Tree* s : t->subtrees) ids[v].push_back(values_.idOf(s));
            std::sort(ids[v].begin(), ids[v].end());
            ids[v].erase(std::unique(ids[v].begin(), ids[v].end()), ids[v].end());
        }
        return shape_.textual ? readVariable(cost, ids[0], keys) : readExpression(cost, ids, keys);
    }

private:
    // `A op B`: the numeric reading where every value of a pair's entries is
    // a number, else the text reading.
    bool readVariable(std::int64_t cost, const std::vector<int>& ids, SideKeys& keys) {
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
        keys.texts.push_back({cost, text});
        if (numbers == 0) {
            keys.wordTexts.push_back({cost, text});
        } else {
            keys.numbers.push_back({cost, number});
            keys.numberTexts.push_back({cost, text});
        }
        return true;
    }

    // An arithmetic side: only combinations of numbers can hold (no text
    // reading); a NaN never compares.
    bool readExpression(std::int64_t cost, const std::vector<std::vector<int>>& ids, SideKeys& keys) {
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
        if (key) keys.numbers.push_back({cost, *key});
        return true;
    }

    filter::ExpCondition& condition_;
    const filter::ExpComparison& shape_;
    bool left_;
    filter::ConditionValues& values_;
    std::vector<std::string> names_;
    bool least_ = false;
};

// The cost counts of entries of a list, ascending by cost.
query::CostCounts costCountsOf(std::vector<std::int64_t> costs) {
    std::sort(costs.begin(), costs.end());
    query::CostCounts out;
    for (std::int64_t c : costs) {
        if (out.empty() || out.back().first != c) out.emplace_back(c, 0);
        out.back().second = query::checkedAdd(out.back().second, 1);
    }
    return out;
}

}  // namespace

std::optional<ComparedCount> countComparedPairs(const ProductListing& p, filter::CountBound count) {
    if (!count.counts() || p.conditions.empty() || p.variables.empty() || !onlyAndProducts(*p.product)) return std::nullopt;
    std::optional<ComparedConditions> split = splitConditions(p);
    if (!split) return std::nullopt;
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    filter::ExpCondition comparison(split->comparisonText, split->comparisonNames);
    const filter::ExpComparison shape = *comparison.comparison();

    // Each leaf's entries checked once against its own conditions, as the
    // whole entry's check would check them: the names it needs bound, then
    // its conditions, which read its triples alone.
    std::vector<std::string> declared;
    for (const auto& [number, name] : p.variables) declared.push_back(filter::associationName(name));
    std::unique_ptr<filter::ResultBinder> binder = resultBinder(p.variables, p.source, {}, filter::ResultTrees::None);
    filter::ConditionValues values;
    std::vector<std::vector<std::int64_t>> accepted(leaves.size());  // the costs of the accepted entries
    SideKeys sides[2];
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        const filter::RuleConditions& own = split->byLeaf[l];
        std::vector<std::string> needed = filter::conditionVariables(own);
        std::optional<SideReader> side;
        for (bool left : {true, false})
            if (l == (left ? split->leftLeaf : split->rightLeaf)) {
                for (std::size_t i : left ? shape.left : shape.right)
                    if (std::find(needed.begin(), needed.end(), split->comparisonNames[i]) == needed.end())
                        needed.push_back(split->comparisonNames[i]);
                side.emplace(comparison, shape, left, split->comparisonNames, values);
            }
        SideKeys& keys = sides[l == split->leftLeaf ? 0 : 1];
        if (needed.empty()) {
            for (const EmbeddingEntry& e : leaves[l]->entries()) accepted[l].push_back(e.cost);
            continue;
        }
        // A leaf that binds nothing in a joined entry leaves the names its
        // conditions need unbound.
        if (!split->binding.binds[l]) return ComparedCount{};
        std::optional<filter::ConditionChecker> checker;
        if (!own.empty()) checker.emplace(own, Polarity::Positive, declared);
        for (const EmbeddingEntry& e : leaves[l]->entries()) {
            std::optional<filter::Association> a = binder->partBindings(leafAlone(p, e));
            if (anyUnbound(needed, *a)) continue;
            if (checker) a = checker->verify(std::move(*a));
            if (!a || anyUnbound(needed, *a)) continue;
            accepted[l].push_back(e.cost);
            if (side && !side->read(e.cost, *a, keys)) return std::nullopt;
        }
        if (accepted[l].empty()) return ComparedCount{};
    }

    // The other leaves: every choice of one accepted entry of each.
    ResultCount others = 1;
    WideCost othersLeast = 0;
    for (std::size_t l = 0; l < leaves.size(); ++l)
        if (l != split->leftLeaf && l != split->rightLeaf) {
            others = query::checkedMultiply(others, accepted[l].size());
            othersLeast += *std::min_element(accepted[l].begin(), accepted[l].end());
        }
    std::optional<WideCost> limit;
    if (count.hasCostBound()) limit = WideCost(count.costBound) - othersLeast;
    PairTotals pairs(limit);
    const Relation r = relationOf(shape.op);
    const auto numberLess = std::less<float>();
    const auto textLess = [&values](int x, int y) { return values.value(x).text < values.value(y).text; };
    pairs.add(std::move(sides[0].numbers), std::move(sides[1].numbers), r, numberLess);
    if (shape.textual) {
        // A pair with a word is compared by text.
        pairs.add(std::move(sides[0].wordTexts), std::move(sides[1].texts), r, textLess);
        pairs.add(std::move(sides[0].numberTexts), std::move(sides[1].wordTexts), r, textLess);
    }
    if (pairs.all == 0) return ComparedCount{};
    if (!count.hasCostBound()) return ComparedCount{true, query::checkedMultiply(pairs.all, others)};

    // Under a bound: the cost counts of the other leaves' choices (within
    // what the cheapest pair leaves), summed against each pair cost.
    if (pairs.byCost.empty()) return ComparedCount{true, 0};
    const WideCost othersLimit = WideCost(count.costBound) - pairs.byCost.begin()->first;
    query::CostCounts choices{{0, 1}};
    WideCost restLeast = othersLeast;
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        if (l == split->leftLeaf || l == split->rightLeaf) continue;
        restLeast -= *std::min_element(accepted[l].begin(), accepted[l].end());
        std::map<std::int64_t, ResultCount> next;
        for (const auto& [c2, n2] : costCountsOf(std::move(accepted[l])))
            for (const auto& [c1, n1] : choices) {
                if (WideCost(c1) + c2 + restLeast > othersLimit) break;
                ResultCount& slot = next[c1 + c2];
                slot = query::checkedAdd(slot, query::checkedMultiply(n1, n2));
            }
        choices.assign(next.begin(), next.end());
    }
    // choices[i]: how many choices cost choices[i].first or less.
    for (std::size_t i = 1; i < choices.size(); ++i)
        choices[i].second = query::checkedAdd(choices[i].second, choices[i - 1].second);
    ResultCount within = 0;
    for (const auto& [cost, n] : pairs.byCost) {
        const WideCost room = WideCost(count.costBound) - cost;
        auto fits = std::upper_bound(choices.begin(), choices.end(), room,
                                     [](WideCost x, const std::pair<std::int64_t, ResultCount>& c) { return x < c.first; });
        if (fits == choices.begin()) continue;
        within = query::checkedAdd(within, query::checkedMultiply(n, std::prev(fits)->second));
    }
    return ComparedCount{true, within};
}

}  // namespace axf::app
