// The count of a product's entries that conditions over several of its
// queries accept, taken group by group of the names they read.
//
// What the conditions keep of a name's triples depends only on the
// conditions that read it and on the names those read in turn: a pattern
// keeps or drops each triple of its name, an expression reads the first
// triple left of each of its names and moves them before the others. The
// names the conditions read thus fall into groups, two names in one group
// when a condition reads both, and an entry is accepted when each group's
// conditions, checked on its triples of that group's names alone, keep all
// of them bound. The leaves that bind names of one group (or of two groups a
// leaf ties together) are counted together, apart from the other leaves.
//
// Within such a group of leaves, the triples of a name stand in the order of
// the leaves (LeafBinding::order), and a condition reads those of a later
// leaf only where the earlier leaves' triples of that name were all dropped.
// So where the triples of the first leaves alone are accepted, they are
// accepted with whatever the later leaves bind after them: each of the first
// leaves' groups of entries is checked alone, then with each group of the
// next leaf only where it is refused alone, and so on.
//
// Under two or more expressions and no pattern, that walk would meet every
// combination of the leaves' groups wherever the prefixes are refused. The
// expressions are then followed one at a time instead (ExpressionSteps): a
// prefix of the leaves holds, for each name, its triples in order; an
// expression reads the first triple left of each of its names, and where it
// passes, its triples stay first with the values that passed, else they are
// dropped. An expression whose names the prefix does not hold waits for the
// later leaves. Two prefixes that wait at the same expression with the same
// triples to read next (and, past those, triples left or not) go on alike
// with any later leaves, so they are counted as one; and a prefix in which
// a name has no triple left, which no later leaf binds, is refused with all
// of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "app/VariablesStep.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/VariableBinding.h"
#include "query/NodeLabel.h"
#include "query/ResultSet.h"
#include "query/TreeJoin.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;

namespace {

using query::ResultCount;
// The matches of each cost up to the bound.
using CostTally = std::map<std::int64_t, ResultCount>;

// Two cost tallies combined: the matches of each sum of one cost of each,
// up to the limit.
CostTally combined(const CostTally& a, const CostTally& b, std::int64_t limit) {
    CostTally out;
    for (const auto& [c1, n1] : a)
        for (const auto& [c2, n2] : b) {
            if (c2 > limit - c1) break;
            ResultCount& slot = out[c1 + c2];
            slot = query::checkedAdd(slot, query::checkedMultiply(n1, n2));
        }
    return out;
}

void addInto(CostTally& into, const CostTally& from) {
    for (const auto& [c, n] : from) {
        ResultCount& slot = into[c];
        slot = query::checkedAdd(slot, n);
    }
}

thread_local std::uint64_t prefixExtensions = 0;  // see ChoiceConditions::prefixesExtended

// While boundedComponentTally runs on a thread: the most checks its walk may
// make before it gives up, and what its caller reads of the tally.
thread_local std::optional<std::size_t> checkBound;
thread_local ChoiceConditions::TallyNeed boundedNeed = ChoiceConditions::TallyNeed::Counts;

struct UnionFind {
    std::vector<std::size_t> up;
    std::size_t find(std::size_t x) {
        while (up[x] != x) x = up[x] = up[up[x]];
        return x;
    }
    void unite(std::size_t a, std::size_t b) { up[find(a)] = find(b); }
};

// The triples of the names in `names`, in order, and the key of what the
// conditions read of them: node number and subtrees, a text or an element
// without children or attributes by its label's first component (which is
// all that its tested text and its value read), any other subtree by itself.
filter::Association readTriples(const filter::Association& a, const std::unordered_set<std::string>& names, std::string& key) {
    key.clear();
    filter::Association out;
    for (const filter::AssocTriple& t : a) {
        if (!names.count(t.name)) continue;
        out.push_back(t);
        appendConditionKey(key, t);
    }
    return out;
}

// A leaf's entries as one group of leaves counts them: grouped by what the
// group's conditions read, with the matches each group and the whole leaf
// stand for.
struct GroupOfEntries {
    filter::Association part;  // the read triples of its first entry
    ResultCount weight = 0;
    ResultCount zero = 0;  // of cost 0
    CostTally costs;       // under a bound
};
struct CountedLeaf {
    std::vector<GroupOfEntries> groups;
    ResultCount weight = 0;
    ResultCount zero = 0;
    CostTally costs;
};

// The accepted choices of one group of leaves.
struct GroupTally {
    ResultCount accepted = 0;
    ResultCount zero = 0;
    CostTally costs;
};

// The expressions of one group of names (no pattern), checked one at a
// time as the triples of a prefix of the group's leaves come (see the top of
// this file). Each is checked on the triples it reads alone, by a checker of
// its own: it reads nothing else, and what it leaves of them is what the
// check of the whole association leaves.
class ExpressionSteps {
public:
    enum class Outcome : std::uint8_t { Accepted, Refused, Open };
    // A prefix: the first expression not yet checked, and each name's
    // triples left, in order.
    struct Prefix {
        std::size_t next = 0;
        std::vector<filter::Association> left;
        ResultCount weight = 0, zero = 0;
        CostTally costs;
    };

    ExpressionSteps(const filter::RuleConditions& own, const std::vector<std::string>& names) : names_(names) {
        for (std::size_t n = 0; n < names.size(); ++n) numberOf_.emplace(names[n], n);
        for (const filter::ExpressionCondition& e : own.expressionConditions) {
            filter::RuleConditions alone;
            alone.expressionConditions.push_back(e);
            checkers_.push_back(std::make_unique<filter::ConditionChecker>(alone, filter::Polarity::Positive, names));
            reads_.emplace_back();
            for (const std::string& n : filter::expressionVariables(e.text)) reads_.back().push_back(numberOf_.at(n));
        }
        // How often the expressions from each on read each name.
        readsFrom_.assign(reads_.size() + 1, std::vector<std::size_t>(names.size(), 0));
        for (std::size_t i = reads_.size(); i-- > 0;) {
            readsFrom_[i] = readsFrom_[i + 1];
            for (std::size_t n : reads_[i]) ++readsFrom_[i][n];
        }
    }

    // Every expression reads some name of `once` (names no entry binds more
    // than once): an entry that does not bind it never gets past the
    // expression, and one where the expression fails drops its one triple
    // and is refused, so an accepted entry passes every expression, each
    // keeping what it read first. The expressions then read only the first
    // triple of each name (an expression reads a name once), and the
    // triples past it weigh only by being there: the prefixes and a leaf's
    // groups that agree on the first triples are counted as one.
    void readFirstTriplesOnly(const std::vector<bool>& once) {
        for (const std::vector<std::size_t>& reads : reads_)
            if (std::none_of(reads.begin(), reads.end(), [&](std::size_t n) { return once[n]; })) return;
        for (std::vector<std::size_t>& from : readsFrom_)
            for (std::size_t& r : from) r = std::min<std::size_t>(r, 1);
    }
    // How many triples of the name the expressions from the first on may
    // read.
    std::size_t triplesRead(std::size_t name) const { return readsFrom_.front()[name]; }

    std::size_t nameCount() const { return names_.size(); }
    std::size_t numberOf(const std::string& name) const { return numberOf_.at(name); }

    // The prefix with a leaf's read triples after it, its expressions
    // checked as far as its triples go. `bindLater`: by name, whether a
    // later leaf may bind it.
    Outcome extend(Prefix& p, const filter::Association& part, const std::vector<bool>& bindLater, std::size_t& examined) {
        for (const filter::AssocTriple& t : part) p.left[numberOf_.at(t.name)].push_back(t);
        std::vector<std::size_t> taken(names_.size(), 0);
        while (p.next < reads_.size()) {
            const std::vector<std::size_t>& reads = reads_[p.next];
            std::fill(taken.begin(), taken.end(), 0);
            bool held = true;
            for (std::size_t n : reads) held = held && ++taken[n] <= p.left[n].size();
            if (!held) break;
            filter::Association read;
            std::fill(taken.begin(), taken.end(), 0);
            for (std::size_t n : reads) read.push_back(p.left[n][taken[n]++]);
            ++examined;
            std::optional<filter::Association> kept = checkers_[p.next]->verifyUnread(std::move(read));
            if (!kept) return Outcome::Refused;  // (every name it reads is held)
            for (std::size_t n = 0; n < names_.size(); ++n)
                if (taken[n] > 0) p.left[n].erase(p.left[n].begin(), p.left[n].begin() + std::ptrdiff_t(taken[n]));
            for (auto t = kept->rbegin(); t != kept->rend(); ++t) {
                filter::Association& left = p.left[numberOf_.at(t->name)];
                left.insert(left.begin(), std::move(*t));
            }
            ++p.next;
        }
        bool allHeld = true;
        for (std::size_t n = 0; n < names_.size(); ++n) {
            if (!p.left[n].empty()) continue;
            if (!bindLater[n]) return Outcome::Refused;
            allHeld = false;
        }
        return p.next == reads_.size() && allHeld ? Outcome::Accepted : Outcome::Open;
    }

    // What the later expressions read of the prefix: the expression it
    // waits at, and of each name the triples they may read, then whether
    // any is left past them.
    void keyOf(const Prefix& p, std::string& key) const {
        key.clear();
        key.append(reinterpret_cast<const char*>(&p.next), sizeof p.next);
        for (std::size_t n = 0; n < names_.size(); ++n) {
            const std::size_t read = std::min(readsFrom_[p.next][n], p.left[n].size());
            key.append(reinterpret_cast<const char*>(&read), sizeof read);
            for (std::size_t j = 0; j < read; ++j) appendConditionKey(key, p.left[n][j]);
            key += p.left[n].size() > read ? '+' : '.';
        }
    }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> numberOf_;
    std::vector<std::unique_ptr<filter::ConditionChecker>> checkers_;
    std::vector<std::vector<std::size_t>> reads_;  // by expression, the names it reads, in order
    std::vector<std::vector<std::size_t>> readsFrom_;
};

// By name of the steps: whether no entry binds it more than once, over the
// leaves `seq` (their groups as counted).
std::vector<bool> boundAtMostOnce(const ExpressionSteps& steps, const std::vector<const CountedLeaf*>& seq) {
    std::vector<std::size_t> most(steps.nameCount(), 0), here(steps.nameCount());
    for (const CountedLeaf* leaf : seq) {
        std::vector<std::size_t> leafMost(steps.nameCount(), 0);
        for (const GroupOfEntries& group : leaf->groups) {
            std::fill(here.begin(), here.end(), 0);
            for (const filter::AssocTriple& t : group.part) ++here[steps.numberOf(t.name)];
            for (std::size_t n = 0; n < here.size(); ++n) leafMost[n] = std::max(leafMost[n], here[n]);
        }
        for (std::size_t n = 0; n < here.size(); ++n) most[n] += leafMost[n];
    }
    std::vector<bool> once(steps.nameCount());
    for (std::size_t n = 0; n < once.size(); ++n) once[n] = most[n] <= 1;
    return once;
}

// A leaf's groups merged where the steps read the same of them: for each
// name, its first triplesRead triples and whether more follow. A merged
// group keeps its first group's triples up to one past those read, which
// stands for all that follow.
std::vector<GroupOfEntries> groupsAsRead(const ExpressionSteps& steps, const std::vector<GroupOfEntries>& groups,
                                         bool costsKept) {
    std::vector<GroupOfEntries> out;
    std::unordered_map<std::string, std::size_t> numbered;
    std::vector<std::size_t> seen(steps.nameCount());
    std::string key;
    for (const GroupOfEntries& group : groups) {
        std::fill(seen.begin(), seen.end(), 0);
        key.clear();
        filter::Association part;
        for (const filter::AssocTriple& t : group.part) {
            const std::size_t n = steps.numberOf(t.name);
            const std::size_t read = steps.triplesRead(n);
            if (seen[n] > read) continue;
            if (seen[n]++ < read) {
                appendConditionKey(key, t);
            } else {
                key += '+';
                appendConditionKey(key, filter::AssocTriple{t.name, 0, {}});
            }
            part.push_back(t);
        }
        auto [at, fresh] = numbered.try_emplace(key, out.size());
        if (fresh) {
            out.push_back(group);
            out.back().part = std::move(part);
            continue;
        }
        GroupOfEntries& same = out[at->second];
        same.weight = query::checkedAdd(same.weight, group.weight);
        same.zero = query::checkedAdd(same.zero, group.zero);
        if (costsKept) addInto(same.costs, group.costs);
    }
    return out;
}

}  // namespace

std::optional<ChoiceConditions::Tally> ChoiceConditions::componentTally(std::optional<std::int64_t> costBound, bool weighed) {
    if (!neverFail_ || !keptByName_.empty() || order_.empty() || firsts_.size() != leaves_.size()) return std::nullopt;
    // Past the bound on its checks, if any, the walk gives up.
    const std::size_t examinedBefore = examined_;
    auto pastBound = [&] { return checkBound && examined_ - examinedBefore > *checkBound; };
    // Where only whether some entry (of cost 0) is accepted is read, the
    // walk stops at the first one, its counts partial.
    const TallyNeed need = checkBound ? boundedNeed : TallyNeed::Counts;
    auto enough = [&](const GroupTally& sofar) {
        return (need == TallyNeed::AnyAccepted && sofar.accepted > 0) || (need == TallyNeed::AnyCostZero && sofar.zero > 0);
    };
    // The names each condition reads, grouped.
    std::unordered_map<std::string, std::size_t> nameNumber;
    std::vector<std::vector<std::size_t>> conditionNames;  // regex conditions first, then expressions
    auto numberName = [&](const std::string& n) { return nameNumber.try_emplace(n, nameNumber.size()).first->second; };
    for (const filter::RegexCondition& r : conditions_.regexConditions) conditionNames.push_back({numberName(r.variable)});
    // An expression over no name is never evaluated.
    for (const filter::ExpressionCondition& e : conditions_.expressionConditions) {
        const std::vector<std::string> ns = filter::expressionVariables(e.text);
        if (ns.empty()) continue;
        conditionNames.emplace_back();
        for (const std::string& n : ns) conditionNames.back().push_back(numberName(n));
    }
    UnionFind names{std::vector<std::size_t>(nameNumber.size())};
    std::iota(names.up.begin(), names.up.end(), std::size_t(0));
    for (const std::vector<std::size_t>& ns : conditionNames)
        for (std::size_t n : ns) names.unite(n, ns.front());
    // The read names each leaf's query holds; the leaves that bind tie
    // together the groups of the names they hold.
    const std::size_t k = leaves_.size();
    std::vector<bool> binds(k, false);
    for (std::size_t i : order_) binds[i] = true;
    std::vector<std::unordered_set<std::size_t>> leafNames(k);
    for (const auto& [numberText, name] : variables_) {
        const std::int64_t number = query::readLabelNumber(numberText);
        auto after = std::upper_bound(firsts_.begin(), firsts_.end(), number);
        if (after == firsts_.begin()) return std::nullopt;
        const std::size_t leaf = std::size_t(after - firsts_.begin()) - 1;
        auto read = nameNumber.find(filter::associationName(name));
        if (binds[leaf] && read != nameNumber.end()) leafNames[leaf].insert(read->second);
    }
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t n : leafNames[i]) names.unite(n, *leafNames[i].begin());
    // Each group: its leaves in the order their triples stand, its names.
    std::map<std::size_t, std::vector<std::size_t>> leavesOf;
    for (std::size_t i : order_)
        if (!leafNames[i].empty()) leavesOf[names.find(*leafNames[i].begin())].push_back(i);
    // A group whose names no leaf binds accepts nothing; it is left to the
    // check of every combination, which reads its conditions as they are.
    for (const auto& [name, number] : nameNumber)
        if (!leavesOf.count(names.find(number))) return std::nullopt;
    // One group of names is counted as fast by every combination, unless
    // the first of its leaves bind all its names (and may satisfy it before
    // the last leaf), or its expressions are followed one at a time.
    const bool stepwise = conditions_.regexConditions.empty() && conditionNames.size() > 1;
    if (leavesOf.size() == 1 && !stepwise) {
        const std::vector<std::size_t>& ls = leavesOf.begin()->second;
        const std::size_t root = leavesOf.begin()->first;
        std::size_t groupNames = 0;
        for (const auto& [name, number] : nameNumber) groupNames += names.find(number) == root ? 1 : 0;
        std::unordered_set<std::size_t> bound;
        bool early = false;
        for (std::size_t j = 0; j + 1 < ls.size() && !early; ++j) {
            bound.insert(leafNames[ls[j]].begin(), leafNames[ls[j]].end());
            early = bound.size() == groupNames;
        }
        if (!early) return std::nullopt;
    }

    const std::int64_t limit = costBound ? *costBound : 0;
    // Every leaf's entries counted whole; those of a leaf in a group also by
    // what the group's conditions read.
    std::vector<std::unordered_set<std::string>> readNames(k);
    for (const auto& [root, ls] : leavesOf)
        for (const auto& [name, number] : nameNumber)
            if (names.find(number) == root)
                for (std::size_t i : ls) readNames[i].insert(name);
    std::vector<CountedLeaf> counted(k);
    std::string key;
    for (std::size_t i = 0; i < k; ++i) {
        CountedLeaf& c = counted[i];
        std::unordered_map<std::string, std::size_t> numbered;
        for (const EmbeddingEntry& e : leaves_[i].leaf->entries()) {
            const ResultCount w = weighed ? query::tieCount(e.tree) : 1;
            c.weight = query::checkedAdd(c.weight, w);
            if (e.cost == 0) c.zero = query::checkedAdd(c.zero, w);
            if (costBound && e.cost <= limit) addInto(c.costs, {{e.cost, w}});
            if (readNames[i].empty()) continue;
            const filter::Association all = partOf(e);
            filter::Association part = readTriples(all, readNames[i], key);
            // A name read that the leaf's query does not hold is bound by
            // the joined entry in a way this count does not follow.
            for (const filter::AssocTriple& t : all) {
                auto read = nameNumber.find(t.name);
                if (read != nameNumber.end() && !leafNames[i].count(read->second)) return std::nullopt;
            }
            auto [at, fresh] = numbered.try_emplace(key, c.groups.size());
            if (fresh) c.groups.emplace_back().part = std::move(part);
            GroupOfEntries& g = c.groups[at->second];
            g.weight = query::checkedAdd(g.weight, w);
            if (e.cost == 0) g.zero = query::checkedAdd(g.zero, w);
            if (costBound && e.cost <= limit) addInto(g.costs, {{e.cost, w}});
        }
    }

    Tally t;
    ResultCount accepted = 1, zero = 1;
    CostTally costs{{0, 1}};
    std::vector<bool> inGroup(k, false);
    for (const auto& [root, ls] : leavesOf) {
        filter::RuleConditions own;
        const std::unordered_set<std::string>& groupNames = readNames[ls.front()];
        for (const filter::RegexCondition& r : conditions_.regexConditions)
            if (groupNames.count(r.variable)) own.regexConditions.push_back(r);
        for (const filter::ExpressionCondition& e : conditions_.expressionConditions) {
            const std::vector<std::string> ns = filter::expressionVariables(e.text);
            if (!ns.empty() && groupNames.count(ns.front())) own.expressionConditions.push_back(e);
        }
        const std::unique_ptr<filter::ResultBinder> binder = resultBinder(variables_, source_, own, filter::ResultTrees::None);
        // What the leaves from j on stand for, every entry of each.
        const std::size_t m = ls.size();
        std::vector<ResultCount> restWeight(m + 1, 1), restZero(m + 1, 1);
        std::vector<CostTally> restCosts(m + 1, CostTally{{0, 1}});
        for (std::size_t j = m; j-- > 0;) {
            const CountedLeaf& c = counted[ls[j]];
            restWeight[j] = query::checkedMultiply(restWeight[j + 1], c.weight);
            restZero[j] = query::checkedMultiply(restZero[j + 1], c.zero);
            if (costBound) restCosts[j] = combined(restCosts[j + 1], c.costs, limit);
        }
        // Under one expression alone, a prefix that binds every name of the
        // group and is refused stays refused with any later parts but those
        // that bind the names again after it (the expression reads the
        // prefix's triples, fails and drops them): past it, the later leaves'
        // groups count by the nodes at which they bind the names alone.
        const bool oneExpression = own.regexConditions.empty() && own.expressionConditions.size() == 1;
        std::vector<std::vector<GroupOfEntries>> byNodes(m);
        if (oneExpression)
            for (std::size_t j = 1; j < m; ++j) {
                std::map<std::vector<std::int64_t>, std::size_t> numbered;
                for (const GroupOfEntries& group : counted[ls[j]].groups) {
                    std::vector<std::int64_t> nodes;
                    for (const filter::AssocTriple& t : group.part) nodes.push_back(t.number);
                    auto [at, fresh] = numbered.try_emplace(std::move(nodes), byNodes[j].size());
                    if (fresh) byNodes[j].emplace_back().part = group.part;
                    GroupOfEntries& merged = byNodes[j][at->second];
                    merged.weight = query::checkedAdd(merged.weight, group.weight);
                    merged.zero = query::checkedAdd(merged.zero, group.zero);
                    if (costBound) addInto(merged.costs, group.costs);
                }
            }
        auto bindsEveryName = [&](const filter::Association& a) {
            return std::all_of(groupNames.begin(), groupNames.end(), [&](const std::string& name) {
                return std::any_of(a.begin(), a.end(), [&](const filter::AssocTriple& t) { return t.name == name; });
            });
        };
        GroupTally g;
        filter::Association prefix;
        // Recursion over the group's leaves: as deep as the query has queries.
        auto walk = [&](auto& self, std::size_t j, ResultCount w, ResultCount z, const CostTally& cs, bool nodesAlone) -> void {
            for (const GroupOfEntries& group : nodesAlone ? byNodes[j] : counted[ls[j]].groups) {
                if (pastBound() || enough(g)) return;
                const std::size_t before = prefix.size();
                prefix.insert(prefix.end(), group.part.begin(), group.part.end());
                ++examined_;
                const bool ok = binder->accepts(prefix);
                const ResultCount w2 = query::checkedMultiply(w, group.weight);
                const ResultCount z2 = query::checkedMultiply(z, group.zero);
                CostTally c2;
                if (costBound) c2 = combined(cs, group.costs, limit);
                if (ok) {
                    g.accepted = query::checkedAdd(g.accepted, query::checkedMultiply(w2, restWeight[j + 1]));
                    g.zero = query::checkedAdd(g.zero, query::checkedMultiply(z2, restZero[j + 1]));
                    if (costBound) addInto(g.costs, combined(c2, restCosts[j + 1], limit));
                } else if (j + 1 < m) {
                    self(self, j + 1, w2, z2, c2, nodesAlone || (oneExpression && bindsEveryName(prefix)));
                }
                prefix.resize(before);
            }
        };
        if (own.regexConditions.empty() && own.expressionConditions.size() > 1) {
            // The leaves taken in an order that keeps, for each name, the
            // order of the leaves that bind it (each name's triples then come
            // as the whole entry holds them), and brings in, for each
            // expression in turn, leaves that bind each of its names in every
            // entry as often as the expressions so far read it: the prefixes
            // then seldom wait for a triple while holding others.
            std::vector<std::size_t> seq;
            std::vector<bool> taken(m, false);
            auto take = [&](auto& self, std::size_t j) -> void {
                if (taken[j]) return;
                taken[j] = true;
                for (std::size_t e = 0; e < j; ++e)
                    if (!taken[e] && std::any_of(leafNames[ls[e]].begin(), leafNames[ls[e]].end(),
                                                 [&](std::size_t n) { return leafNames[ls[j]].count(n) > 0; }))
                        self(self, e);
                seq.push_back(ls[j]);
            };
            // How many triples of the name every entry of the leaf binds.
            auto surely = [&](std::size_t j, const std::string& name) {
                std::size_t least = 0;
                bool first = true;
                for (const GroupOfEntries& group : counted[ls[j]].groups) {
                    const std::size_t here = std::size_t(std::count_if(
                        group.part.begin(), group.part.end(), [&](const filter::AssocTriple& t) { return t.name == name; }));
                    least = first ? here : std::min(least, here);
                    first = false;
                }
                return least;
            };
            std::unordered_map<std::string, std::size_t> readSoFar;
            for (const filter::ExpressionCondition& e : own.expressionConditions)
                for (const std::string& name : filter::expressionVariables(e.text)) {
                    const std::size_t needed = ++readSoFar[name];
                    std::size_t held = 0;
                    for (std::size_t j = 0; j < m; ++j)
                        if (taken[j]) held += surely(j, name);
                    for (std::size_t j = 0; j < m && held < needed; ++j)
                        if (!taken[j] && leafNames[ls[j]].count(nameNumber.at(name))) {
                            take(take, j);
                            held += surely(j, name);
                        }
                }
            for (std::size_t j = 0; j < m; ++j) take(take, j);
            // What the leaves from j on in that order stand for.
            std::vector<ResultCount> laterWeight(m + 1, 1), laterZero(m + 1, 1);
            std::vector<CostTally> laterCosts(m + 1, CostTally{{0, 1}});
            for (std::size_t j = m; j-- > 0;) {
                const CountedLeaf& c = counted[seq[j]];
                laterWeight[j] = query::checkedMultiply(laterWeight[j + 1], c.weight);
                laterZero[j] = query::checkedMultiply(laterZero[j + 1], c.zero);
                if (costBound) laterCosts[j] = combined(laterCosts[j + 1], c.costs, limit);
            }
            const std::vector<std::string> nameList(groupNames.begin(), groupNames.end());
            ExpressionSteps steps(own, nameList);
            std::vector<const CountedLeaf*> seqLeaves;
            for (std::size_t i : seq) seqLeaves.push_back(&counted[i]);
            steps.readFirstTriplesOnly(boundAtMostOnce(steps, seqLeaves));
            // Each leaf's groups as the expressions read them: where they
            // read only a name's first triples, the groups that agree on
            // those (and on whether more follow) are one.
            std::vector<std::vector<GroupOfEntries>> stepGroups(m);
            for (std::size_t j = 0; j < m; ++j)
                stepGroups[j] = groupsAsRead(steps, counted[seq[j]].groups, costBound.has_value());
            std::vector<std::vector<bool>> bindLater(m, std::vector<bool>(nameList.size(), false));
            for (std::size_t j = m; j-- > 1;) {
                bindLater[j - 1] = bindLater[j];
                for (const GroupOfEntries& group : stepGroups[j])
                    for (const filter::AssocTriple& t : group.part) bindLater[j - 1][steps.numberOf(t.name)] = true;
            }
            std::vector<ExpressionSteps::Prefix> open(1);
            open[0].left.resize(nameList.size());
            open[0].weight = open[0].zero = 1;
            open[0].costs = CostTally{{0, 1}};
            // (Within one group, the walk stops at its first accepted entry
            // where that is all the caller reads: the other groups still
            // decide whether the product has one.)
            bool found = false;
            for (std::size_t j = 0; j < m && !open.empty() && !found; ++j) {
                std::vector<ExpressionSteps::Prefix> next;
                std::unordered_map<std::string, std::size_t> numbered;
                for (std::size_t from = 0; from < open.size() && !found; ++from)
                    for (const GroupOfEntries& group : stepGroups[j]) {
                        const ExpressionSteps::Prefix& p = open[from];
                        ExpressionSteps::Prefix q{p.next,
                                                  p.left,
                                                  query::checkedMultiply(p.weight, group.weight),
                                                  query::checkedMultiply(p.zero, group.zero),
                                                  {}};
                        if (costBound) q.costs = combined(p.costs, group.costs, limit);
                        ++prefixExtensions;
                        const ExpressionSteps::Outcome o = steps.extend(q, group.part, bindLater[j], examined_);
                        if (pastBound()) return std::nullopt;
                        if (o == ExpressionSteps::Outcome::Refused) continue;
                        if (o == ExpressionSteps::Outcome::Accepted) {
                            g.accepted = query::checkedAdd(g.accepted, query::checkedMultiply(q.weight, laterWeight[j + 1]));
                            g.zero = query::checkedAdd(g.zero, query::checkedMultiply(q.zero, laterZero[j + 1]));
                            if (costBound) addInto(g.costs, combined(q.costs, laterCosts[j + 1], limit));
                            found = enough(g);
                            if (found) break;
                            continue;
                        }
                        steps.keyOf(q, key);
                        auto [at, fresh] = numbered.try_emplace(key, next.size());
                        if (fresh) {
                            next.push_back(std::move(q));
                            continue;
                        }
                        ExpressionSteps::Prefix& same = next[at->second];
                        same.weight = query::checkedAdd(same.weight, q.weight);
                        same.zero = query::checkedAdd(same.zero, q.zero);
                        if (costBound) addInto(same.costs, q.costs);
                    }
                open = std::move(next);
            }
        } else {
            walk(walk, 0, 1, 1, CostTally{{0, 1}}, false);
            if (pastBound()) return std::nullopt;
        }
        for (std::size_t i : ls) inGroup[i] = true;
        accepted = query::checkedMultiply(accepted, g.accepted);
        zero = query::checkedMultiply(zero, g.zero);
        if (costBound) costs = combined(costs, g.costs, limit);
    }
    for (std::size_t i = 0; i < k; ++i) {
        if (inGroup[i]) continue;
        accepted = query::checkedMultiply(accepted, counted[i].weight);
        zero = query::checkedMultiply(zero, counted[i].zero);
        if (costBound) costs = combined(costs, counted[i].costs, limit);
    }
    t.accepted = accepted;
    t.costZero = zero;
    if (costBound)
        for (const auto& [c, n] : costs) t.within = query::checkedAdd(t.within, n);
    return t;
}

std::uint64_t ChoiceConditions::prefixesExtended() { return prefixExtensions; }

// componentTally under a bound on its checks: where the prefixes it keeps
// hardly merge (values read that are whole elements, all distinct), its walk
// grows with the product of the leaves' groups, and past `checks` checks it
// gives no answer at all rather than a partial one; the caller then goes
// another way. Where the caller reads only whether some entry (of cost 0)
// is accepted (`need`), each group's walk stops at its first one, and the
// counts are partial.
std::optional<ChoiceConditions::Tally> ChoiceConditions::boundedComponentTally(std::optional<std::int64_t> costBound,
                                                                               bool weighed, TallyNeed need, std::size_t checks) {
    struct Bounded {
        Bounded(std::size_t checks, TallyNeed need) {
            checkBound = checks;
            boundedNeed = need;
        }
        ~Bounded() {
            checkBound.reset();
            boundedNeed = TallyNeed::Counts;
        }
        Bounded(const Bounded&) = delete;
        Bounded& operator=(const Bounded&) = delete;
    } bounded(checks, need);
    return componentTally(costBound, weighed);
}

}  // namespace axf::app
