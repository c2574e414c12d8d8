// A product of whole queries whose leaf entries stand for their ties, under
// a condition that compares two names (`&X = Y&`): the values each name can
// bind at each of its query nodes are gathered from the trees that stand for
// themselves, each bound once, alone, and where no node that can give the
// compared value of one name binds a value that relates to some value of a
// node that can give the other's, no entry is accepted. Nothing is expanded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/ComparisonsOfTwoNames.h"
#include "app/RuleEvaluationInternal.h"
#include "app/SlotComparison.h"
#include "app/TiedListing.h"
#include "app/VariablesStep.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/VariableBinding.h"
#include "query/FailureTree.h"
#include "query/NodeLabel.h"
#include "query/TiedMatches.h"
#include "query/TreeJoin.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;

namespace {

// What the trees of a product's leaves bind at the query nodes of the
// compared names: each tree that stands for itself bound once, alone under
// the product's root; a tree that stands for several matches is read
// through its parts.
class NodeValues {
public:
    NodeValues(const query::TiedMatches& ties, filter::ResultBinder& binder, const std::string& rootName,
               std::unordered_set<std::int64_t> numbers)
        : ties_(ties), binder_(binder), numbers_(std::move(numbers)) {
        root_.value = ELNode{rootName, {}};
    }

    // Reads every tree below the entries; false where a node made over
    // several matches' parts binds one of the numbers, or where a tree that
    // holds one of them binds no triple of it alone (the question is then
    // left to the entries).
    bool read(const std::vector<const query::ResultSet*>& leaves) {
        // Each tree with the entry it is (leaf and index), or kPart for a
        // part of a tie; a tree that stands for itself as an entry keeps
        // what it binds by the entry, without a key of its own.
        struct Open {
            const Tree* tree;
            std::size_t leaf, entry;
        };
        // Each leaf's entries are read in document order, each with the
        // parts of its ties before the next entry: the outermost match of a
        // chain of nested ones makes the window the inner ones read their
        // values in, rather than each outer one making a larger window
        // again. Only one entry's parts wait on the stack at a time.
        std::vector<Open> open;
        entryRuns_.resize(leaves.size());
        for (std::size_t l = 0; l < leaves.size(); ++l) {
            const EntryList& entries = leaves[l]->entries();
            entryRuns_[l].assign(entries.size(), kNoRun);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                open.push_back({entries[i].tree, l, i});
                while (!open.empty()) {
                    const Open o = open.back();
                    open.pop_back();
                    const Tree* t = o.tree;
                    const query::TiedMatches::Expansion* x = ties_.find(t);
                    if (!x && o.leaf != kPart) {
                        if (heldNumbers(t) && !bindAlone(t, entryRuns_[o.leaf][o.entry])) return false;
                        continue;
                    }
                    const auto [at, fresh] = seen_.try_emplace(t, kNoRun);
                    if (!fresh) continue;
                    if (x) {
                        if (const std::optional<std::int64_t> n = queryNumber(t); n && numbers_.count(*n)) return false;
                        for (auto p = x->parts.rbegin(); p != x->parts.rend(); ++p) open.push_back({*p, kPart, 0});
                        continue;
                    }
                    if (!heldNumbers(t)) continue;
                    if (!bindAlone(t, at->second)) return false;
                }
            }
        }
        return true;
    }

    // The value numbers bound at a query node in some match, each once, in
    // the order first bound.
    const std::vector<int>& valuesAt(std::int64_t number) { return values_[number].ids; }

    // alwaysBindsSome and mostTriples of entry i of leaf l.
    bool entryAlwaysBindsSome(std::size_t l, std::size_t i, const Tree* t, const std::vector<std::int64_t>& nodes) {
        if (ties_.find(t)) return alwaysBindsSome(t, nodes);
        return boundAny(entryRuns_[l][i], nodes);
    }
    std::size_t entryMostTriples(std::size_t l, std::size_t i, const Tree* t, const std::vector<std::int64_t>& nodes) {
        if (ties_.find(t)) return mostTriples(t, nodes);
        return boundCount(entryRuns_[l][i], nodes);
    }

    // Whether every match the tree stands for binds some of the query
    // nodes (`nodes`, ascending); the answers are kept until forget().
    bool alwaysBindsSome(const Tree* t, const std::vector<std::int64_t>& nodes) {
        const query::TiedMatches::Expansion* x = ties_.find(t);
        // A tree that stands for itself is answered from what it binds.
        if (!x) return boundAny(t, nodes);
        if (auto it = always_.find(t); it != always_.end()) return it->second;
        bool holds = false;
        {
            // Recursion over the nesting of ties, which the query bounds.
            auto some = [&](const Tree* p) { return alwaysBindsSome(p, nodes); };
            if (x->kind == query::TiedMatches::Kind::Joined)
                holds = std::any_of(x->parts.begin(), x->parts.end(), some);
            else
                holds = !x->parts.empty() && std::all_of(x->parts.begin(), x->parts.end(), some);
        }
        always_.emplace(t, holds);
        return holds;
    }

    // The most triples of the nodes (ascending) some match the tree stands
    // for binds; kept until forget().
    std::size_t mostTriples(const Tree* t, const std::vector<std::int64_t>& nodes) {
        const query::TiedMatches::Expansion* x = ties_.find(t);
        if (!x) return boundCount(t, nodes);
        if (auto it = most_.find(t); it != most_.end()) return it->second;
        std::size_t most = 0;
        for (const Tree* p : x->parts) {
            const std::size_t n = mostTriples(p, nodes);
            most = x->kind == query::TiedMatches::Kind::Joined ? most + n : std::max(most, n);
        }
        most_.emplace(t, most);
        return most;
    }

    void forget() {
        always_.clear();
        most_.clear();
    }

    filter::ConditionValues& values() { return valueNumbers_; }

private:
    // The numbers a tree that stands for itself binds, in the order of its
    // triples: a run of boundNumbers_, kept once for all the trees that bind
    // the same numbers (most trees of a leaf bind those of every other), so
    // that a tree holds no more than the run's index. kNoRun, the run that
    // holds nothing, stands for the trees that bind none.
    struct BoundRun {
        std::size_t start = 0;
        std::uint32_t count = 0;
    };
    using RunIndex = std::uint32_t;
    static constexpr RunIndex kNoRun = 0;

    // How many of the triples a tree that stands for itself binds are of
    // the nodes (ascending).
    std::size_t boundCount(const Tree* t, const std::vector<std::int64_t>& nodes) const {
        auto b = seen_.find(t);
        return b == seen_.end() ? 0 : boundCount(b->second, nodes);
    }
    std::size_t boundCount(RunIndex run, const std::vector<std::int64_t>& nodes) const {
        std::size_t count = 0;
        for (std::int64_t n : boundOf(run)) count += std::binary_search(nodes.begin(), nodes.end(), n) ? 1 : 0;
        return count;
    }
    bool boundAny(const Tree* t, const std::vector<std::int64_t>& nodes) const {
        auto b = seen_.find(t);
        return b != seen_.end() && boundAny(b->second, nodes);
    }
    bool boundAny(RunIndex run, const std::vector<std::int64_t>& nodes) const {
        for (std::int64_t n : boundOf(run))
            if (std::binary_search(nodes.begin(), nodes.end(), n)) return true;
        return false;
    }

    // The numbers of numbers_ the nodes of the tree stand for, each once,
    // into held_, in one walk; whether there is one.
    bool heldNumbers(const Tree* tree) {
        held_.clear();
        walk_.assign(1, tree);
        while (!walk_.empty()) {
            const Tree* t = walk_.back();
            walk_.pop_back();
            const std::optional<std::int64_t> number = queryNumber(t);
            if (number && numbers_.count(*number) && std::find(held_.begin(), held_.end(), *number) == held_.end())
                held_.push_back(*number);
            for (const Tree* k : t->children()) walk_.push_back(k);
        }
        return !held_.empty();
    }

    // Binds the tree alone (its numbers held in held_), its run of numbers
    // into `run`.
    bool bindAlone(const Tree* t, RunIndex& run) {
        const filter::Association a = partBindingsUnder(binder_, root_, t);
        bound_.clear();
        for (const filter::AssocTriple& triple : a) {
            if (!numbers_.count(triple.number)) continue;
            bound_.push_back(triple.number);
            Values& values = values_[triple.number];
            for (const Tree* s : triple.subtrees) {
                const int id = valueNumbers_.idOf(s);
                if (std::size_t(id) >= values.has.size()) values.has.resize(std::max(std::size_t(id) + 1, 2 * values.has.size()));
                if (values.has[std::size_t(id)]) continue;
                values.has[std::size_t(id)] = true;
                values.ids.push_back(id);
            }
        }
        run = runOf(bound_);
        // Each number the tree holds must come back as a triple.
        for (std::int64_t n : held_)
            if (std::find(bound_.begin(), bound_.end(), n) == bound_.end()) return false;
        return true;
    }

    // The index of the run of these numbers, kept first where it is new.
    RunIndex runOf(std::span<const std::int64_t> numbers) {
        if (runs_.empty()) runs_.push_back(BoundRun{});  // kNoRun
        if (numbers.empty()) return kNoRun;
        runKey_.assign(reinterpret_cast<const char*>(numbers.data()), numbers.size_bytes());
        if (const auto found = runIndex_.find(runKey_); found != runIndex_.end()) return found->second;
        if (runs_.size() > std::numeric_limits<RunIndex>::max() || numbers.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("NodeValues: more runs of bound numbers than an index holds");
        const auto at = runIndex_.emplace(runKey_, RunIndex(runs_.size())).first;
        runs_.push_back(BoundRun{boundNumbers_.size(), std::uint32_t(numbers.size())});
        boundNumbers_.insert(boundNumbers_.end(), numbers.begin(), numbers.end());
        return at->second;
    }

    std::span<const std::int64_t> boundOf(RunIndex index) const {
        if (index == kNoRun) return {};
        const BoundRun& run = runs_[index];
        return {boundNumbers_.data() + run.start, run.count};
    }

    const query::TiedMatches& ties_;
    filter::ResultBinder& binder_;
    const std::unordered_set<std::int64_t> numbers_;
    Tree root_;
    static constexpr std::size_t kPart = std::size_t(-1);
    // Every tree read but the entries that stand for themselves, which
    // keep theirs by leaf and index in entryRuns_.
    std::unordered_map<const Tree*, RunIndex> seen_;
    std::vector<std::vector<RunIndex>> entryRuns_;
    // The distinct runs, by their numbers' bytes.
    std::vector<BoundRun> runs_;
    std::vector<std::int64_t> boundNumbers_;
    std::unordered_map<std::string, RunIndex> runIndex_;
    std::string runKey_;
    std::vector<std::int64_t> bound_;  // the numbers of the tree being bound
    // A node's value numbers, each once, and which of them it holds.
    struct Values {
        std::vector<int> ids;
        std::vector<bool> has;
    };
    std::unordered_map<std::int64_t, Values> values_;
    std::unordered_map<const Tree*, bool> always_;
    std::unordered_map<const Tree*, std::size_t> most_;
    filter::ConditionValues valueNumbers_;
    std::vector<std::int64_t> held_;
    std::vector<const Tree*> walk_;
};

// The keys of a node's values, each value one alternative: a number key of
// each number that is no NaN (a NaN relates to nothing), and a text key of
// each value, as SlotCheck reads one value of `A op B`.
SideKeys keysOf(std::vector<int> ids, const filter::ConditionValues& values) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    SideKeys keys;
    keys.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const filter::ExpValue& v = values.value(ids[i]);
        const auto entry = std::uint32_t(i);
        if (!v.isNumber) {
            keys.wordTexts.push_back({0, ids[i], entry});
            continue;
        }
        if (v.number == v.number) keys.numbers.push_back({0, v.number, entry});
        keys.numberTexts.push_back({0, ids[i], entry});
    }
    return keys;
}

// The values of one side under a textual `=`, for the question whether
// some value of the other side equals one of them: two numbers are equal by
// their values (a NaN has no number key), two texts by their texts (each
// value's text as the comparison reads it; a text that reads as a number
// never equals one that does not), and a number text never compares by
// text with another number text.
class EqualValues {
public:
    EqualValues(const SideKeys& keys, const filter::ConditionValues& values) : values_(values) {
        numbers_.reserve(keys.numbers.size());
        for (const Keyed<float>& k : keys.numbers) numbers_.insert(numberClass(k.key));
        words_.reserve(keys.wordTexts.size());
        for (const Keyed<int>& k : keys.wordTexts) words_.insert(values.value(k.key).text);
    }

    // Whether some value of `other` equals one of these.
    bool meets(const SideKeys& other) const {
        for (const Keyed<float>& k : other.numbers)
            if (numbers_.count(numberClass(k.key))) return true;
        for (const Keyed<int>& k : other.wordTexts)
            if (words_.count(values_.value(k.key).text)) return true;
        return false;
    }

private:
    const filter::ConditionValues& values_;
    std::unordered_set<std::uint64_t> numbers_;
    std::unordered_set<std::string_view> words_;
};

}  // namespace

std::optional<bool> comparedNamesNeverMeet(const query::ResultSet& product, const query::TiedMatches& ties,
                                           const query::VariableList& variables, const query::DocumentSource& source,
                                           const filter::RuleConditions& conditions) {
    if (variables.empty() || conditions.expressionConditions.empty() || !filter::conditionsNeverFail(conditions) ||
        !variablesUndeclared(conditions, variables).empty())
        return std::nullopt;
    const std::optional<LeafBinding> binding = leafBinding(product, variables, SharedNames::Allowed);
    if (!binding || binding->firsts.empty()) return std::nullopt;
    const std::vector<const query::ResultSet*> leaves = product.leaves();
    for (const query::ResultSet* l : leaves)
        for (const EmbeddingEntry& e : l->entries())
            if (query::isDeferredFailure(e.tree)) return std::nullopt;
    // The query nodes of each name, ascending (the variables are listed by
    // node number).
    std::map<std::string, std::vector<std::int64_t>> nodesOf;
    for (const auto& [number, name] : variables) nodesOf[filter::associationName(name)].push_back(query::readLabelNumber(number));
    for (auto& [name, nodes] : nodesOf) std::sort(nodes.begin(), nodes.end());
    const std::unique_ptr<filter::ResultBinder> binder = resultBinder(variables, source, {}, filter::ResultTrees::None);
    // Only the bound values are read: a large bound element is never built.
    binder->bindValuesOnly(true);
    const std::string rootName = combinedRootName(query::ResultSet::rootName(product.root()));
    std::optional<NodeValues> read;
    // Whether some name of these is read before the comparison, where it
    // may drop or reorder that name's triples.
    auto readBefore = [&](const std::string& name, std::size_t comparison) {
        for (const filter::RegexCondition& r : conditions.regexConditions)
            if (r.variable == name) return true;
        for (std::size_t k = 0; k < comparison; ++k) {
            const std::vector<std::string> names = filter::expressionVariables(conditions.expressionConditions[k].text);
            if (std::find(names.begin(), names.end(), name) != names.end()) return true;
        }
        return false;
    };
    for (std::size_t k = 0; k < conditions.expressionConditions.size(); ++k) {
        const std::string& text = conditions.expressionConditions[k].text;
        const std::vector<std::string> names = filter::expressionVariables(text);
        if (names.size() != 2) continue;
        filter::ExpCondition condition(text, names);
        const std::optional<filter::ExpComparison> shape = condition.comparison();
        if (!shape || !shape->textual || shape->left.size() != 1 || shape->right.size() != 1) continue;
        const std::string& leftName = names[shape->left.front()];
        const std::string& rightName = names[shape->right.front()];
        if (leftName == rightName) continue;
        const std::vector<std::int64_t>& leftNodes = nodesOf[leftName];
        const std::vector<std::int64_t>& rightNodes = nodesOf[rightName];
        if (!read) {
            std::unordered_set<std::int64_t> numbers;
            for (const auto& [name, nodes] : nodesOf) numbers.insert(nodes.begin(), nodes.end());
            read.emplace(ties, *binder, rootName, std::move(numbers));
            if (!read->read(leaves)) return std::nullopt;
        }
        // An entry whose triple of a name the comparison refuses loses that
        // triple; it is refused only where the name has no other one: some
        // name of the two binds at most one triple in any entry.
        auto mostTriples = [&](const std::vector<std::int64_t>& nodes) {
            read->forget();
            std::size_t most = 0;
            for (std::size_t l = 0; l < leaves.size(); ++l) {
                std::size_t inLeaf = 0;
                const EntryList& entries = leaves[l]->entries();
                for (std::size_t i = 0; i < entries.size(); ++i)
                    inLeaf = std::max(inLeaf, read->entryMostTriples(l, i, entries[i].tree, nodes));
                most += inLeaf;
            }
            return most;
        };
        if (mostTriples(leftNodes) > 1 && mostTriples(rightNodes) > 1) continue;
        // The nodes whose triple the comparison may read: the first bound
        // one of each name (triples stand in node order), where no condition
        // before it reads the name. Past the nodes of which every entry of
        // some leaf binds one, no later node is read.
        auto readable = [&](const std::string& name, const std::vector<std::int64_t>& nodes) {
            std::vector<std::int64_t> out;
            const bool ordered = !readBefore(name, k);
            for (std::int64_t n : nodes) {
                out.push_back(n);
                if (!ordered) continue;
                read->forget();
                for (std::size_t i = 0; i < leaves.size(); ++i) {
                    // A leaf that binds nothing in a joined entry reads none.
                    const EntryList& entries = leaves[i]->entries();
                    if (!binding->binds[i]) continue;
                    bool always = !entries.empty();
                    for (std::size_t e = 0; always && e < entries.size(); ++e)
                        always = read->entryAlwaysBindsSome(i, e, entries[e].tree, out);
                    if (always) return out;
                }
            }
            return out;
        };
        // Each node's keys made once, for every node of the other name; under
        // `=`, looked up by value rather than sorted.
        const bool equal = relationOf(shape->op) == Relation::Equal;
        std::vector<SideKeys> rightKeys;
        std::vector<EqualValues> rightValues;
        for (std::int64_t r : readable(rightName, rightNodes)) {
            rightKeys.push_back(keysOf(read->valuesAt(r), read->values()));
            if (equal) rightValues.emplace_back(rightKeys.back(), read->values());
        }
        bool meet = false;
        for (std::int64_t l : readable(leftName, leftNodes)) {
            const SideKeys leftKeys = keysOf(read->valuesAt(l), read->values());
            if (equal) {
                meet = std::any_of(rightValues.begin(), rightValues.end(),
                                   [&](const EqualValues& right) { return right.meets(leftKeys); });
                if (meet) break;
                continue;
            }
            for (const SideKeys& right : rightKeys) {
                PairTotals pairs(std::nullopt);
                pairs.add(SideKeys(leftKeys), SideKeys(right), *shape, read->values());
                if (pairs.all != 0) {
                    meet = true;
                    break;
                }
            }
            if (meet) break;
        }
        if (!meet) return true;
    }
    return false;
}

namespace {

thread_local std::uint64_t listedEmptyByComparedValues = 0;  // see listingsFoundEmptyByComparedValues

// Whether a `|` list of the query (not a group of whole queries) has two
// alternatives below which a name the conditions read is bound: with the
// ties kept apart for the conditions, each of its matches is then an entry
// per combination of those alternatives' trees. Recursion over the query's
// size only.
bool bindsReadNameInTwoAlternatives(const Tree* t, bool groupPlace, const std::vector<std::string>& names, bool& found) {
    bool bound = false;
    if (const auto* el = std::get_if<ELNode>(&t->value))
        for (const auto& [key, value] : el->attributes)
            if (key == "var" && std::find(names.begin(), names.end(), value) != names.end()) bound = true;
    std::string_view group;
    const bool groupRoot = groupPlace && isGroupRoot(t, &group);
    int childrenBinding = 0;
    for (const Tree* k : t->children())
        if (bindsReadNameInTwoAlternatives(k, groupRoot, names, found)) {
            ++childrenBinding;
            bound = true;
        }
    const auto* el = std::get_if<ELNode>(&t->value);
    if (!groupRoot && el && el->name == "or" && el->attributes.empty() && childrenBinding >= 2) found = true;
    return bound;
}

}  // namespace

bool listedComparedNamesNeverMeet(const filter::Rule& rule, const EvalContext& ctx, const query::VariableList& variables,
                                  const index::IndexedDocument& doc) {
    std::string_view group;
    if (rule.count.counts() || variables.empty() || rule.conditions.expressionConditions.empty() ||
        !isGroupRoot(rule.query, &group) || !filter::conditionsNeverFail(rule.conditions) || hasFailingSelector(rule.query) ||
        !variablesUndeclared(rule.conditions, variables).empty())
        return false;
    bool multiplies = false;
    bindsReadNameInTwoAlternatives(rule.query, true, filter::conditionVariables(rule.conditions), multiplies);
    if (!multiplies) return false;
    EvalContext merged = ctx;
    merged.namesRead.clear();
    Lazy<QueryResults> results = evaluateQueryTree(merged, 2, rule.query).results;
    query::TiedMatches ties;
    query::TieCountScope scope(ties);
    try {
        const query::ResultSetPtr& product = results.get().product;
        if (!product) return false;
        const query::DocumentSource source = documentSource(doc.tree);
        if (!comparedNamesNeverMeet(*product, ties, variables, source, rule.conditions).value_or(false)) {
            // Several comparisons of the two names, one of them `=`: told
            // from the first triples the leaves' matches read.
            ProductListing p;
            p.product = product;
            p.variables = variables;
            p.source = source;
            p.conditions = rule.conditions;
            if (someChoicePassesComparisons(p, ties) != std::optional<bool>(false)) return false;
        }
    } catch (...) {
        // Raised again, as it is, where the listing searches.
        return false;
    }
    ++listedEmptyByComparedValues;
    return true;
}

std::uint64_t listingsFoundEmptyByComparedValues() { return listedEmptyByComparedValues; }

}  // namespace axf::app
