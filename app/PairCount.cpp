#include "app/PairCount.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
#include "query/TreeJoin.h"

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

template <class Key>
struct Keyed {
    std::int64_t cost;
    Key key;
    std::size_t entry;  // its index in its leaf
    // How many matches the entry stands for (its ties, where they are
    // counted).
    ResultCount weight = 1;
};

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
    CostRuns(std::vector<Keyed<Key>>& list, const Less& less) {
        std::sort(list.begin(), list.end(), [&](const Keyed<Key>& x, const Keyed<Key>& y) {
            return x.cost < y.cost || (x.cost == y.cost && less(x.key, y.key));
        });
        keys.keys.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i == 0 || list[i].cost != list[i - 1].cost) {
                costs.push_back(list[i].cost);
                starts.push_back(i);
            }
            keys.push(list[i].key, list[i].weight);
            weights.push_back(list[i].weight);
        }
        starts.push_back(list.size());
    }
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
        std::vector<const Keyed<Key>*> byKey;
        byKey.reserve(right.size());
        for (const Keyed<Key>& e : right) byKey.push_back(&e);
        std::stable_sort(byKey.begin(), byKey.end(),
                         [&](const Keyed<Key>* x, const Keyed<Key>* y) { return less(x->key, y->key); });
        WeighedKeys<Key> sorted;
        sorted.keys.reserve(right.size());
        for (const Keyed<Key>* e : byKey) sorted.push(e->key, e->weight);
        for (const Keyed<Key>& e : left)
            all = query::checkedAdd(all, query::checkedMultiply(e.weight, sorted.related(0, right.size(), e.key, r, less)));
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
    bool read(std::int64_t cost, std::size_t entry, const filter::Association& a, SideKeys& keys) {
        std::vector<std::vector<int>> ids(names_.size());
        for (std::size_t v = 0; v < names_.size(); ++v) {
            const auto t = std::find_if(a.begin(), a.end(), [&](const filter::AssocTriple& x) { return x.name == names_[v]; });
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
        keys.texts.push_back({cost, text, entry});
        if (numbers == 0) {
            keys.wordTexts.push_back({cost, text, entry});
        } else {
            keys.numbers.push_back({cost, number, entry});
            keys.numberTexts.push_back({cost, text, entry});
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
        if (key) keys.numbers.push_back({cost, *key, entry});
        return true;
    }

    filter::ExpCondition& condition_;
    const filter::ExpComparison& shape_;
    bool left_;
    filter::ConditionValues& values_;
    std::vector<std::string> names_;
    bool least_ = false;
};

// The cost counts of entries of a list (each cost with the matches it
// stands for), ascending by cost.
query::CostCounts costCountsOf(std::vector<std::pair<std::int64_t, ResultCount>> costs) {
    std::sort(costs.begin(), costs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    query::CostCounts out;
    for (const auto& [c, n] : costs) {
        if (out.empty() || out.back().first != c) out.emplace_back(c, 0);
        out.back().second = query::checkedAdd(out.back().second, n);
    }
    return out;
}

// Each leaf's entries checked once against its own conditions, as the
// whole entry's check would check them, and the keys of the comparison's
// two sides over the accepted entries of their leaves.
struct ComparedLeaves {
    ComparedConditions split;
    filter::ExpComparison shape;
    std::vector<std::vector<std::size_t>> accepted;  // each leaf's accepted entries, by index, ascending
    SideKeys sides[2];                               // of the left leaf, and of the right
    filter::ConditionValues values;                  // the values the text keys number
    bool anyAccepted = true;                         // false: some leaf accepts no entry
};

// What each entry of a leaf binds alone under the product's root (the
// binder's partBindings of leafAlone). The bindings keep nothing of the root
// that leafAlone puts over the entry's tree, and that root is one label for
// every entry: past the first entry, it stands on the stack for the one call
// that reads it, in place of two arena nodes an entry that would stay for
// the whole run (hundreds of thousands of them where a leaf's query is
// approximate). Where leafAlone gives another shape, it is made for each
// entry.
class LeafBindings {
public:
    LeafBindings(const ProductListing& p, filter::ResultBinder& binder) : p_(p), binder_(binder) {}

    filter::Association of(const EmbeddingEntry& e) {
        if (!root_) {
            const EmbeddingEntry alone = leafAlone(p_, e);
            if (alone.tree && alone.tree->kidCount == 1 && alone.tree->kids[0] == e.tree) root_ = alone;
            return binder_.partBindings(alone);
        }
        const xml::Tree* const kid[1] = {e.tree};
        const xml::Tree probe{root_->tree->value, 1, kid};
        EmbeddingEntry part = *root_;
        part.tree = &probe;
        return binder_.partBindings(part);
    }

private:
    const ProductListing& p_;
    filter::ResultBinder& binder_;
    std::optional<EmbeddingEntry> root_;  // leafAlone of the first entry, where it holds the entry's tree alone
};

// Absent where the conditions, or some entry's values, leave the shape
// countComparedPairs takes.
std::unique_ptr<ComparedLeaves> readComparedLeaves(const ProductListing& p) {
    if (p.conditions.empty() || p.variables.empty() || !onlyAndProducts(*p.product)) return nullptr;
    std::optional<ComparedConditions> split = splitConditions(p);
    if (!split) return nullptr;
    auto r = std::make_unique<ComparedLeaves>();
    r->split = std::move(*split);
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    filter::ExpCondition comparison(r->split.comparisonText, r->split.comparisonNames);
    r->shape = *comparison.comparison();
    r->accepted.resize(leaves.size());

    // The names each leaf's check needs bound, then its conditions, which
    // read its triples alone.
    std::vector<std::string> declared;
    for (const auto& [number, name] : p.variables) declared.push_back(filter::associationName(name));
    std::unique_ptr<filter::ResultBinder> binder = resultBinder(p.variables, p.source, {}, filter::ResultTrees::None);
    LeafBindings leafBindings(p, *binder);
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        const filter::RuleConditions& own = r->split.byLeaf[l];
        std::vector<std::string> needed = filter::conditionVariables(own);
        std::optional<SideReader> side;
        for (bool left : {true, false})
            if (l == (left ? r->split.leftLeaf : r->split.rightLeaf)) {
                for (std::size_t i : left ? r->shape.left : r->shape.right)
                    if (std::find(needed.begin(), needed.end(), r->split.comparisonNames[i]) == needed.end())
                        needed.push_back(r->split.comparisonNames[i]);
                side.emplace(comparison, r->shape, left, r->split.comparisonNames, r->values);
            }
        SideKeys& keys = r->sides[l == r->split.leftLeaf ? 0 : 1];
        const EntryList& entries = leaves[l]->entries();
        if (needed.empty()) {
            for (std::size_t i = 0; i < entries.size(); ++i) r->accepted[l].push_back(i);
            continue;
        }
        // A leaf that binds nothing in a joined entry leaves the names its
        // conditions need unbound.
        if (!r->split.binding.binds[l]) {
            r->anyAccepted = false;
            return r;
        }
        std::optional<filter::ConditionChecker> checker;
        if (!own.empty()) checker.emplace(own, Polarity::Positive, declared);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const EmbeddingEntry& e = entries[i];
            std::optional<filter::Association> a = leafBindings.of(e);
            if (anyUnbound(needed, *a)) continue;
            if (checker) a = checker->verify(std::move(*a));
            if (!a || anyUnbound(needed, *a)) continue;
            r->accepted[l].push_back(i);
            if (side && !side->read(e.cost, i, *a, keys)) return nullptr;
        }
        // Where ties are counted, each key weighs the matches its entry
        // stands for.
        if (side && query::tiesCounted()) {
            auto weigh = [&](auto& list) {
                for (auto& k : list) k.weight = query::tieCount(entries[k.entry].tree);
            };
            weigh(keys.numbers);
            weigh(keys.texts);
            weigh(keys.wordTexts);
            weigh(keys.numberTexts);
        }
        if (r->accepted[l].empty()) {
            r->anyAccepted = false;
            return r;
        }
    }
    return r;
}

// The choices of a product whose two compared leaves' entries relate,
// every other leaf's entry accepted alone, in the order of
// ResultSet::forEachChoice: for each entry of the first of the two leaves,
// the entries of the second whose keys relate to its keys, found in the
// second's entries sorted by key.
class ComparedChoices {
public:
    using Visit = std::function<bool(const query::ResultSet::Choice&, std::int64_t)>;

    ComparedChoices(ComparedLeaves& read, std::vector<const query::ResultSet*> leaves, const Visit& visit)
        : read_(read), leaves_(std::move(leaves)), visit_(visit), picked_(leaves_.size()) {
        const ComparedConditions& split = read.split;
        outer_ = std::min(split.leftLeaf, split.rightLeaf);
        inner_ = std::max(split.leftLeaf, split.rightLeaf);
        const bool outerIsLeft = outer_ == split.leftLeaf;
        // outer entry `relation` inner entry, whichever side each stands on
        const Relation r = relationOf(read.shape.op);
        relation_ = outerIsLeft ? r : mirrored(r);
        textual_ = read.shape.textual;
        const SideKeys& outer = read.sides[outerIsLeft ? 0 : 1];
        const SideKeys& inner = read.sides[outerIsLeft ? 1 : 0];
        const std::size_t n = leaves_[outer_]->entries().size();
        outerNumber_.assign(n, std::nullopt);
        outerText_.assign(n, -1);
        outerWord_.assign(n, false);
        for (const Keyed<float>& k : outer.numbers) outerNumber_[k.entry] = k.key;
        for (const Keyed<int>& k : outer.texts) outerText_[k.entry] = k.key;
        for (const Keyed<int>& k : outer.wordTexts) outerWord_[k.entry] = true;
        // A NaN relates to nothing.
        for (const Keyed<float>& k : inner.numbers)
            if (k.key == k.key) innerNumbers_.push_back({k.key, k.entry});
        for (const Keyed<int>& k : inner.texts) innerTexts_.push_back({k.key, k.entry});
        for (const Keyed<int>& k : inner.wordTexts) innerWordTexts_.push_back({k.key, k.entry});
        auto byNumber = [](const std::pair<float, std::size_t>& x, const std::pair<float, std::size_t>& y) {
            return x.first < y.first;
        };
        std::sort(innerNumbers_.begin(), innerNumbers_.end(), byNumber);
        std::sort(innerTexts_.begin(), innerTexts_.end(),
                  [this](const auto& x, const auto& y) { return textLess(x.first, y.first); });
        std::sort(innerWordTexts_.begin(), innerWordTexts_.end(),
                  [this](const auto& x, const auto& y) { return textLess(x.first, y.first); });
        marked_.assign(leaves_[inner_]->entries().size(), false);
    }

    void run() { walk(0, 0); }

private:
    bool textLess(int x, int y) const { return read_.values.value(x).text < read_.values.value(y).text; }

    // The entries of the sorted range whose keys y hold x relation_ y.
    template <class Key, class Less>
    void collectRelated(const std::vector<std::pair<Key, std::size_t>>& sorted, const Key& x, const Less& less) {
        using Item = std::pair<Key, std::size_t>;
        auto lower = [&] {
            return std::lower_bound(sorted.begin(), sorted.end(), x,
                                    [&](const Item& i, const Key& k) { return less(i.first, k); });
        };
        auto upper = [&] {
            return std::upper_bound(sorted.begin(), sorted.end(), x,
                                    [&](const Key& k, const Item& i) { return less(k, i.first); });
        };
        auto first = sorted.begin(), last = sorted.end();
        switch (relation_) {
            case Relation::Less: first = upper(); break;
            case Relation::LessEqual: first = lower(); break;
            case Relation::Greater: last = lower(); break;
            case Relation::GreaterEqual: last = upper(); break;
            case Relation::Equal:
                first = lower();
                last = upper();
                break;
        }
        for (auto it = first; it < last; ++it) related_.push_back(it->second);
    }

    // The inner leaf's entries related to the outer entry, ascending.
    void relatedTo(std::size_t outerEntry) {
        related_.clear();
        const std::optional<float>& number = outerNumber_[outerEntry];
        if (number && *number == *number) collectRelated(innerNumbers_, *number, std::less<float>());
        if (textual_ && outerText_[outerEntry] >= 0) {
            auto less = [this](int x, int y) { return textLess(x, y); };
            // A pair with a word is compared by text.
            collectRelated(outerWord_[outerEntry] ? innerTexts_ : innerWordTexts_, outerText_[outerEntry], less);
        }
        const std::vector<std::size_t>& inner = read_.accepted[inner_];
        if (related_.size() * 8 < inner.size()) {
            std::sort(related_.begin(), related_.end());
            return;
        }
        for (std::size_t i : related_) marked_[i] = true;
        related_.clear();
        for (std::size_t i : inner)
            if (marked_[i]) {
                related_.push_back(i);
                marked_[i] = false;
            }
    }

    // Recursion over the product's leaves, whose number the query bounds.
    bool walk(std::size_t leaf, std::int64_t cost) {
        if (leaf == leaves_.size()) return visit_(picked_, cost);
        const EntryList& entries = leaves_[leaf]->entries();
        if (leaf == inner_) {
            // The related entries of this outer entry, kept while the
            // leaves after the inner one vary.
            const std::vector<std::size_t> related = related_;
            for (std::size_t i : related) {
                picked_[leaf] = &entries[i];
                if (!walk(leaf + 1, cost + entries[i].cost)) return false;
            }
            return true;
        }
        for (std::size_t i : read_.accepted[leaf]) {
            if (leaf == outer_) {
                relatedTo(i);
                if (related_.empty()) continue;
            }
            picked_[leaf] = &entries[i];
            if (!walk(leaf + 1, cost + entries[i].cost)) return false;
        }
        return true;
    }

    ComparedLeaves& read_;
    std::vector<const query::ResultSet*> leaves_;
    const Visit& visit_;
    query::ResultSet::Choice picked_;
    std::size_t outer_ = 0, inner_ = 0;
    Relation relation_ = Relation::Equal;
    bool textual_ = false;
    std::vector<std::optional<float>> outerNumber_;
    std::vector<int> outerText_;  // -1: none
    std::vector<bool> outerWord_;
    std::vector<std::pair<float, std::size_t>> innerNumbers_;
    std::vector<std::pair<int, std::size_t>> innerTexts_, innerWordTexts_;
    std::vector<std::size_t> related_;
    std::vector<bool> marked_;
};

}  // namespace

bool forEachComparedChoice(const ProductListing& p,
                           const std::function<bool(const query::ResultSet::Choice&, std::int64_t)>& visit) {
    std::unique_ptr<ComparedLeaves> read = readComparedLeaves(p);
    if (!read) return false;
    if (!read->anyAccepted) return true;
    ComparedChoices(*read, p.product->leaves(), visit).run();
    return true;
}

std::optional<ComparedCount> countComparedPairs(const ProductListing& p, filter::CountBound count) {
    if (!count.counts()) return std::nullopt;
    std::unique_ptr<ComparedLeaves> read = readComparedLeaves(p);
    if (!read) return std::nullopt;
    if (!read->anyAccepted) return ComparedCount{};
    const ComparedConditions* split = &read->split;
    const filter::ExpComparison& shape = read->shape;
    filter::ConditionValues& values = read->values;
    SideKeys* sides = read->sides;
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    // The costs of the accepted entries, with the matches each stands for.
    std::vector<std::vector<std::pair<std::int64_t, ResultCount>>> accepted(leaves.size());
    for (std::size_t l = 0; l < leaves.size(); ++l)
        for (std::size_t i : read->accepted[l]) {
            const EmbeddingEntry& e = leaves[l]->entries()[i];
            accepted[l].emplace_back(e.cost, query::tieCount(e.tree));
        }
    auto leastCost = [](const std::vector<std::pair<std::int64_t, ResultCount>>& costs) {
        return std::min_element(costs.begin(), costs.end(), [](const auto& x, const auto& y) { return x.first < y.first; })
            ->first;
    };

    // The other leaves: every choice of one accepted entry of each.
    ResultCount others = 1;
    WideCost othersLeast = 0;
    for (std::size_t l = 0; l < leaves.size(); ++l)
        if (l != split->leftLeaf && l != split->rightLeaf) {
            ResultCount matches = 0;
            for (const auto& [cost, n] : accepted[l]) matches = query::checkedAdd(matches, n);
            others = query::checkedMultiply(others, matches);
            othersLeast += leastCost(accepted[l]);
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
        restLeast -= leastCost(accepted[l]);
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
