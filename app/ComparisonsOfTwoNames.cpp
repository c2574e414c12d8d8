// Whether some choice of a product passes several comparisons of two
// names, from the first triples its leaves' matches bind.
#include "app/ComparisonsOfTwoNames.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "app/SlotComparison.h"
#include "app/TiedListing.h"
#include "app/VariablesStep.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/ExpToken.h"
#include "filter/VariableBinding.h"
#include "query/FailureTree.h"
#include "query/NodeLabel.h"
#include "query/ResultSet.h"
#include "query/TreeJoin.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;

namespace {

thread_local std::uint64_t pairsChecked = 0;        // see comparedFirstTriplePairs
thread_local std::uint64_t everyChoiceRefused = 0;  // see choicesFoundRefusedByFirstTriples
thread_local bool pairingOff = false;               // see FirstTriplePairingOff

// The most first-triple pairs one tree's matches may stand for before the
// reading gives up.
constexpr std::size_t kMostStates = std::size_t(1) << 16;
// Past the first triples read, the most pairs checked on top of a few per
// triple.
constexpr std::size_t kMostExtraChecks = std::size_t(1) << 16;
constexpr std::size_t kChecksPerTriple = 8;

constexpr std::int32_t kUnbound = -1;

// What a match reads first of each of the two names: the number of its
// first triple of that name (FirstTriples::triple), or kUnbound.
struct FirstPair {
    std::int32_t first[2] = {kUnbound, kUnbound};
    std::uint64_t code() const { return (std::uint64_t(std::uint32_t(first[0])) << 32) | std::uint32_t(first[1]); }
};

// The first pairs of a tree's matches, each once, and the node numbers its
// matches bind, lowest and highest (binds false: none).
struct Made {
    std::vector<FirstPair> pairs;
    bool binds = false;
    std::int64_t lowest = 0, highest = 0;
};

// Reads the first pairs of the matches a tree stands for. A match binds
// what the trees that stand for themselves in it bind, each alone under the
// product's root, one after another by query node number; so a join's
// first triple of a name is its first part's that binds it, and the pairs
// of an expansion follow from those of its parts.
class FirstTriples {
public:
    FirstTriples(const query::TiedMatches& ties, filter::ResultBinder& binder, const std::string& rootName,
                 const std::string (&names)[2], const query::VariableList& variables)
        : ties_(ties), binder_(binder), names_{names[0], names[1]} {
        root_.value = ELNode{rootName, {}};
        for (const auto& [numberText, name] : variables) bound_.insert(query::readLabelNumber(numberText));
    }

    // Null where the pairs cannot be told so (a tree that stands for several
    // without its expansion, a failure in place of a match, a root that
    // binds over its parts, parts whose bindings interleave, or pairs past
    // kMostStates).
    const Made* madeOf(const Tree* t) {
        if (auto it = made_.find(t); it != made_.end()) return it->second ? &*it->second : nullptr;
        std::optional<Made> made = make(t);
        auto& slot = made_[t];
        slot = std::move(made);
        return slot ? &*slot : nullptr;
    }
    // Drops what was made for the trees read so far (an entry's are mostly
    // its own); the triples stay numbered.
    void forget() { made_.clear(); }

    const filter::AssocTriple& triple(std::int32_t n) const { return triples_[std::size_t(n)]; }

private:
    // Recursion over the query's size: expansions nest as its nodes do.
    std::optional<Made> make(const Tree* t) {
        if (query::isDeferredFailure(t)) return std::nullopt;
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (!x) return single(t);
        if (x->kind == query::TiedMatches::Kind::Alternatives) {
            Made out;
            std::unordered_set<std::uint64_t> seen;
            for (const Tree* p : x->parts) {
                const Made* m = madeOf(p);
                if (!m) return std::nullopt;
                for (const FirstPair& f : m->pairs)
                    if (seen.insert(f.code()).second) out.pairs.push_back(f);
                if (out.pairs.size() > kMostStates) return std::nullopt;
                widen(out, *m);
            }
            return out;
        }
        if (const std::optional<std::int64_t> number = queryNumber(t); number && bound_.count(*number)) return std::nullopt;
        Made out;
        out.pairs.push_back(FirstPair{});
        for (const Tree* p : x->parts) {
            const Made* m = madeOf(p);
            if (!m) return std::nullopt;
            if (m->binds && out.binds && m->lowest <= out.highest) return std::nullopt;
            // What the part may read first of each name, each once.
            std::vector<std::int32_t> firsts[2];
            for (int k = 0; k < 2; ++k) {
                std::unordered_set<std::int32_t> seen;
                for (const FirstPair& f : m->pairs)
                    if (seen.insert(f.first[k]).second) firsts[k].push_back(f.first[k]);
            }
            std::vector<FirstPair> next;
            std::unordered_set<std::uint64_t> seen;
            auto add = [&](const FirstPair& f) {
                if (seen.insert(f.code()).second) next.push_back(f);
            };
            for (const FirstPair& before : out.pairs) {
                const bool has0 = before.first[0] != kUnbound, has1 = before.first[1] != kUnbound;
                if (has0 && has1) {
                    add(before);
                } else if (has0) {
                    for (std::int32_t f1 : firsts[1]) add(FirstPair{{before.first[0], f1}});
                } else if (has1) {
                    for (std::int32_t f0 : firsts[0]) add(FirstPair{{f0, before.first[1]}});
                } else {
                    for (const FirstPair& f : m->pairs) add(f);
                }
                if (next.size() > kMostStates) return std::nullopt;
            }
            out.pairs = std::move(next);
            widen(out, *m);
        }
        return out;
    }

    // A tree that stands for itself: what it binds alone under the root.
    std::optional<Made> single(const Tree* t) {
        if (query::tieCount(t) != 1) return std::nullopt;
        Made out;
        FirstPair f;
        for (filter::AssocTriple& triple : partBindingsUnder(binder_, root_, t)) {
            out.lowest = out.binds ? std::min(out.lowest, triple.number) : triple.number;
            out.highest = out.binds ? std::max(out.highest, triple.number) : triple.number;
            out.binds = true;
            for (int k = 0; k < 2; ++k)
                if (f.first[k] == kUnbound && triple.name == names_[k]) f.first[k] = numbered(std::move(triple));
        }
        out.pairs.push_back(f);
        return out;
    }

    // The number of the triple among those read, one for each name and
    // values (the node number reads nothing the comparisons read).
    std::int32_t numbered(filter::AssocTriple t) {
        key_.clear();
        const std::int64_t number = t.number;
        t.number = 0;
        appendConditionKey(key_, t);
        t.number = number;
        auto [at, fresh] = numberOf_.try_emplace(key_, std::int32_t(triples_.size()));
        if (fresh) triples_.push_back(std::move(t));
        return at->second;
    }

    static void widen(Made& out, const Made& part) {
        if (!part.binds) return;
        out.lowest = out.binds ? std::min(out.lowest, part.lowest) : part.lowest;
        out.highest = out.binds ? std::max(out.highest, part.highest) : part.highest;
        out.binds = true;
    }

    const query::TiedMatches& ties_;
    filter::ResultBinder& binder_;
    std::string names_[2];
    Tree root_;
    std::unordered_set<std::int64_t> bound_;  // the query numbers of the variables
    std::unordered_map<const Tree*, std::optional<Made>> made_;
    std::vector<filter::AssocTriple> triples_;
    std::unordered_map<std::string, std::int32_t> numberOf_;
    std::string key_;
};

// The two names the conditions compare, the one bound at a single node of
// the query first; nothing where the conditions are not comparisons of
// them as someChoicePassesComparisons wants.
std::optional<std::array<std::string, 2>> comparedNames(const filter::RuleConditions& conditions,
                                                        const query::VariableList& variables) {
    if (!conditions.regexConditions.empty() || conditions.expressionConditions.size() < 2) return std::nullopt;
    const std::vector<std::string> names = filter::conditionVariables(conditions);
    if (names.size() != 2 || names[0] == names[1]) return std::nullopt;
    bool equality = false;
    for (const filter::ExpressionCondition& e : conditions.expressionConditions) {
        const std::vector<std::string> read = filter::expressionVariables(e.text);
        // Each reads the first triple of each name, once.
        if (read.size() != 2 || read[0] == read[1]) return std::nullopt;
        const std::optional<filter::ExpComparison> shape = filter::ExpCondition(e.text, read).comparison();
        if (shape && shape->op == filter::ExpTokenKind::TokenEq && shape->textual && shape->left.size() == 1 &&
            shape->right.size() == 1 && shape->left.front() != shape->right.front())
            equality = true;
    }
    if (!equality) return std::nullopt;
    std::size_t nodes[2] = {0, 0};
    for (const auto& [numberText, name] : variables) {
        const std::string bound = filter::associationName(name);
        for (int k = 0; k < 2; ++k) nodes[k] += bound == names[std::size_t(k)] ? 1 : 0;
    }
    if (nodes[0] == 1) return std::array<std::string, 2>{names[0], names[1]};
    if (nodes[1] == 1) return std::array<std::string, 2>{names[1], names[0]};
    return std::nullopt;
}

}  // namespace

std::optional<bool> someChoicePassesComparisons(const ProductListing& p, const query::TiedMatches& ties) {
    if (pairingOff || !p.product || p.variables.empty() || !filter::conditionsNeverFail(p.conditions)) return std::nullopt;
    const std::optional<std::array<std::string, 2>> compared = comparedNames(p.conditions, p.variables);
    if (!compared) return std::nullopt;
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding) return std::nullopt;
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    const std::unique_ptr<filter::ResultBinder> binder =
        resultBinder(p.variables, p.source, p.conditions, filter::ResultTrees::None);
    // Nothing here reads the bound subtrees but the comparisons.
    filter::ValuesOnlyBinding valuesOnly(*binder);
    const std::string names[2] = {(*compared)[0], (*compared)[1]};
    FirstTriples reader(ties, *binder, combinedRootName(query::ResultSet::rootName(p.product->root())), names, p.variables);
    // By name, the first triples a choice may read: the leaves in the order
    // their triples stand, each read while every leaf before it has a match
    // that binds none of the name.
    std::vector<std::int32_t> firsts[2];
    std::unordered_set<std::int32_t> listed[2];
    bool open[2] = {true, true};
    for (std::size_t i : binding->order) {
        if (!binding->binds[i]) continue;
        bool leafBinds[2] = {false, false}, leafLeaves[2] = {false, false};
        std::vector<std::int32_t> leafFirsts[2];
        std::unordered_set<std::int32_t> leafSeen[2];
        for (const EmbeddingEntry& e : leaves[i]->entries()) {
            if (e.cost < 0) return std::nullopt;
            const Made* m = reader.madeOf(e.tree);
            if (!m) return std::nullopt;
            for (const FirstPair& f : m->pairs)
                for (int k = 0; k < 2; ++k) {
                    if (f.first[k] == kUnbound) {
                        leafLeaves[k] = true;
                        continue;
                    }
                    leafBinds[k] = true;
                    if (leafSeen[k].insert(f.first[k]).second) leafFirsts[k].push_back(f.first[k]);
                }
            reader.forget();
        }
        // A leaf whose matches bind both names pairs them itself.
        if (leafBinds[0] && leafBinds[1]) return std::nullopt;
        for (int k = 0; k < 2; ++k) {
            if (!open[k]) continue;
            for (std::int32_t f : leafFirsts[k])
                if (listed[k].insert(f).second) firsts[k].push_back(f);
            open[k] = leafLeaves[k];
        }
    }
    if (firsts[0].empty() || firsts[1].empty()) {
        ++everyChoiceRefused;
        return false;
    }
    // Under `A = B`, a choice passes only where a value of one first triple
    // shares its class with one of the other: the second name's triples by
    // the classes of their values.
    filter::ConditionValues values;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byClass;
    std::vector<std::uint64_t> classes;
    auto classesOf = [&](const filter::AssocTriple& t) {
        classes.clear();
        for (const Tree* s : t.subtrees) classes.push_back(equalClass(values, values.idOf(s)));
        std::sort(classes.begin(), classes.end());
        classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    };
    for (std::uint32_t j = 0; j < firsts[1].size(); ++j) {
        classesOf(reader.triple(firsts[1][j]));
        for (std::uint64_t c : classes) byClass[c].push_back(j);
    }
    std::vector<std::string> declared;
    for (const std::string& name : p.variables.distinctNames()) declared.push_back(filter::associationName(name));
    filter::ConditionChecker checker(p.conditions, filter::Polarity::Positive, std::move(declared));
    const std::size_t mostChecks = kMostExtraChecks + kChecksPerTriple * (firsts[0].size() + firsts[1].size());
    std::size_t checks = 0;
    std::vector<std::uint32_t> stamp(firsts[1].size(), 0);
    for (std::uint32_t i = 0; i < firsts[0].size(); ++i) {
        const filter::AssocTriple& first = reader.triple(firsts[0][i]);
        classesOf(first);
        for (std::uint64_t c : classes) {
            const auto it = byClass.find(c);
            if (it == byClass.end()) continue;
            for (std::uint32_t j : it->second) {
                if (stamp[j] == i + 1) continue;
                stamp[j] = i + 1;
                if (++checks > mostChecks) return std::nullopt;
                ++pairsChecked;
                const std::optional<filter::Association> kept =
                    checker.verifyUnread(filter::Association{first, reader.triple(firsts[1][j])});
                if (!kept) continue;
                bool held[2] = {false, false};
                for (const filter::AssocTriple& t : *kept)
                    for (int k = 0; k < 2; ++k) held[k] = held[k] || t.name == names[k];
                if (held[0] && held[1]) return true;
            }
        }
    }
    ++everyChoiceRefused;
    return false;
}

std::uint64_t comparedFirstTriplePairs() { return pairsChecked; }
std::uint64_t choicesFoundRefusedByFirstTriples() { return everyChoiceRefused; }

FirstTriplePairingOff::FirstTriplePairingOff() : before_(pairingOff) { pairingOff = true; }
FirstTriplePairingOff::~FirstTriplePairingOff() { pairingOff = before_; }

}  // namespace axf::app
