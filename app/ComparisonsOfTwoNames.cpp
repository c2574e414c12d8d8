// Whether some choice of a product passes several comparisons of two
// names, from the first triples its leaves' matches bind.
#include "app/ComparisonsOfTwoNames.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/PairCount.h"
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

thread_local std::uint64_t pairsChecked = 0;          // see comparedFirstTriplePairs
thread_local std::uint64_t everyChoiceRefused = 0;    // see choicesFoundRefusedByFirstTriples
thread_local bool pairingOff = false;                 // see FirstTriplePairingOff
thread_local std::uint64_t countsByFirstTriples = 0;  // see choicesCountedByFirstTriples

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
// matches bind, lowest and highest (binds false: none). Where the reader
// counts, how many of the matches read each pair first (by pair).
struct Made {
    std::vector<FirstPair> pairs;
    std::vector<query::ResultCount> counts;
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
    // `counting`: each tree's pairs are weighed by the matches that read
    // them (Made::counts).
    FirstTriples(const query::TiedMatches& ties, filter::ResultBinder& binder, const std::string& rootName,
                 const std::string (&names)[2], const query::VariableList& variables, bool counting = false)
        : ties_(ties), binder_(binder), names_{names[0], names[1]}, counting_(counting) {
        root_.value = ELNode{rootName, {}};
        for (const auto& [numberText, name] : variables) bound_.insert(query::readLabelNumber(numberText));
    }

    // Null where the pairs cannot be told so (a tree that stands for several
    // without its expansion, a failure in place of a match, a root that
    // binds over its parts, parts whose bindings interleave, pairs past
    // kMostStates, or counts past what a count holds).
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
            std::unordered_map<std::uint64_t, std::size_t> seen;
            for (const Tree* p : x->parts) {
                const Made* m = madeOf(p);
                if (!m) return std::nullopt;
                for (std::size_t j = 0; j < m->pairs.size(); ++j) {
                    const auto [at, fresh] = seen.try_emplace(m->pairs[j].code(), out.pairs.size());
                    if (fresh) out.pairs.push_back(m->pairs[j]);
                    if (counting_ && !addCount(out.counts, at->second, m->counts[j])) return std::nullopt;
                }
                if (out.pairs.size() > kMostStates) return std::nullopt;
                widen(out, *m);
            }
            return out;
        }
        if (const std::optional<std::int64_t> number = queryNumber(t); number && bound_.count(*number)) return std::nullopt;
        Made out;
        out.pairs.push_back(FirstPair{});
        if (counting_) out.counts.push_back(1);
        for (const Tree* p : x->parts) {
            const Made* m = madeOf(p);
            if (!m) return std::nullopt;
            if (m->binds && out.binds && m->lowest <= out.highest) return std::nullopt;
            // What the part may read first of each name, each once, with
            // the matches that read it; and all the part's matches.
            std::vector<std::int32_t> firsts[2];
            std::vector<query::ResultCount> firstCounts[2];
            query::ResultCount all = 0;
            for (int k = 0; k < 2; ++k) {
                std::unordered_map<std::int32_t, std::size_t> seen;
                for (std::size_t j = 0; j < m->pairs.size(); ++j) {
                    const auto [at, fresh] = seen.try_emplace(m->pairs[j].first[k], firsts[k].size());
                    if (fresh) firsts[k].push_back(m->pairs[j].first[k]);
                    if (counting_ && !addCount(firstCounts[k], at->second, m->counts[j])) return std::nullopt;
                }
            }
            if (counting_)
                for (const query::ResultCount n : firstCounts[0])
                    if (__builtin_add_overflow(all, n, &all)) return std::nullopt;
            std::vector<FirstPair> next;
            std::vector<query::ResultCount> nextCounts;
            std::unordered_map<std::uint64_t, std::size_t> seen;
            bool fits = true;
            auto add = [&](const FirstPair& f, query::ResultCount before, query::ResultCount matches) {
                const auto [at, fresh] = seen.try_emplace(f.code(), next.size());
                if (fresh) next.push_back(f);
                query::ResultCount n = 0;
                if (counting_ && (__builtin_mul_overflow(before, matches, &n) || !addCount(nextCounts, at->second, n)))
                    fits = false;
            };
            for (std::size_t b = 0; b < out.pairs.size(); ++b) {
                const FirstPair& before = out.pairs[b];
                const query::ResultCount was = counting_ ? out.counts[b] : 0;
                const bool has0 = before.first[0] != kUnbound, has1 = before.first[1] != kUnbound;
                if (has0 && has1) {
                    add(before, was, all);
                } else if (has0) {
                    for (std::size_t j = 0; j < firsts[1].size(); ++j)
                        add(FirstPair{{before.first[0], firsts[1][j]}}, was, counting_ ? firstCounts[1][j] : 0);
                } else if (has1) {
                    for (std::size_t j = 0; j < firsts[0].size(); ++j)
                        add(FirstPair{{firsts[0][j], before.first[1]}}, was, counting_ ? firstCounts[0][j] : 0);
                } else {
                    for (std::size_t j = 0; j < m->pairs.size(); ++j) add(m->pairs[j], was, counting_ ? m->counts[j] : 0);
                }
                if (!fits || next.size() > kMostStates) return std::nullopt;
            }
            out.pairs = std::move(next);
            out.counts = std::move(nextCounts);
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
        if (counting_) out.counts.push_back(1);
        return out;
    }

    // Adds n to counts[at], the slot made where it is new; false past
    // what a count holds.
    static bool addCount(std::vector<query::ResultCount>& counts, std::size_t at, query::ResultCount n) {
        if (at == counts.size()) counts.push_back(0);
        return !__builtin_add_overflow(counts[at], n, &counts[at]);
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
    bool counting_ = false;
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

// What both readings of two compared names start from: the names, the
// product's leaves and which of them bind each name, and the reader of
// first triples over a binder that binds values only (nothing here reads
// the bound subtrees but the comparisons).
struct ComparedNamesReading {
    ComparedNamesReading(const ProductListing& p, const query::TiedMatches& ties, LeafBinding leafBinding,
                         const std::array<std::string, 2>& compared, bool counting)
        : binding(std::move(leafBinding)),
          leaves(p.product->leaves()),
          binder(resultBinder(p.variables, p.source, p.conditions, filter::ResultTrees::None)),
          valuesOnly(*binder),
          names{compared[0], compared[1]},
          reader(ties, *binder, combinedRootName(query::ResultSet::rootName(p.product->root())), names, p.variables, counting) {}

    LeafBinding binding;
    std::vector<const query::ResultSet*> leaves;
    std::unique_ptr<filter::ResultBinder> binder;
    filter::ValuesOnlyBinding valuesOnly;
    std::string names[2];
    FirstTriples reader;
};

// Null where the conditions are not comparisons of two names that never
// fail, or the product's leaves do not bind them apart.
std::unique_ptr<ComparedNamesReading> comparedNamesReading(const ProductListing& p, const query::TiedMatches& ties,
                                                           bool counting) {
    if (pairingOff || !p.product || p.variables.empty() || !filter::conditionsNeverFail(p.conditions)) return nullptr;
    const std::optional<std::array<std::string, 2>> compared = comparedNames(p.conditions, p.variables);
    if (!compared) return nullptr;
    std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables, SharedNames::Allowed);
    if (!binding) return nullptr;
    return std::make_unique<ComparedNamesReading>(p, ties, std::move(*binding), *compared, counting);
}

// How a walk over the accepted pairs of first triples ended.
enum class PairWalk : std::uint8_t { Finished, Stopped, PastBound };

// Visits (i, j) for each pair of first triples of the two names,
// firsts[0][i] and firsts[1][j], that p's conditions accept with both
// names kept, by i in order; stops where visit returns false. Under
// `A = B`, a choice passes only where a value of one first triple shares
// its class with one of the other, so only such pairs are checked, up to
// a bound in the triples.
PairWalk forEachAcceptedPair(const ProductListing& p, const FirstTriples& reader, const std::string (&names)[2],
                             const std::vector<std::int32_t> (&firsts)[2],
                             const std::function<bool(std::uint32_t, std::uint32_t)>& visit) {
    // The second name's triples by the classes of their values.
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
                if (++checks > mostChecks) return PairWalk::PastBound;
                ++pairsChecked;
                const std::optional<filter::Association> kept =
                    checker.verifyUnread(filter::Association{first, reader.triple(firsts[1][j])});
                if (!kept) continue;
                bool held[2] = {false, false};
                for (const filter::AssocTriple& t : *kept)
                    for (int k = 0; k < 2; ++k) held[k] = held[k] || t.name == names[k];
                if (held[0] && held[1] && !visit(i, j)) return PairWalk::Stopped;
            }
        }
    }
    return PairWalk::Finished;
}

}  // namespace

std::optional<bool> someChoicePassesComparisons(const ProductListing& p, const query::TiedMatches& ties) {
    const std::unique_ptr<ComparedNamesReading> reading = comparedNamesReading(p, ties, false);
    if (!reading) return std::nullopt;
    const LeafBinding& binding = reading->binding;
    const std::vector<const query::ResultSet*>& leaves = reading->leaves;
    const std::string(&names)[2] = reading->names;
    FirstTriples& reader = reading->reader;
    // By name, the first triples a choice may read: the leaves in the order
    // their triples stand, each read while every leaf before it has a match
    // that binds none of the name.
    std::vector<std::int32_t> firsts[2];
    std::unordered_set<std::int32_t> listed[2];
    bool open[2] = {true, true};
    for (std::size_t i : binding.order) {
        if (!binding.binds[i]) continue;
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
    switch (forEachAcceptedPair(p, reader, names, firsts, [](std::uint32_t, std::uint32_t) { return false; })) {
        case PairWalk::PastBound: return std::nullopt;
        case PairWalk::Stopped: return true;
        case PairWalk::Finished: break;
    }
    ++everyChoiceRefused;
    return false;
}

namespace {

// Matches counted: all of them, and by cost those within a bound.
struct Weighed {
    query::ResultCount all = 0;
    std::map<std::int64_t, query::ResultCount> within;
};

// The choices of one match counted in `a` and one in `b`, their costs
// summed, those within `limit` kept by cost; false past what a count holds.
bool addProduct(Weighed& into, const Weighed& a, const Weighed& b, std::int64_t limit) {
    query::ResultCount n = 0;
    if (__builtin_mul_overflow(a.all, b.all, &n) || __builtin_add_overflow(into.all, n, &into.all)) return false;
    for (const auto& [c1, n1] : a.within)
        for (const auto& [c2, n2] : b.within) {
            if (c2 > limit - c1) break;
            query::ResultCount& slot = into.within[c1 + c2];
            if (__builtin_mul_overflow(n1, n2, &n) || __builtin_add_overflow(slot, n, &slot)) return false;
        }
    return true;
}

}  // namespace

std::optional<ComparedCount> countChoicesPassingComparisons(const ProductListing& p, const query::TiedMatches& ties,
                                                            filter::CountBound count) {
    const std::unique_ptr<ComparedNamesReading> reading = comparedNamesReading(p, ties, true);
    if (!reading) return std::nullopt;
    const LeafBinding& binding = reading->binding;
    const std::vector<const query::ResultSet*>& leaves = reading->leaves;
    const std::string(&names)[2] = reading->names;
    FirstTriples& reader = reading->reader;
    const std::int64_t limit = count.hasCostBound() ? count.costBound : std::numeric_limits<std::int64_t>::max();
    auto weighOne = [&](Weighed& w, std::int64_t cost, query::ResultCount n) {
        if (__builtin_add_overflow(w.all, n, &w.all)) return false;
        if (cost > limit) return true;
        query::ResultCount& slot = w.within[cost];
        return !__builtin_add_overflow(slot, n, &slot);
    };
    // By name: the one leaf whose matches bind it, its first triples, and
    // the matches that read each first. The matches of the other leaves,
    // all of them.
    std::optional<std::size_t> leafOf[2];
    std::vector<std::int32_t> firsts[2];
    std::vector<Weighed> firstWeights[2];
    Weighed others;
    others.all = 1;
    others.within[0] = 1;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        bool leafBinds[2] = {false, false};
        std::unordered_map<std::int32_t, std::size_t> seen[2];
        std::vector<std::int32_t> leafFirsts[2];
        std::vector<Weighed> leafWeights[2];
        Weighed whole;
        for (const EmbeddingEntry& e : leaves[i]->entries()) {
            if (e.cost < 0) return std::nullopt;
            if (!binding.binds[i]) {
                if (!weighOne(whole, e.cost, query::tieCount(e.tree))) return std::nullopt;
                continue;
            }
            const Made* m = reader.madeOf(e.tree);
            if (!m) return std::nullopt;
            query::ResultCount matches = 0;
            for (std::size_t j = 0; j < m->pairs.size(); ++j) {
                const FirstPair& f = m->pairs[j];
                if (__builtin_add_overflow(matches, m->counts[j], &matches)) return std::nullopt;
                if (!weighOne(whole, e.cost, m->counts[j])) return std::nullopt;
                for (int k = 0; k < 2; ++k) {
                    if (f.first[k] == kUnbound) continue;
                    leafBinds[k] = true;
                    const auto [at, fresh] = seen[k].try_emplace(f.first[k], leafFirsts[k].size());
                    if (fresh) {
                        leafFirsts[k].push_back(f.first[k]);
                        leafWeights[k].emplace_back();
                    }
                    if (!weighOne(leafWeights[k][at->second], e.cost, m->counts[j])) return std::nullopt;
                }
            }
            // The pairs read must stand for the entry's every match.
            if (matches != query::tieCount(e.tree)) return std::nullopt;
            reader.forget();
        }
        // A leaf whose matches bind both names pairs them itself.
        if (leafBinds[0] && leafBinds[1]) return std::nullopt;
        bool bindsOne = false;
        for (int k = 0; k < 2; ++k) {
            if (!leafBinds[k]) continue;
            // A name bound in two leaves is read first in the one that
            // stands first only where it binds there.
            if (leafOf[k]) return std::nullopt;
            leafOf[k] = i;
            firsts[k] = std::move(leafFirsts[k]);
            firstWeights[k] = std::move(leafWeights[k]);
            bindsOne = true;
        }
        if (bindsOne) continue;
        Weighed with;
        if (!addProduct(with, others, whole, limit)) return std::nullopt;
        others = std::move(with);
    }
    // A name no match binds is left to the check of whether any passes.
    if (!leafOf[0] || !leafOf[1]) return std::nullopt;
    // The accepted choices: each accepted pair of first triples weighs the
    // matches that read the one times those that read the other.
    Weighed paired;
    bool fits = true;
    const PairWalk walk = forEachAcceptedPair(p, reader, names, firsts, [&](std::uint32_t i, std::uint32_t j) {
        fits = addProduct(paired, firstWeights[0][i], firstWeights[1][j], limit);
        return fits;
    });
    if (walk != PairWalk::Finished) return std::nullopt;
    Weighed accepted;
    if (!addProduct(accepted, paired, others, limit)) return std::nullopt;
    ++countsByFirstTriples;
    if (paired.all == 0) ++everyChoiceRefused;
    ComparedCount out;
    out.anyAccepted = accepted.all > 0;
    if (!count.hasCostBound()) {
        out.counted = accepted.all;
        return out;
    }
    for (const auto& [cost, n] : accepted.within)
        if (__builtin_add_overflow(out.counted, n, &out.counted)) return std::nullopt;
    return out;
}

std::uint64_t comparedFirstTriplePairs() { return pairsChecked; }
std::uint64_t choicesFoundRefusedByFirstTriples() { return everyChoiceRefused; }
std::uint64_t choicesCountedByFirstTriples() { return countsByFirstTriples; }

FirstTriplePairingOff::FirstTriplePairingOff() : before_(pairingOff) { pairingOff = true; }
FirstTriplePairingOff::~FirstTriplePairingOff() { pairingOff = before_; }

}  // namespace axf::app
