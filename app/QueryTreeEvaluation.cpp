#include "app/QueryTreeEvaluation.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "common/Fatal.h"
#include "filter/VariableBinding.h"
#include "query/Combination.h"
#include "query/CoverVariants.h"
#include "query/Embedding.h"
#include "query/ExtendQuery.h"
#include "query/QueryAnnotation.h"
#include "query/TiedMatches.h"
#include "query/TreeJoin.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;
using xml::TXNode;

namespace {

// The search type of a query node the query gives none: every rule searches
// such a node exactly, finding the nodes that bear its own name.
constexpr index::LookupKind kSearchType = index::LookupKind::Exact;

using OperandEvaluator = std::function<QueryOutcome(std::int64_t, const xml::Tree*)>;

// evaluateQueryTree for the rule's whole query (`ruleQuery`) or for an
// operand of a group.
QueryOutcome evaluateTree(const EvalContext& ctx, std::int64_t n, const xml::Tree* q, bool ruleQuery);

}  // namespace

bool isGroupRoot(const Tree* q, std::string_view* name) {
    const auto* el = std::get_if<ELNode>(&q->value);
    if (!el || !el->attributes.empty() || q->isLeaf()) return false;
    if (el->name != "and" && el->name != "or" && el->name != "xor") return false;
    *name = el->name;
    return true;
}

bool isExact(StatementKind kind) { return kind == StatementKind::BestExact || kind == StatementKind::AllExact; }

// The entries of a list, its pending failure raised first; a product is made
// plain into `made` (no statement of mode best forms one).
query::EntrySpan entriesOf(const QueryResults& r, EntryList& made) {
    if (r.product) {
        made = r.product->materialize();
        return made;
    }
    return r.list.all();
}

// Whether a label of the query holds a selector that may fail: the one
// thing in a search that can fail on what the document holds. At the root
// of a whole query any selector fails.
namespace {
thread_local std::uint64_t selectorNodesRead = 0;  // see failingSelectorNodesRead
}  // namespace

bool hasFailingSelector(const Tree* q) {
    std::vector<std::pair<const Tree*, bool>> todo{{q, true}};  // (node, whether it is a whole query's root)
    while (!todo.empty()) {
        auto [t, root] = todo.back();
        todo.pop_back();
        ++selectorNodesRead;
        std::string_view label;
        if (const auto* e = std::get_if<ELNode>(&t->value)) label = e->name;
        if (const auto* x = std::get_if<TXNode>(&t->value)) label = x->text;
        if (root ? label.find('[') != std::string_view::npos : query::selectorCanFail(label)) return true;
        std::string_view group;
        const bool groupRoot = root && isGroupRoot(t, &group);
        for (const Tree* k : t->children()) todo.push_back({k, groupRoot});
    }
    return false;
}

std::uint64_t failingSelectorNodesRead() { return selectorNodesRead; }

namespace {

// hasFailingSelector, each whole query's answer kept in `known`: the
// operands of a group are answered one by one (each read once however many
// groups hold it), the group by theirs. A group's own label (its name) holds
// no selector.
bool hasFailingSelectorKept(const Tree* q, std::unordered_map<const Tree*, bool>& known) {
    std::vector<std::pair<const Tree*, std::size_t>> open;  // groups being answered, and the operand read now
    const Tree* t = q;
    for (;;) {
        bool fails = false;
        std::string_view group;
        if (auto it = known.find(t); it != known.end()) {
            fails = it->second;
        } else if (isGroupRoot(t, &group)) {
            ++selectorNodesRead;
            open.push_back({t, 0});
            t = t->children()[0];
            continue;
        } else {
            fails = known[t] = hasFailingSelector(t);
        }
        // The answer goes to the groups above: the next operand is read
        // while none fails.
        while (!open.empty()) {
            auto& [g, next] = open.back();
            if (!fails && ++next < g->children().size()) {
                t = g->children()[next];
                break;
            }
            known[g] = fails;
            open.pop_back();
        }
        if (open.empty()) return fails;
    }
}

// hasFailingSelector, answered once per whole query where the evaluation
// shares its annotations.
bool hasFailingSelectorShared(const EvalContext& ctx, const Tree* q) {
    return ctx.annotations ? hasFailingSelectorKept(q, ctx.annotations->failingSelector) : hasFailingSelector(q);
}

// Whether the groups of the query keep every combination of their operands'
// results of the lowest cost, not only the cheapest one.
bool keepsAll(const EvalContext& ctx) {
    return ctx.negated() || ctx.kind == StatementKind::All || ctx.kind == StatementKind::AllExact;
}

query::VariableList joinVariables(query::VariableList&& a, const query::VariableList& b) {
    return query::VariableList::joined(std::move(a), b);
}

using Combine = EntryList (*)(query::EntrySpan, query::EntrySpan);

// The list as a ResultSet, its pending failure raised first.
query::ResultSetPtr setOf(QueryResults r) {
    if (r.product) return r.product;
    r.list.rethrow();
    return query::ResultSet::plain(std::move(r.list.entries));
}

// The list, its pending failure raised.
const QueryResults& raised(const QueryResults& r) {
    if (!r.product) r.list.all();
    return r;
}

// Whether the list is empty; raises a pending failure when no entry came first.
bool isEmpty(const QueryResults& r) { return r.product ? false : r.list.empty(); }

QueryResults resultsOf(const query::ResultSetPtr& s) {
    if (s->isProduct()) return QueryResults{{}, s};
    return QueryResults{SearchResult{s->entries(), nullptr}, nullptr};
}

// The lowest-cost run of a list, or of the cheaper of two (the first on equal
// costs); an empty list when both are empty.
QueryResults xorAll(const query::ResultSetPtr& first, const query::ResultSetPtr& second) {
    if (first->empty() && second->empty()) return {};
    if (first->empty()) return resultsOf(second->lowestRun());
    if (second->empty()) return resultsOf(first->lowestRun());
    return resultsOf(first->lowestCost() <= second->lowestCost() ? first->lowestRun() : second->lowestRun());
}

// Every pair of the two lists, kept as their product.
QueryResults andAll(const query::ResultSetPtr& first, const query::ResultSetPtr& second) {
    if (first->empty() || second->empty()) return {};
    return QueryResults{{}, query::ResultSet::product(query::ResultSet::JoinRoot::And, {first, second})};
}

// The operands of `rest` folded into `acc` from the left: each step's result
// is `join(results so far, next operand's results)`, deferred until read. An
// "and" (firstEmptyDecides) whose list so far is empty does not look at the
// next operand.
template <typename Join>
QueryOutcome foldWith(Join join, bool firstEmptyDecides, const OperandEvaluator& eval, QueryOutcome acc,
                      std::span<const Tree* const> rest) {
    for (const Tree* q : rest) {
        QueryOutcome next = eval(acc.lastNumber + 1, q);
        Lazy<QueryResults> left = acc.results;
        Lazy<QueryResults> right = next.results;
        acc.results = makeLazy([left, right, join, firstEmptyDecides]() -> QueryResults {
            const QueryResults& a = left.get();
            if (firstEmptyDecides && isEmpty(a)) return {};
            // Each operand's results are read here last: taken, not copied.
            return join(left.take(), right.take());
        });
        acc.variables = joinVariables(std::move(acc.variables), next.variables);
        acc.lastNumber = next.lastNumber;
    }
    return acc;
}

// A fold whose step combines the two entry lists.
QueryOutcome fold(Combine combine, bool firstEmptyDecides, const OperandEvaluator& eval, QueryOutcome acc,
                  std::span<const Tree* const> rest) {
    auto join = [combine](const QueryResults& a, const QueryResults& b) {
        EntryList madeA, madeB;
        return QueryResults{SearchResult{combine(entriesOf(a, madeA), entriesOf(b, madeB)), nullptr}, nullptr};
    };
    return foldWith(join, firstEmptyDecides, eval, std::move(acc), rest);
}

// The pairwise folds of mode all whose results may be products: they are kept
// as products, never built here.
using CombineSets = QueryResults (*)(const query::ResultSetPtr&, const query::ResultSetPtr&);

QueryOutcome foldSets(CombineSets combine, bool firstEmptyDecides, const OperandEvaluator& eval, QueryOutcome acc,
                      std::span<const Tree* const> rest) {
    auto join = [combine](QueryResults a, QueryResults b) { return combine(setOf(std::move(a)), setOf(std::move(b))); };
    return foldWith(join, firstEmptyDecides, eval, std::move(acc), rest);
}

// The lowest cost of a non-empty list.
std::int64_t lowestCostOfResults(const QueryResults& b) {
    if (!b.product) return query::lowestCostOf(b.list.entries);
    return b.runCost ? *b.runCost : b.product->lowestCost();
}

// The lowest cost of a list, or nothing for an empty one.
std::optional<std::int64_t> lowestCostIfAny(const QueryResults& b) {
    if (b.product ? b.product->empty() : b.list.entries.empty()) return std::nullopt;
    return lowestCostOfResults(b);
}

// The lowest-cost run of a non-empty list: a product that is its own run is
// shared, not copied.
query::ResultSetPtr lowestRunOfResults(const QueryResults& b) {
    if (!b.product) return query::lowestRunOf(b.list.entries);
    return b.runCost ? b.product : b.product->lowestRun();
}

// Lowest-cost runs (ResultSet::lowestRun) joined as the `or` fold joins
// them, every entry costing `cost`: a product of them is its own run.
QueryResults joinedRuns(std::vector<query::ResultSetPtr> runs, std::int64_t cost) {
    if (runs.size() == 1 && !runs.front()->isProduct()) return resultsOf(runs.front());
    QueryResults r;
    r.product =
        runs.size() == 1 ? std::move(runs.front()) : query::ResultSet::product(query::ResultSet::JoinRoot::Or, std::move(runs));
    r.runCost = cost;
    return r;
}

// The operands whose lowest-cost runs the `or` fold of mode all keeps, read
// from their lowest costs in order (nothing for an empty list): the fold
// keeps the first cheapest run, a tie joins it, the joined entries costing
// the sum, and a cheaper run replaces them all.
std::vector<std::size_t> keptOrOperands(const std::vector<std::optional<std::int64_t>>& costs) {
    std::vector<std::size_t> kept;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < costs.size(); ++i) {
        if (!costs[i]) continue;
        const std::int64_t c = *costs[i];
        if (!kept.empty() && c > total) continue;
        if (kept.empty() || c < total) {
            kept.assign(1, i);
            total = c;
        } else {
            kept.push_back(i);
            total += c;
        }
    }
    return kept;
}

// The lowest costs of the operands' lists, each read in turn from its search
// with every tie merged into one entry (a TieCountScope, listing the ties
// where they are not counted yet): such a list keeps the positions, costs
// and order of the search of every entry, and raises what it raises. Nothing
// where one of them raises anything, a count past what it can hold
// included.
std::optional<std::vector<std::optional<std::int64_t>>> mergedLowestCosts(std::vector<Lazy<QueryResults>>& merged) {
    query::TiedMatches ties;
    std::optional<query::TieCountScope> scope;
    if (query::tiesCounted() && !query::listedTies())
        scope.emplace();
    else
        scope.emplace(ties);
    std::vector<std::optional<std::int64_t>> costs;
    costs.reserve(merged.size());
    try {
        for (Lazy<QueryResults>& operand : merged) {
            costs.push_back(lowestCostIfAny(raised(operand.get())));
            operand = {};
        }
    } catch (...) {
        return std::nullopt;
    }
    return costs;
}

// The `or` of whole queries in mode all over every operand at once: the same
// list as the pairwise fold, whose operands it reads in the same order. Only
// the lowest-cost runs of the operands take part, and tied runs are kept as
// their product: a dearer operand, product or not, is never built.
//
// `exactFirst`, where given, evaluates the operands as `eval` does (from the
// same annotations) but may leave out any match of a cost above 0
// (EvalContext::exactOnly), and
// `exactAcc` is the first operand so evaluated. Once one operand has a match
// of cost 0, the fold's cost is 0 from there on: an operand before it is
// replaced, and one after it joins only with its matches of cost 0. So
// where some operand has such matches, the fold is the product of the
// cost-0 runs of those that have them, read from these lists, and no
// operand is searched whole. The caller gives them only where no operand
// can fail, so which searches run changes nothing but their cost; a list
// that stops on a failure all the same (a count past what it can hold)
// sends every operand to the whole search, which raises it.
//
// `mergedFirst`, where given instead, evaluates the operands as `eval` does
// (from the same annotations) but with no tie kept apart for the conditions
// (EvalContext::namesRead), and `mergedAcc` is the first operand so
// evaluated: where some operand holds a selector that may fail, every
// operand is read for the failure it may raise, but one that the fold
// cannot keep need not be searched whole. Each is first searched with its
// ties merged (mergedLowestCosts); where none raises, their lowest costs
// tell which runs the fold keeps, and only those operands are searched
// whole. Where one raises, every operand is searched whole, in the order
// below, so that the same failure fires.
QueryOutcome foldOrAll(const OperandEvaluator& eval, QueryOutcome acc, std::span<const Tree* const> rest,
                       const OperandEvaluator* exactFirst = nullptr, Lazy<QueryResults> exactAcc = {},
                       const OperandEvaluator* mergedFirst = nullptr, Lazy<QueryResults> mergedAcc = {}) {
    std::vector<Lazy<QueryResults>> operands{acc.results};
    std::vector<Lazy<QueryResults>> exactOperands;
    std::vector<Lazy<QueryResults>> mergedOperands;
    if (exactFirst) exactOperands.push_back(std::move(exactAcc));
    if (mergedFirst) mergedOperands.push_back(std::move(mergedAcc));
    for (const Tree* q : rest) {
        QueryOutcome next = eval(acc.lastNumber + 1, q);
        operands.push_back(next.results);
        if (exactFirst) exactOperands.push_back((*exactFirst)(acc.lastNumber + 1, q).results);
        if (mergedFirst) mergedOperands.push_back((*mergedFirst)(acc.lastNumber + 1, q).results);
        acc.variables = joinVariables(std::move(acc.variables), next.variables);
        acc.lastNumber = next.lastNumber;
    }
    acc.results = makeLazy([operands, exactOperands, mergedOperands]() mutable -> QueryResults {
        if (!exactOperands.empty()) {
            std::vector<query::ResultSetPtr> cheapest;
            bool failed = false;
            for (Lazy<QueryResults>& operand : exactOperands) {
                const QueryResults& b = operand.get();
                if (!b.product && b.list.hasFailure()) {
                    // Its entries are not all there: the run this operand
                    // adds to the fold is not known, and its failure is
                    // raised below as the pairwise fold raises it.
                    failed = true;
                    break;
                }
                const bool none = b.product ? b.product->empty() : b.list.entries.empty();
                if (!none && lowestCostOfResults(b) == 0) cheapest.push_back(lowestRunOfResults(b));
                operand = {};
            }
            exactOperands.clear();
            if (failed) cheapest.clear();
            if (!cheapest.empty()) return joinedRuns(std::move(cheapest), 0);
        }
        // What the fold has so far: the product of these runs, whose entries
        // all cost `total`.
        std::vector<query::ResultSetPtr> runs;
        std::int64_t total = 0;
        // An operand's lowest-cost run joins the fold; its whole list is
        // never copied, and a run dearer than the fold's is never made.
        auto join = [&runs, &total](const QueryResults& b) {
            if (b.product ? b.product->empty() : b.list.entries.empty()) return;
            const std::int64_t c = lowestCostOfResults(b);
            if (!runs.empty() && c > total) return;
            query::ResultSetPtr run = lowestRunOfResults(b);
            if (runs.empty() || c < total) {
                runs.assign(1, std::move(run));
                total = c;
            } else {
                // A tie joins the run, and the joined entries cost the sum:
                // the next operand is compared with that sum, as the pairwise
                // fold compares it with the joined list so far.
                runs.push_back(std::move(run));
                total += c;
            }
        };
        auto folded = [&runs, &total]() -> QueryResults {
            if (runs.empty()) return {};
            return joinedRuns(std::move(runs), total);
        };
        if (!mergedOperands.empty()) {
            std::optional<std::vector<std::optional<std::int64_t>>> costs = mergedLowestCosts(mergedOperands);
            mergedOperands.clear();
            if (costs) {
                // The kept operands searched whole: each list as its merged
                // search found it, or every operand is searched whole below.
                bool same = true;
                try {
                    for (std::size_t i : keptOrOperands(*costs)) {
                        const QueryResults& b = raised(operands[i].get());
                        same = lowestCostIfAny(b) == (*costs)[i];
                        if (!same) break;
                        join(b);
                    }
                } catch (...) {
                    // Raised again where the fold below reads the operand.
                    same = false;
                }
                if (same) return folded();
                runs.clear();
                total = 0;
            }
        }
        // The first two operands' pending failures are raised as the pairwise
        // fold raised them: both read before either is checked, in an order
        // the compiler chooses, as arguments of one call.
        // readBoth does nothing with its arguments: the two reads are made
        // the arguments of one call so that they run in the order the
        // compiler gives a call's arguments, as the pairwise fold's combine
        // reads its two operands. Two statements would fix the written order
        // instead, and could change which of two pending failures fires.
        auto readBoth = [](const QueryResults&, const QueryResults&) {};
        for (std::size_t i = 0; i < operands.size(); ++i) {
            const QueryResults& b = operands[i].get();
            if (i == 1) readBoth(raised(operands[0].get()), raised(b));
            if (i > 1) raised(b);
            join(b);
            // Nothing reads an operand's list once its run is taken and its
            // failure raised (the first one's with the second's).
            if (i >= 1) {
                operands[i] = {};
                if (i == 1) operands[0] = {};
            }
        }
        return folded();
    });
    return acc;
}

// The operands after the first of an `and` group folded into `acc`, keeping
// every combination (`all`) or the cheapest.
QueryOutcome foldAndOperands(bool all, const OperandEvaluator& eval, QueryOutcome acc, std::span<const Tree* const> rest) {
    if (all) return foldSets(&andAll, true, eval, std::move(acc), rest);
    return fold(&query::combineQueriesAndBest, true, eval, std::move(acc), rest);
}

// Whether every name the conditions read is a variable of the query (by the
// name it binds as).
bool namesReadDeclared(const std::vector<std::string>& namesRead, const query::VariableList& variables) {
    std::vector<std::string> declared;
    for (const std::string& name : variables.distinctNames()) declared.push_back(filter::associationName(name));
    return std::all_of(namesRead.begin(), namesRead.end(), [&declared](const std::string& name) {
        return std::find(declared.begin(), declared.end(), name) != declared.end();
    });
}

// Whether the conditions refuse every result whose tree binds only these
// variables: some name they read (`namesRead`) is bound by none of them. A
// result's binding holds a triple only for a variable of its tree, and a
// result that leaves a name the conditions read without one is skipped
// before any condition is evaluated. A variable of two characters is taken
// to bind its second character as well: what it binds is never assumed
// away.
bool lacksNameRead(const std::vector<std::string>& namesRead, const query::VariableList& variables) {
    const std::vector<std::string> names = variables.distinctNames();
    for (const std::string& read : namesRead) {
        const bool bound = std::any_of(names.begin(), names.end(), [&read](const std::string& name) {
            const std::string bindsAs = filter::associationName(name);
            return bindsAs == read || (bindsAs.size() == 2 && std::string_view(bindsAs).substr(1) == read);
        });
        if (!bound) return true;
    }
    return false;
}

thread_local std::uint64_t xorStepsRefusedUnread = 0;  // see xorStepsSettledUnread

// The `xor` of whole queries in mode all, folded as foldSets folds it with
// xorAll, where no operand holds a selector that may fail: the fold keeps
// the first of equally cheap lists, so once the lists so far have a match
// of cost 0 no later operand can be kept, and none is read (so none is
// searched, and none can run out of memory). Where ties are counted every
// operand is read, as a count past what it can hold fails wherever it is
// met; where they are only listed, nothing that large is ever printed.
//
// `namesRead`, where given, are the names the rule's conditions read, the
// group being the rule's whole query, each of its results one operand's:
// where every name they read is declared (else the rule ends where it
// examines a match, whatever that binds), an operand whose variables bind
// none of one of them (lacksNameRead) gives only results the conditions
// refuse. Where both lists of a step are such, whichever the step keeps,
// none is accepted: the step is the empty list, neither list read. So a
// query whose ties multiply (a `|` list's alternatives binding one name the
// conditions compare with another query's) is not searched where no result
// of it can pass.
QueryOutcome foldXorAllCannotFail(const OperandEvaluator& eval, QueryOutcome acc, std::span<const Tree* const> rest,
                                  const std::vector<std::string>* namesRead = nullptr) {
    std::vector<QueryOutcome> operands;
    operands.reserve(rest.size());
    std::int64_t lastNumber = acc.lastNumber;
    for (const Tree* q : rest) {
        operands.push_back(eval(lastNumber + 1, q));
        lastNumber = operands.back().lastNumber;
    }
    bool declared = false;
    if (namesRead) {
        query::VariableList all = acc.variables;
        for (const QueryOutcome& next : operands) all = joinVariables(std::move(all), next.variables);
        declared = namesReadDeclared(*namesRead, all);
    }
    auto refused = [&](const query::VariableList& variables) { return declared && lacksNameRead(*namesRead, variables); };
    bool accRefused = refused(acc.variables);
    for (QueryOutcome& next : operands) {
        Lazy<QueryResults> left = acc.results;
        Lazy<QueryResults> right = next.results;
        const bool bothRefused = accRefused && refused(next.variables);
        acc.results = makeLazy([left, right, bothRefused]() -> QueryResults {
            const bool counted = query::tiesCounted() && !query::listedTies();
            if (!counted && bothRefused) {
                ++xorStepsRefusedUnread;
                return {};
            }
            query::ResultSetPtr first = setOf(left.take());
            if (!counted && !first->empty() && first->lowestCost() == 0) return resultsOf(first->lowestRun());
            return xorAll(first, setOf(right.take()));
        });
        accRefused = bothRefused;
        acc.variables = joinVariables(std::move(acc.variables), next.variables);
        acc.lastNumber = next.lastNumber;
    }
    return acc;
}

// Whether the list holds a match of cost 0 and no pending failure, read
// now; false where reading it fails (the failure is kept and raised where
// the fold reads the list, in its turn).
bool opensAtCostZero(const Lazy<QueryResults>& results) {
    try {
        const QueryResults& r = results.get();
        if (r.product) return !r.product->empty() && r.product->lowestCost() == 0;
        return !r.list.hasFailure() && !r.list.entries.empty() && query::lowestCostOf(r.list.entries) == 0;
    } catch (...) {
        return false;
    }
}

// The `xor` of whole queries in mode all where some operand holds a
// selector that may fail, folded as foldSets folds it with xorAll: every
// operand is read, for the failure it may raise. Once the lists so far have
// a match of cost 0 and no failure, the next operand cannot be kept (no
// cost is below 0), and its list is read only for its failure. Where
// `mergeTies`, it is then searched with its ties merged (a TieCountScope):
// its lists keep their positions, costs and order, a selector still counts
// each tie alone, and it raises what the search of every entry raises,
// without an entry for each combination of ties. The scope lists the ties,
// so that the folds inside it skip what they skip where ties are not
// counted. Not where a search keeps only covering matches: its joins leave
// out combinations that a count would still count. Elsewhere, and where
// ties are counted already, each step is foldSets's.
QueryOutcome foldXorAllMayFail(bool mergeTies, const OperandEvaluator& eval, QueryOutcome acc,
                               std::span<const Tree* const> rest) {
    for (const Tree* q : rest) {
        QueryOutcome next = eval(acc.lastNumber + 1, q);
        Lazy<QueryResults> left = acc.results;
        Lazy<QueryResults> right = next.results;
        acc.results = makeLazy([left, right, mergeTies]() -> QueryResults {
            if (mergeTies && !query::tiesCounted() && opensAtCostZero(left)) {
                {
                    query::TiedMatches ties;
                    query::TieCountScope merged(ties);
                    setOf(right.take());
                }
                return resultsOf(setOf(left.take())->lowestRun());
            }
            auto join = [](QueryResults a, QueryResults b) { return xorAll(setOf(std::move(a)), setOf(std::move(b))); };
            return join(left.take(), right.take());
        });
        acc.variables = joinVariables(std::move(acc.variables), next.variables);
        acc.lastNumber = next.lastNumber;
    }
    return acc;
}

// The same for an `or` group (`isXor` false) or an `xor` group; `canFail`:
// whether some operand holds a selector that may fail; `covering`: whether
// the searches keep only covering matches (EvalContext::coverOnly);
// `namesRead`: see foldXorAllCannotFail.
QueryOutcome foldOrXorOperands(bool isXor, bool all, bool canFail, bool covering, const OperandEvaluator& eval, QueryOutcome acc,
                               std::span<const Tree* const> rest, const std::vector<std::string>* namesRead = nullptr) {
    if (!isXor && all) return foldOrAll(eval, std::move(acc), rest);
    if (isXor && all && !canFail) return foldXorAllCannotFail(eval, std::move(acc), rest, namesRead);
    if (isXor && all) return foldXorAllMayFail(!covering, eval, std::move(acc), rest);
    Combine c = !isXor ? &query::combineQueriesOrBest : &query::combineQueriesXorBest;
    return fold(c, false, eval, std::move(acc), rest);
}

// The annotation of the query numbered from n, made by `make`, or the one
// made already for the same query and number while something still holds
// it.
template <class Annotation, class Make>
std::shared_ptr<const Annotation> sharedAnnotation(AnnotationShare::Memo<Annotation>* memo, const Tree* q, std::int64_t n,
                                                   Make make) {
    if (memo) {
        if (auto it = memo->find({q, n}); it != memo->end())
            if (std::shared_ptr<const Annotation> kept = it->second.lock()) return kept;
    }
    auto made = std::make_shared<const Annotation>(make());
    if (memo) (*memo)[{q, n}] = made;
    return made;
}

// The variables of a query whose tied bindings must stand apart: those of
// the names the conditions read (EvalContext::namesRead); nothing where no
// name is read.
std::shared_ptr<const query::VariableList> variablesRead(const EvalContext& ctx, const query::VariableList& variables) {
    if (ctx.namesRead.empty()) return nullptr;
    return std::make_shared<const query::VariableList>(variables.narrowed([&ctx](const std::string& name) {
        return std::find(ctx.namesRead.begin(), ctx.namesRead.end(), filter::associationName(name)) != ctx.namesRead.end();
    }));
}

QueryOutcome evaluateSimpleQuery(const EvalContext& ctx, std::int64_t n, const Tree* q) {
    const index::IndexedDocument* doc = ctx.document;
    QueryOutcome out;
    if (!ctx.negated() && !isExact(ctx.kind)) {
        std::shared_ptr<const query::QueryAnnotation> a = sharedAnnotation<query::QueryAnnotation>(
            ctx.annotations ? &ctx.annotations->extended : nullptr, q, n, [&] { return query::extendQueryOnDemand(q, n); });
        out.variables = a->variables;
        out.lastNumber = a->lastNumber;
        query::SearchMode mode = ctx.kind == StatementKind::All ? query::SearchMode::All : query::SearchMode::Best;
        const bool exactOnly = ctx.exactOnly;
        std::shared_ptr<const query::VariableList> read = variablesRead(ctx, a->variables);
        out.results = makeLazy([a, doc, n, mode, exactOnly, read]() {
            query::SearchContext search{&a->mapping,     &a->deletionCosts, &a->searchTypes,      &doc->elementIndex,
                                        &doc->textIndex, &doc->mapping,     query::kDeletionCost, mode,
                                        kSearchType,     exactOnly};
            search.boundVariables = read.get();
            search.extendedNodes = a->nodes.get();
            return QueryResults{query::evaluateQuery(a->tree, search, n), nullptr};
        });
        return out;
    }
    std::shared_ptr<const query::PlainAnnotation> p = sharedAnnotation<query::PlainAnnotation>(
        ctx.annotations ? &ctx.annotations->plain : nullptr, q, n, [&] { return query::plainAnnotation(q, n); });
    out.variables = p->variables;
    out.lastNumber = p->lastNumber;
    std::int64_t deletion = ctx.negated() ? query::kDeletionCost : query::kNoEmbeddingCost;
    query::SearchMode mode =
        !ctx.negated() && ctx.kind == StatementKind::BestExact ? query::SearchMode::Best : query::SearchMode::All;
    bool exactOnly = ctx.exactOnly;
    bool coverOnly = ctx.coverOnly && (p->variables.pairs().empty() || ctx.coverBinding);
    std::shared_ptr<const query::VariableList> read = variablesRead(ctx, p->variables);
    out.results = makeLazy([p, doc, n, deletion, mode, exactOnly, coverOnly, read]() {
        const query::DeletionCostList noCosts;
        const query::SearchTypeList noTypes;
        query::SearchContext search{&p->mapping,   &noCosts, &noTypes, &doc->elementIndex,       &doc->textIndex,
                                    &doc->mapping, deletion, mode,     index::LookupKind::Exact, exactOnly};
        search.coverOnly = coverOnly;
        search.boundVariables = read.get();
        const query::UnboundCoverScope unbound(coverOnly && p->variables.pairs().empty());
        return QueryResults{query::evaluateQuery(p->tree, search, n), nullptr};
    });
    return out;
}

// The evaluators of an `or`'s operands searched whole and searched in the
// context `adjust` makes of it, both reading one annotation of each operand.
std::pair<OperandEvaluator, OperandEvaluator> wholeAndVariant(const EvalContext& ctx,
                                                              const std::function<void(EvalContext&)>& adjust) {
    EvalContext whole = ctx;
    if (!whole.annotations) whole.annotations = std::make_shared<AnnotationShare>();
    EvalContext variant = whole;
    adjust(variant);
    return {[whole](std::int64_t number, const Tree* operand) { return evaluateTree(whole, number, operand, false); },
            [variant](std::int64_t number, const Tree* operand) { return evaluateTree(variant, number, operand, false); }};
}

// evaluateTree for a group of queries named `group`.
QueryOutcome evaluateGroup(const EvalContext& ctx, std::int64_t n, const Tree* q, std::string_view group, bool ruleQuery);

QueryOutcome evaluateTree(const EvalContext& ctx, std::int64_t n, const Tree* q, bool ruleQuery) {
    std::string_view group;
    if (!isGroupRoot(q, &group)) {
        if (!std::holds_alternative<ELNode>(q->value) && !(std::holds_alternative<TXNode>(q->value) && q->isLeaf()))
            throw InternalError("evaluateQueryTree: a query root must be an element or a text");
        return evaluateSimpleQuery(ctx, n, q);
    }
    if (group == "or" && ctx.annotations && (ctx.exactOnly || ctx.lowestCostOnly)) {
        // An `or` operand of an `or` of mode all, searched for its matches of
        // cost 0 or for its lowest cost both by the level above (its fold's
        // operand) and by its own level (its operands' fold). Each fold only
        // get()s the results. One searched for its matches of cost 0 (no
        // selector below may fail) is read, if at all, while the outermost
        // `or` sharing it is read, which sets no scope around what it reads;
        // one searched for its lowest cost is read inside a scope that merges
        // ties, for its lowest cost and failure alone, which are the same in
        // every such scope. So one outcome serves both.
        const std::tuple<const Tree*, std::int64_t, bool, bool> key{q, n, ctx.exactOnly, ctx.lowestCostOnly};
        std::map<std::tuple<const Tree*, std::int64_t, bool, bool>, QueryOutcome>& made = ctx.annotations->orOutcomes;
        if (auto it = made.find(key); it != made.end()) return it->second;
        QueryOutcome outcome = evaluateGroup(ctx, n, q, group, ruleQuery);
        made.emplace(key, outcome);
        return outcome;
    }
    return evaluateGroup(ctx, n, q, group, ruleQuery);
}

thread_local std::uint64_t groupEvaluations = 0;  // see groupsEvaluated

QueryOutcome evaluateGroup(const EvalContext& ctx, std::int64_t n, const Tree* q, std::string_view group, bool ruleQuery) {
    ++groupEvaluations;
    OperandEvaluator eval = [&ctx](std::int64_t number, const Tree* operand) {
        return evaluateTree(ctx, number, operand, false);
    };
    auto kids = q->children();
    std::vector<const Tree*> spliced;
    std::string_view inner;
    while (group == "or" && keepsAll(ctx) && isGroupRoot(kids[0], &inner) && inner == "or") {
        // A leading `or` group is folded first, in the same order, so its
        // operands join this fold (numbers and variables run on unchanged).
        std::vector<const Tree*> next(kids[0]->children().begin(), kids[0]->children().end());
        next.insert(next.end(), kids.begin() + 1, kids.end());
        spliced = std::move(next);
        kids = spliced;
    }
    if (group == "or" && keepsAll(ctx) && !ctx.exactOnly && !hasFailingSelectorShared(ctx, q)) {
        // Each operand is searched for its matches of cost 0 and may be
        // searched whole: both searches read one annotation of it.
        auto [evalWhole, evalExact] = wholeAndVariant(ctx, [](EvalContext& exact) { exact.exactOnly = true; });
        QueryOutcome first = evalWhole(n, kids[0]);
        Lazy<QueryResults> firstExact = evalExact(n, kids[0]).results;
        return foldOrAll(evalWhole, std::move(first), kids.subspan(1), &evalExact, std::move(firstExact));
    }
    if (group == "or" && keepsAll(ctx) && !ctx.coverOnly && !ctx.lowestCostOnly && kids.size() > 1 &&
        hasFailingSelectorShared(ctx, q)) {
        // Some operand holds a selector that may fail: each operand is
        // searched with its ties merged first, and whole only where the fold
        // may keep its run; both searches read one annotation of it. Inside
        // such a merged search, the operands are searched as they come: a
        // merged search of them would be the same search again.
        auto mergedSearch = [](EvalContext& merged) {
            merged.namesRead.clear();
            merged.lowestCostOnly = true;
        };
        auto [evalWhole, evalMerged] = wholeAndVariant(ctx, mergedSearch);
        QueryOutcome first = evalWhole(n, kids[0]);
        Lazy<QueryResults> firstMerged = evalMerged(n, kids[0]).results;
        return foldOrAll(evalWhole, std::move(first), kids.subspan(1), nullptr, {}, &evalMerged, std::move(firstMerged));
    }
    QueryOutcome first = evaluateTree(ctx, n, kids[0], false);
    if (group == "and") return foldAndOperands(keepsAll(ctx), eval, std::move(first), kids.subspan(1));
    const bool canFail = group == "xor" && hasFailingSelectorShared(ctx, q);
    if (group == "xor" && keepsAll(ctx) && !canFail && ruleQuery && !ctx.namesRead.empty() && !EveryMatchAlone::active()) {
        // Each result is one operand's: one that binds no name of some
        // condition is refused, whatever it binds.
        return foldOrXorOperands(true, true, false, ctx.coverOnly, eval, std::move(first), kids.subspan(1), &ctx.namesRead);
    }
    return foldOrXorOperands(group == "xor", keepsAll(ctx), canFail, ctx.coverOnly, eval, std::move(first), kids.subspan(1));
}

}  // namespace

// A query whose root may be an `and`, `or` or `xor` group of queries.
QueryOutcome evaluateQueryTree(const EvalContext& ctx, std::int64_t n, const Tree* q) { return evaluateTree(ctx, n, q, true); }

std::uint64_t xorStepsSettledUnread() { return xorStepsRefusedUnread; }

std::uint64_t groupsEvaluated() { return groupEvaluations; }

std::string combinedRootName(std::string_view name) { return std::string(name) + "^1^0"; }

EmbeddingEntry labelCombinedRoot(const EmbeddingEntry& entry) {
    // A failure stays as it is: it fails where the tree is read (a count
    // never reads it).
    if (query::isDeferredFailure(entry.tree)) return entry;
    if (const auto* el = std::get_if<ELNode>(&entry.tree->value)) {
        if (el->attributes.empty() && (el->name == "and" || el->name == "or" || el->name == "xor")) {
            EmbeddingEntry e = entry;
            e.tree = query::setLabel(entry.tree, "1^0");
            return e;
        }
    }
    return entry;
}

}  // namespace axf::app
