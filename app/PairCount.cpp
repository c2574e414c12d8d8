#include "app/PairCount.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/ProductListing.h"
#include "app/QueryTreeEvaluation.h"
#include "app/SlotComparison.h"
#include "app/TiedCount.h"
#include "app/TiedListing.h"
#include "app/VariableNameLookup.h"
#include "app/VariablesStep.h"
#include "common/Fatal.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/VariableBinding.h"
#include "query/FailureTree.h"
#include "query/NodeLabel.h"
#include "query/QueryAnnotation.h"
#include "query/TreeJoin.h"

namespace axf::app {

std::optional<ConditionsByLeaf> conditionsByLeaf(const filter::RuleConditions& conditions, const LeafBinding& binding,
                                                 const query::VariableList& variables, NameLeaves leaves,
                                                 SlotComparisons comparisons) {
    const std::vector<std::int64_t>& firsts = binding.firsts;
    // Every node binds one name and every name binds within one leaf (at
    // one node, or at several, as an approximate query's deletions give),
    // so that each condition reads the triples of one leaf alone, in the
    // order the whole entry holds them; an entry that holds two triples of
    // a name the comparison reads leaves the keyed shape (SlotCheck).
    ConditionsByLeaf byLeaf;
    std::unordered_map<std::string, std::size_t>& leafOf = byLeaf.leafOf;
    std::unordered_set<std::int64_t> numbers;
    for (const auto& [numberText, name] : variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        auto after = std::upper_bound(firsts.begin(), firsts.end(), number);
        if (after == firsts.begin() || !numbers.insert(number).second) return std::nullopt;
        const std::size_t leaf = std::size_t(after - firsts.begin()) - 1;
        if (leaves == NameLeaves::BindingLeaf && !binding.binds[leaf]) return std::nullopt;
        if (leafOf.emplace(filter::associationName(name), leaf).first->second != leaf) return std::nullopt;
    }
    // A name the query lacks ends the run as the entries are examined.
    std::optional<ComparedConditions> split = splitComparedConditions(
        conditions, firsts.size(),
        [&](const std::string& name) -> std::optional<std::size_t> {
            auto it = leafOf.find(name);
            if (it == leafOf.end()) return std::nullopt;
            return it->second;
        },
        comparisons);
    if (!split) return std::nullopt;
    byLeaf.split = std::move(*split);
    return byLeaf;
}

namespace {

using query::ResultCount;
using xml::Tree;

thread_local std::uint64_t narrowedAtFirstTriples = 0;  // see productsNarrowedAtFirstTriples

// Whether the product's nesting is walked by value here: every product of
// it joins its parts with `and`, or it is one `or` of plain lists (whose
// tied cheapest runs join as an `and`'s entries do). An `or` nested in a
// larger product is left to the walk of every combination of values, which
// stays small where the parts beside it have few distinct values.
bool pairedByValue(const query::ResultSet& set) {
    if (set.isProduct() && set.root() == query::ResultSet::JoinRoot::Or) {
        const auto parts = set.parts();
        return std::none_of(parts.begin(), parts.end(), [](const query::ResultSetPtr& part) { return part->isProduct(); });
    }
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

// The leaf of each variable name and the conditions that compare two
// leaves, when the conditions have the shape countComparedPairs takes (or,
// under SlotComparisons::OnePair, several such comparisons of the same two
// leaves); the leaves each name binds in `binding`.
std::optional<ComparedConditions> splitConditions(const ProductListing& p, LeafBinding& leafBinds, SlotComparisons comparisons) {
    if (!filter::conditionsNeverFail(p.conditions)) return std::nullopt;
    std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables);
    if (!binding || binding->firsts.empty()) return std::nullopt;
    std::optional<ConditionsByLeaf> byLeaf =
        conditionsByLeaf(p.conditions, *binding, p.variables, NameLeaves::AnyLeaf, comparisons);
    if (!byLeaf) return std::nullopt;
    leafBinds = std::move(*binding);
    return std::move(byLeaf->split);
}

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
// whole entry's check would check them, and the keys of the comparisons'
// two sides over the accepted entries of their leaves.
struct ComparedLeaves {
    ComparedConditions split;  // the leaves are its slots
    LeafBinding binding;
    std::vector<filter::ExpComparison> shapes;         // by comparison of split.comparisons
    std::vector<std::vector<std::uint32_t>> accepted;  // each leaf's accepted entries, by index, ascending
    // The keys of the leaf split.leftSlot (the first comparison's left
    // side), and of split.rightSlot, by comparison: of its left side or its
    // right, whichever that leaf holds.
    std::vector<SideKeys> sides[2];
    // The binder the entries were read with: the values of large elements
    // are pieces of the texts it keeps, read in place.
    std::unique_ptr<filter::ResultBinder> binder;
    filter::ConditionValues values;  // the values the text keys number
    bool anyAccepted = true;         // false: some leaf accepts no entry
};

// What each entry of a leaf binds alone under the product's root (the
// binder's partBindings of leafAlone, which keep nothing of that root).
class LeafBindings {
public:
    LeafBindings(const ProductListing& p, filter::ResultBinder& binder) : alone_(p), binder_(binder) {}

    filter::Association of(const EmbeddingEntry& e) { return binder_.partBindings(alone_.of(e)); }

private:
    LeafAloneProbe alone_;
    filter::ResultBinder& binder_;
};

// Which comparisons readComparedLeaves keys, under SlotComparisons::OnePair:
// each as it reads its sides, or (EqualityAtFirstTriples) only those of `=`
// of two names, a name bound at several nodes read at its first triple;
// the keys then only narrow the pairs, each checked whole after.
enum class KeyedComparisons : std::uint8_t { Every, EqualityAtFirstTriples };

// Under KeyedComparisons::EqualityAtFirstTriples: the names bound at
// several nodes, where every comparison holds on one side names bound at
// one node only, and some comparison is `A = B` of two names; nothing
// otherwise. A comparison that fails drops the first triples it read,
// which leaves a name bound at one node unbound and refuses the match, so
// each comparison reads the first triples of the names, narrowed by those
// before it: a match is accepted only where every `=` holds for some pair
// of its first triples' values.
std::optional<std::vector<std::string>> namesReadAtFirst(const ComparedConditions& split, const query::VariableList& variables) {
    // A condition of one leaf would read its first triples before the
    // comparisons written ahead of it narrow them.
    for (const filter::RuleConditions& own : split.bySlot)
        if (!own.empty()) return std::nullopt;
    std::unordered_map<std::string, std::size_t> nodes;
    for (const auto& [number, name] : variables) ++nodes[filter::associationName(name)];
    auto once = [&](const std::string& name) {
        const auto at = nodes.find(name);
        return at != nodes.end() && at->second == 1;
    };
    bool equality = false;
    std::vector<std::string> several;
    for (const SlotPairComparison& c : split.comparisons) {
        const std::optional<filter::ExpComparison> shape = filter::ExpCondition(c.text, c.names).comparison();
        if (!shape) return std::nullopt;
        bool onceSide = false;
        for (const std::vector<std::size_t>* side : {&shape->left, &shape->right}) {
            bool allOnce = true;
            for (std::size_t i : *side) {
                allOnce = allOnce && once(c.names[i]);
                if (!once(c.names[i]) && std::find(several.begin(), several.end(), c.names[i]) == several.end())
                    several.push_back(c.names[i]);
            }
            onceSide = onceSide || allOnce;
        }
        if (!onceSide) return std::nullopt;
        equality = equality || (shape->op == filter::ExpTokenKind::TokenEq && shape->textual && shape->left.size() == 1 &&
                                shape->right.size() == 1);
    }
    if (!equality || several.empty()) return std::nullopt;
    return several;
}

// Absent where the conditions, or some entry's values, leave the shape
// countComparedPairs takes (under SlotComparisons::OnePair, that of one
// comparison or more of the same two leaves, each side read as if its
// comparison stood alone; with KeyedComparisons::EqualityAtFirstTriples,
// only the comparisons by `=`, see namesReadAtFirst).
std::unique_ptr<ComparedLeaves> readComparedLeaves(const ProductListing& p, SlotComparisons comparisons,
                                                   KeyedComparisons keyed = KeyedComparisons::Every) {
    if (p.conditions.empty() || p.variables.empty() || !pairedByValue(*p.product)) return nullptr;
    LeafBinding binding;
    std::optional<ComparedConditions> split = splitConditions(p, binding, comparisons);
    if (!split) return nullptr;
    std::vector<std::string> readAtFirst;
    if (keyed == KeyedComparisons::EqualityAtFirstTriples) {
        std::optional<std::vector<std::string>> atFirst = namesReadAtFirst(*split, p.variables);
        if (!atFirst) return nullptr;
        readAtFirst = std::move(*atFirst);
        std::vector<SlotPairComparison> equalities;
        for (SlotPairComparison& c : split->comparisons) {
            const std::optional<filter::ExpComparison> shape = filter::ExpCondition(c.text, c.names).comparison();
            if (shape->op == filter::ExpTokenKind::TokenEq && shape->textual && shape->left.size() == 1 &&
                shape->right.size() == 1)
                equalities.push_back(std::move(c));
        }
        split->comparisons = std::move(equalities);
        ++narrowedAtFirstTriples;
    }
    auto r = std::make_unique<ComparedLeaves>();
    r->split = std::move(*split);
    r->binding = std::move(binding);
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    const std::size_t compared = r->split.comparisons.size();
    std::vector<filter::ExpCondition> conditions;
    conditions.reserve(compared);
    r->shapes.reserve(compared);
    for (const SlotPairComparison& c : r->split.comparisons) {
        conditions.emplace_back(c.text, c.names);
        r->shapes.push_back(*conditions.back().comparison());
    }
    std::vector<filter::ExpCondition*> conditionPointers;
    std::vector<const filter::ExpComparison*> shapePointers;
    for (std::size_t k = 0; k < compared; ++k) {
        conditionPointers.push_back(&conditions[k]);
        shapePointers.push_back(&r->shapes[k]);
    }
    r->sides[0].resize(compared);
    r->sides[1].resize(compared);
    r->accepted.resize(leaves.size());

    // The names each leaf's check needs bound, then its conditions, which
    // read its triples alone.
    std::vector<std::string> declared;
    for (const auto& [number, name] : p.variables) declared.push_back(filter::associationName(name));
    r->binder = resultBinder(p.variables, p.source, {}, filter::ResultTrees::None);
    // Nothing here reads the bound subtrees but the conditions: a large
    // element is bound as a stand-in whose text is a piece of one text
    // read for the outermost of its chain (the entries come in document
    // order), so a chain of nested matches costs its texts once, not once
    // per match. The scope closes when the entries are read; the texts
    // stay with the binder.
    const filter::ValuesOnlyBinding valuesOnly(*r->binder);
    LeafBindings leafBindings(p, *r->binder);
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        SlotCheck check(r->split, l, conditionPointers, shapePointers, declared, r->values, {},
                        comparisons == SlotComparisons::OnePair ? SlotCheck::SideBinding::EachAloneByClass
                                                                : SlotCheck::SideBinding::EachAlone,
                        readAtFirst);
        std::vector<SideKeys>& keys = r->sides[l == r->split.leftSlot ? 0 : 1];
        const bool side = l == r->split.leftSlot || l == r->split.rightSlot;
        const EntryList& entries = leaves[l]->entries();
        if (check.readsNothing()) {
            if (entries.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
            r->accepted[l].reserve(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) r->accepted[l].push_back(std::uint32_t(i));
            continue;
        }
        // A leaf that binds nothing in a joined entry leaves the names its
        // conditions need unbound.
        if (!r->binding.binds[l]) {
            r->anyAccepted = false;
            return r;
        }
        r->accepted[l].reserve(entries.size());
        if (side)
            for (SideKeys& k : keys) k.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const EmbeddingEntry& e = entries[i];
            const SlotCheck::Verdict verdict = check.check(leafBindings.of(e), e.cost, i, keys);
            if (verdict == SlotCheck::Verdict::Refused) continue;
            r->accepted[l].push_back(std::uint32_t(i));
            if (verdict == SlotCheck::Verdict::Unkeyed) return nullptr;
        }
        // Where ties are counted, each key weighs the matches its entry
        // stands for.
        if (side && query::tiesCounted())
            for (SideKeys& k : keys) {
                k.weights.assign(entries.size(), 0);
                for (std::size_t i : r->accepted[l]) k.weights[i] = query::tieCount(entries[i].tree);
            }
        if (r->accepted[l].empty()) {
            r->anyAccepted = false;
            return r;
        }
    }
    return r;
}

// The two compared leaves of a read product (the outer one standing first)
// and the pairs of their entries whose keys relate under every comparison.
struct RelatedPairs {
    std::size_t outer = 0, inner = 0;
    std::optional<RelatedEntries> related;
};

RelatedPairs relatedPairsOf(ComparedLeaves& read, const std::vector<const query::ResultSet*>& leaves) {
    const ComparedConditions& split = read.split;
    RelatedPairs out;
    out.outer = std::min(split.leftSlot, split.rightSlot);
    out.inner = std::max(split.leftSlot, split.rightSlot);
    const std::size_t outerSide = out.outer == split.leftSlot ? 0 : 1;
    std::vector<RelatedEntries::Compared> compared;
    for (std::size_t k = 0; k < split.comparisons.size(); ++k) {
        // outer entry `relation` inner entry, whichever side each stands on
        const Relation r = relationOf(read.shapes[k].op);
        compared.push_back({out.outer == split.comparisons[k].leftSlot ? r : mirrored(r), read.shapes[k].textual,
                            &read.sides[outerSide][k], &read.sides[1 - outerSide][k]});
    }
    out.related.emplace(compared, leaves[out.outer]->entries().size(), leaves[out.inner]->entries().size(), read.values);
    // The keys are all copied above: their room goes back before the
    // choices are walked (and printed).
    read.sides[0] = std::vector<SideKeys>{};
    read.sides[1] = std::vector<SideKeys>{};
    return out;
}

// The choices of a product whose two compared leaves' entries relate under
// every comparison, every other leaf's entry accepted alone, in the order
// of ResultSet::forEachChoice: for each entry of the first of the two
// leaves, the entries of the second whose keys relate to its keys
// (RelatedEntries). An entry of the first that relates to none is passed
// over from then on, and once every one is, the choices of the leaves
// before it are not walked either.
class ComparedChoices {
public:
    using Visit = std::function<bool(const query::ResultSet::Choice&, std::int64_t)>;

    ComparedChoices(ComparedLeaves& read, std::vector<const query::ResultSet*> leaves, const Visit& visit)
        : read_(read),
          leaves_(std::move(leaves)),
          visit_(visit),
          picked_(leaves_.size()),
          pairs_(relatedPairsOf(read, leaves_)),
          outer_(pairs_.outer),
          inner_(pairs_.inner) {
        marked_.assign(leaves_[inner_]->entries().size(), false);
        unrelated_.assign(leaves_[outer_]->entries().size(), false);
        outerLeft_ = read.accepted[outer_].size();
    }

    void run() { walk(0, 0); }

private:
    // The inner leaf's entries related to the outer entry, ascending.
    void relatedTo(std::size_t outerEntry) {
        pairs_.related->of(outerEntry, relatedEntries_);
        const std::vector<std::uint32_t>& inner = read_.accepted[inner_];
        if (relatedEntries_.size() * 8 < inner.size()) {
            std::sort(relatedEntries_.begin(), relatedEntries_.end());
            return;
        }
        for (std::size_t i : relatedEntries_) marked_[i] = true;
        relatedEntries_.clear();
        for (std::size_t i : inner)
            if (marked_[i]) {
                relatedEntries_.push_back(i);
                marked_[i] = false;
            }
    }

    // Recursion over the product's leaves, whose number the query bounds.
    bool walk(std::size_t leaf, std::int64_t cost) {
        if (outerLeft_ == 0) return true;
        if (leaf == leaves_.size()) return visit_(picked_, cost);
        const EntryList& entries = leaves_[leaf]->entries();
        if (leaf == inner_) {
            // The related entries of this outer entry, kept while the
            // leaves after the inner one vary.
            const std::vector<std::size_t> related = relatedEntries_;
            for (std::size_t i : related) {
                picked_[leaf] = &entries[i];
                if (!walk(leaf + 1, cost + entries[i].cost)) return false;
            }
            return true;
        }
        for (std::size_t i : read_.accepted[leaf]) {
            if (leaf == outer_) {
                if (unrelated_[i]) continue;
                relatedTo(i);
                if (relatedEntries_.empty()) {
                    unrelated_[i] = true;
                    --outerLeft_;
                    continue;
                }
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
    RelatedPairs pairs_;
    const std::size_t outer_, inner_;
    std::vector<std::size_t> relatedEntries_;
    std::vector<bool> marked_;
    std::vector<bool> unrelated_;  // by outer entry: known to relate to no inner one
    std::size_t outerLeft_ = 0;    // the outer leaf's accepted entries not known so
};

}  // namespace

bool forEachComparedChoice(const ProductListing& p,
                           const std::function<bool(const query::ResultSet::Choice&, std::int64_t)>& visit) {
    std::unique_ptr<ComparedLeaves> read = readComparedLeaves(p, SlotComparisons::OnePair);
    // A name bound at several nodes (`people(person(Y) | persona(Y))`)
    // leaves the keys above: the pairs are then narrowed by `=` at the
    // first triples alone.
    if (!read) read = readComparedLeaves(p, SlotComparisons::OnePair, KeyedComparisons::EqualityAtFirstTriples);
    if (!read) return false;
    if (!read->anyAccepted) return true;
    ComparedChoices(*read, p.product->leaves(), visit).run();
    return true;
}

namespace {

// The cost of each accepted entry of a leaf, with the matches it stands for.
using CostWeights = std::vector<std::pair<std::int64_t, ResultCount>>;

std::int64_t leastCost(const CostWeights& costs) {
    return std::min_element(costs.begin(), costs.end(), [](const auto& x, const auto& y) { return x.first < y.first; })->first;
}

// How many choices of one pair of the compared leaves (pairsByCost: their
// weights by the sum of the pair's two costs, not empty) and one entry of
// each of the other leaves (`others`, none empty) cost `bound` or less,
// each weighing the matches its entries stand for: the cost counts of the
// other leaves' choices (within what the cheapest pair leaves), summed
// against each pair cost.
ResultCount choicesWithinBound(const std::map<std::int64_t, ResultCount>& pairsByCost, std::vector<CostWeights> others,
                               std::int64_t bound) {
    WideCost restLeast = 0;
    for (const CostWeights& costs : others) restLeast += leastCost(costs);
    const WideCost othersLimit = WideCost(bound) - pairsByCost.begin()->first;
    query::CostCounts choices{{0, 1}};
    for (CostWeights& costs : others) {
        restLeast -= leastCost(costs);
        std::map<std::int64_t, ResultCount> next;
        for (const auto& [c2, n2] : costCountsOf(std::move(costs)))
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
    for (const auto& [cost, n] : pairsByCost) {
        const WideCost room = WideCost(bound) - cost;
        auto fits = std::upper_bound(choices.begin(), choices.end(), room,
                                     [](WideCost x, const std::pair<std::int64_t, ResultCount>& c) { return x < c.first; });
        if (fits == choices.begin()) continue;
        within = query::checkedAdd(within, query::checkedMultiply(n, std::prev(fits)->second));
    }
    return within;
}

}  // namespace

std::optional<ComparedCount> countComparedPairs(const ProductListing& p, filter::CountBound count) {
    if (!count.counts()) return std::nullopt;
    std::unique_ptr<ComparedLeaves> read = readComparedLeaves(p, SlotComparisons::ExactlyOne);
    if (!read) return std::nullopt;
    if (!read->anyAccepted) return ComparedCount{};
    const ComparedConditions* split = &read->split;
    const filter::ExpComparison& shape = read->shapes.front();
    filter::ConditionValues& values = read->values;
    SideKeys sides[2] = {std::move(read->sides[0].front()), std::move(read->sides[1].front())};
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    // The costs of the other leaves' accepted entries, with the matches
    // each stands for (the two compared leaves' are in their keys).
    std::vector<CostWeights> others;
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        if (l == split->leftSlot || l == split->rightSlot) continue;
        CostWeights& costs = others.emplace_back();
        for (std::size_t i : read->accepted[l]) {
            const EmbeddingEntry& e = leaves[l]->entries()[i];
            costs.emplace_back(e.cost, query::tieCount(e.tree));
        }
    }

    WideCost othersLeast = 0;
    for (const CostWeights& costs : others) othersLeast += leastCost(costs);
    std::optional<WideCost> limit;
    if (count.hasCostBound()) limit = WideCost(count.costBound) - othersLeast;
    PairTotals pairs(limit);
    pairs.add(std::move(sides[0]), std::move(sides[1]), shape, values);
    if (pairs.all == 0) return ComparedCount{};
    if (!count.hasCostBound()) {
        // The other leaves: every choice of one accepted entry of each,
        // multiplied only once some pair is accepted (a product of more
        // choices than a count holds accepts none where no pair does), and
        // only without a bound, which counts fewer of them below.
        ResultCount counted = pairs.all;
        for (const CostWeights& costs : others) {
            ResultCount matches = 0;
            for (const auto& [cost, n] : costs) matches = query::checkedAdd(matches, n);
            counted = query::checkedMultiply(counted, matches);
        }
        return ComparedCount{true, counted};
    }
    if (pairs.byCost.empty()) return ComparedCount{true, 0};
    return ComparedCount{true, choicesWithinBound(pairs.byCost, std::move(others), count.costBound)};
}

namespace {

thread_local std::uint64_t talliedByRelatedPairs = 0;  // see productsTalliedByRelatedPairs

}  // namespace

std::uint64_t productsTalliedByRelatedPairs() { return talliedByRelatedPairs; }

std::uint64_t productsNarrowedAtFirstTriples() { return narrowedAtFirstTriples; }

bool tallyComparedChoices(const ProductListing& p, ChoiceConditions& byChoice, filter::CountBound count,
                          const std::function<bool(const query::ResultSet::Choice&, std::int64_t)>& visit, ResultCount& accepted,
                          ResultCount& within, ResultCount& costZero) {
    std::unique_ptr<ComparedLeaves> read = readComparedLeaves(p, SlotComparisons::OnePair);
    // Narrowed by `=` at the first triples alone (as forEachComparedChoice
    // is), the related pairs may be as many as the choices a count weighs
    // by groups: only whether some entry is accepted is told so.
    if (!read && !count.counts())
        read = readComparedLeaves(p, SlotComparisons::OnePair, KeyedComparisons::EqualityAtFirstTriples);
    if (!read) return false;
    ++talliedByRelatedPairs;
    accepted = within = costZero = 0;
    if (!read->anyAccepted) return true;
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    const bool counts = count.counts();
    const bool costZeroListed = !counts && p.listing == MatchListing::CostZeroTrees;
    // Where every cost is 0 or more, a choice costs 0 exactly where each
    // of its entries does.
    if (costZeroListed)
        for (std::size_t l = 0; l < leaves.size(); ++l)
            for (std::size_t i : read->accepted[l])
                if (leaves[l]->entries()[i].cost < 0) {
                    ComparedChoices(*read, leaves, visit).run();
                    return true;
                }
    const bool weighed = query::tiesCounted();
    auto weight = [&](const EmbeddingEntry& e) { return weighed ? query::tieCount(e.tree) : ResultCount(1); };
    RelatedPairs pairs = relatedPairsOf(*read, leaves);
    const EntryList& outerEntries = leaves[pairs.outer]->entries();
    const EntryList& innerEntries = leaves[pairs.inner]->entries();
    // The other leaves stand at their first accepted entry; under a listing
    // of exact matches, at one of cost 0, without which no choice costs 0.
    query::ResultSet::Choice picked(leaves.size());
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        if (l == pairs.outer || l == pairs.inner) continue;
        const EntryList& entries = leaves[l]->entries();
        const std::vector<std::uint32_t>& kept = read->accepted[l];
        auto first = kept.begin();
        if (costZeroListed) first = std::find_if(kept.begin(), kept.end(), [&](std::uint32_t i) { return entries[i].cost == 0; });
        if (first == kept.end()) return true;
        picked[l] = &entries[*first];
    }
    // The accepted pairs' weights by the sum of their two costs.
    std::map<std::int64_t, ResultCount> pairsByCost;
    std::vector<std::size_t> related;
    for (std::size_t o : read->accepted[pairs.outer]) {
        pairs.related->of(o, related);
        for (std::size_t i : related) {
            const EmbeddingEntry& outer = outerEntries[o];
            const EmbeddingEntry& inner = innerEntries[i];
            if (costZeroListed && (outer.cost != 0 || inner.cost != 0)) continue;
            picked[pairs.outer] = &outer;
            picked[pairs.inner] = &inner;
            if (!byChoice.accepts(picked)) continue;
            if (!counts) {
                accepted = costZero = 1;
                return true;
            }
            ResultCount& n = pairsByCost[outer.cost + inner.cost];
            n = query::checkedAdd(n, query::checkedMultiply(weight(outer), weight(inner)));
        }
    }
    if (pairsByCost.empty()) return true;
    // Every choice of the other leaves' accepted entries, multiplied in
    // only once some pair is accepted: a product of more choices than a
    // count holds accepts none where no pair does.
    ResultCount all = 0;
    for (const auto& [cost, n] : pairsByCost) all = query::checkedAdd(all, n);
    std::vector<CostWeights> others;
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        if (l == pairs.outer || l == pairs.inner) continue;
        CostWeights& costs = others.emplace_back();
        ResultCount matches = 0;
        for (std::size_t i : read->accepted[l]) {
            const EmbeddingEntry& e = leaves[l]->entries()[i];
            costs.emplace_back(e.cost, weight(e));
            matches = query::checkedAdd(matches, costs.back().second);
        }
        all = query::checkedMultiply(all, matches);
    }
    accepted = all;
    if (count.hasCostBound()) within = choicesWithinBound(pairsByCost, std::move(others), count.costBound);
    return true;
}

namespace {

thread_local std::uint64_t keptNameEntries = 0;        // see entriesCountedByKeptNames
thread_local std::uint64_t checkedRunEntries = 0;      // see leafEntriesCountedByRuns
thread_local std::uint64_t readInFirstLeaf = 0;        // see productsReadInFirstLeaf
thread_local std::uint64_t listedInFirstLeaf = 0;      // see listingsDecidedInFirstLeaf
thread_local std::uint64_t listedByCount = 0;          // see listingsFoundEmptyByCount
thread_local std::uint64_t unreadSharedName = 0;       // see productsWithAnUnreadSharedName
thread_local std::uint64_t sharedNamePatterns = 0;     // see productsCountedByRefusedMatches
thread_local std::uint64_t sharedNameExpressions = 0;  // see productsCountedUnderAnExpressionOverASharedName

// Whether a variable name stands in two of the leaves that `firsts` (each
// leaf's first query node number) bounds.
bool aNameInTwoLeaves(const query::VariableList& variables, const std::vector<std::int64_t>& firsts) {
    std::unordered_map<std::string, std::size_t> leafOf;
    for (const auto& [numberText, name] : variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        const std::size_t leaf = std::size_t(std::upper_bound(firsts.begin(), firsts.end(), number) - firsts.begin());
        if (leafOf.emplace(filter::associationName(name), leaf).first->second != leaf) return true;
    }
    return false;
}

// The most tied entries of a leaf counted by runs in one count.
constexpr std::size_t kEntriesCountedTogether = 32;

// The matches a tied entry of one leaf stands for, counted by the names the
// leaf's conditions read that they keep (see acceptedTiedLeaves):
// for each tree, how many of its matches keep each set of names, a set
// being a mask of bits in the order of the names read.
class KeptNameCounts {
public:
    // The most names a mask holds: the join of two parts costs the square
    // of the masks.
    static constexpr std::size_t kMostNames = 4;

    KeptNameCounts(const query::TiedMatches& ties, filter::ResultBinder& binder, const filter::RuleConditions& conditions,
                   const query::VariableList& variables)
        : KeptNameCounts(ties, binder, filter::conditionVariables(conditions), conditions, variables) {}
    // The matches counted by the names of `names` they bind, without
    // conditions: accepted() is then how many of them bind every one.
    KeptNameCounts(const query::TiedMatches& ties, filter::ResultBinder& binder, std::vector<std::string> names,
                   const query::VariableList& variables)
        : KeptNameCounts(ties, binder, std::move(names), filter::RuleConditions{}, variables) {}

    // The matches counted by which of the query nodes `nodes` bind, without
    // conditions, a bit for each node in their order (matchesByMask).
    KeptNameCounts(const query::TiedMatches& ties, filter::ResultBinder& binder, const std::vector<std::int64_t>& nodes,
                   const query::VariableList& variables)
        : KeptNameCounts(ties, binder, std::vector<std::string>(nodes.size()), filter::RuleConditions{}, variables) {
        bitOf_.clear();
        for (std::size_t i = 0; i < nodes.size(); ++i) bitOf_[nodes[i]] = std::uint32_t(1) << i;
        byNode_ = true;
        listed_ = true;
    }

private:
    KeptNameCounts(const query::TiedMatches& ties, filter::ResultBinder& binder, std::vector<std::string> names,
                   const filter::RuleConditions& conditions, const query::VariableList& variables)
        : ties_(ties), binder_(binder), names_(std::move(names)), lookup_(variables) {
        // The nodes are looked up as the matches hold them (a deep query's
        // copies list millions); where a node has several pairs, the bits
        // of every pair whose name is read are listed, the last standing.
        if (!lookup_.eachNumberOnce()) {
            for (const auto& [numberText, name] : variables) {
                const auto bit = std::find(names_.begin(), names_.end(), filter::associationName(name));
                if (bit != names_.end())
                    bitOf_[query::readLabelNumber(numberText)] = std::uint32_t(1) << std::size_t(bit - names_.begin());
            }
            listed_ = true;
        }
        checker_.emplace(conditions, filter::Polarity::Positive, lookup_.declaredNames());
        checked_.tree = &skeleton_;
    }

public:
    bool usable() const { return !names_.empty() && names_.size() <= kMostNames; }

    // How many of the matches of a tied entry's tree the conditions accept:
    // those that keep every name. Nothing where they cannot be counted so.
    std::optional<ResultCount> accepted(const EmbeddingEntry& e) {
        if (bitAt(e.tree) != 0) return std::nullopt;
        skeleton_.value = e.tree->value;
        checked_.cost = e.cost;
        checked_.position = e.position;
        const Counts* c = countsOf(e.tree);
        if (!c) return std::nullopt;
        ResultCount all = 0;
        for (ResultCount n : c->byMask) all = query::checkedAdd(all, n);
        if (all != query::tieCount(e.tree)) return std::nullopt;
        return c->byMask[fullMask()];
    }

    // How many of the matches of a tied entry's tree hold each set of
    // names (or nodes), by mask; nothing where they cannot be counted so.
    std::optional<std::vector<ResultCount>> matchesByMask(const EmbeddingEntry& e) {
        if (!accepted(e)) return std::nullopt;
        return countsOf(e.tree)->byMask;
    }

private:
    struct Counts {
        std::vector<ResultCount> byMask;
        // The query numbers read that some match holds, lowest and highest
        // (reads false: none).
        bool reads = false;
        std::int64_t lowest = 0, highest = 0;
    };

    std::size_t fullMask() const { return (std::size_t(1) << names_.size()) - 1; }
    std::size_t masks() const { return std::size_t(1) << names_.size(); }

    // The bit of the name a query node binds, or 0 where it binds no name read.
    std::uint32_t bitAt(const Tree* t) {
        const std::optional<std::int64_t> number = queryNumber(t);
        if (!number) return 0;
        auto it = bitOf_.find(*number);
        if (it != bitOf_.end()) return it->second;
        if (listed_) return 0;
        std::uint32_t bit = 0;
        if (const std::string* name = lookup_.nameAt(*number)) {
            const auto at = std::find(names_.begin(), names_.end(), *name);
            if (at != names_.end()) bit = std::uint32_t(1) << std::size_t(at - names_.begin());
        }
        bitOf_.emplace(*number, bit);
        return bit;
    }

    // Recursion over the query's size: expansions nest as its nodes do.
    const Counts* countsOf(const Tree* t) {
        if (auto it = made_.find(t); it != made_.end()) return it->second ? &*it->second : nullptr;
        std::optional<Counts> made = make(t);
        auto& slot = made_[t];
        slot = std::move(made);
        return slot ? &*slot : nullptr;
    }

    std::optional<Counts> make(const Tree* t) {
        if (query::isDeferredFailure(t)) return std::nullopt;
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (!x) return single(t);
        Counts out;
        out.byMask.assign(masks(), 0);
        switch (x->kind) {
            case query::TiedMatches::Kind::Alternatives:
                for (const Tree* p : x->parts) {
                    const Counts* c = countsOf(p);
                    if (!c) return std::nullopt;
                    for (std::size_t m = 0; m < masks(); ++m) out.byMask[m] = query::checkedAdd(out.byMask[m], c->byMask[m]);
                    widen(out, *c);
                }
                return out;
            case query::TiedMatches::Kind::Wrapped:
            case query::TiedMatches::Kind::Joined: {
                // The root binds what its match leaves unmatched below it:
                // more than any one part decides.
                if (bitAt(t) != 0) return std::nullopt;
                out.byMask[0] = 1;
                std::vector<ResultCount> next(masks());
                for (const Tree* p : x->parts) {
                    const Counts* c = countsOf(p);
                    if (!c) return std::nullopt;
                    // The walk of the bindings meets the parts' nodes in
                    // the order of their numbers.
                    if (c->reads && out.reads && c->lowest <= out.highest) return std::nullopt;
                    std::fill(next.begin(), next.end(), 0);
                    for (std::size_t a = 0; a < masks(); ++a) {
                        if (out.byMask[a] == 0) continue;
                        for (std::size_t b = 0; b < masks(); ++b)
                            if (c->byMask[b] != 0)
                                next[a | b] = query::checkedAdd(next[a | b], query::checkedMultiply(out.byMask[a], c->byMask[b]));
                    }
                    out.byMask.swap(next);
                    widen(out, *c);
                }
                return out;
            }
        }
        return std::nullopt;
    }

    static void widen(Counts& out, const Counts& part) {
        if (!part.reads) return;
        out.lowest = out.reads ? std::min(out.lowest, part.lowest) : part.lowest;
        out.highest = out.reads ? std::max(out.highest, part.highest) : part.highest;
        out.reads = true;
    }

    // A tree that stands for itself: the names it keeps, bound alone under
    // the entry's root.
    std::optional<Counts> single(const Tree* t) {
        if (query::tieCount(t) != 1) return std::nullopt;
        Counts out;
        out.byMask.assign(masks(), 0);
        std::vector<const Tree*> open{t};
        while (!open.empty()) {
            const Tree* n = open.back();
            open.pop_back();
            if (query::isDeferredFailure(n)) return std::nullopt;
            if (bitAt(n) != 0) {
                const std::int64_t number = *queryNumber(n);
                out.lowest = out.reads ? std::min(out.lowest, number) : number;
                out.highest = out.reads ? std::max(out.highest, number) : number;
                out.reads = true;
            }
            for (const Tree* k : n->children()) open.push_back(k);
        }
        std::size_t mask = 0;
        if (out.reads) {
            const Tree* kid[1] = {t};
            skeleton_.kids = kid;
            skeleton_.kidCount = 1;
            std::optional<filter::Association> kept = checker_->verify(binder_.partBindings(checked_));
            skeleton_.kids = nullptr;
            skeleton_.kidCount = 0;
            if (kept)
                for (const filter::AssocTriple& triple : *kept) {
                    if (byNode_) {
                        if (auto it = bitOf_.find(triple.number); it != bitOf_.end()) mask |= it->second;
                        continue;
                    }
                    const auto bit = std::find(names_.begin(), names_.end(), triple.name);
                    if (bit != names_.end()) mask |= std::size_t(1) << std::size_t(bit - names_.begin());
                }
        }
        out.byMask[mask] = 1;
        return out;
    }

    const query::TiedMatches& ties_;
    filter::ResultBinder& binder_;
    std::vector<std::string> names_;  // the names read, in the order of their bits
    VariableNameLookup lookup_;
    // Query node number -> its name's bit (0: none read): every node bound
    // where listed_, else those looked up so far.
    std::unordered_map<std::int64_t, std::uint32_t> bitOf_;
    bool listed_ = false;
    bool byNode_ = false;  // bits by node, not by name
    std::optional<filter::ConditionChecker> checker_;
    std::unordered_map<const Tree*, std::optional<Counts>> made_;
    // A tree standing for itself is bound under the entry's root alone.
    Tree skeleton_;
    EmbeddingEntry checked_;
};

}  // namespace

namespace {

// Whether every match of the leaf's entries binds each of the names, and
// exactly one of the nodes `once` (each tied entry's matches counted by the
// names, and by the nodes, they bind).
bool leafMatchesBindAsRead(const ProductListing& p, const query::TiedMatches& ties, std::size_t leaf,
                           const std::vector<std::string>& names, const std::vector<std::int64_t>& once) {
    const std::unique_ptr<filter::ResultBinder> binder =
        resultBinder(p.variables, p.source, filter::RuleConditions{}, filter::ResultTrees::None);
    KeptNameCounts bound(ties, *binder, names, p.variables);
    KeptNameCounts nodes(ties, *binder, once, p.variables);
    if (!bound.usable() || !nodes.usable()) return false;
    LeafAloneProbe alone(p);
    for (const EmbeddingEntry& e : p.product->leaves()[leaf]->entries()) {
        if (ties.find(e.tree)) {
            const std::optional<query::ResultCount> n = bound.accepted(e);
            if (!n || *n != query::tieCount(e.tree)) return false;
            const std::optional<std::vector<query::ResultCount>> byMask = nodes.matchesByMask(e);
            if (!byMask) return false;
            for (std::size_t mask = 0; mask < byMask->size(); ++mask)
                if ((*byMask)[mask] != 0 && std::popcount(mask) != 1) return false;
            continue;
        }
        if (query::tieCount(e.tree) != 1 || query::isDeferredFailure(e.tree)) return false;
        const filter::Association a = binder->partBindings(alone.of(e));
        for (const std::string& name : names)
            if (std::none_of(a.begin(), a.end(), [&](const filter::AssocTriple& t) { return t.name == name; })) return false;
        if (std::count_if(a.begin(), a.end(), [&](const filter::AssocTriple& t) {
                return std::find(once.begin(), once.end(), t.number) != once.end();
            }) != 1)
            return false;
    }
    return true;
}

// The one condition of a product read by one leaf, where later leaves bind
// some of its names too (`and(persona(type()), and(site(closed_auctions(
// closed_auction(X)), categories(category(name(Y)))), category(name(Y))))`
// where &X = Y&): the binding walk meets that leaf's triples first, and
// the condition reads the first triple of each name. So where each match
// of the leaf binds every such name (checked on its entries), the
// condition reads that leaf alone; where it refuses, a name that stands at
// one node of the query alone, in that leaf, is left unbound whatever the
// later leaves bind, and where it accepts it keeps every name: the verdict
// is the leaf's own.
struct ReadInFirstLeaf {
    LeafBinding binding;
    std::vector<filter::RuleConditions> byLeaf;  // the condition at `leaf`
    std::size_t leaf = 0;
    std::vector<std::string> boundLaterToo;  // the names later leaves bind as well
    std::vector<std::int64_t> onceNodes;     // the nodes of a name only the leaf binds
};

std::optional<ReadInFirstLeaf> conditionReadInFirstLeaf(const ProductListing& p) {
    if (!p.conditions.regexConditions.empty() || p.conditions.expressionConditions.size() != 1 || p.variables.empty())
        return std::nullopt;
    std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding || binding->firsts.empty()) return std::nullopt;
    const std::vector<std::string> names = filter::expressionVariables(p.conditions.expressionConditions.front().text);
    if (names.empty()) return std::nullopt;
    const std::vector<std::int64_t>& firsts = binding->firsts;
    // The leaves that bind each name in a joined entry, and its nodes.
    std::unordered_map<std::string, std::vector<std::size_t>> leavesOf;
    std::unordered_map<std::string, std::vector<std::int64_t>> nodesOf;
    for (const auto& [numberText, name] : p.variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        auto after = std::upper_bound(firsts.begin(), firsts.end(), number);
        if (after == firsts.begin()) return std::nullopt;
        const std::size_t leaf = std::size_t(after - firsts.begin()) - 1;
        if (!binding->binds[leaf]) continue;
        const std::string bound = filter::associationName(name);
        nodesOf[bound].push_back(number);
        std::vector<std::size_t>& at = leavesOf[bound];
        if (std::find(at.begin(), at.end(), leaf) == at.end()) at.push_back(leaf);
    }
    std::vector<std::size_t> rank(firsts.size());
    for (std::size_t r = 0; r < binding->order.size(); ++r) rank[binding->order[r]] = r;
    std::optional<std::size_t> first;
    ReadInFirstLeaf out;
    for (const std::string& name : names) {
        auto it = leavesOf.find(name);
        if (it == leavesOf.end()) return std::nullopt;
        const std::size_t leaf = *std::min_element(it->second.begin(), it->second.end(),
                                                   [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
        if (first && *first != leaf) return std::nullopt;
        first = leaf;
        if (it->second.size() > 1)
            out.boundLaterToo.push_back(name);
        else if (out.onceNodes.empty())
            out.onceNodes = nodesOf[name];
    }
    if (out.onceNodes.empty()) return std::nullopt;
    out.leaf = *first;
    out.byLeaf.resize(firsts.size());
    out.byLeaf[out.leaf].expressionConditions = p.conditions.expressionConditions;
    out.binding = std::move(*binding);
    return out;
}

}  // namespace

namespace {

// The entries of the product's leaf `i` that its conditions `c` accept
// (see acceptedTiedLeaves), each tied one standing for the matches they
// accept; with `firstOnly`, no more once one is found. Absent where an
// entry is not counted so.
std::optional<EntryList> acceptedLeafEntries(const ProductListing& p, const query::TiedMatches& ties, std::size_t i,
                                             const filter::RuleConditions& c, bool firstOnly) {
    std::unique_ptr<filter::ResultBinder> binder = resultBinder(p.variables, p.source, c, filter::ResultTrees::None);
    // Patterns alone count a tied entry's matches by the names they
    // keep where they can; other conditions, and entries those names do
    // not count, by the runs of what they read.
    std::optional<KeptNameCounts> counts;
    if (c.expressionConditions.empty()) counts.emplace(ties, *binder, c, p.variables);
    if (counts && !counts->usable()) counts.reset();
    LeafEntryVerdicts verdicts(p, *binder);
    EntryList passed;
    // The tied entries left to count by runs, gathered by cost: one count
    // of a group sets up the runs' checks once for all its entries, and
    // the group stands as one entry of its cost for the matches it
    // accepts (a count reads each leaf's matches by cost alone). A group
    // is counted once it holds kEntriesCountedTogether entries, so that
    // what the count keeps of the trees it has met stays small.
    std::unordered_map<std::int64_t, EntryList> byCost;
    auto countGroup = [&](EntryList& group) {
        const EmbeddingEntry first = group.front();
        const std::size_t entries = group.size();
        const query::SearchResult found{std::move(group), nullptr};
        group = EntryList();
        const std::optional<CheckedTieCount> counted =
            countCheckedTies(found, ties, filter::CountBound{}, *binder, c, p.variables);
        if (!counted) return false;
        checkedRunEntries += entries;
        if (counted->counted != 0) {
            passed.push_back(first);
            passed.back().tree = query::withTieCountOnly(first.tree, counted->counted);
        }
        return true;
    };
    for (const EmbeddingEntry& e : p.product->leaves()[i]->entries()) {
        if (firstOnly && !passed.empty()) return passed;
        if (!ties.find(e.tree)) {
            if (query::tieCount(e.tree) != 1 || query::isDeferredFailure(e.tree)) return std::nullopt;
            if (verdicts.accepts(e)) passed.push_back(e);
            continue;
        }
        if (counts)
            if (const std::optional<query::ResultCount> n = counts->accepted(e)) {
                ++keptNameEntries;
                if (*n == 0) continue;
                passed.push_back(e);
                passed.back().tree = query::withTieCountOnly(e.tree, *n);
                continue;
            }
        EntryList& group = byCost[e.cost];
        group.push_back(e);
        if (group.size() == kEntriesCountedTogether && !countGroup(group)) return std::nullopt;
    }
    for (auto& [cost, group] : byCost)
        if (!group.empty() && !countGroup(group)) return std::nullopt;
    return passed;
}

}  // namespace

std::optional<query::ResultSetPtr> acceptedTiedLeaves(const ProductListing& p, const query::TiedMatches& ties) {
    if (!query::tiesCounted() || !filter::conditionsNeverFail(p.conditions)) return std::nullopt;
    // A name standing in two leaves that no condition reads changes no
    // verdict: each leaf binds by node number as it binds alone, and every
    // condition reads the names of one leaf.
    std::optional<std::vector<filter::RuleConditions>> byLeaf = conditionsByLeaf(p, SharedNames::Allowed);
    std::optional<LeafBinding> binding;
    if (byLeaf) binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (byLeaf && binding && aNameInTwoLeaves(p.variables, binding->firsts)) ++unreadSharedName;
    std::optional<ReadInFirstLeaf> firstLeaf;
    if (!byLeaf || !binding) {
        firstLeaf = conditionReadInFirstLeaf(p);
        if (!firstLeaf) return std::nullopt;
        byLeaf = std::move(firstLeaf->byLeaf);
        binding = std::move(firstLeaf->binding);
        if (!firstLeaf->boundLaterToo.empty() &&
            !leafMatchesBindAsRead(p, ties, firstLeaf->leaf, firstLeaf->boundLaterToo, firstLeaf->onceNodes))
            return std::nullopt;
        ++readInFirstLeaf;
    }
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    std::vector<query::ResultSetPtr> kept;
    kept.reserve(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if ((*byLeaf)[i].empty()) {
            kept.push_back(query::ResultSet::plain(leaves[i]->entries()));
            continue;
        }
        // A condition needs its variables bound: one over a leaf that binds
        // nothing accepts no entry.
        if (!binding->binds[i]) return query::ResultSetPtr();
        std::optional<EntryList> passed = acceptedLeafEntries(p, ties, i, (*byLeaf)[i], false);
        if (!passed) return std::nullopt;
        if (passed->empty()) return query::ResultSetPtr();
        kept.push_back(query::ResultSet::plain(std::move(*passed)));
    }
    return p.product->withLeaves(kept);
}

namespace {

// Whether a name the conditions read stands in two of the whole queries
// under the root group of q (read from their variables alone).
bool aNameReadInTwoQueries(const xml::Tree* q, const filter::RuleConditions& conditions) {
    const std::vector<std::string> read = filter::conditionVariables(conditions);
    std::unordered_map<std::string, std::size_t> queriesOf;
    std::vector<const xml::Tree*> open{q};
    while (!open.empty()) {
        const xml::Tree* t = open.back();
        open.pop_back();
        if (std::string_view group; isGroupRoot(t, &group)) {
            for (const xml::Tree* k : t->children()) open.push_back(k);
            continue;
        }
        std::unordered_set<std::string> names;
        try {
            for (const auto& [number, name] : query::plainAnnotation(t, 2).variables) names.insert(filter::associationName(name));
        } catch (...) {
            // Left to the rule's own steps, which raise it where they do.
            return false;
        }
        for (const std::string& name : names)
            if (std::find(read.begin(), read.end(), name) != read.end() && ++queriesOf[name] == 2) return true;
    }
    return false;
}

}  // namespace

namespace {

bool countedWithoutPairs(const ProductListing& p);

}  // namespace

std::optional<bool> listedProductAcceptsSome(const filter::Rule& rule, const EvalContext& ctx,
                                             const query::VariableList& variables, const index::IndexedDocument& doc) {
    std::string_view group;
    if (rule.count.counts() || !rule.conditions.regexConditions.empty() || rule.conditions.expressionConditions.size() != 1 ||
        variables.empty() || !isGroupRoot(rule.query, &group) || group != "and" ||
        !filter::conditionsNeverFail(rule.conditions) || hasFailingSelector(rule.query) ||
        !variablesUndeclared(rule.conditions, variables).empty() || !aNameReadInTwoQueries(rule.query, rule.conditions))
        return std::nullopt;
    EvalContext merged = ctx;
    merged.namesRead.clear();
    Lazy<QueryResults> results = evaluateQueryTree(merged, 2, rule.query).results;
    query::TiedMatches ties;
    query::TieCountScope scope(ties);
    ProductListing p;
    try {
        p.product = results.get().product;
    } catch (...) {
        // Raised again, as it is, where the listing searches.
        return std::nullopt;
    }
    if (!p.product) return std::nullopt;
    p.variables = variables;
    p.source = documentSource(doc.tree);
    p.conditions = rule.conditions;
    const std::optional<bool> some = firstLeafAcceptsSome(p, ties);
    if (some) {
        ++listedInFirstLeaf;
        return some;
    }
    // Else, where the entries accepted are counted without pairing the
    // matches (countComparedTiedLeaves), none counted: nothing is listed.
    if (!countedWithoutPairs(p)) return std::nullopt;
    std::optional<ComparedCount> counted;
    try {
        counted = countComparedTiedLeaves(p, ties, filter::CountBound{filter::CountBound::Kind::CountAll, 0});
    } catch (...) {
        // Raised again, as it is, where the listing reaches it.
        return std::nullopt;
    }
    if (!counted || counted->anyAccepted) return std::nullopt;
    ++listedByCount;
    return false;
}

namespace {

// Matches counted by cost.
using CountsByCost = std::map<std::int64_t, query::ResultCount>;

CountsByCost countedByCost(const EntryList& entries) {
    CountsByCost out;
    for (const EmbeddingEntry& e : entries) {
        query::ResultCount& n = out[e.cost];
        n = query::checkedAdd(n, query::tieCount(e.tree));
    }
    return out;
}

// `from` less `less`, cost by cost; absent where `less` holds more matches
// of some cost than `from`.
std::optional<CountsByCost> lessByCost(CountsByCost from, const CountsByCost& less) {
    for (const auto& [cost, n] : less) {
        if (n == 0) continue;
        auto it = from.find(cost);
        if (it == from.end() || it->second < n) return std::nullopt;
        it->second -= n;
    }
    return from;
}

// The counts laid out as a leaf's entries: for each cost with matches, the
// leaf's first entry of that cost standing for that many.
EntryList laidOutByCost(const EntryList& entries, CountsByCost counts) {
    EntryList out;
    for (const EmbeddingEntry& e : entries) {
        auto it = counts.find(e.cost);
        if (it == counts.end()) continue;
        if (it->second != 0) {
            out.push_back(e);
            out.back().tree = query::withTieCountOnly(e.tree, it->second);
        }
        counts.erase(it);
    }
    return out;
}

// The patterns of such a count split by what they read: those over the one
// name they read that several leaves bind (`shared`), and, by leaf, those
// over a name that only that leaf holds (`own`, one slot per leaf).
struct SharedNamePatterns {
    std::string name;
    filter::RuleConditions shared;
    std::vector<filter::RuleConditions> own;
};

// Where every pattern reads one name, that name; else where exactly one
// name they read is bound by several leaves and every other stands in one
// leaf alone, which binds it in a joined entry: the split. Absent for every
// other shape.
std::optional<SharedNamePatterns> splitSharedNamePatterns(const ProductListing& p, const LeafBinding& binding) {
    const std::vector<filter::RegexCondition>& rcs = p.conditions.regexConditions;
    SharedNamePatterns out;
    out.own.resize(binding.firsts.size());
    if (std::all_of(rcs.begin(), rcs.end(),
                    [&](const filter::RegexCondition& rc) { return rc.variable == rcs.front().variable; })) {
        out.name = rcs.front().variable;
        out.shared.regexConditions = rcs;
        return out;
    }
    // The leaves that hold each name, and of those the ones that bind it.
    std::unordered_map<std::string, std::vector<std::size_t>> heldIn, boundIn;
    for (const auto& [numberText, variable] : p.variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        const auto after = std::upper_bound(binding.firsts.begin(), binding.firsts.end(), number);
        if (after == binding.firsts.begin()) return std::nullopt;
        const std::size_t leaf = std::size_t(after - binding.firsts.begin()) - 1;
        const std::string bound = filter::associationName(variable);
        std::vector<std::size_t>& held = heldIn[bound];
        if (std::find(held.begin(), held.end(), leaf) == held.end()) held.push_back(leaf);
        std::vector<std::size_t>& in = boundIn[bound];
        if (binding.binds[leaf] && std::find(in.begin(), in.end(), leaf) == in.end()) in.push_back(leaf);
    }
    for (const filter::RegexCondition& rc : rcs) {
        const std::vector<std::size_t>& in = boundIn[rc.variable];
        if (in.size() > 1) {
            if (!out.name.empty() && out.name != rc.variable) return std::nullopt;
            out.name = rc.variable;
            out.shared.regexConditions.push_back(rc);
            continue;
        }
        if (in.size() != 1 || heldIn[rc.variable].size() != 1) return std::nullopt;
        out.own[in.front()].regexConditions.push_back(rc);
    }
    if (out.name.empty()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<ComparedCount> countSharedNameConditions(const ProductListing& p, const query::TiedMatches& ties,
                                                       filter::CountBound count) {
    if (!query::tiesCounted() || !filter::conditionsNeverFail(p.conditions) || p.variables.empty() ||
        p.conditions.regexConditions.empty() || p.conditions.expressionConditions.size() > 1)
        return std::nullopt;
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding || binding->firsts.empty()) return std::nullopt;
    const std::vector<std::int64_t>& firsts = binding->firsts;
    const std::optional<SharedNamePatterns> split = splitSharedNamePatterns(p, *binding);
    if (!split) return std::nullopt;
    const std::string& name = split->name;
    const bool expression = !p.conditions.expressionConditions.empty();
    if (expression &&
        filter::expressionVariables(p.conditions.expressionConditions.front().text) != std::vector<std::string>{name})
        return std::nullopt;
    // The leaves whose matches bind the name in a joined entry.
    std::vector<bool> reads(firsts.size(), false);
    for (const auto& [numberText, variable] : p.variables) {
        if (filter::associationName(variable) != name) continue;
        const std::int64_t number = query::readLabelNumber(numberText);
        const auto after = std::upper_bound(firsts.begin(), firsts.end(), number);
        if (after == firsts.begin()) continue;
        const std::size_t leaf = std::size_t(after - firsts.begin()) - 1;
        if (binding->binds[leaf]) reads[leaf] = true;
    }
    if (std::find(reads.begin(), reads.end(), true) == reads.end()) return std::nullopt;
    // Each leaf that binds the name holds, by cost, the matches that keep no
    // value the patterns pass (`none`) and, under an expression, those that
    // keep exactly one such value, which it refuses (`onceRefused`): its
    // matches checked alone under the patterns keep one value at least, and
    // under every condition are refused exactly where they keep one that
    // the expression refuses.
    // Patterns over a name of one leaf alone keep or drop that leaf's
    // matches whatever the other leaves hold: each leaf's matches are first
    // narrowed to those its own patterns accept (`base`), and the shared
    // name's verdicts are taken among those.
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    std::vector<EntryList> base(leaves.size()), none(leaves.size()), onceRefused(leaves.size());
    bool narrowed = false;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (split->own[i].empty()) {
            base[i] = leaves[i]->entries();
            continue;
        }
        narrowed = true;
        std::optional<EntryList> accepted = acceptedLeafEntries(p, ties, i, split->own[i], false);
        if (!accepted) return std::nullopt;
        if (accepted->empty()) return ComparedCount{};
        base[i] = std::move(*accepted);
    }
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (!reads[i]) continue;
        const EntryList& entries = base[i];
        filter::RuleConditions patterns = split->shared;
        for (const filter::RegexCondition& rc : split->own[i].regexConditions) patterns.regexConditions.push_back(rc);
        const std::optional<EntryList> passing = acceptedLeafEntries(p, ties, i, patterns, false);
        if (!passing) return std::nullopt;
        const CountsByCost kept = countedByCost(*passing);
        const std::optional<CountsByCost> keptNone = lessByCost(countedByCost(entries), kept);
        if (!keptNone) return std::nullopt;
        none[i] = laidOutByCost(entries, *keptNone);
        if (!expression) continue;
        patterns.expressionConditions = p.conditions.expressionConditions;
        const std::optional<EntryList> accepted = acceptedLeafEntries(p, ties, i, patterns, false);
        if (!accepted) return std::nullopt;
        const std::optional<CountsByCost> refused = lessByCost(kept, countedByCost(*accepted));
        if (!refused) return std::nullopt;
        onceRefused[i] = laidOutByCost(entries, *refused);
    }
    // The patterns drop every value they refuse, and the expression reads
    // the first value left (the first leaf's, in the order the entry binds
    // them) and, where it refuses, drops it: an entry keeps the name, and is
    // accepted, unless its leaves keep no value at all, or keep one between
    // them which the expression refuses. Those refused entries are the
    // product of the leaves' `none`, and for each leaf the product of its
    // `onceRefused` with the other leaves' `none`: whatever the order the
    // leaves bind in.
    std::vector<query::ResultSetPtr> every(leaves.size()), noneSet(leaves.size()), onceSet(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        every[i] = query::ResultSet::plain(std::move(base[i]));
        if (!reads[i]) continue;
        if (!none[i].empty()) noneSet[i] = query::ResultSet::plain(std::move(none[i]));
        if (!onceRefused[i].empty()) onceSet[i] = query::ResultSet::plain(std::move(onceRefused[i]));
    }
    std::vector<query::ResultSetPtr> refusedProducts;
    auto addRefused = [&](std::optional<std::size_t> once) {
        std::vector<query::ResultSetPtr> kept;
        kept.reserve(leaves.size());
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            const query::ResultSetPtr& leaf = !reads[i] ? every[i] : once == i ? onceSet[i] : noneSet[i];
            if (!leaf) return;
            kept.push_back(leaf);
        }
        refusedProducts.push_back(p.product->withLeaves(kept));
    };
    addRefused(std::nullopt);
    if (expression)
        for (std::size_t i = 0; i < leaves.size(); ++i)
            if (reads[i]) addRefused(i);
    ++sharedNamePatterns;
    if (expression) ++sharedNameExpressions;
    // A product of more entries than a count holds may still accept fewer:
    // counted the other way, which fails only where those do.
    try {
        const query::ResultSetPtr whole = narrowed ? p.product->withLeaves(every) : p.product;
        const query::ResultCount all = whole->size();
        query::ResultCount refused = 0;
        for (const query::ResultSetPtr& r : refusedProducts) refused = query::checkedAdd(refused, r->size());
        if (refused > all) return std::nullopt;
        ComparedCount out{all != refused, all - refused};
        if (count.hasCostBound()) {
            const query::ResultCount within = whole->countWithin(count.costBound);
            query::ResultCount refusedWithin = 0;
            for (const query::ResultSetPtr& r : refusedProducts)
                refusedWithin = query::checkedAdd(refusedWithin, r->countWithin(count.costBound));
            if (refusedWithin > within) return std::nullopt;
            out.counted = within - refusedWithin;
        }
        return out;
    } catch (const Fatal&) {
        return std::nullopt;
    }
}

std::optional<bool> firstLeafAcceptsSome(const ProductListing& p, const query::TiedMatches& ties) {
    if (!query::tiesCounted() || !filter::conditionsNeverFail(p.conditions)) return std::nullopt;
    const std::optional<ReadInFirstLeaf> firstLeaf = conditionReadInFirstLeaf(p);
    if (!firstLeaf || firstLeaf->boundLaterToo.empty() ||
        !leafMatchesBindAsRead(p, ties, firstLeaf->leaf, firstLeaf->boundLaterToo, firstLeaf->onceNodes))
        return std::nullopt;
    if (!firstLeaf->binding.binds[firstLeaf->leaf]) return false;
    const std::optional<EntryList> passed =
        acceptedLeafEntries(p, ties, firstLeaf->leaf, firstLeaf->byLeaf[firstLeaf->leaf], true);
    if (!passed) return std::nullopt;
    return !passed->empty();
}

namespace {

// How many matches the tied entries of a product stand for, per entry of
// its leaves, at least, before they are counted by the keys of their
// matches (countComparedTiedLeaves).
constexpr std::size_t kTiesPerEntryWorthGrouping = 4;

}  // namespace

namespace {

thread_local std::uint64_t splitByBinding = 0;  // see productsSplitByBinding
thread_local std::uint64_t neverBound = 0;      // see productsWithANameNeverBound

// The tally of such a product's accepted entries with its tied entries
// grouped by the keys of their matches (ChoiceConditions::groupTiesBy).
std::optional<ComparedCount> tallyTiesGrouped(const ProductListing& p, const query::TiedMatches& ties, filter::CountBound count) {
    std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(p);
    if (!byChoice) return std::nullopt;
    byChoice->groupTiesBy(ties);
    std::optional<std::int64_t> bound;
    if (count.hasCostBound()) bound = count.costBound;
    const std::optional<ChoiceConditions::Tally> t = byChoice->tally(bound, true, ChoiceConditions::TallyNeed::Counts);
    if (!t) return std::nullopt;
    return ComparedCount{t->accepted != 0, bound ? t->within : t->accepted};
}

// A leaf that binds, of the variables, only one name the comparison reads,
// which a later leaf in the binding order binds too, its entries split by
// whether they bind it (none tied).
struct SplitLeaf {
    std::size_t leaf = 0;
    std::size_t later = 0;  // the leaf that binds every other variable
    EntryList binding, bindingNothing;
};

// Where the product's one condition compares two names, one of which a
// leaf binds before the leaf that binds both (`and(category(name(Y)),
// site(closed_auctions(closed_auction(X)), categories(category(name(Y)))))`
// where &X = Y&): that leaf's entries split by whether they bind the name.
// No other leaf binds a variable.
std::optional<SplitLeaf> splitByName(const ProductListing& p) {
    if (!p.conditions.regexConditions.empty() || p.conditions.expressionConditions.size() != 1) return std::nullopt;
    const std::vector<std::string> names = filter::expressionVariables(p.conditions.expressionConditions.front().text);
    if (names.size() != 2 || names[0] == names[1]) return std::nullopt;
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding || binding->firsts.empty()) return std::nullopt;
    const std::vector<std::int64_t>& firsts = binding->firsts;
    // The names each leaf binds.
    std::vector<std::unordered_set<std::string>> namesOf(firsts.size());
    for (const auto& [numberText, name] : p.variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        auto after = std::upper_bound(firsts.begin(), firsts.end(), number);
        if (after == firsts.begin()) return std::nullopt;
        namesOf[std::size_t(after - firsts.begin()) - 1].insert(filter::associationName(name));
    }
    // The first two leaves that bind, in the binding order: one that binds
    // one of the names alone, then one that binds both; no other binds.
    std::vector<std::size_t> binding2;
    for (std::size_t i : binding->order)
        if (!namesOf[i].empty()) binding2.push_back(i);
    if (binding2.size() != 2 || !binding->binds[binding2[0]] || !binding->binds[binding2[1]]) return std::nullopt;
    const std::unordered_set<std::string>& first = namesOf[binding2[0]];
    const std::unordered_set<std::string> both{names[0], names[1]};
    if (first.size() != 1 || !both.count(*first.begin()) || namesOf[binding2[1]] != both) return std::nullopt;
    SplitLeaf out;
    out.leaf = binding2[0];
    out.later = binding2[1];
    std::unique_ptr<filter::ResultBinder> binder = resultBinder(p.variables, p.source, {}, filter::ResultTrees::None);
    LeafBindings alone(p, *binder);
    for (const EmbeddingEntry& e : p.product->leaves()[out.leaf]->entries()) {
        if (query::tieCount(e.tree) != 1 || query::isDeferredFailure(e.tree)) return std::nullopt;
        (alone.of(e).empty() ? out.bindingNothing : out.binding).push_back(e);
    }
    return out;
}

// Whether a name the product's conditions (which cannot fail) read stands
// only in queries whose leaves bind nothing in a joined entry (their nodes
// come before those of a leaf the walk of the bindings meets first): no
// entry binds it, and none is accepted.
bool aNameReadNeverBound(const ProductListing& p) {
    if (!filter::conditionsNeverFail(p.conditions) || !variablesUndeclared(p.conditions, p.variables).empty()) return false;
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding || binding->firsts.empty()) return false;
    const std::vector<std::int64_t>& firsts = binding->firsts;
    std::unordered_set<std::string> bound;
    for (const auto& [numberText, name] : p.variables) {
        auto after = std::upper_bound(firsts.begin(), firsts.end(), query::readLabelNumber(numberText));
        if (after != firsts.begin() && binding->binds[std::size_t(after - firsts.begin()) - 1])
            bound.insert(filter::associationName(name));
    }
    for (const std::string& name : filter::conditionVariables(p.conditions))
        if (!bound.count(name)) return true;
    return false;
}

// Whether countComparedTiedLeaves counts p's accepted entries without
// making the keys of its matches' pairs: where a name read is never bound,
// or the split by a name bound before (splitByName) applies.
bool countedWithoutPairs(const ProductListing& p) { return aNameReadNeverBound(p) || splitByName(p); }

}  // namespace

std::optional<ComparedCount> countComparedTiedLeaves(const ProductListing& p, const query::TiedMatches& ties,
                                                     filter::CountBound count) {
    if (!count.counts() || !query::tiesCounted()) return std::nullopt;
    if (aNameReadNeverBound(p)) {
        ++neverBound;
        return ComparedCount{};
    }
    // Where the tied entries stand for few matches beside the entries, the
    // search with the ties that bind what the conditions read kept apart
    // makes few more entries, each counted from its keys sorted: that is
    // left to the caller.
    std::size_t entries = 0;
    for (const query::ResultSet* leaf : p.product->leaves()) entries += leaf->entries().size();
    const ResultCount worthGrouping = ResultCount(kTiesPerEntryWorthGrouping) * entries;
    ResultCount tied = 0;
    for (const query::ResultSet* leaf : p.product->leaves())
        for (const EmbeddingEntry& e : leaf->entries())
            if (tied <= worthGrouping && ties.find(e.tree)) tied += std::min(query::tieCount(e.tree), worthGrouping + 1);
    if (tied <= worthGrouping) return std::nullopt;
    std::optional<SplitLeaf> split = splitByName(p);
    if (!split || split->bindingNothing.empty()) return tallyTiesGrouped(p, ties, count);
    // With an entry of the split leaf that binds the name, the condition
    // reads it there, and the later leaf's matches only for the other name:
    // they are keyed by it alone (ChoiceConditions::groupTiesBy). With one
    // that binds nothing, the condition reads the later leaf alone, whose
    // entries are counted by the matches it accepts (acceptedTiedLeaves).
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    auto withLeaf = [&](std::size_t leaf, EntryList entries) {
        std::vector<query::ResultSetPtr> kept;
        kept.reserve(leaves.size());
        for (std::size_t i = 0; i < leaves.size(); ++i)
            kept.push_back(i == leaf ? query::ResultSet::plain(std::move(entries))
                                     : query::ResultSet::plain(leaves[i]->entries()));
        return p.product->withLeaves(kept);
    };
    ComparedCount out;
    if (!split->binding.empty()) {
        ProductListing named = p;
        named.product = withLeaf(split->leaf, std::move(split->binding));
        const std::optional<ComparedCount> n = tallyTiesGrouped(named, ties, count);
        if (!n) return std::nullopt;
        out = *n;
    }
    ProductListing unnamed = p;
    unnamed.product = withLeaf(split->leaf, std::move(split->bindingNothing));
    std::optional<EntryList> passed = acceptedLeafEntries(unnamed, ties, split->later, p.conditions, false);
    if (!passed) return std::nullopt;
    ++splitByBinding;
    if (passed->empty()) return out;
    ProductListing alone = unnamed;
    alone.product = unnamed.product->withLeaves([&] {
        std::vector<query::ResultSetPtr> kept;
        for (std::size_t i = 0; i < leaves.size(); ++i)
            kept.push_back(
                query::ResultSet::plain(i == split->later ? std::move(*passed) : unnamed.product->leaves()[i]->entries()));
        return kept;
    }());
    const ResultCount all = alone.product->size();
    if (all == 0) return out;
    out.anyAccepted = true;
    out.counted = query::checkedAdd(out.counted, count.hasCostBound() ? alone.product->countWithin(count.costBound) : all);
    return out;
}

std::optional<ComparedCount> countKeptNames(const query::SearchResult& found, const query::TiedMatches& ties,
                                            filter::CountBound count, filter::ResultBinder& binder,
                                            const filter::RuleConditions& conditions, const query::VariableList& variables) {
    if (!conditions.expressionConditions.empty() || !query::tiesCounted()) return std::nullopt;
    KeptNameCounts counts(ties, binder, conditions, variables);
    if (!counts.usable()) return std::nullopt;
    ComparedCount out;
    for (const EmbeddingEntry& e : found.all()) {
        const bool withinBound = !count.hasCostBound() || e.cost <= count.costBound;
        if (!ties.find(e.tree)) {
            if (!binder.examine(e)) continue;
            out.anyAccepted = true;
            if (withinBound) out.counted = query::checkedAdd(out.counted, query::tieCount(e.tree));
            continue;
        }
        const std::optional<query::ResultCount> n = counts.accepted(e);
        if (!n) return std::nullopt;
        ++keptNameEntries;
        if (*n == 0) continue;
        out.anyAccepted = true;
        if (withinBound) out.counted = query::checkedAdd(out.counted, *n);
    }
    return out;
}

std::uint64_t entriesCountedByKeptNames() { return keptNameEntries; }

std::uint64_t leafEntriesCountedByRuns() { return checkedRunEntries; }

std::uint64_t productsReadInFirstLeaf() { return readInFirstLeaf; }

std::uint64_t productsWithAnUnreadSharedName() { return unreadSharedName; }

std::uint64_t productsCountedByRefusedMatches() { return sharedNamePatterns; }

std::uint64_t productsCountedUnderAnExpressionOverASharedName() { return sharedNameExpressions; }

std::uint64_t listingsDecidedInFirstLeaf() { return listedInFirstLeaf; }

std::uint64_t productsSplitByBinding() { return splitByBinding; }

std::uint64_t listingsFoundEmptyByCount() { return listedByCount; }

std::uint64_t productsWithANameNeverBound() { return neverBound; }

}  // namespace axf::app
