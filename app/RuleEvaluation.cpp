#include "app/RuleEvaluation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/ChoiceTiedCount.h"
#include "app/ComparedAlternatives.h"
#include "app/ComparisonsOfTwoNames.h"
#include "app/MergedTiesVerdict.h"
#include "app/NegatedTiedProduct.h"
#include "app/PairCount.h"
#include "app/QueryTreeEvaluation.h"
#include "app/ReachedChoiceSweeps.h"
#include "app/ResultPrinter.h"
#include "app/RuleEvaluationInternal.h"
#include "app/SharedNameListingCheck.h"
#include "app/SlotComparison.h"
#include "app/TiedCount.h"
#include "app/TiedListing.h"
#include "app/UnheldReadNames.h"
#include "app/VariablesStep.h"
#include "common/Fatal.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "query/ChoiceRemoval.h"
#include "query/Embedding.h"
#include "query/FailureTree.h"
#include "query/SearchWorkLimit.h"
#include "query/TreeJoin.h"
#include "query/WholeQueryCombination.h"

namespace axf::app {

using filter::CountBound;
using xml::ELNode;
using xml::Tree;
using xml::TXNode;

bool readsNameNoEntryBinds(const query::ResultSet& product, const query::VariableList& variables,
                           const filter::RuleConditions& conditions) {
    if (variables.empty() || !variablesUndeclared(conditions, variables).empty()) return false;
    const std::optional<LeafBinding> binding = leafBinding(product, variables, SharedNames::Allowed);
    if (!binding) return false;
    const std::vector<std::int64_t>& firsts = binding->firsts;
    std::unordered_set<std::string> declared, bound;
    for (const auto& [numberText, name] : variables) {
        const std::string association = filter::associationName(name);
        const auto after = std::upper_bound(firsts.begin(), firsts.end(), query::readLabelNumber(numberText));
        // A name numbered before the first leaf stands in a query the
        // product left out: what reads it is left to the entries.
        if (after == firsts.begin()) continue;
        declared.insert(association);
        if (binding->binds[std::size_t(after - firsts.begin()) - 1]) bound.insert(association);
    }
    bool unbound = false;
    for (const std::string& name : filter::conditionVariables(conditions))
        if (declared.count(name) != 0 && bound.count(name) == 0) unbound = true;
    if (!unbound) return false;
    for (const query::ResultSet* leaf : product.leaves())
        for (const EmbeddingEntry& e : leaf->entries())
            if (query::isDeferredFailure(e.tree)) return false;
    return true;
}

namespace {

MatchListing listingOf(bool outermost) { return outermost ? MatchListing::RankedTrees : MatchListing::Trees; }

ResultDocument countDocument(query::ResultCount n) {
    ResultDocument doc;
    doc.tree = xml::leafNode(ELNode{"0000", {{"Embedding Num", query::decimalText(n)}}});
    return doc;
}

// The document of a count whose matches may all be refused: the empty
// result where none is accepted (within the count's bound or not).
ResultDocument countOrEmptyDocument(bool anyAccepted, query::ResultCount n) {
    if (anyAccepted) return countDocument(n);
    ResultDocument doc;
    doc.tree = emptyResult();
    return doc;
}

// A product under conditions that each read one leaf, some of whose tied
// entries bind apart what their leaf's conditions read in several trees of
// one match (streamedTiedProduct narrows only sets of alternatives whose
// matches hold one such tree): printed from its leaves' printed parts, each
// match of such an entry checked by its leaf's conditions as the listing
// reaches it (PrintedPart::checked), its entries without an accepted match
// left out. Nothing where the entries do not allow it; else whether some
// entry is printed.
std::optional<bool> leafCheckedProduct(ProductListing& p) {
    if (!p.tied) return std::nullopt;
    const std::optional<std::vector<filter::RuleConditions>> byLeaf = conditionsByLeaf(p);
    const std::optional<LeafBinding> binding = leafBinding(*p.product, p.variables);
    if (!byLeaf || !binding) return std::nullopt;
    // A leaf that binds nothing in a joined entry is bound with the
    // variables of the leaves after it alone: not prepared here.
    for (bool binds : binding->binds)
        if (!binds) return std::nullopt;
    TiedMatchList& list = *p.tied;
    list.clearPrepared();
    list.numbersRead = queryNumbersRead(p.conditions, p.variables);
    const std::vector<const query::ResultSet*> leaves = p.product->leaves();
    PrintedParts out;
    out.order = binding->order;
    out.checks.resize(leaves.size());
    out.byTree.resize(leaves.size());
    std::vector<query::ResultSetPtr> kept;
    bool haveRoot = false, anyChecked = false;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const filter::RuleConditions& own = (*byLeaf)[i];
        const std::unique_ptr<filter::ResultBinder> plain = resultBinder(p.variables, p.source, {}, p.trees);
        std::unique_ptr<filter::ResultBinder> binder;
        std::optional<MatchChecks> checks;
        if (!own.empty()) {
            binder = resultBinder(p.variables, p.source, own, p.trees);
            out.checks[i] = resultBinder(p.variables, p.source, own, filter::ResultTrees::None);
            if (patternsOverOneName(own) && variablesUndeclared(own, p.variables).empty())
                out.byTree[i] = std::make_shared<TreeCheckedMatches>(
                    list.ties, out.checks[i], resultBinder(p.variables, p.source, {}, filter::ResultTrees::None),
                    queryNumbersRead(own, p.variables));
            else
                checks.emplace(list.ties, *out.checks[i], list.numbersRead);
        }
        EntryList passed;
        std::vector<PrintedPart>& parts = out.leaves.emplace_back();
        for (const EmbeddingEntry& e : leaves[i]->entries()) {
            if (query::isDeferredFailure(e.tree)) return std::nullopt;
            const bool tied = list.ties.find(e.tree) != nullptr;
            PrintedPart part;
            std::optional<EmbeddingEntry> bound;
            if (tied && (checks || out.byTree[i])) {
                if (!prepareCheckedLeafEntry(list, *plain, e)) return std::nullopt;
                bool some = false;
                if (out.byTree[i])
                    some = out.byTree[i]->acceptsSome(e.tree);
                else
                    for (bool more = checks->start(e.tree); more && !some; more = checks->nextNotRefused())
                        some = checks->verdict().has_value();
                if (!some) continue;
                part.checked = true;
                anyChecked = true;
                bound = plain->examine(leafAlone(p, e));
                if (!bound) return std::nullopt;
            } else if (tied) {
                if (!prepareTiedLeafEntry(list, *plain, e)) return std::nullopt;
                bound = plain->examine(leafAlone(p, e));
                std::optional<std::vector<query::NodeBinding>> bindings = plain->printedBindings(leafAlone(p, e).tree);
                if (!bound || !bindings || !bindTiedLeafEntry(list, e.tree, *bindings)) return std::nullopt;
            } else {
                bound = (binder ? *binder : *plain).examine(leafAlone(p, e));
                if (!bound && binder) continue;
                if (!bound) return std::nullopt;
            }
            if (!bound->tree || !fillPrintedPart(*bound, tied, out.root, haveRoot, part)) return std::nullopt;
            if (tied) part.tied = e.tree;
            parts.push_back(std::move(part));
            passed.push_back(e);
        }
        if (passed.empty()) return false;
        kept.push_back(query::ResultSet::plain(std::move(passed)));
    }
    if (!anyChecked) return std::nullopt;
    p.product = p.product->withLeaves(kept);
    p.parts = std::move(out);
    return p.listing != MatchListing::CostZeroTrees || p.product->countWithin(0) != 0;
}

// Whether a product without conditions, some of whose leaf entries stand for
// several tied matches, whose parts cannot be printed apart only because a
// name stands in two of its leaves, is listed with each such entry giving
// its matches in turn as the listing reaches them (writeExaminedEntries)
// rather than from its leaves' every match made first: its entries join as
// they stand, and no variable stands at a node made anew for each match, so
// that every subtree bound is a tree that stays.
bool listsTiedMatchesAsReached(const ProductListing& p) {
    if (!p.conditions.empty() || !p.tied || leafBinding(*p.product, p.variables) ||
        !leafBinding(*p.product, p.variables, SharedNames::Allowed))
        return false;
    std::unordered_set<std::int64_t> numbers;
    for (const auto& [numberText, name] : p.variables) numbers.insert(query::readLabelNumber(numberText));
    const query::TiedMatches& ties = p.tied->ties;
    std::unordered_set<const Tree*> seen;
    std::vector<const Tree*> open;
    for (const query::ResultSet* l : p.product->leaves())
        for (const EmbeddingEntry& e : l->entries()) {
            open.push_back(e.tree);
            while (!open.empty()) {
                const Tree* t = open.back();
                open.pop_back();
                const query::TiedMatches::Expansion* x = ties.find(t);
                if (!x || !seen.insert(t).second) continue;
                if (const std::optional<std::int64_t> n = queryNumber(t); n && numbers.count(*n)) return false;
                open.insert(open.end(), x->parts.begin(), x->parts.end());
            }
        }
    return true;
}

// Whether some leaf entry of a product is a failure deferred to where it is
// read.
bool holdsDeferredFailure(const query::ResultSet& product) {
    for (const query::ResultSet* leaf : product.leaves())
        for (const EmbeddingEntry& e : leaf->entries())
            if (query::isDeferredFailure(e.tree)) return true;
    return false;
}

// The result document of a positive rule whose results are a product,
// counted from the cost counts of its parts or printed entry by entry. The
// failures the conditions or the trees can raise fire before the first byte
// is printed, as they do for a list. Nothing when the product is to be made
// plain and taken as a list (a tree that joins into a failure).
std::optional<ResultDocument> productResult(const query::ResultSetPtr& product, StatementKind kind, MatchListing listing,
                                            CountBound count, const query::VariableList& variables,
                                            const std::shared_ptr<index::IndexedDocument>& document,
                                            const filter::RuleConditions& conditions,
                                            std::shared_ptr<TiedMatchList> tied = nullptr,
                                            const std::function<std::optional<bool>()>& mergedVerdict = nullptr) {
    auto p = std::make_shared<ProductListing>();
    p->product = product;
    p->variables = variables;
    p->document = document;
    p->source = documentSource(document->tree);
    p->conditions = conditions;
    p->listing = isExact(kind) ? MatchListing::CostZeroTrees : listing;
    p->trees = count.counts()  ? filter::ResultTrees::None
               : isExact(kind) ? filter::ResultTrees::CostZero
                               : filter::ResultTrees::All;
    if (conditions.empty()) {
        if (count.counts()) return countDocument(count.hasCostBound() ? product->countWithin(count.costBound) : product->size());
        if (p->listing == MatchListing::CostZeroTrees && product->countWithin(0) == 0) {
            ResultDocument doc;
            doc.tree = emptyResult();
            return doc;
        }
        p->tied = std::move(tied);
        p->parts = printedParts(*p);
        if (p->tied && !p->parts && !listsTiedMatchesAsReached(*p)) {
            // Printed from its leaves' every match.
            p->product = expandedLeaves(*product, p->tied->ties);
            p->tied = nullptr;
            p->parts = printedParts(*p);
        }
        // Without printed parts, the entries are examined one at a time as
        // they are printed; that can fail only on a tree that joins into a
        // failure, and such a product is made plain first.
        if (!p->parts && !joinsWhole(*p->product)) return std::nullopt;
        ResultDocument doc;
        doc.product = std::move(p);
        return doc;
    }
    auto empty = [] {
        ResultDocument doc;
        doc.tree = emptyResult();
        return doc;
    };
    // Conditions over a query without variables accept nothing.
    if (variables.empty()) return empty();
    if (readsNameNoEntryBinds(*product, variables, conditions)) return empty();
    if (tied) {
        // Listed with each leaf entry's matches made as the listing reaches
        // them, where the entries allow it; else from the leaves' every match.
        p->tied = tied;
        // Whether some entry passes, asked first of the query searched again
        // with every tie merged and counted (mergedVerdict), where no leaf
        // entry is a failure the listing would raise: none passes, nothing is
        // listed, and no match is made for it (the listing below would make
        // and check each); some pass, the narrowed expansion below could only
        // say so again (unless only the matches of cost 0 are listed).
        bool somePass = false;
        if (mergedVerdict && !holdsDeferredFailure(*product))
            if (const std::optional<bool> some = mergedVerdict()) {
                if (!*some) return empty();
                somePass = p->listing != MatchListing::CostZeroTrees;
            }
        if (!somePass && sharedNameExpressionsRefuseEveryMatch(*p, tied->ties)) return empty();
        if (std::optional<bool> any = streamedTiedProduct(*p)) {
            if (!*any) return empty();
            ResultDocument doc;
            doc.product = std::move(p);
            return doc;
        }
        p->product = product;
        p->parts = std::nullopt;
        if (std::optional<bool> any = leafCheckedProduct(*p)) {
            if (!*any) return empty();
            ResultDocument doc;
            doc.product = std::move(p);
            return doc;
        }
        // A name read that no match of any leaf binds to a kept value
        // refuses every entry: nothing is expanded.
        if (someNameReadNeverPasses(*product, tied->ties, variables, p->source, conditions).value_or(false)) return empty();
        // So does a comparison of two names whose values never relate.
        if (comparedNamesNeverMeet(*product, tied->ties, variables, p->source, conditions).value_or(false)) return empty();
        // Nor where, with each set of alternatives narrowed to the parts
        // that hold what the conditions read and one that holds none, no
        // entry passes.
        if (!somePass && filter::conditionsNeverFail(conditions) && variablesUndeclared(conditions, variables).empty())
            if (std::optional<query::TiedMatches> narrowed =
                    tiesNarrowedToReadParts(*product, tied->ties, queryNumbersRead(conditions, variables))) {
                const std::optional<ResultDocument> some =
                    productResult(expandedLeaves(*product, *narrowed), kind, listing, count, variables, document, conditions);
                if (some && !some->product && some->tree && isEmptyResult(some->tree)) return empty();
            }
        return productResult(expandedLeaves(*product, tied->ties), kind, listing, count, variables, document, conditions);
    }
    // Conditions that each read one leaf are checked on the leaves' entries
    // alone; the product of what they accept is counted or printed as above.
    if (std::optional<std::vector<filter::RuleConditions>> byLeaf = conditionsByLeaf(*p)) {
        query::ResultSetPtr kept = acceptedLeaves(*p, *byLeaf);
        if (!kept || (!count.counts() && p->listing == MatchListing::CostZeroTrees && kept->countWithin(0) == 0)) return empty();
        if (count.counts()) return countDocument(count.hasCostBound() ? kept->countWithin(count.costBound) : kept->size());
        p->product = std::move(kept);
        p->parts = printedParts(*p, &*byLeaf);
        ResultDocument doc;
        doc.product = std::move(p);
        return doc;
    }
    // Where leaf entries stand for their ties (a TieCountScope), each
    // accepted choice counts the product of its entries' ties: the steps
    // below that read the leaves' entries count so.
    const bool weighed = query::tiesCounted();
    // A count whose one condition over two leaves compares a value of each
    // is counted from the leaves' entries sorted by those values.
    if (std::optional<ComparedCount> compared = countComparedPairs(*p, count)) {
        if (!compared->anyAccepted) return empty();
        return countDocument(compared->counted);
    }
    // Otherwise every entry is examined once here, in order, as the list
    // would be: from what its leaf entries bind where they bind part by
    // part, or made and examined whole.
    query::ResultCount accepted = 0, within = 0, costZero = 0;
    auto tally = [&](std::int64_t cost, query::ResultCount n) {
        accepted = query::checkedAdd(accepted, n);
        if (count.hasCostBound() && cost <= count.costBound) within = query::checkedAdd(within, n);
        if (cost == 0) costZero = query::checkedAdd(costZero, n);
    };
    if (std::unique_ptr<ChoiceConditions> byChoice = ChoiceConditions::over(*p)) {
        // Without a count, what is printed needs one accepted entry (of cost
        // 0 for exact matches); where no condition can fail, the entries
        // after it are not examined.
        const bool costZeroListed = p->listing == MatchListing::CostZeroTrees;
        const bool enough = !count.counts() && filter::conditionsNeverFail(conditions);
        auto examine = [&](const query::ResultSet::Choice& picked, std::int64_t cost) {
            if (!byChoice->accepts(picked)) return true;
            query::ResultCount n = 1;
            if (weighed)
                for (const EmbeddingEntry* e : picked) n = query::checkedMultiply(n, query::tieCount(e->tree));
            tally(cost, n);
            return !enough || (costZeroListed && costZero == 0);
        };
        // Where one condition compares values of two leaves, only the
        // choices whose values relate are examined. Else the conditions are
        // checked once for each combination of what the leaves' entries
        // bind that they tell apart, each accepted one counted whole.
        if (!tallyComparedChoices(*p, *byChoice, count, examine, accepted, within, costZero)) {
            using Need = ChoiceConditions::TallyNeed;
            const Need need = count.counts() ? Need::Counts : costZeroListed ? Need::AnyCostZero : Need::AnyAccepted;
            std::optional<std::int64_t> bound;
            if (count.hasCostBound()) bound = count.costBound;
            if (std::optional<ChoiceConditions::Tally> t = byChoice->tally(bound, weighed, need)) {
                accepted = t->accepted;
                within = t->within;
                costZero = t->costZero;
            } else {
                product->forEachChoice(examine);
            }
        }
    } else {
        // A whole entry's tree does not tell the ties its parts stand for.
        if (weighed) return std::nullopt;
        std::unique_ptr<filter::ResultBinder> binder = resultBinder(variables, p->source, conditions, filter::ResultTrees::None);
        auto examine = [&](const EmbeddingEntry& e) {
            if (std::optional<EmbeddingEntry> r = binder->examine(e)) tally(r->cost, 1);
            return true;
        };
        // Nothing is kept of an entry counted: where they allow it, each is
        // joined in place.
        if (joinsWhole(*product))
            forEachJoinedInPlace(*product, combinedRootName(query::ResultSet::rootName(product->root())), examine);
        else
            product->forEach([&](const EmbeddingEntry& e) { return examine(labelCombinedRoot(e)); });
    }
    if (accepted == 0 || (!count.counts() && p->listing == MatchListing::CostZeroTrees && costZero == 0)) return empty();
    if (count.counts()) return countDocument(count.hasCostBound() ? within : accepted);
    ResultDocument doc;
    doc.product = std::move(p);
    return doc;
}

// The document indexed and the rule's query evaluated over it, with the
// context it was evaluated in.
struct EvaluatedQuery {
    std::shared_ptr<index::IndexedDocument> document;
    QueryOutcome outcome;
    EvalContext context;
};

EvaluatedQuery indexAndSearch(const filter::Rule& rule, const Lazy<std::string>& documentText,
                              const index::DocumentOrigin& origin) {
    const bool negated = rule.polarity == Polarity::Negated;
    // The indexer rewrites the text in place and keeps its storage, so the
    // text is moved out of the lazy value, whose get() hands it out const.
    // Nothing reads it there again: the lazy text is made for this one rule,
    // which reads it once (the moved-from string stays behind). A file read
    // as it is indexed comes from the origin's source instead.
    auto doc = std::make_shared<index::IndexedDocument>(
        origin.source ? index::parseTextFromSource(origin)
                      : index::parseTextInPlace(std::move(const_cast<std::string&>(documentText.get())), origin));
    EvalContext ctx{rule.kind, rule.polarity, doc.get()};
    // A statement of exact matches that prints them without conditions
    // reads nothing of a match of a higher cost.
    // A selector that may fail is weighed by the search of its own query;
    // between whole queries, a dropped match may decide whether the next
    // query is searched at all.
    std::string_view group;
    ctx.exactOnly = !negated && isExact(rule.kind) && !rule.count.counts() && rule.conditions.empty() &&
                    (!isGroupRoot(rule.query, &group) || !hasFailingSelector(rule.query));
    // A negated rule without conditions removes what its matches cover; its
    // removals are checked against the full list (see removeMatches).
    ctx.coverOnly = negated && rule.conditions.empty() && doc->tree.byPosition() && !EveryMatchAlone::active();
    ctx.coverBinding = ctx.coverOnly && !isGroupRoot(rule.query, &group);
    // Where conditions are checked on merged ties (a count, see countsTies;
    // a listing, see listsTies), ties merge only where they bind alike what
    // the conditions read; nothing merges where ties are not merged.
    if (!negated && !rule.conditions.empty()) ctx.namesRead = filter::conditionVariables(rule.conditions);
    QueryOutcome outcome = evaluateQueryTree(ctx, 2, rule.query);
    return {doc, std::move(outcome), ctx};
}

// The trees of the matches of each leaf of a product, in leaves() order.
std::vector<std::vector<const Tree*>> leafTrees(const query::ResultSet& product) {
    std::vector<std::vector<const Tree*>> lists;
    for (const query::ResultSet* leaf : product.leaves()) {
        lists.emplace_back();
        lists.back().reserve(leaf->entries().size());
        for (const EmbeddingEntry& e : leaf->entries()) lists.back().push_back(e.tree);
    }
    return lists;
}

// The removals of a negated rule without conditions or variables over a
// document by position: every match in order, a product entry by entry
// (RemovalOverlay::removeEveryChoice). True when the removal is the one the
// full list of matches makes: when the search may have left out tied
// matches whose nodes the others cover (EvalContext::coverOnly), removing
// each match once more must take nothing. The full list's removals then
// take exactly what these took: every match of the full list is made of
// parts that matches here hold, each part removes nothing more from what is
// left, and the removals of a shorter list in the same order never take more
// than those of the full one. `covered`: the search's covering joins left
// out some entry (query::coveringJoinsDropped).
bool removeMatches(const QueryResults& found, bool covered, query::RemovalOverlay& overlay) {
    std::function<void()> removeAll;
    std::vector<std::vector<const Tree*>> lists;
    std::vector<std::size_t> order;
    EntryList made;
    query::EntrySpan entries;
    if (found.product && joinsWhole(*found.product)) {
        lists = leafTrees(*found.product);
        order = found.product->joinedOrder();
        removeAll = [&] { overlay.removeEveryChoice(lists, order); };
    } else {
        entries = entriesOf(found, made);
        removeAll = [&] {
            for (const EmbeddingEntry& e : entries) overlay.remove(labelCombinedRoot(e).tree, {});
        };
    }
    removeAll();
    if (!covered || overlay.rootRemoved()) return true;
    const std::uint64_t before = overlay.changeCount();
    removeAll();
    return overlay.changeCount() == before;
}

// The document less the matches found, removed as removeMatches removes
// them; where some match the covering search left out reaches what the
// others removed later, less those of the full list `searchWhole` gives in
// their place (nothing where it gives none). `found` is not read once
// `searchWhole` is called.
std::optional<ResultDocument> withMatchesRemoved(const QueryResults& found, bool covered,
                                                 const std::shared_ptr<index::IndexedDocument>& doc,
                                                 const std::function<std::optional<Lazy<QueryResults>>()>& searchWhole) {
    auto overlay = std::make_shared<query::RemovalOverlay>(doc->tree);
    if (!removeMatches(found, covered, *overlay)) {
        std::optional<Lazy<QueryResults>> whole = searchWhole();
        if (!whole) return std::nullopt;
        overlay = std::make_shared<query::RemovalOverlay>(doc->tree);
        removeMatches(whole->get(), false, *overlay);
    }
    ResultDocument result;
    result.reduced = std::move(overlay);
    result.document = doc;
    return result;
}

// A negated rule without conditions over a group of queries with variables
// whose matches make a product. Where each match removed with what it binds
// takes what it takes alone (bindingsTakeNothingMore), the product is
// removed as one without variables (removeMatches), from a search that keeps
// only the covering matches of every query, those with variables too, and
// the full list is searched where those are not enough. Nothing where the
// matches bind more than that or make no product; `search` then holds this
// search where it kept every match (the rule's own search would find them).
std::optional<ResultDocument> removedProductUnbound(const filter::Rule& rule, const query::VariableList& variables,
                                                    const EvalContext& ctx, const std::shared_ptr<index::IndexedDocument>& doc,
                                                    Lazy<QueryResults>& search) {
    auto unbound = [&](const QueryResults& r) {
        return r.product && joinsWhole(*r.product) && bindingsTakeNothingMore(leafTrees(*r.product), variables);
    };
    EvalContext covering = ctx;
    covering.coverBinding = true;
    const std::uint64_t dropsBefore = query::coveringJoinsDropped();
    Lazy<QueryResults> results = evaluateQueryTree(covering, 2, rule.query).results;
    const bool product = unbound(results.get());
    const bool covered = query::coveringJoinsDropped() != dropsBefore;
    if (!product) {
        // A result of one query's matches (an `xor`, or an `or` whose
        // cheapest query stands alone) is removed match by match as a
        // single query's, from this search too: that removal checks what
        // the covering matches took.
        if (!covered || !results.get().product) search = std::move(results);
        return std::nullopt;
    }
    return withMatchesRemoved(results.get(), covered, doc, [&]() -> std::optional<Lazy<QueryResults>> {
        results = {};
        EvalContext full = ctx;
        full.coverOnly = false;
        Lazy<QueryResults> whole = evaluateQueryTree(full, 2, rule.query).results;
        if (!unbound(whole.get())) return std::nullopt;
        return whole;
    });
}

thread_local std::uint64_t endedByMergedSearch = 0;  // see rulesEndedAtUndeclaredName

// Whether the rule's conditions, none of which can fail, read a name that
// its query (which has variables) lacks. Not while every match stands alone.
bool readsUndeclaredName(const filter::Rule& rule, const query::VariableList& variables) {
    return !rule.conditions.empty() && !variables.empty() && !EveryMatchAlone::active() &&
           filter::conditionsNeverFail(rule.conditions) && !variablesUndeclared(rule.conditions, variables).empty();
}

// Where the conditions read a name the query lacks (readsUndeclaredName),
// the run ends where the rule examines its first match, before any
// condition is evaluated and whatever the match binds: whether it ends
// depends only on whether the search finds a match. A search with each
// parent match's ties one entry tells that without making the ties, and a
// product of whole-query lists is never empty: where it finds a match, the
// run ends here with the message that examining a match gives, and the
// rule's own search is never made. Only where no condition can fail, since
// some steps of a rule evaluate conditions before they examine a match. A
// negated rule raises a failure its list holds (or its first match is)
// before it examines a match: it is left to the rule's own steps. Returns
// whether the search found neither a match nor a failure.
bool endIfUndeclaredNameMet(const filter::Rule& rule, const query::VariableList& variables, const EvalContext& ctx,
                            const index::IndexedDocument& doc) {
    EvalContext merged = ctx;
    merged.namesRead.clear();
    query::TieCountScope ties;
    const Lazy<QueryResults> results = evaluateQueryTree(merged, 2, rule.query).results;
    const QueryResults& found = results.get();
    if (!found.product) {
        const SearchResult& list = found.list;
        if (list.entries.empty()) return !list.hasFailure();
        if (ctx.negated() && (list.hasFailure() || query::isDeferredFailure(list.entries.front().tree))) return false;
    }
    ++endedByMergedSearch;
    resultBinder(variables, documentSource(doc.tree), rule.conditions, filter::ResultTrees::None)->accepts({});
    return false;
}

// A negated rule whose conditions read a name its query lacks
// (readsUndeclaredName): the run ends where a match is found
// (endIfUndeclaredNameMet), and the document stays whole where neither a
// match nor a failure is. Nothing otherwise, or where the document is not
// kept by position.
std::optional<ResultDocument> undeclaredVariableEnds(const filter::Rule& rule, const query::VariableList& variables,
                                                     const EvalContext& ctx, const std::shared_ptr<index::IndexedDocument>& doc) {
    if (!readsUndeclaredName(rule, variables) || !doc->tree.byPosition() || !endIfUndeclaredNameMet(rule, variables, ctx, *doc))
        return std::nullopt;
    ResultDocument result;
    result.reduced = std::make_shared<query::RemovalOverlay>(doc->tree);
    result.document = doc;
    return result;
}

thread_local std::uint64_t entriesWalked = 0;            // see entriesRemovedPartByPart
thread_local std::uint64_t settledPassOvers = 0;         // see choicesPassedOverSettled
thread_local std::uint64_t reachedChoiceSweeps = 0;      // see sweepsByReachedMatches
thread_local std::uint64_t spentPassOvers = 0;           // see choicesPassedOverSpent
thread_local std::uint64_t partWalkExaminations = 0;     // see choicesExaminedPartByPart
thread_local std::uint64_t tiedSearches = 0;             // see tiedSearchesOfNegatedRules
thread_local std::uint64_t tiedSearchesTaken = 0;        // see tiedSearchesTakenWhole
thread_local std::uint64_t settledByUnheldName = 0;      // see negatedRulesSettledByUnheldName
thread_local std::uint64_t partsLookedAt = 0;            // see partMatchesLookedAt
thread_local std::uint64_t groupsChecked = 0;            // see conditionGroupsChecked
thread_local std::uint64_t rangeLookups = 0;             // see partsLookedUpByRange
thread_local std::uint64_t nameSetLookups = 0;           // see partsLookedUpByNamesBound
thread_local std::uint64_t firstValueLookups = 0;        // see partsLookedUpByFirstValues
thread_local std::uint64_t settledPairLookups = 0;       // see partsLookedUpBySettledPairs
thread_local std::uint64_t choicesCountedByTies = 0;     // see choiceCountsFromMergedTies
thread_local std::uint64_t choiceSearchesAbandoned = 0;  // see mergedChoiceSearchesAbandoned
thread_local std::uint64_t keptApartAbandoned = 0;       // see keptApartChoiceSearchesAbandoned

// The names the conditions read in groups, two names in one group where a
// condition reads both, each group with the conditions over its names. What
// the conditions keep of a name's triples depends only on the conditions of
// its group (see ChoiceComponents.cpp): a match is accepted when each
// group's conditions, checked on the triples of its names alone, keep every
// one of them bound. Nothing where a condition reads no name.
struct ConditionGroups {
    std::unordered_map<std::string, std::size_t> groupOf;  // by name read
    std::vector<std::vector<std::string>> names;
    std::vector<filter::RuleConditions> conditions;
};

std::optional<ConditionGroups> conditionGroups(const filter::RuleConditions& conditions) {
    std::vector<std::vector<std::string>> read;
    for (const filter::RegexCondition& r : conditions.regexConditions) read.push_back({r.variable});
    for (const filter::ExpressionCondition& c : conditions.expressionConditions) {
        read.push_back(filter::expressionVariables(c.text));
        if (read.back().empty()) return std::nullopt;
    }
    std::unordered_map<std::string, std::size_t> id;
    std::vector<std::size_t> up;
    auto find = [&](std::size_t x) {
        while (up[x] != x) x = up[x] = up[up[x]];
        return x;
    };
    for (const std::vector<std::string>& names : read)
        for (const std::string& n : names)
            if (id.try_emplace(n, up.size()).second) up.push_back(up.size());
    for (const std::vector<std::string>& names : read)
        for (std::size_t i = 1; i < names.size(); ++i) up[find(id[names[i]])] = find(id[names.front()]);
    ConditionGroups g;
    std::unordered_map<std::size_t, std::size_t> groupOfRoot;
    for (const std::vector<std::string>& names : read)
        for (const std::string& n : names) {
            const auto [at, fresh] = groupOfRoot.try_emplace(find(id[n]), g.names.size());
            if (fresh) g.names.emplace_back();
            if (g.groupOf.try_emplace(n, at->second).second) g.names[at->second].push_back(n);
        }
    g.conditions.resize(g.names.size());
    for (const filter::RegexCondition& r : conditions.regexConditions)
        g.conditions[g.groupOf[r.variable]].regexConditions.push_back(r);
    for (const filter::ExpressionCondition& c : conditions.expressionConditions)
        g.conditions[g.groupOf[filter::expressionVariables(c.text).front()]].expressionConditions.push_back(c);
    return g;
}

// A set of match indices in [0, n): a bit each, and a bit for each word
// of them that is full, so that the first index at or after any other that
// the set lacks is found in a few reads, and an index can leave it again.
class MatchSet {
public:
    void reset(std::size_t n) {
        bits_.assign(n / 64 + 1, 0);
        full_.assign(bits_.size() / 64 + 1, 0);
    }
    void insert(std::size_t i) {
        std::uint64_t& w = bits_[i >> 6];
        w |= std::uint64_t(1) << (i & 63);
        if (w == ~std::uint64_t(0)) full_[i >> 12] |= std::uint64_t(1) << ((i >> 6) & 63);
    }
    void erase(std::size_t i) {
        bits_[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
        full_[i >> 12] &= ~(std::uint64_t(1) << ((i >> 6) & 63));
    }
    // The first index at or after i that the set lacks (n where it holds
    // every one of [i, n); i <= n).
    std::size_t nextAbsent(std::size_t i) const {
        std::size_t w = i >> 6;
        if (const std::uint64_t free = ~bits_[w] & (~std::uint64_t(0) << (i & 63)))
            return (w << 6) + std::size_t(std::countr_zero(free));
        ++w;
        for (std::size_t s = w >> 6; s < full_.size(); ++s) {
            std::uint64_t notFull = ~full_[s];
            if (s == w >> 6) notFull &= ~std::uint64_t(0) << (w & 63);
            if (notFull) {
                const std::size_t x = (s << 6) + std::size_t(std::countr_zero(notFull));
                return (x << 6) + std::size_t(std::countr_zero(~bits_[x]));
            }
        }
        throw InternalError("MatchSet::nextAbsent: no index past the set");
    }

private:
    // Index n is never inserted: the last word is never full.
    std::vector<std::uint64_t> bits_, full_;
};

// The matches of a part ordered by two keys of theirs (each a bound the
// part's value must pass for one comparison: see JoinedPartsWalk's
// ordering join), where along the first the second never turns back: the
// matches whose keys both lie above two bounds then hold one run of
// places, and the first of them at or after a match index is found in a
// walk of a tree over the places that keeps the least and greatest index
// of the matches looked at in each span. A match is looked at (Live),
// passed over until a removal reaches it (Dead), or set aside for the
// earlier match at hand (Aside).
class OrderedPlaces {
public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    enum class State : std::uint8_t { Live, Dead, Aside };
    struct Keys {
        std::uint32_t first, second, match;
    };

    // Orders `keyed` (some of `matches` matches, each once), all Live;
    // false where the second keys turn back along the first.
    bool build(std::size_t matches, std::vector<Keys> keyed) {
        places_ = std::move(keyed);
        auto order = [&](bool rising) {
            std::sort(places_.begin(), places_.end(), [&](const Keys& a, const Keys& b) {
                if (a.first != b.first) return a.first < b.first;
                if (a.second != b.second) return rising ? a.second < b.second : a.second > b.second;
                return a.match < b.match;
            });
            for (std::size_t p = 1; p < places_.size(); ++p)
                if (rising ? places_[p].second < places_[p - 1].second : places_[p].second > places_[p - 1].second) return false;
            return true;
        };
        rising_ = true;
        if (!order(true)) {
            rising_ = false;
            if (!order(false)) return false;
        }
        placeOf_.assign(matches, kNone);
        state_.assign(matches, State::Dead);
        leaves_ = std::bit_ceil(std::max<std::size_t>(places_.size(), 1));
        least_.assign(2 * leaves_, kNone);
        greatest_.assign(2 * leaves_, 0);
        for (std::size_t p = 0; p < places_.size(); ++p) {
            placeOf_[places_[p].match] = std::uint32_t(p);
            state_[places_[p].match] = State::Live;
            least_[leaves_ + p] = places_[p].match;
            greatest_[leaves_ + p] = places_[p].match + 1;
        }
        for (std::size_t at = leaves_ - 1; at > 0; --at) pull(at);
        return true;
    }

    bool holds(std::uint32_t match) const { return placeOf_[match] != kNone; }
    bool keysAre(std::uint32_t match, std::uint32_t first, std::uint32_t second) const {
        const std::uint32_t p = placeOf_[match];
        return p != kNone && places_[p].first == first && places_[p].second == second;
    }
    State state(std::uint32_t match) const { return state_[match]; }
    void set(std::uint32_t match, State s) {
        const std::uint32_t p = placeOf_[match];
        if (p == kNone || state_[match] == s) return;
        state_[match] = s;
        std::size_t at = leaves_ + p;
        least_[at] = s == State::Live ? match : kNone;
        greatest_[at] = s == State::Live ? match + 1 : 0;
        for (at >>= 1; at > 0; at >>= 1) pull(at);
    }

    // The first Live match at or after `from` whose first key lies above
    // bound1 and second above bound2 (kNone where none does).
    std::uint32_t first(std::uint32_t bound1, std::uint32_t bound2, std::size_t from) {
        const auto firstAbove = [](std::uint32_t key, std::uint32_t bound) { return key <= bound; };
        std::size_t lo = std::size_t(
            std::partition_point(places_.begin(), places_.end(), [&](const Keys& k) { return firstAbove(k.first, bound1); }) -
            places_.begin());
        std::size_t hi = places_.size();
        const std::size_t bySecond =
            std::size_t(std::partition_point(places_.begin(), places_.end(),
                                             [&](const Keys& k) { return rising_ ? k.second <= bound2 : k.second > bound2; }) -
                        places_.begin());
        if (rising_)
            lo = std::max(lo, bySecond);
        else
            hi = bySecond;
        std::uint32_t best = kNone;
        if (lo >= hi) return best;
        std::vector<Span>& open = open_;
        open.assign(1, Span{1, 0, leaves_});
        while (!open.empty()) {
            const Span s = open.back();
            open.pop_back();
            if (s.to <= lo || s.from >= hi || greatest_[s.at] <= from || least_[s.at] >= best) continue;
            if (lo <= s.from && s.to <= hi && least_[s.at] >= from) {
                best = least_[s.at];
                continue;
            }
            if (s.to - s.from == 1) continue;
            const std::size_t mid = (s.from + s.to) / 2;
            open.push_back({2 * s.at + 1, mid, s.to});
            open.push_back({2 * s.at, s.from, mid});
        }
        return best;
    }

private:
    struct Span {
        std::size_t at, from, to;  // a node of the tree and the places it spans
    };
    void pull(std::size_t at) {
        least_[at] = std::min(least_[2 * at], least_[2 * at + 1]);
        greatest_[at] = std::max(greatest_[2 * at], greatest_[2 * at + 1]);
    }

    std::vector<Keys> places_;
    bool rising_ = true;  // the second keys rise along the first (else they fall)
    std::vector<std::uint32_t> placeOf_;
    std::vector<State> state_;
    std::size_t leaves_ = 1;
    std::vector<std::uint32_t> least_, greatest_;  // greatest: the match index + 1, 0 where none is Live
    std::vector<Span> open_;
};

// The matches of an entry whose tree joins the matches of tied parts (a
// TiedMatches::Kind::Joined expansion), walked part by part in the order of
// the list of every match (the last part changing fastest), where each part
// binds alone: the query numbers of each part's matches lie above those of
// the root and of the parts before it, so the walk of the binder meets the
// variables of each part in that part alone, and what a part binds follows
// from its match and the document as the removals left it. Each group of
// conditions (ConditionGroups) is checked where the last part that binds its
// names is chosen: a choice of the parts so far that a group refuses is
// refused with whatever the later parts hold, in the document as it stands,
// and is passed over with all of them. A group over one part's names alone
// is checked once for each match of that part until something is removed.
// Only the matches every group accepts are examined whole (and removed where
// accepted); after a removal the parts chosen are checked again from the
// first. The conditions cannot fail, so passing over a match loses nothing
// that examining it would raise.
// In a tree of or-ed bit sets over a part's n matches (node 1 the root,
// the leaves from sets.size() / 2 on, each a match's set), the first match
// at or after `index` whose set shares a bit with `wanted`; n where none
// does.
std::size_t firstSharingBits(const std::vector<std::uint64_t>& sets, std::size_t n, std::size_t index, std::uint64_t wanted) {
    const std::size_t leaves = sets.size() / 2;
    if (index >= n || !(sets[1] & wanted)) return n;
    std::size_t p = leaves + index;
    if (!(sets[p] & wanted)) {
        // Up to the nearest span on the right holding such a match...
        for (;;) {
            while (p > 1 && (p & 1)) p >>= 1;
            if (p == 1) return n;
            ++p;
            if (sets[p] & wanted) break;
        }
        // ...and down to its first one.
        while (p < leaves) p = (sets[2 * p] & wanted) ? 2 * p : 2 * p + 1;
    }
    return std::min(p - leaves, n);
}

// For nodes laid out by position (each spanning `first` to `last`), the
// nearest one before each whose span holds it, `none` where no node does.
template <class Node>
std::vector<std::uint32_t> enclosingNodes(const std::vector<Node>& nodes, std::uint32_t none) {
    std::vector<std::uint32_t> enclosing(nodes.size(), none);
    std::vector<std::uint32_t> holding;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        while (!holding.empty() && nodes[holding.back()].last < nodes[i].first) holding.pop_back();
        if (!holding.empty()) enclosing[i] = holding.back();
        holding.push_back(std::uint32_t(i));
    }
    return enclosing;
}

// Whether a removal reached what removing any of a set of matches, or
// binding them, reads: the nodes they matched (a removal taking one, or a
// node holding one), the subtrees below those that bind a name or have no
// child in their match, and whether their other nodes have a child left
// (a removal strictly below such a node once it has none). Each removal
// of the overlay is read once: `since(n)` tells whether one from the nth
// on reached the matches.
class MatchesReach {
public:
    explicit MatchesReach(const index::DocumentTree& document) : document_(document), marks_(std::size_t(document.size()), 0) {}
    // A node of the matches by position: `whole` where what lies below it
    // is read.
    void add(std::int64_t position, bool whole) { marks_[std::size_t(position)] |= whole ? 2 : 1; }
    // Done adding: the nodes laid out by position, one byte for each node
    // of the document given back.
    void seal() {
        for (std::size_t p = 0; p < marks_.size(); ++p)
            if (marks_[p]) nodes_.push_back({std::int64_t(p), document_.last(std::int64_t(p)), (marks_[p] & 2) != 0});
        marks_ = {};
        enclosing_ = enclosingNodes(nodes_, kNone);
    }

    bool since(const query::RemovalOverlay& overlay, std::size_t from) {
        const std::span<const std::int64_t> removed = overlay.removedInOrder();
        for (; checked_ < removed.size(); ++checked_)
            if (reaches(overlay, removed[checked_], document_.last(removed[checked_]))) reached_ = checked_ + 1;
        return reached_ > from;
    }

    // Whether removing the node at `position` may reach the matches,
    // whatever the document holds then: it holds a node of them, or lies
    // below one whose subtree is read (a node whose children are read only
    // counts as reached once childless, which is not told here: taken as
    // never).
    bool mayBeReachedBy(std::int64_t position) const {
        const std::int64_t last = document_.last(position);
        const auto at =
            std::lower_bound(nodes_.begin(), nodes_.end(), position, [](const Node& n, std::int64_t p) { return n.first < p; });
        if (at != nodes_.end() && at->first <= last) return true;
        if (at == nodes_.begin()) return false;
        for (std::uint32_t i = std::uint32_t(at - nodes_.begin() - 1); i != kNone; i = enclosing_[i])
            if (nodes_[i].last >= position && nodes_[i].whole) return true;
        return false;
    }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    struct Node {
        std::int64_t first, last;
        bool whole;
        bool gone = false;  // taken by a removal read
    };
    bool reaches(const query::RemovalOverlay& overlay, std::int64_t r, std::int64_t rLast) {
        // A node of the matches taken, alone or below the node taken (one
        // an earlier removal took stays as it was: its subtree was gone)...
        const auto at =
            std::lower_bound(nodes_.begin(), nodes_.end(), r, [](const Node& n, std::int64_t p) { return n.first < p; });
        bool took = false;
        for (auto n = at; n != nodes_.end() && n->first <= rLast; ++n) {
            took = took || !n->gone;
            n->gone = true;
        }
        if (took) return true;
        // ...or something taken strictly below one that reads it.
        if (at == nodes_.begin()) return false;
        for (std::uint32_t i = std::uint32_t(at - nodes_.begin() - 1); i != kNone; i = enclosing_[i])
            if (nodes_[i].last >= r && (nodes_[i].whole || overlay.childless(nodes_[i].first))) return true;
        return false;
    }

    const index::DocumentTree& document_;
    std::vector<std::uint8_t> marks_;  // by position while adding: 1 a node, 2 read whole
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> enclosing_;  // by node: the nearest before it whose subtree holds it
    std::size_t checked_ = 0, reached_ = 0;
};

// A node of a part's match, by position: `index` is the match within
// `part`, and `whole` where what lies below the node is read.
struct NodeOfMatch {
    std::int64_t position;
    std::size_t part, index;
    bool whole;
};

// Which of a set of parts' matches the removals of an overlay may have
// reached, read as MatchesReach reads its matches but told apart by the
// match holding each node (a node of several matches tells each): a match
// is reached where a removal took one of its nodes or a node holding one,
// or took something strictly below one of its nodes that reads its
// subtree, or below any other of its nodes childless now. A node taken
// before counts again, and childless now stands for childless then (a
// node left so stays so): what it tells reached holds every match a
// removal reached, and maybe more. Nodes of no match (the frames holding
// them) tell that the removals reached more than matches.
class ReachedMatches {
public:
    ReachedMatches(const index::DocumentTree& document, std::size_t parts)
        : document_(document), reached_(parts), reachedList_(parts) {}
    // A node at `position` of match `index` of part `part`, or of none with
    // part kNoMatch; `whole` where what lies below it is read.
    void add(std::int64_t position, bool whole, std::size_t part, std::size_t index) {
        owned_.push_back({position, part, index, whole});
    }
    // Done adding: the nodes laid out by position, each with its matches.
    void seal(const std::vector<std::size_t>& partSizes) {
        std::sort(owned_.begin(), owned_.end(), [](const Owned& a, const Owned& b) { return a.position < b.position; });
        for (std::size_t o = 0; o < owned_.size(); ++o) {
            if (nodes_.empty() || nodes_.back().first != owned_[o].position)
                nodes_.push_back(
                    {owned_[o].position, document_.last(owned_[o].position), false, std::uint32_t(o), std::uint32_t(o)});
            nodes_.back().whole = nodes_.back().whole || owned_[o].whole;
            nodes_.back().ownersTo = std::uint32_t(o + 1);
        }
        enclosing_ = enclosingNodes(nodes_, kNone);
        for (std::size_t j = 0; j < reached_.size(); ++j) reached_[j].assign(j < partSizes.size() ? partSizes[j] : 0, false);
    }

    // Reads the removals of `overlay` from the `from`th on, adding to what
    // was read since `from` where the last reading started there too
    // (starting anew otherwise). False where they reached a node of no
    // match.
    bool readSince(const query::RemovalOverlay& overlay, std::size_t from) {
        if (!readFrom_ || *readFrom_ != from) {
            for (std::size_t j = 0; j < reached_.size(); ++j) {
                for (std::size_t i : reachedList_[j]) reached_[j][i] = false;
                reachedList_[j].clear();
            }
            readFrom_ = from;
            readTo_ = from;
            beyondMatches_ = false;
        }
        const std::span<const std::int64_t> removed = overlay.removedInOrder();
        const bool more = readTo_ < removed.size();
        for (; readTo_ < removed.size() && !beyondMatches_; ++readTo_) {
            const std::int64_t r = removed[readTo_], rLast = document_.last(r);
            const auto at =
                std::lower_bound(nodes_.begin(), nodes_.end(), r, [](const Node& n, std::int64_t p) { return n.first < p; });
            for (auto n = at; n != nodes_.end() && n->first <= rLast; ++n) mark(*n);
            if (at == nodes_.begin()) continue;
            for (std::uint32_t i = std::uint32_t(at - nodes_.begin() - 1); i != kNone; i = enclosing_[i])
                if (nodes_[i].last >= r && (nodes_[i].whole || overlay.childless(nodes_[i].first))) mark(nodes_[i]);
        }
        if (more)
            for (std::vector<std::size_t>& list : reachedList_) std::sort(list.begin(), list.end());
        return !beyondMatches_;
    }

    // Whether match i of part j was reached, and whether any match of part
    // j was, as last read.
    bool reached(std::size_t j, std::size_t i) const { return reached_[j][i]; }
    bool anyReached(std::size_t j) const { return !reachedList_[j].empty(); }
    // The first match of part j from i on that was reached, or `end` (the
    // part's size).
    std::size_t nextReached(std::size_t j, std::size_t i, std::size_t end) const {
        const std::vector<std::size_t>& list = reachedList_[j];
        const auto at = std::lower_bound(list.begin(), list.end(), i);
        return at == list.end() ? end : std::min(*at, end);
    }

    static constexpr std::size_t kNoMatch = std::size_t(-1);

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    using Owned = NodeOfMatch;
    struct Node {
        std::int64_t first, last;
        bool whole;
        std::uint32_t ownersFrom, ownersTo;  // its matches in owned_
    };
    void mark(const Node& n) {
        for (std::uint32_t o = n.ownersFrom; o < n.ownersTo; ++o) {
            const Owned& owner = owned_[o];
            if (owner.part == kNoMatch) {
                beyondMatches_ = true;
                continue;
            }
            if (owner.part >= reached_.size() || reached_[owner.part][owner.index]) continue;
            reached_[owner.part][owner.index] = true;
            reachedList_[owner.part].push_back(owner.index);
        }
    }

    const index::DocumentTree& document_;
    std::vector<Owned> owned_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> enclosing_;
    std::vector<std::vector<bool>> reached_;
    std::vector<std::vector<std::size_t>> reachedList_;
    std::optional<std::size_t> readFrom_;
    std::size_t readTo_ = 0;
    bool beyondMatches_ = false;
};

// Which matches of a product's parts are known to take nothing where an
// entry holding them is removed, in the document as it stands. An entry
// accepted without changing the document took nothing with any of its
// matches; a match keeps taking nothing until a removal reaches what its
// removal reads (as MatchesReach tells it: a removal took one of its nodes
// or a node holding one, or took something strictly below one of its nodes
// that is read whole or is childless now). A removal that so reaches a
// frame holding the parts, or the document's top element, forgets every
// match. A match its own groups refuse, as the walk knows it, is inert as
// well: every entry holding it is refused. An entry whose matches are all
// inert changes nothing, whatever its verdict: the walk passes over it
// unexamined. Each removal is read once.
class SpentMatches {
public:
    static constexpr std::size_t kFrame = std::size_t(-1);

    SpentMatches(const index::DocumentTree& document, const std::vector<std::size_t>& partSizes) : document_(document) {
        for (std::size_t n : partSizes) {
            std::size_t leaves = 1;
            while (leaves < n) leaves *= 2;
            unspent_.push_back({n, leaves, std::vector<std::uint8_t>(2 * leaves, 0), n, std::vector<std::uint8_t>(n, 1),
                                std::vector<std::uint8_t>(n, 0)});
            for (std::size_t i = 0; i < n; ++i) unspent_.back().any[leaves + i] = 1;
            for (std::size_t at = leaves; at-- > 1;) pull(unspent_.back(), at);
        }
    }
    // A node at `position` of match `index` of part `part` (kFrame for a
    // frame); `whole` where what lies below it is read.
    void add(std::int64_t position, bool whole, std::size_t part, std::size_t index) {
        owned_.push_back({position, part, index, whole});
    }
    // Done adding: the nodes laid out by position, each with its matches.
    void seal() {
        std::sort(owned_.begin(), owned_.end(), [](const Owned& a, const Owned& b) { return a.position < b.position; });
        for (std::size_t o = 0; o < owned_.size(); ++o) {
            if (nodes_.empty() || nodes_.back().first != owned_[o].position)
                nodes_.push_back(
                    {owned_[o].position, document_.last(owned_[o].position), false, false, std::uint32_t(o), std::uint32_t(o)});
            nodes_.back().whole = nodes_.back().whole || owned_[o].whole;
            nodes_.back().ownersTo = std::uint32_t(o + 1);
        }
        enclosing_ = enclosingNodes(nodes_, kNone);
    }

    // Match i of part j took nothing in the document as it stands.
    void spend(std::size_t j, std::size_t i) {
        unspent_[j].unspent[i] = 0;
        update(unspent_[j], i);
    }
    // Whether the own groups of part j refuse its match i, as now known.
    void refuse(std::size_t j, std::size_t i, bool refused) {
        unspent_[j].refused[i] = refused ? 1 : 0;
        update(unspent_[j], i);
    }
    void refuseNone(std::size_t j) {
        Part& p = unspent_[j];
        for (std::size_t i = 0; i < p.size; ++i)
            if (p.refused[i]) {
                p.refused[i] = 0;
                update(p, i);
            }
    }
    bool inert(std::size_t j, std::size_t i) const {
        const Part& p = unspent_[j];
        return !p.any[p.leaves + i];
    }
    bool allInert(std::size_t j) const { return unspent_[j].count == 0; }
    // The first match of part j from i on that is not inert; the part's
    // size where there is none.
    std::size_t nextLive(std::size_t j, std::size_t i) const {
        const Part& p = unspent_[j];
        if (i >= p.size || !p.any[1]) return p.size;
        std::size_t at = p.leaves + i;
        if (!p.any[at]) {
            for (;;) {
                while (at > 1 && (at & 1)) at >>= 1;
                if (at == 1) return p.size;
                ++at;
                if (p.any[at]) break;
            }
            while (at < p.leaves) at = p.any[2 * at] ? 2 * at : 2 * at + 1;
        }
        return std::min(at - p.leaves, p.size);
    }

    // Reads the removals of `overlay` made since the last reading.
    void read(const query::RemovalOverlay& overlay) {
        const std::span<const std::int64_t> removed = overlay.removedInOrder();
        for (; checked_ < removed.size(); ++checked_) {
            const std::int64_t r = removed[checked_], rLast = document_.last(r);
            const auto at =
                std::lower_bound(nodes_.begin(), nodes_.end(), r, [](const Node& n, std::int64_t p) { return n.first < p; });
            for (auto n = at; n != nodes_.end() && n->first <= rLast; ++n)
                if (!n->gone) {
                    n->gone = true;
                    forget(*n);
                }
            if (at == nodes_.begin()) continue;
            for (std::uint32_t i = std::uint32_t(at - nodes_.begin() - 1); i != kNone; i = enclosing_[i])
                if (nodes_[i].last >= r && (nodes_[i].whole || overlay.childless(nodes_[i].first))) forget(nodes_[i]);
        }
    }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    using Owned = NodeOfMatch;
    struct Node {
        std::int64_t first, last;
        bool whole;
        bool gone;                           // taken by a removal read
        std::uint32_t ownersFrom, ownersTo;  // its matches in owned_
    };
    // By part: a tree of flags over its matches (node 1 the root, the
    // leaves from `leaves` on), set where some match below is not inert,
    // how many such matches there are, and by match whether it is not known
    // to take nothing and whether its own groups refuse it.
    struct Part {
        std::size_t size, leaves;
        std::vector<std::uint8_t> any;
        std::size_t count;
        std::vector<std::uint8_t> unspent, refused;
    };
    static void pull(Part& p, std::size_t at) { p.any[at] = p.any[2 * at] | p.any[2 * at + 1]; }
    static void update(Part& p, std::size_t i) {
        std::size_t at = p.leaves + i;
        const std::uint8_t live = p.unspent[i] && !p.refused[i] ? 1 : 0;
        if (p.any[at] == live) return;
        p.any[at] = live;
        if (live)
            ++p.count;
        else
            --p.count;
        for (at /= 2; at >= 1; at /= 2) pull(p, at);
    }
    void forget(const Node& n) {
        for (std::uint32_t o = n.ownersFrom; o < n.ownersTo; ++o) {
            const Owned& owner = owned_[o];
            if (owner.part != kFrame) {
                unspent_[owner.part].unspent[owner.index] = 1;
                update(unspent_[owner.part], owner.index);
                continue;
            }
            for (Part& p : unspent_)
                for (std::size_t i = 0; i < p.size; ++i)
                    if (!p.unspent[i]) {
                        p.unspent[i] = 1;
                        update(p, i);
                    }
        }
    }

    const index::DocumentTree& document_;
    std::vector<Owned> owned_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> enclosing_;
    std::vector<Part> unspent_;
    std::size_t checked_ = 0;
};

thread_local std::optional<std::size_t> fewPartMatches;  // see FewPartMatchesScope

class JoinedPartsWalk {
public:
    JoinedPartsWalk(const query::TiedMatches& ties, const query::VariableList& variables,
                    const filter::RuleConditions& conditions, const index::DocumentTree& document)
        : ties_(ties), document_(document) {
        if (!filter::conditionsNeverFail(conditions) || !variablesUndeclared(conditions, variables).empty()) return;
        std::optional<ConditionGroups> groups = conditionGroups(conditions);
        if (!groups) return;
        groups_ = std::move(*groups);
        std::vector<std::string> declared;
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        for (const auto& [number, name] : variables) {
            const std::int64_t n = query::readLabelNumber(number);
            // The binder's walk passes over the variables in the order of their numbers.
            if (n <= last) return;
            last = n;
            variableNumbers_.insert(n);
            const std::string read = filter::associationName(name);
            declared.push_back(read);
            if (const auto at = groups_.groupOf.find(read); at != groups_.groupOf.end()) {
                const std::vector<std::string>& names = groups_.names[at->second];
                readNumbers_.push_back({n, at->second, std::size_t(std::find(names.begin(), names.end(), read) - names.begin())});
            }
        }
        for (const filter::RuleConditions& c : groups_.conditions)
            checkers_.emplace_back().emplace(c, Polarity::Negated, declared);
        declared_ = declared;
        // A name no pattern reads, each of whose expressions reads a name
        // bound at one node, is read at its first triple alone: a condition
        // that reads it keeps that triple where it holds, and where it fails
        // the name bound at one node is left unbound, which refuses the
        // match whatever the name's later triples are.
        std::unordered_map<std::string, std::size_t> nodesOf;
        for (const std::string& name : declared) ++nodesOf[name];
        std::unordered_set<std::string> patterned;
        for (const filter::RegexCondition& r : conditions.regexConditions) patterned.insert(r.variable);
        std::unordered_map<std::string, bool> atFirst;
        for (const filter::ExpressionCondition& c : conditions.expressionConditions) {
            const std::vector<std::string> names = filter::expressionVariables(c.text);
            for (const std::string& n : names) {
                const bool withOnce =
                    std::any_of(names.begin(), names.end(), [&](const std::string& m) { return m != n && nodesOf[m] == 1; });
                const auto [at, fresh] = atFirst.try_emplace(n, withOnce);
                if (!fresh) at->second = at->second && withOnce;
            }
        }
        for (const auto& [name, first] : atFirst)
            if (first && !patterned.count(name)) readAtFirst_.insert(name);
        for (const auto& [name, nodes] : nodesOf)
            if (nodes == 1) boundOnce_.insert(name);
        // The conditions of one name in a group over more names: every
        // pattern over it (patterns filter each of a name's triples, before
        // any expression), and each expression over it alone where it is
        // bound at one node (an expression reads a name's first triple).
        // Whatever the group's other conditions drop first, a name they keep
        // keeps a value each of these passes, so a match whose values of the
        // name none of them keep is refused whatever the other parts hold.
        std::unordered_map<std::string, std::size_t> aloneOf;
        auto aloneConditions = [&](const std::string& name) -> filter::RuleConditions* {
            if (groups_.names[groups_.groupOf.at(name)].size() < 2) return nullptr;
            const auto [at, fresh] = aloneOf.try_emplace(name, aloneNames_.size());
            if (fresh) {
                aloneNames_.push_back(name);
                aloneConditions_.emplace_back();
            }
            return &aloneConditions_[at->second];
        };
        for (const filter::RegexCondition& r : conditions.regexConditions)
            if (filter::RuleConditions* c = aloneConditions(r.variable)) c->regexConditions.push_back(r);
        for (const filter::ExpressionCondition& e : conditions.expressionConditions) {
            const std::vector<std::string> names = filter::expressionVariables(e.text);
            if (names.size() == 1 && nodesOf[names.front()] == 1)
                if (filter::RuleConditions* c = aloneConditions(names.front())) c->expressionConditions.push_back(e);
        }
        for (const filter::RuleConditions& c : aloneConditions_)
            aloneCheckers_.emplace_back().emplace(c, Polarity::Negated, declared);
        applies_ = true;
    }

    // Walks the matches e stands for, examining each that is not passed over
    // (see reducedOverlay's ExaminedEntryStream); false, with nothing
    // examined, where the entry's tree does not join parts that bind alone.
    bool walk(const EmbeddingEntry& e, const std::function<bool(const EmbeddingEntry&)>& examine,
              const std::function<std::uint64_t()>& changes, const PartBindings& bindings) {
        if (!applies_ || !prepare(e.tree)) return false;
        walkParts(e, examine, changes, bindings);
        return true;
    }

    // Walks the entries of a product whose leaf trees all join as
    // themselves (joinsWhole) in the order forEachJoinedInPlace makes them,
    // under a root named `rootName`, each leaf a part whose matches are its
    // entries: the same entries examined, each with its cost, save those
    // passed over. False, with nothing examined, where the leaves do not
    // bind alone in the order in which their trees stand under the root.
    bool walkProduct(const query::ResultSet& product, std::string_view rootName,
                     const std::function<bool(const EmbeddingEntry&)>& examine, const std::function<std::uint64_t()>& changes,
                     const PartBindings& bindings) {
        if (!applies_ || !prepareProduct(product, rootName)) return false;
        walkParts(query::wholeQueryEntry(0, nullptr), examine, changes, bindings);
        return true;
    }

    // Prepares the walk of the entries of a product whose leaf trees all
    // join as themselves (joinsWhole), under a root named `rootName`, where
    // each leaf holds entries that stand for themselves alone, or one entry
    // whose tree joins tied parts: the entries of the list of every match
    // with each tie standing alone, in its order (the first leaf outermost,
    // the last part of a tied entry changing fastest). A leaf of the first
    // kind is a part whose matches are its entries; a tied entry a frame
    // over its parts, laid out as prepare lays out an entry's. A removal
    // then forgets only what it may have reached of each part, whichever
    // leaf holds it. False where some leaf is of neither kind, a tied entry
    // does not join parts, or the parts do not bind alone in the order in
    // which the joined match holds them; walkPrepared then must not run.
    // Bounded, false too where the parts' matches are more than the walk
    // pays for beside the other ways of removing the product; Wide where
    // the only other way builds the product whole, which holds at least as
    // many entries as the parts have matches.
    enum class PartMatches { Bounded, Wide };
    bool prepareTiedProduct(const query::ResultSet& product, std::string_view rootName,
                            PartMatches bound = PartMatches::Bounded) {
        tooManyPartMatches_ = false;
        return applies_ && preparedTiedProduct(product, rootName, bound);
    }
    // Whether the last prepareTiedProduct declined as the parts' matches
    // passed its bound, and only so far.
    bool declinedForPartMatches() const { return tooManyPartMatches_; }
    // Walks what prepareTiedProduct prepared, as walkProduct walks.
    void walkPrepared(const std::function<bool(const EmbeddingEntry&)>& examine, const std::function<std::uint64_t()>& changes,
                      const PartBindings& bindings) {
        walkParts(query::wholeQueryEntry(0, nullptr), examine, changes, bindings);
    }
    // The removals walkPrepared's examinations make, followed so that the
    // walk passes over the choices of the leaves that a choice of the
    // others makes no difference to (see SettledLeaves).
    void followRemovals(const query::RemovalOverlay& removals) { removals_ = &removals; }

private:
    // The matches of one part, counted and not kept, added to `sum`; absent
    // once `sum` passes `most` (the walk would pay for more than that).
    static std::optional<std::size_t> countedMatches(query::TiedMatchCursor& counting, const Tree* part, std::size_t& sum,
                                                     std::size_t most) {
        std::size_t n = 0;
        for (const Tree* m = counting.start(part); m; m = counting.next()) {
            if (++sum > most) return std::nullopt;
            ++n;
        }
        return n;
    }

    // The walk of the parts prepared, e giving what each examined match
    // holds but its tree (and, over a product, its cost).
    void walkParts(const EmbeddingEntry& e, const std::function<bool(const EmbeddingEntry&)>& examine,
                   const std::function<std::uint64_t()>& changes, const PartBindings& bindings) {
        ++entriesWalked;
        const std::size_t k = matches_.size();
        bindings_ = &bindings;
        // The joined root and the frames below it (one frame, the root,
        // over a product), each made once and given its children anew for
        // each match.
        const std::size_t frameCount = frames_.empty() ? 1 : frames_.size();
        std::vector<xml::Tree> framed(frameCount);
        std::vector<std::vector<const Tree*>> frameKids(frameCount);
        framed[0].value = root_;
        for (std::size_t f = 1; f < frameCount; ++f) framed[f].value = frames_[f].tree->value;
        xml::Tree& joined = framed[0];
        // The roots above the joined one, each over the next.
        std::vector<xml::Tree> wrapped(wrappers_.size());
        std::vector<const Tree*> wrappedKid(wrappers_.size());
        for (std::size_t w = 0; w < wrappers_.size(); ++w) {
            wrapped[w].value = wrappers_[w];
            wrappedKid[w] = w + 1 < wrappers_.size() ? &wrapped[w + 1] : &joined;
            wrapped[w].kids = &wrappedKid[w];
            wrapped[w].kidCount = 1;
        }
        std::vector<const Tree*> kids;
        EmbeddingEntry match = e;
        std::vector<std::size_t> at(k, 0);
        std::size_t d = 0;
        // After a removal, the parts chosen are checked again as they stand.
        bool again = false;
        // By part d: whether nothing was examined since part d was last
        // walked from its first match, the parts before it as chosen.
        std::vector<bool> fresh(k, false);
        // A choice of part d whose walk through the later parts examined
        // nothing, in the document as it stands, is refused with every
        // choice of the later parts: so is any other match of part d that
        // its own groups accept and that the shared groups reading part d
        // put in the same classes (their verdicts follow from the classes
        // alone), the parts before as chosen. The classes of such choices
        // are kept until the parts before change or something is removed,
        // and the matches of part d in them are passed over.
        const bool byDeadClasses =
            !keptNames_ && std::all_of(joins_.begin(), joins_.end(), [](const ValueJoin& j) { return j.group == kNoPart; });
        std::vector<std::unordered_set<ClassKey, ClassKeyHash>> deadClasses(k);
        // By part: whether its choice was made in the document as it
        // stands, since the parts before were last chosen, and nothing was
        // examined since.
        std::vector<bool> unexamined(k, false);
        std::uint64_t deadEpoch = epoch_;
        // Split in two (SettledSplit): the later parts' choice from which on
        // every one met in this sweep of them changed nothing, and such a run
        // of an earlier sweep with the removals made when it was known.
        const std::optional<SettledSplit> split = settledSplit();
        const std::size_t later = split ? split->from : k;
        std::vector<std::size_t> quietFrom(k - std::min(later, k), 0), settledFrom;
        std::size_t settledAt = 0;
        bool settled = false;
        // Within a sweep of the later parts through a settled run that some
        // removal since reached: only the choices holding a later part's
        // match it reached (ReachedMatches) are met, the others passed over
        // as the run passes over (each changes nothing, as before).
        bool reachedOnly = false;
        // Whether part d, the later parts before it as chosen, is walked by
        // its reached matches alone: no part chosen before it from `later`
        // on, nor any part after it, holds one.
        auto byReachedAlone = [&](std::size_t part) {
            if (!reachedOnly || part < later) return false;
            const ReachedMatches& reached = *split->reachedMatches;
            for (std::size_t j = later; j < part; ++j)
                if (reached.reached(j, at[j])) return false;
            for (std::size_t j = part + 1; j < k; ++j)
                if (reached.anyReached(j)) return false;
            return true;
        };
        auto laterChoice = [&] { return std::span<const std::size_t>(at).subspan(later); };
        // Whether the choice of match i of part d, the parts before as
        // chosen and any choice of the parts after, changes nothing.
        spent_ = spentMatches();
        SpentMatches* const spent = spent_.get();
        auto takesNothing = [&](std::size_t part, std::size_t i) {
            if (!spent->inert(part, i)) return false;
            for (std::size_t j = 0; j < part; ++j)
                if (!spent->inert(j, at[j])) return false;
            for (std::size_t j = part + 1; j < k; ++j)
                if (!spent->allInert(j)) return false;
            return true;
        };
        for (;;) {
            if (const std::uint64_t now = changes(); now != epoch_) forget(now);
            if (deadEpoch != epoch_) {
                for (auto& dead : deadClasses) emptied(dead);
                deadEpoch = epoch_;
            }
            const std::size_t from = at[d];
            std::size_t first = firstAccepted(d, at);
            if (byDeadClasses && d + 1 < k && !deadClasses[d].empty())
                while (first < partSize(d) && deadClasses[d].count(classesOf(d, first))) {
                    at[d] = first + 1;
                    first = firstAccepted(d, at);
                }
            if (byReachedAlone(d)) {
                const ReachedMatches& reached = *split->reachedMatches;
                while (first < partSize(d) && !reached.reached(d, first)) {
                    at[d] = reached.nextReached(d, first, partSize(d));
                    first = at[d] < partSize(d) ? firstAccepted(d, at) : partSize(d);
                }
            }
            // Choices that change nothing are passed over unexamined, as if
            // each had been examined.
            bool passedSpent = false;
            if (spent)
                while (first < partSize(d) && takesNothing(d, first)) {
                    passedSpent = true;
                    at[d] = spent->nextLive(d, first + 1);
                    first = at[d] < partSize(d) ? firstAccepted(d, at) : partSize(d);
                }
            if (passedSpent) {
                ++spentPassOvers;
                std::fill(fresh.begin(), fresh.end(), false);
                std::fill(unexamined.begin(), unexamined.end(), false);
            }
            if (first != from) again = false;
            at[d] = first;
            unexamined[d] = !again && !passedSpent;
            if (at[d] == partSize(d)) {
                if (d == 0) break;
                // Met by their reached matches alone, the later parts tell
                // nothing of the choices passed over: each is taken back in
                // turn.
                if (reachedOnly && d >= later) {
                    if (d == later) {
                        settledFrom = quietFrom;
                        settledAt = removals_->removedInOrder().size();
                        reachedOnly = false;
                    }
                    --d;
                    ++at[d];
                    again = false;
                    continue;
                }
                // No choice of the parts from d on accepted, and none is
                // with any choice of the parts before, which no group over
                // them reads: the walk ends.
                if (fresh[d] && independentFrom_[d]) break;
                // No match of part d accepted with the parts its groups read
                // as chosen: nor with any choice of the parts between, as
                // nothing is examined meanwhile. Where its groups read no
                // earlier part, the walk ends. (Walked by the names kept, a
                // part is chosen only where the later ones complete it, so
                // that its choice is changed first.)
                std::size_t back = from == 0 && !keptNames_ && !passedSpent ? lastPartRead_[d] : d - 1;
                // No match of part d passed its join with the earlier
                // part's match (joinedNone_), and none does with any choice
                // of the parts between, which the join does not read.
                if (from == 0 && !keptNames_ && !passedSpent && joinedNone_) back = std::min(back, joins_[d].earlier);
                if (back == kNoPart) break;
                if (split && d >= later && back < later) {
                    settledFrom = quietFrom;
                    settledAt = removals_->removedInOrder().size();
                    settled = true;
                }
                d = back;
                if (byDeadClasses && unexamined[d]) deadClasses[d].insert(classesOf(d, at[d]));
                ++at[d];
                again = false;
                continue;
            }
            if (d + 1 < k) {
                ++d;
                if (!again) {
                    at[d] = 0;
                    deadClasses[d].clear();
                    if (d == later) std::fill(quietFrom.begin(), quietFrom.end(), 0);
                }
                fresh[d] = !again;
                continue;
            }
            if (frameCount == 1) {
                kids.clear();
                for (std::size_t j = 0; j < k; ++j) {
                    const std::span<const Tree* const> m = kidsOf(j, at[j]);
                    kids.insert(kids.end(), m.begin(), m.end());
                }
                joined.kids = kids.data();
                joined.kidCount = xml::childCount(kids.size());
            } else {
                for (std::size_t f = 0; f < frameCount; ++f) {
                    std::vector<const Tree*>& fk = frameKids[f];
                    fk.clear();
                    for (const FrameItem& item : frames_[f].items) {
                        if (item.frame) {
                            fk.push_back(&framed[item.index]);
                            continue;
                        }
                        const std::span<const Tree* const> m = kidsOf(item.index, at[item.index]);
                        fk.insert(fk.end(), m.begin(), m.end());
                    }
                    framed[f].kids = fk.data();
                    framed[f].kidCount = xml::childCount(fk.size());
                }
            }
            match.tree = wrapped.empty() ? &joined : &wrapped.front();
            if (!leafEntries_.empty()) {
                match.cost = tiedEntriesCost_;
                for (std::size_t j = 0; j < k; ++j)
                    if (leafEntries_[j]) match.cost += (*leafEntries_[j])[at[j]].cost;
            }
            std::fill(fresh.begin(), fresh.end(), false);
            std::fill(unexamined.begin(), unexamined.end(), false);
            const std::uint64_t before = changes();
            ++partWalkExaminations;
            const bool accepted = examine(match);
            const std::uint64_t after = changes();
            // What the removal took lies below the matches just chosen.
            if (after != before) forget(after, before == epoch_ ? &at : nullptr);
            if (spent) {
                if (after != before)
                    spent->read(*removals_);
                else if (accepted)
                    for (std::size_t j = 0; j < k; ++j) spent->spend(j, at[j]);
            }
            if (split) {
                bool passOver = false;
                if (after == before && !accepted && !split->laterRead) {
                    passOver = true;  // refused with every later choice
                } else if (after == before && accepted && settled &&
                           !std::lexicographical_compare(laterChoice().begin(), laterChoice().end(), settledFrom.begin(),
                                                         settledFrom.end())) {
                    if (!split->reach->since(*removals_, settledAt)) {
                        settledFrom = quietFrom;
                        settledAt = removals_->removedInOrder().size();
                        passOver = true;
                    } else if (!reachedOnly && split->reachedMatches) {
                        reachedOnly = split->reachedMatches->readSince(*removals_, settledAt);
                        if (reachedOnly) ++reachedChoiceSweeps;
                    }
                }
                if (after != before) reachedOnly = false;
                if (after != before || (!accepted && !split->laterRead))
                    quietFrom.assign(laterChoice().begin(), laterChoice().end());
                if (passOver) {
                    ++settledPassOvers;
                    reachedOnly = false;
                    d = later - 1;
                    ++at[d];
                    again = false;
                    continue;
                }
            }
            ++at[d];
            if (after != before) {
                d = 0;
                again = true;
            }
        }
        spent_.reset();
    }

    // A product's parts split at part `from`: the conditions read the parts
    // on one side alone, and the parts on the other bind nothing, so that an
    // entry's verdict follows from its choice of the reading side. Removing
    // an entry removes its parts' matches in turn, each by what lies below
    // its root in the document as it stands, and then each frame holding
    // them where nothing is left below it. The walk meets the later parts'
    // choices in the same order for each choice of the earlier ones; where
    // an entry changed nothing, each of its removals took nothing, so that
    // its earlier parts' matches take nothing in the document as it stands
    // if it was accepted (and are refused alike if the earlier side reads),
    // and a run of later choices that changed nothing in an earlier sweep
    // changes nothing again until a removal reaches those choices' matches
    // or the frames holding them (`reach`): the walk goes on to the next
    // choice of the earlier parts. The split may fall between two leaves or
    // between two parts of one tied entry.
    struct SettledSplit {
        std::size_t from = 0;
        bool laterRead = false;  // the conditions read the later parts (else the earlier ones)
        std::unique_ptr<MatchesReach> reach;
        // The same nodes told by the later part's match holding each (the
        // frames' by none), so that where a removal reached a run only the
        // choices holding a match it reached are walked again.
        std::unique_ptr<ReachedMatches> reachedMatches;
    };
    // Hands each node below the i-th match of part j to add(start, read):
    // its start position, and whether the conditions read it (a leaf, or a
    // node bound to a variable). False where a node has no position.
    template <class AddNode>
    bool walkMatchNodes(std::size_t j, std::size_t i, std::vector<const Tree*>& open, AddNode&& add) const {
        const std::span<const Tree* const> kids = kidsOf(j, i);
        open.assign(kids.begin(), kids.end());
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            const std::optional<std::int64_t> n = queryNumber(t);
            const std::optional<std::pair<std::int64_t, std::int64_t>> span = spanOf(t, false);
            if (!span) return false;
            add(span->first, t->kidCount == 0 || (n && variableNumbers_.count(*n)));
            for (const Tree* c : t->children()) open.push_back(c);
        }
        return true;
    }
    // The ReachedMatches of the split at part m, where each frame holds its
    // parts up to lastPart.
    std::unique_ptr<ReachedMatches> reachedMatchesFrom(std::size_t m, const std::vector<std::size_t>& lastPart) const {
        const std::size_t k = matches_.size();
        auto reached = std::make_unique<ReachedMatches>(document_, k);
        std::vector<const Tree*> open;
        std::vector<std::size_t> sizes(k, 0);
        for (std::size_t j = m; j < k; ++j) {
            sizes[j] = partSize(j);
            for (std::size_t i = 0; i < partSize(j); ++i) {
                const bool walked =
                    walkMatchNodes(j, i, open, [&](std::int64_t start, bool read) { reached->add(start, read, j, i); });
                if (!walked) return nullptr;
            }
        }
        for (std::size_t f = 1; f < frames_.size(); ++f)
            if (lastPart[f] != kNoPart && lastPart[f] >= m) {
                const std::optional<std::pair<std::int64_t, std::int64_t>> span = spanOf(frames_[f].tree, false);
                if (!span) return nullptr;
                reached->add(span->first, false, ReachedMatches::kNoMatch, 0);
            }
        reached->seal(sizes);
        return reached;
    }
    // The table of the parts' matches known to take nothing (SpentMatches),
    // where the walk follows its removals and each group's conditions read
    // one part alone (what a match binds, and so what its removal takes,
    // then follows from the match and the document alone); null elsewhere,
    // or where the matches' nodes are more than the document's.
    std::unique_ptr<SpentMatches> spentMatches() const {
        const std::size_t k = matches_.size();
        if (!removals_ || keptNames_ || !wrappers_.empty() || frames_.empty() || frames_[0].tree || k < 2) return nullptr;
        if (!std::all_of(partsOf_.begin(), partsOf_.end(), [](const auto& parts) { return parts.size() <= 1; })) return nullptr;
        std::vector<std::size_t> sizes(k, 0);
        for (std::size_t j = 0; j < k; ++j) sizes[j] = partSize(j);
        auto spent = std::make_unique<SpentMatches>(document_, sizes);
        const std::size_t most = std::max(kMostPartMatches, std::size_t(document_.size()));
        std::size_t added = 0;
        std::vector<const Tree*> open;
        for (std::size_t j = 0; j < k; ++j)
            for (std::size_t i = 0; i < partSize(j); ++i) {
                const bool walked = walkMatchNodes(j, i, open, [&](std::int64_t start, bool read) {
                    spent->add(start, read, j, i);
                    ++added;
                });
                if (!walked || added > most) return nullptr;
            }
        for (std::size_t f = 1; f < frames_.size(); ++f) {
            const std::optional<std::pair<std::int64_t, std::int64_t>> span = spanOf(frames_[f].tree, false);
            if (!span) return nullptr;
            spent->add(span->first, false, SpentMatches::kFrame, 0);
        }
        spent->add(1, false, SpentMatches::kFrame, 0);
        spent->seal();
        spent->read(*removals_);
        for (std::size_t j = 0; j < k; ++j)
            for (std::size_t i = 0; i < partSize(j);) {
                const std::size_t absent = skipped_[j].nextAbsent(i);
                for (; i < absent; ++i) spent->refuse(j, i, true);
                ++i;
            }
        return spent;
    }
    // The first split whose earlier parts' matches lie apart from what the
    // later ones read (removing them cannot unsettle a run of later
    // choices), else the one with the fewest choices of either side.
    std::optional<SettledSplit> settledSplit() const {
        const std::size_t k = matches_.size();
        if (!removals_ || keptNames_ || !wrappers_.empty() || frames_.empty() || frames_[0].tree || k < 2) return std::nullopt;
        // The last part each frame holds at any depth (a frame's inner
        // frames stand after it); a frame holding none holds kNoPart.
        std::vector<std::size_t> lastPart(frames_.size(), kNoPart);
        for (std::size_t f = frames_.size(); f-- > 0;)
            for (const FrameItem& item : frames_[f].items) {
                const std::size_t last = item.frame ? lastPart[item.index] : item.index;
                if (last != kNoPart) lastPart[f] = lastPart[f] == kNoPart ? last : std::max(lastPart[f], last);
            }
        if (lastPart[0] + 1 != k) return std::nullopt;
        std::optional<SettledSplit> first;
        std::size_t firstCost = 0;
        std::vector<const Tree*> open;
        for (std::size_t m = 1; m < k; ++m) {
            const bool laterRead =
                std::all_of(partsOf_.begin(), partsOf_.end(), [&](const auto& parts) { return parts.front() >= m; });
            const bool earlierRead =
                std::all_of(partsOf_.begin(), partsOf_.end(), [&](const auto& parts) { return parts.back() < m; });
            if (laterRead == earlierRead) continue;
            const std::size_t unreadFrom = laterRead ? 0 : m, unreadTo = laterRead ? m : k;
            bool bindsNothing = true;
            for (std::size_t j = unreadFrom; j < unreadTo; ++j) bindsNothing = bindsNothing && bindsNothing_[j];
            if (!bindsNothing) continue;
            SettledSplit split{m, laterRead, std::make_unique<MatchesReach>(document_), nullptr};
            for (std::size_t j = m; j < k; ++j)
                for (std::size_t i = 0; i < partSize(j); ++i) {
                    const bool walked =
                        walkMatchNodes(j, i, open, [&](std::int64_t start, bool read) { split.reach->add(start, read); });
                    if (!walked) return std::nullopt;
                }
            for (std::size_t f = 1; f < frames_.size(); ++f)
                if (lastPart[f] != kNoPart && lastPart[f] >= m) {
                    const std::optional<std::pair<std::int64_t, std::int64_t>> span = spanOf(frames_[f].tree, false);
                    if (!span) return std::nullopt;
                    split.reach->add(span->first, false);
                }
            split.reach->seal();
            bool apart = true;
            for (std::size_t j = 0; j < m && apart; ++j)
                for (std::size_t i = 0; i < partSize(j) && apart; ++i) {
                    const std::span<const Tree* const> kids = kidsOf(j, i);
                    open.assign(kids.begin(), kids.end());
                    while (!open.empty() && apart) {
                        const Tree* t = open.back();
                        open.pop_back();
                        const std::optional<std::pair<std::int64_t, std::int64_t>> span = spanOf(t, false);
                        apart = span && !split.reach->mayBeReachedBy(span->first);
                        for (const Tree* c : t->children()) open.push_back(c);
                    }
                }
            if (apart) {
                split.reachedMatches = reachedMatchesFrom(m, lastPart);
                return split;
            }
            // Each choice of the earlier parts is met at least once, and a
            // sweep of the later ones walked whole at least once.
            const std::size_t cost = choices(0, m) + choices(m, k);
            if (!first || cost < firstCost) {
                first = std::move(split);
                firstCost = cost;
            }
        }
        if (first) first->reachedMatches = reachedMatchesFrom(first->from, lastPart);
        return first;
    }

    struct AcceptedRun {
        std::size_t from = 0, to = 0;         // the matches looked at
        std::vector<std::uint32_t> accepted;  // those accepted among them, in order
        std::size_t seen = 0;                 // the removals' reach read (touchedLog_ of the part)
    };
    // Whether the groups at a part are checked by classes: from the second
    // choice of the earlier parts met since the last removal on.
    struct DirectRun {
        bool used = false;                // a choice met
        bool classes = false;             // a second choice met: verdicts kept by classes
        std::vector<std::size_t> choice;  // the earlier parts' matches the part's groups read
    };

    // The choices of parts [from, to), counted up to a bound.
    std::size_t choices(std::size_t from, std::size_t to) const {
        constexpr std::size_t most = std::size_t(1) << 40;
        std::size_t n = 1;
        for (std::size_t j = from; j < to; ++j) n = std::min(most, n * std::max<std::size_t>(partSize(j), 1));
        return n;
    }
    // The number of matches of part j.
    std::size_t partSize(std::size_t j) const {
        return leafEntries_.empty() || !leafEntries_[j] ? matches_[j].size() : leafEntries_[j]->size();
    }
    // The children match i of part j gives the joined match: a product's
    // entry gives its tree.
    std::span<const Tree* const> kidsOf(std::size_t j, std::size_t i) const {
        if (!leafEntries_.empty() && leafEntries_[j]) return {&(*leafEntries_[j])[i].tree, 1};
        const Tree* m = matches_[j][i];
        return {m->kids, m->kidCount};
    }

    // Below so many matches of an entry, walking them one by one costs no more.
    static constexpr std::size_t kFewestJoinedMatches = 256;
    // The parts' matches are made and kept for the walk, so it pays only
    // where they are about as many as the nodes below the entry's root:
    // beyond both that and this many, a part's matches are themselves
    // combinations (tied siblings joined below it), and the entry is walked
    // match by match.
    static constexpr std::size_t kMostPartMatches = std::size_t(1) << 16;
    // Where the product would otherwise be built whole, the parts' matches
    // are kept up to this many (each a few small nodes).
    static constexpr std::size_t kMostWidePartMatches = std::size_t(1) << 24;
    // Whether prepareTiedProduct last declined for its bound alone.
    bool tooManyPartMatches_ = false;

    // The parts of the entry's tree, their matches made and their numbers
    // read; false where they do not bind alone.
    bool prepare(const Tree* entry) {
        // The classes of the entry walked before go with their lists below.
        madeClasses_.clear();
        const query::TiedMatches::Expansion* x = ties_.find(entry);
        // Roots that each hold one node standing for ties (a query node
        // whose one child joins tied siblings lower down) are put back over
        // each joined match as they stand; they bind nothing and come before
        // the joined root in the query's numbering, so the parts below still
        // bind alone.
        wrappers_.clear();
        std::int64_t above = std::numeric_limits<std::int64_t>::min();
        while (x && x->kind == query::TiedMatches::Kind::Wrapped && x->parts.size() == 1) {
            const std::optional<std::int64_t> n = queryNumber(entry);
            if (!n || *n <= above || variableNumbers_.count(*n)) return false;
            above = *n;
            wrappers_.push_back(entry->value);
            entry = x->parts[0];
            x = ties_.find(entry);
        }
        if (!x || x->kind != query::TiedMatches::Kind::Joined || x->parts.size() < 2) return false;
        const std::optional<std::int64_t> rootNumber = queryNumber(entry);
        if (!rootNumber || *rootNumber <= above) return false;
        root_ = entry->value;
        leafEntries_.clear();
        // A part that itself joins parts (siblings tied within a list of
        // siblings) stands for every choice of one match of each of them,
        // the last changing fastest, and gives the joined match only the
        // children of its choice: its parts stand in its place, in order,
        // so that their matches are made one by one, not their choices. A
        // part that gives one child joining parts (a query node below the
        // root whose children are tied siblings) gives that child's root
        // over its parts' children: the child becomes a frame of the joined
        // match, and its parts stand in the walk as the root's own do.
        std::vector<const Tree*>& parts = partTrees_;
        parts.clear();
        frames_.assign(1, Frame{entry, {}});
        layOut(0, x->parts);
        const std::size_t k = parts.size();
        matches_.assign(k, {});
        std::vector<std::pair<std::int64_t, std::int64_t>> range(
            k, {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()});
        query::TiedMatchCursor cursor(
            ties_, [](const Tree* t) { return t; }, [](const Tree* t) -> const xml::XMLNode& { return t->value; },
            query::TiedMatchCursor::Nodes::Kept);
        // Counted first, nothing kept: the walk pays where the parts'
        // matches combine into many more than they are.
        {
            query::TiedMatchCursor counting(
                ties_, [](const Tree* t) { return t; }, [](const Tree* t) -> const xml::XMLNode& { return t->value; });
            std::size_t most = kMostPartMatches;
            if (const std::optional<std::pair<std::int64_t, std::int64_t>> span = spanOf(entry, true))
                most = std::max(most, std::size_t(span->second - span->first + 1));
            std::size_t sum = 0;
            double product = 1;
            for (const Tree* part : parts) {
                const std::optional<std::size_t> n = countedMatches(counting, part, sum, most);
                if (!n) return false;
                product *= double(*n);
            }
            if (product < double(kFewestJoinedMatches)) return false;
        }
        boundNodes_.assign(k, {});
        for (std::size_t j = 0; j < k; ++j)
            for (const Tree* m = cursor.start(parts[j]); m; m = cursor.next()) {
                matches_[j].push_back(m);
                if (!readMatch(j, partSize(j) - 1, range[j])) return false;
            }
        if (frames_.size() > 1 && !framesInOrder(*rootNumber, range)) return false;
        return preparedParts(*rootNumber, range);
    }

    // A frame of the joined match: a root (that of `tree`) over, in order,
    // the children of the current match of some parts and other frames.
    struct FrameItem {
        bool frame = false;
        std::size_t index = 0;  // into frames_ or the parts
    };
    struct Frame {
        const Tree* tree = nullptr;
        std::vector<FrameItem> items;
    };

    // Lays the parts of a join out in frame f (see prepare). Recursion
    // follows the query's nesting, which the filter text bounds.
    void layOut(std::size_t f, std::span<const Tree* const> joined) {
        for (const Tree* part : joined) {
            const query::TiedMatches::Expansion* px = ties_.find(part);
            if (px && px->kind == query::TiedMatches::Kind::Joined && !px->parts.empty()) {
                layOut(f, px->parts);
                continue;
            }
            if (px && px->kind == query::TiedMatches::Kind::Wrapped && px->parts.size() == 1) {
                const Tree* child = px->parts[0];
                const query::TiedMatches::Expansion* cx = ties_.find(child);
                if (cx && cx->kind == query::TiedMatches::Kind::Joined && !cx->parts.empty()) {
                    const std::size_t inner = frames_.size();
                    frames_.push_back(Frame{child, {}});
                    frames_[f].items.push_back({true, inner});
                    layOut(inner, cx->parts);
                    continue;
                }
            }
            frames_[f].items.push_back({false, partTrees_.size()});
            partTrees_.push_back(part);
        }
    }

    // Whether the query numbers of the frames' roots, each bound to no
    // variable, and of the parts' nodes rise in the order in which the
    // joined match holds them, so that the parts bind alone under the root
    // as they do in the frames.
    bool framesInOrder(std::int64_t rootNumber, const std::vector<std::pair<std::int64_t, std::int64_t>>& range) const {
        std::int64_t below = rootNumber;
        std::vector<std::pair<std::size_t, std::size_t>> open{{0, 0}};  // frame, next item
        while (!open.empty()) {
            auto& [f, next] = open.back();
            if (next == frames_[f].items.size()) {
                open.pop_back();
                continue;
            }
            const FrameItem item = frames_[f].items[next++];
            if (item.frame) {
                const std::optional<std::int64_t> n = queryNumber(frames_[item.index].tree);
                if (!n || *n <= below || variableNumbers_.count(*n)) return false;
                below = *n;
                open.push_back({item.index, 0});
            } else if (const auto& [low, high] = range[item.index]; low <= high) {
                if (low <= below) return false;
                below = high;
            }
        }
        return true;
    }

    // The leaves of a product as parts (see walkProduct), each entry a match
    // whose one child is its tree, read where the leaf's list holds it:
    // nothing is kept for each entry but what the walk reads of it.
    bool prepareProduct(const query::ResultSet& product, std::string_view rootName) {
        madeClasses_.clear();
        wrappers_.clear();
        frames_.clear();
        tiedEntriesCost_ = 0;
        const std::vector<const query::ResultSet*> leaves = product.leaves();
        const std::size_t k = leaves.size();
        if (k < 2) return false;
        const std::vector<std::size_t> order = product.joinedOrder();
        for (std::size_t j = 0; j < k; ++j)
            if (order[j] != j) return false;
        double pairs = 1;
        for (const query::ResultSet* l : leaves) pairs *= double(l->entries().size());
        if (pairs < double(kFewestJoinedMatches)) return false;
        root_ = ELNode{std::string(rootName), {}};
        const Tree rootAlone{root_, 0, nullptr};
        const std::optional<std::int64_t> rootNumber = queryNumber(&rootAlone);
        if (!rootNumber) return false;
        // One empty list per part: the matches are the leaves' entries.
        matches_.assign(k, {});
        leafEntries_.assign(k, nullptr);
        boundNodes_.assign(k, {});
        std::vector<std::pair<std::int64_t, std::int64_t>> range(
            k, {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()});
        for (std::size_t j = 0; j < k; ++j) {
            leafEntries_[j] = &leaves[j]->entries();
            for (std::size_t i = 0; i < leafEntries_[j]->size(); ++i)
                if (!readMatch(j, i, range[j])) return false;
        }
        return preparedParts(*rootNumber, range);
    }

    // The parts of a product of leaves that stand for themselves and tied
    // entries (see prepareTiedProduct), their matches made and read.
    bool preparedTiedProduct(const query::ResultSet& product, std::string_view rootName, PartMatches bound) {
        madeClasses_.clear();
        wrappers_.clear();
        const std::vector<const query::ResultSet*> leaves = product.leaves();
        if (leaves.size() < 2) return false;
        const std::vector<std::size_t> order = product.joinedOrder();
        for (std::size_t l = 0; l < leaves.size(); ++l)
            if (order[l] != l) return false;
        root_ = ELNode{std::string(rootName), {}};
        const Tree rootAlone{root_, 0, nullptr};
        const std::optional<std::int64_t> rootNumber = queryNumber(&rootAlone);
        if (!rootNumber) return false;
        // The joined root holds, in the leaves' order, each leaf's entry as a
        // part, or a tied entry's root as a frame over its parts.
        frames_.assign(1, Frame{nullptr, {}});
        partTrees_.clear();
        leafEntries_.clear();
        tiedEntriesCost_ = 0;
        const bool fixedMost = bound == PartMatches::Bounded && fewPartMatches.has_value();
        std::size_t most = bound == PartMatches::Wide ? kMostWidePartMatches : fixedMost ? *fewPartMatches : kMostPartMatches;
        bool tied = false;
        for (const query::ResultSet* leaf : leaves) {
            const EntryList& entries = leaf->entries();
            const bool holdsTies = std::any_of(entries.begin(), entries.end(),
                                               [&](const EmbeddingEntry& e) { return ties_.find(e.tree) != nullptr; });
            if (!holdsTies) {
                frames_[0].items.push_back({false, partTrees_.size()});
                partTrees_.push_back(nullptr);
                leafEntries_.push_back(&entries);
                continue;
            }
            if (entries.size() != 1) return false;
            const Tree* entry = entries.front().tree;
            const query::TiedMatches::Expansion* x = ties_.find(entry);
            if (x->kind != query::TiedMatches::Kind::Joined || x->parts.empty()) return false;
            tied = true;
            tiedEntriesCost_ += entries.front().cost;
            if (const std::optional<std::pair<std::int64_t, std::int64_t>> span = spanOf(entry, true); span && !fixedMost)
                most += std::size_t(span->second - span->first + 1);
            const std::size_t f = frames_.size();
            frames_.push_back(Frame{entry, {}});
            frames_[0].items.push_back({true, f});
            layOut(f, x->parts);
            leafEntries_.resize(partTrees_.size(), nullptr);
        }
        if (!tied) return false;
        const std::size_t k = partTrees_.size();
        // Counted first, nothing kept, as prepare counts an entry's parts.
        {
            query::TiedMatchCursor counting(
                ties_, [](const Tree* t) { return t; }, [](const Tree* t) -> const xml::XMLNode& { return t->value; });
            std::size_t sum = 0;
            double combinations = 1;
            for (std::size_t j = 0; j < k; ++j) {
                std::size_t n = 0;
                if (leafEntries_[j]) {
                    n = leafEntries_[j]->size();
                } else if (const std::optional<std::size_t> counted = countedMatches(counting, partTrees_[j], sum, most)) {
                    n = *counted;
                } else {
                    tooManyPartMatches_ = true;
                    return false;
                }
                combinations *= double(n);
            }
            if (combinations < double(kFewestJoinedMatches)) return false;
        }
        matches_.assign(k, {});
        boundNodes_.assign(k, {});
        std::vector<std::pair<std::int64_t, std::int64_t>> range(
            k, {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()});
        query::TiedMatchCursor cursor(
            ties_, [](const Tree* t) { return t; }, [](const Tree* t) -> const xml::XMLNode& { return t->value; },
            query::TiedMatchCursor::Nodes::Kept);
        for (std::size_t j = 0; j < k; ++j) {
            if (!leafEntries_[j])
                for (const Tree* m = cursor.start(partTrees_[j]); m; m = cursor.next()) matches_[j].push_back(m);
            for (std::size_t i = 0; i < partSize(j); ++i)
                if (!readMatch(j, i, range[j])) return false;
        }
        if (!framesInOrder(*rootNumber, range)) return false;
        return preparedParts(*rootNumber, range);
    }

    // Reads match i of part j, the last read of its part: widens the span of the query
    // numbers of the part's nodes, and files the document nodes at which it
    // binds a name; false where a node stands for no query node or no
    // document node.
    bool readMatch(std::size_t j, std::size_t i, std::pair<std::int64_t, std::int64_t>& range) {
        const std::span<const Tree* const> m = kidsOf(j, i);
        std::vector<const Tree*>& open = openNodes_;
        open.assign(m.begin(), m.end());
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            const std::optional<std::int64_t> n = queryNumber(t);
            if (!n) return false;
            range.first = std::min(range.first, *n);
            range.second = std::max(range.second, *n);
            if (variableNumbers_.count(*n)) {
                const std::optional<std::pair<std::int64_t, std::int64_t>> span = spanOf(t, true);
                if (!span || span->second >= std::int64_t(kNoEnclosing)) return false;
                boundNodes_[j].push_back({std::uint32_t(span->first), std::uint32_t(span->second), std::uint32_t(i)});
            }
            for (const Tree* c : t->children()) open.push_back(c);
        }
        return true;
    }

    // What the walk keeps of the parts read (matches_, boundNodes_, their
    // query numbers' spans `range`, each above the root's number): false
    // where they do not bind alone.
    bool preparedParts(std::int64_t rootNumber, const std::vector<std::pair<std::int64_t, std::int64_t>>& range) {
        const std::size_t k = matches_.size();
        // The nodes binding a name, by position, each with the nearest
        // before it whose subtree holds it: the spans hold one another or
        // lie apart.
        enclosing_.assign(k, {});
        for (std::size_t j = 0; j < k; ++j) {
            std::vector<BoundNode>& nodes = boundNodes_[j];
            if (nodes.size() >= kNoEnclosing) return false;
            std::sort(nodes.begin(), nodes.end(), [](const BoundNode& a, const BoundNode& b) {
                return a.first != b.first ? a.first < b.first : a.last > b.last;
            });
            std::vector<std::uint32_t> holding;
            enclosing_[j].resize(nodes.size());
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                while (!holding.empty() && nodes[holding.back()].last < nodes[i].first) holding.pop_back();
                enclosing_[j][i] = holding.empty() ? kNoEnclosing : holding.back();
                holding.push_back(std::uint32_t(i));
            }
        }
        std::int64_t below = rootNumber;
        for (const auto& [low, high] : range) {
            if (low > high) continue;  // no node in any match
            if (low <= below) return false;
            below = high;
        }
        // The parts each group reads, and the last of them.
        partsOf_.assign(groups_.names.size(), {});
        // The part that binds each name read, kNoPart where several do.
        std::vector<std::vector<std::size_t>> partOfName(groups_.names.size());
        for (std::size_t g = 0; g < groups_.names.size(); ++g) partOfName[g].assign(groups_.names[g].size(), k);
        namesInPart_.assign(groups_.names.size(), std::vector<std::vector<std::size_t>>(k));
        // A variable below the root that no match holds binds nothing in
        // any of them: it is passed over where the name is bound at a
        // variable some match holds, and the old walk tells otherwise.
        auto heldBy = [&](std::int64_t number) {
            std::size_t j = 0;
            while (j < k && !(range[j].first <= number && number <= range[j].second)) ++j;
            return j;
        };
        for (const ReadVariable& v : readNumbers_) {
            const std::size_t j = heldBy(v.number);
            if (j == k) {
                if (v.number <= rootNumber) return false;
                const bool nameHeld = std::any_of(readNumbers_.begin(), readNumbers_.end(), [&](const ReadVariable& w) {
                    return w.group == v.group && w.name == v.name && heldBy(w.number) < k;
                });
                if (!nameHeld) return false;
                continue;
            }
            std::vector<std::size_t>& parts = partsOf_[v.group];
            if (std::find(parts.begin(), parts.end(), j) == parts.end()) parts.push_back(j);
            std::vector<std::size_t>& inPart = namesInPart_[v.group][j];
            if (std::find(inPart.begin(), inPart.end(), v.name) == inPart.end()) inPart.push_back(v.name);
            std::size_t& only = partOfName[v.group][v.name];
            only = only == k || only == j ? j : kNoPart;
        }
        ownGroups_.assign(k, {});
        sharedGroups_.assign(k, {});
        lastPartRead_.assign(k, kNoPart);
        for (std::size_t g = 0; g < partsOf_.size(); ++g) {
            std::vector<std::size_t>& parts = partsOf_[g];
            if (parts.empty()) return false;
            std::sort(parts.begin(), parts.end());
            (parts.size() == 1 ? ownGroups_ : sharedGroups_)[parts.back()].push_back(g);
            if (parts.size() > 1) {
                std::size_t& last = lastPartRead_[parts.back()];
                const std::size_t before = parts[parts.size() - 2];
                last = last == kNoPart ? before : std::max(last, before);
            }
        }
        // A match that leaves unbound a name that a group reads and its part
        // alone binds is refused by that group whatever the other parts
        // hold, and stays refused: a removal takes nodes away from what the
        // match binds, never adds any. It is passed over until the entry is
        // left.
        soleNames_.assign(k, {});
        for (std::size_t g = 0; g < partsOf_.size(); ++g)
            for (std::size_t n = 0; n < groups_.names[g].size(); ++n)
                if (partOfName[g][n] < k) soleNames_[partOfName[g][n]].push_back(&groups_.names[g][n]);
        // The names whose own conditions (aloneConditions_) each part
        // checks, those of groups over several parts that it alone binds.
        aloneChecks_.assign(k, {});
        for (std::size_t a = 0; a < aloneNames_.size(); ++a) {
            const std::size_t g = groups_.groupOf.at(aloneNames_[a]);
            const std::vector<std::string>& names = groups_.names[g];
            const std::size_t n = std::size_t(std::find(names.begin(), names.end(), aloneNames_[a]) - names.begin());
            if (partsOf_[g].size() > 1 && partOfName[g][n] < k) aloneChecks_[partOfName[g][n]].push_back(a);
        }
        // Whether the parts from d on are chosen whatever the parts before
        // them are: no group reads both a part before d and one from d on.
        independentFrom_.assign(k, true);
        for (const std::vector<std::size_t>& parts : partsOf_)
            for (std::size_t d = parts.front() + 1; d <= parts.back(); ++d) independentFrom_[d] = false;
        lostName_.assign(k, {});
        for (std::size_t j = 0; j < k; ++j) lostName_[j].assign(partSize(j), false);
        findValueJoins(partOfName);
        bound_.assign(k, {});
        // Only the parts some group reads are ever bound.
        std::vector<bool> read(k, false);
        for (const std::vector<std::size_t>& parts : partsOf_)
            for (std::size_t j : parts) read[j] = true;
        for (std::size_t j = 0; j < k; ++j) bound_[j].resize(read[j] ? partSize(j) : 0);
        bindsNothing_.assign(k, false);
        for (std::size_t j = 0; j < k; ++j) bindsNothing_[j] = boundNodes_[j].empty();
        // Nor does a removal's reach matter to the others: where they bind
        // is let go.
        for (std::size_t j = 0; j < k; ++j)
            if (!read[j]) {
                boundNodes_[j] = {};
                enclosing_[j] = {};
            }
        skipped_.assign(k, {});
        ownChecked_.assign(k, {});
        for (std::size_t j = 0; j < k; ++j) {
            skipped_[j].reset(partSize(j));
            ownChecked_[j].assign(partSize(j), false);
        }
        // Condition keys name subtrees by address or value, and what a
        // group's conditions make of them stays: the classes and verdicts
        // are kept for the entry's walk, the classes of each match forgotten
        // after a removal.
        classOf_.assign(partsOf_.size(), {});
        for (std::size_t g = 0; g < partsOf_.size(); ++g)
            if (partsOf_[g].size() > 1) {
                classOf_[g].resize(k);
                for (std::size_t j : partsOf_[g]) classOf_[g][j].assign(partSize(j), kNoClass);
            }
        classIds_.assign(partsOf_.size(), {});
        verdicts_.assign(partsOf_.size(), {});
        prepareEarlierChecks();
        acceptedRuns_.assign(k, {});
        touchedLog_.assign(k, {});
        directRuns_.assign(k, {});
        prepareKeptNames();
        prepareNameSets();
        prepareFirstValues();
        prepareSettledPairs();
        forget(epoch_ + 1);
        return true;
    }

    // The positions of the document node that t matched and of the last
    // node of its subtree (of t alone where `subtree` is false); nothing
    // where t names no node of the document.
    std::optional<std::pair<std::int64_t, std::int64_t>> spanOf(const Tree* t, bool subtree) const {
        const std::int64_t p = query::labelNumber(t, 3);
        if (p < 1 || p >= document_.size()) return std::nullopt;
        return std::pair{p, subtree ? document_.last(p) : p};
    }

    // Forgets what the document as it stood bound and accepted: with
    // `chosen`, the matches whose examining made every removal since,
    // only for the matches whose bound nodes that removal may have reached;
    // for every match otherwise.
    void forget(std::uint64_t now, const std::vector<std::size_t>* chosen = nullptr) {
        const bool onlyTouched = chosen && forgetTouched(*chosen);
        epoch_ = now;
        if (!onlyTouched) {
            for (auto& b : bound_) std::fill(b.begin(), b.end(), std::nullopt);
            for (ValueJoin& join : joins_) join.filed = false;
            for (NameSets& f : nameSets_) f.filed = false;
            for (FirstValues& f : firstValues_) f.filed = false;
            for (SettledPairs& f : settledPairs_) f.filed = false;
            for (std::size_t j = 0; j < matches_.size(); ++j) {
                skipped_[j].reset(partSize(j));
                if (spent_) spent_->refuseNone(j);
                for (std::size_t i = 0; i < partSize(j); ++i)
                    if (lostName_[j][i]) skip(j, i);
                ownChecked_[j].assign(partSize(j), false);
            }
            if (keptNames_) wholeKeptUnknown_.assign(matches_.size(), true);
        }
        // Only the classes made since: a removal costs what it reached, not
        // what the parts hold.
        if (!madeClasses_.empty()) {
            for (std::uint32_t* c : madeClasses_) *c = kNoClass;
            madeClasses_.clear();
        }
        // The runs accepted stay where the removal's reach is known: the
        // classes they are kept by name what the earlier parts bind, and a
        // run is cut at the first match of its part reached (keptRun).
        if (!onlyTouched) {
            for (auto& l : acceptedRuns_) emptied(l);
            for (auto& t : touchedLog_) t = {};
            acceptedKept_ = 0;
        }
        for (DirectRun& r : directRuns_) r.used = r.classes = false;
    }

    // The run kept at part d for the classes in `key`, cut where a removal
    // since it was last read reached its matches; a new one from `index`
    // where none is, or where more removals came since than the part has
    // matches (walking the part again costs no more).
    AcceptedRun& keptRun(std::size_t d, const std::vector<std::uint32_t>& key, std::size_t index) {
        auto& runs = acceptedRuns_[d];
        std::vector<std::uint32_t>& log = touchedLog_[d];
        auto r = runs.find(key);
        if (r == runs.end()) {
            if (acceptedKept_ > kAcceptedKept) {
                for (auto& l : acceptedRuns_) l.clear();
                for (auto& t : touchedLog_) t = {};
                acceptedKept_ = 0;
            }
            ++acceptedKept_;
            return runs.emplace(key, AcceptedRun{index, index, {}, log.size()}).first->second;
        }
        AcceptedRun& run = r->second;
        if (log.size() - run.seen > partSize(d)) {
            run = AcceptedRun{index, index, {}, log.size()};
            return run;
        }
        for (std::size_t p = run.seen; p < log.size(); ++p) {
            const std::size_t t = log[p];
            if (t < run.from || t >= run.to) continue;
            run.to = t;
            run.accepted.erase(std::lower_bound(run.accepted.begin(), run.accepted.end(), std::uint32_t(t)), run.accepted.end());
        }
        run.seen = log.size();
        return run;
    }

    // Empties a table kept until the next removal; one that grew large is
    // given back, so that emptying it after each later removal costs what
    // it holds rather than what it once held.
    template <typename Table>
    static void emptied(Table& t) {
        if (t.empty()) return;
        if (t.bucket_count() > 4 * t.size() + 64)
            t = Table();
        else
            t.clear();
    }

    // Forgets, after the removal of the matches chosen, what the matches
    // whose bound nodes it may have reached bind, and what their own groups
    // made of them; false, with nothing forgotten, where a node of the
    // chosen matches names no document node. A removal takes the subtrees
    // of the chosen matches' leaves and of their nodes that bind a name,
    // and their other nodes themselves, nothing else: a match that binds
    // a name at a node whose subtree neither holds nor lies in any of
    // those binds what it bound before.
    bool forgetTouched(const std::vector<std::size_t>& chosen) {
        std::vector<std::pair<std::int64_t, std::int64_t>>& taken = takenSpans_;
        taken.clear();
        std::vector<const Tree*> open;
        for (std::size_t j = 0; j < matches_.size(); ++j) {
            const std::span<const Tree* const> m = kidsOf(j, chosen[j]);
            open.assign(m.begin(), m.end());
            while (!open.empty()) {
                const Tree* t = open.back();
                open.pop_back();
                const std::optional<std::int64_t> n = queryNumber(t);
                const std::optional<std::pair<std::int64_t, std::int64_t>> span =
                    spanOf(t, t->kidCount == 0 || (n && variableNumbers_.count(*n)));
                if (!span) return false;
                taken.push_back(*span);
                for (const Tree* c : t->children()) open.push_back(c);
            }
        }
        // The roots of the frames below the joined one are taken too.
        for (std::size_t f = 1; f < frames_.size(); ++f) {
            const std::optional<std::pair<std::int64_t, std::int64_t>> span = spanOf(frames_[f].tree, false);
            if (!span) return false;
            taken.push_back(*span);
        }
        auto touch = [&](std::size_t j, std::size_t i) {
            if (!acceptedRuns_[j].empty()) touchedLog_[j].push_back(std::uint32_t(i));
            if (joins_[j].filed) joins_[j].touched.push_back(std::uint32_t(i));
            if (!bound_[j].empty()) bound_[j][i].reset();
            ownChecked_[j][i] = false;
            if (!lostName_[j][i]) {
                skipped_[j].erase(i);
                if (spent_) spent_->refuse(j, i, false);
            }
            if (keptNames_) keptUnknown_[j].push_back(std::uint32_t(i));
            if (nameSets_[j].filed) nameSets_[j].touched.push_back(std::uint32_t(i));
            if (firstValues_[j].filed) firstValues_[j].touched.push_back(std::uint32_t(i));
            if (settledPairs_[j].filed) settledPairs_[j].touched.push_back(std::uint32_t(i));
        };
        for (std::size_t j = 0; j < matches_.size(); ++j) {
            const std::vector<BoundNode>& nodes = boundNodes_[j];
            for (const auto& [first, last] : taken) {
                const std::size_t from = std::size_t(
                    std::partition_point(nodes.begin(), nodes.end(), [&](const BoundNode& b) { return b.first < first; }) -
                    nodes.begin());
                // The bound nodes in the span taken...
                for (std::size_t i = from; i < nodes.size() && nodes[i].first <= last; ++i) touch(j, nodes[i].match);
                // ...and those that hold it.
                for (std::uint32_t c = from == 0 ? kNoEnclosing : std::uint32_t(from - 1); c != kNoEnclosing;
                     c = enclosing_[j][c])
                    if (nodes[c].last >= first) touch(j, nodes[c].match);
            }
        }
        return true;
    }

    const filter::Association& boundBy(std::size_t part, std::size_t index) {
        std::optional<filter::Association>& b = bound_[part][index];
        if (!b) {
            const std::span<const Tree* const> m = kidsOf(part, index);
            const xml::Tree alone{root_, xml::childCount(m.size()), m.data()};
            b = (*bindings_)(&alone);
        }
        return *b;
    }

    // Whether group g's conditions keep every one of its names bound, given
    // the triples of its names (as the binder checks a whole match).
    bool groupAccepts(std::size_t g, filter::Association a) {
        ++groupsChecked;
        const std::vector<std::string>& names = groups_.names[g];
        auto unbound = [&](const filter::Association& x) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                return std::none_of(x.begin(), x.end(), [&](const filter::AssocTriple& t) { return t.name == n; });
            });
        };
        if (unbound(a)) return false;
        std::optional<filter::Association> kept = checkers_[g]->verify(std::move(a));
        if (!kept) return false;
        // By node number, each number once, as the binder keeps them.
        std::stable_sort(kept->begin(), kept->end(),
                         [](const filter::AssocTriple& x, const filter::AssocTriple& y) { return x.number < y.number; });
        kept->erase(std::unique(kept->begin(), kept->end(),
                                [](const filter::AssocTriple& x, const filter::AssocTriple& y) { return x.number == y.number; }),
                    kept->end());
        return !unbound(*kept);
    }

    // Whether the conditions of one name alone (aloneConditions_[a]) keep
    // that name bound, given the triples a match binds.
    bool aloneAccepts(std::size_t a, const filter::Association& bound) {
        ++groupsChecked;
        const std::string& name = aloneNames_[a];
        filter::Association own;
        for (const filter::AssocTriple& t : bound)
            if (t.name == name) own.push_back(t);
        const std::optional<filter::Association> kept = aloneCheckers_[a]->verify(std::move(own));
        return kept && std::any_of(kept->begin(), kept->end(), [&](const filter::AssocTriple& t) { return t.name == name; });
    }

    void appendNamesOf(std::size_t g, const filter::Association& from, filter::Association& to) {
        for (const filter::AssocTriple& t : from)
            if (const auto at = groups_.groupOf.find(t.name); at != groups_.groupOf.end() && at->second == g) to.push_back(t);
    }

    // Match i of part j refused by its own groups until a removal reaches
    // what it binds.
    void skip(std::size_t j, std::size_t i) {
        skipped_[j].insert(i);
        if (spent_) spent_->refuse(j, i, true);
    }

    // The first match of part d at or after `index` that binds every name
    // read that part d alone binds and that the groups over part d's names
    // alone accept (the part's size where none is).
    std::size_t firstOwnAccepted(std::size_t d, std::size_t index) {
        if (ownGroups_[d].empty() && soleNames_[d].empty()) return index;
        for (std::size_t i = index;; ++i) {
            i = skipped_[d].nextAbsent(i);
            if (i == partSize(d) || ownChecked_[d][i]) return i;
            const filter::Association& bound = boundBy(d, i);
            if (!std::all_of(soleNames_[d].begin(), soleNames_[d].end(), [&](const std::string* n) {
                    return std::any_of(bound.begin(), bound.end(), [&](const filter::AssocTriple& t) { return t.name == *n; });
                })) {
                lostName_[d][i] = true;
                skip(d, i);
                bound_[d][i].reset();
                continue;
            }
            if (!std::all_of(aloneChecks_[d].begin(), aloneChecks_[d].end(),
                             [&](std::size_t a) { return aloneAccepts(a, bound); })) {
                // Read again only once a removal reaches what it binds.
                skip(d, i);
                bound_[d][i].reset();
                continue;
            }
            if (std::all_of(ownGroups_[d].begin(), ownGroups_[d].end(), [&](std::size_t g) {
                    filter::Association a;
                    appendNamesOf(g, bound, a);
                    return groupAccepts(g, std::move(a));
                })) {
                ownChecked_[d][i] = true;
                return i;
            }
            // Read again only once a removal reaches what it binds.
            skip(d, i);
            bound_[d][i].reset();
        }
    }

    // The class of what part j's match binds of group g's names: two
    // matches of one class bind triples with equal condition keys
    // (appendConditionKey), which every condition passes or fails alike.
    std::uint32_t classOf(std::size_t g, std::size_t j, std::size_t index) {
        std::uint32_t& c = classOf_[g][j][index];
        if (c == kNoClass) {
            madeClasses_.push_back(&c);
            std::string& key = keyText_;
            std::vector<const std::string*>& firstTaken = firstTaken_;
            key.clear();
            firstTaken.clear();
            for (const filter::AssocTriple& t : boundBy(j, index))
                if (const auto at = groups_.groupOf.find(t.name); at != groups_.groupOf.end() && at->second == g) {
                    // A name read at its first triple: the part's later ones are never read.
                    if (readAtFirst_.count(t.name)) {
                        if (std::any_of(firstTaken.begin(), firstTaken.end(), [&](const std::string* n) { return *n == t.name; }))
                            continue;
                        firstTaken.push_back(&t.name);
                    }
                    appendConditionKey(key, t);
                }
            const auto known = classIds_[g].find(key);
            c = known != classIds_[g].end() ? known->second
                                            : classIds_[g].emplace(key, std::uint32_t(classIds_[g].size())).first->second;
        }
        return c;
    }

    // The classes of match i of part j under each shared group that reads
    // part j, in the order of the groups.
    const std::vector<std::uint32_t>& classesOf(std::size_t j, std::size_t i) {
        ClassKey& key = deadKey_;
        key.clear();
        for (std::size_t g = 0; g < partsOf_.size(); ++g)
            if (partsOf_[g].size() > 1 && std::binary_search(partsOf_[g].begin(), partsOf_[g].end(), j))
                key.push_back(classOf(g, j, i));
        return key;
    }

    // Group g's verdict on the parts chosen (`at`, part d's match at
    // `index`), kept by the classes of their matches; where the group reads
    // nothing of part d's match (readBefore, `readsPart` false), by those of
    // the earlier parts' matches alone.
    bool sharedGroupAccepts(std::size_t g, const std::vector<std::size_t>& at, std::size_t d, std::size_t index,
                            bool readsPart = true) {
        ClassKey& key = verdictKey_;
        key.clear();
        for (std::size_t j : partsOf_[g])
            key.push_back(j == d ? (readsPart ? classOf(g, j, index) : kNoClass) : classOf(g, j, at[j]));
        if (const auto v = verdicts_[g].find(key); v != verdicts_[g].end()) return v->second;
        filter::Association a;
        for (std::size_t j : partsOf_[g]) appendNamesOf(g, boundBy(j, j == d ? index : at[j]), a);
        const bool accepted = groupAccepts(g, std::move(a));
        if (verdicts_[g].size() >= kVerdictsKept) verdicts_[g].clear();
        verdicts_[g].emplace(key, accepted);
        return accepted;
    }

    // The conditions of a group over three parts or more that read no name
    // of its last part, where each name they read is bound at one node.
    // Conditions only drop values, and with one triple of each name these
    // keep no more values of fewer than of more: where they leave a name
    // they read unbound on the earlier parts' triples as they stand, the
    // group's conditions, which drop values of those names before or
    // between them, leave it unbound too, and refuse the choice whatever
    // the last part holds.
    struct EarlierCheck {
        std::vector<std::string> names;  // the names they read
        std::optional<filter::ConditionChecker> checker;
    };

    // The earlier check of each group over three parts or more (null where
    // there is none), made once for each group and names of its last part.
    void prepareEarlierChecks() {
        earlierOf_.assign(partsOf_.size(), nullptr);
        earlierVerdicts_.assign(partsOf_.size(), {});
        for (std::size_t g = 0; g < partsOf_.size(); ++g) {
            if (partsOf_[g].size() < 3) continue;
            std::vector<std::size_t> last = namesInPart_[g][partsOf_[g].back()];
            std::sort(last.begin(), last.end());
            auto [at, fresh] = earlierChecks_.try_emplace({g, last});
            if (fresh) at->second = earlierCheck(g, last);
            earlierOf_[g] = at->second.get();
        }
    }

    std::unique_ptr<EarlierCheck> earlierCheck(std::size_t g, const std::vector<std::size_t>& lastNames) {
        const std::vector<std::string>& names = groups_.names[g];
        auto inLast = [&](const std::string& n) {
            return std::any_of(lastNames.begin(), lastNames.end(), [&](std::size_t x) { return names[x] == n; });
        };
        filter::RuleConditions earlier;
        std::vector<std::string> read;
        auto note = [&](const std::string& n) {
            if (std::find(read.begin(), read.end(), n) == read.end()) read.push_back(n);
        };
        for (const filter::ExpressionCondition& c : groups_.conditions[g].expressionConditions) {
            const std::vector<std::string> vars = filter::expressionVariables(c.text);
            if (std::any_of(vars.begin(), vars.end(), inLast)) continue;
            earlier.expressionConditions.push_back(c);
            for (const std::string& n : vars) note(n);
        }
        if (earlier.expressionConditions.empty()) return nullptr;
        for (const filter::RegexCondition& r : groups_.conditions[g].regexConditions)
            if (!inLast(r.variable)) {
                earlier.regexConditions.push_back(r);
                note(r.variable);
            }
        for (const std::string& n : read)
            if (!boundOnce_.count(n)) return nullptr;
        auto p = std::make_unique<EarlierCheck>();
        p->names = std::move(read);
        p->checker.emplace(earlier, Polarity::Negated, declared_);
        return p;
    }

    // Whether group g's earlier check (EarlierCheck) refuses the parts
    // before part d, its last one, as chosen in `at`: kept by their classes.
    bool earlierRefuses(std::size_t g, std::size_t d, const std::vector<std::size_t>& at) {
        EarlierCheck* p = earlierOf_[g];
        if (!p || partsOf_[g].back() != d) return false;
        ClassKey& key = verdictKey_;
        key.clear();
        for (std::size_t j : partsOf_[g])
            if (j != d) key.push_back(classOf(g, j, at[j]));
        if (const auto v = earlierVerdicts_[g].find(key); v != earlierVerdicts_[g].end()) return v->second;
        ++groupsChecked;
        filter::Association a;
        for (std::size_t j : partsOf_[g])
            if (j != d)
                for (const filter::AssocTriple& t : boundBy(j, at[j]))
                    if (std::find(p->names.begin(), p->names.end(), t.name) != p->names.end()) a.push_back(t);
        auto unbound = [&](const filter::Association& x) {
            return std::any_of(p->names.begin(), p->names.end(), [&](const std::string& n) {
                return std::none_of(x.begin(), x.end(), [&](const filter::AssocTriple& t) { return t.name == n; });
            });
        };
        bool refused = unbound(a);
        if (!refused) {
            const std::optional<filter::Association> kept = p->checker->verify(std::move(a));
            refused = !kept || unbound(*kept);
        }
        if (earlierVerdicts_[g].size() >= kVerdictsKept) earlierVerdicts_[g].clear();
        earlierVerdicts_[g].emplace(key, refused);
        return refused;
    }

    // Whether group g reads nothing of part d's match, the earlier parts
    // chosen as in `at`: each name of the group that part d binds is read
    // at its first triple alone, and an earlier part's match binds it. The
    // triples of a group's parts stand in the order of the parts, so the
    // group's verdict is then the same for every match of part d.
    bool readBefore(std::size_t g, std::size_t d, const std::vector<std::size_t>& at) {
        const std::vector<std::string>& names = groups_.names[g];
        for (std::size_t n : namesInPart_[g][d]) {
            if (!readAtFirst_.count(names[n])) return false;
            bool earlier = false;
            for (std::size_t j : partsOf_[g]) {
                if (j >= d) break;
                const filter::Association& bound = boundBy(j, at[j]);
                earlier =
                    std::any_of(bound.begin(), bound.end(), [&](const filter::AssocTriple& t) { return t.name == names[n]; });
                if (earlier) break;
            }
            if (!earlier) return false;
        }
        return true;
    }

    // The matches of part d from `index` on that the groups whose last part
    // is d and that read earlier parts too accept with the earlier parts as
    // chosen: the first of them (the part's size where none is). What was
    // found is kept for each list of classes of the earlier parts' matches
    // those groups read, as a run of matches looked at and the accepted ones
    // among them, so that a part compared with an earlier one is walked
    // through the matches it accepts, each looked at once for each list of
    // classes until something is removed.
    //
    // Classes pay only where a list of them comes back: the first choice of
    // the earlier parts met at part d after a removal (often the only one,
    // where each accepted match removes what the next would read) is walked
    // with the groups checked on the matches themselves, and classes are
    // made at part d from the second choice on, until something is removed.
    // Where the groups read nothing of part d's match with the earlier parts
    // as chosen (readBefore), their verdict holds for every match: the
    // first match from `index` on or none.
    std::size_t nextSharedAccepted(std::size_t d, const std::vector<std::size_t>& at, std::size_t index) {
        if (std::all_of(sharedGroups_[d].begin(), sharedGroups_[d].end(), [&](std::size_t g) { return readBefore(g, d, at); })) {
            return std::all_of(sharedGroups_[d].begin(), sharedGroups_[d].end(),
                               [&](std::size_t g) { return sharedGroupAccepts(g, at, d, index, false); })
                       ? index
                       : partSize(d);
        }
        DirectRun& direct = directRuns_[d];
        if (!direct.classes) {
            std::vector<std::size_t>& choice = choiceKey_;
            choice.clear();
            for (std::size_t g : sharedGroups_[d])
                for (std::size_t j : partsOf_[g])
                    if (j != d) choice.push_back(at[j]);
            if (!direct.used) {
                direct.used = true;
                direct.choice = choice;
            } else if (direct.choice != choice) {
                direct.classes = true;
            }
        }
        ClassKey& key = runKey_;
        key.clear();
        for (std::size_t g : sharedGroups_[d])
            for (std::size_t j : partsOf_[g])
                if (j != d) key.push_back(classOf(g, j, at[j]));
        AcceptedRun& run = keptRun(d, key, index);
        if (!direct.classes)
            return nextInRun(run, d, index, [&](std::size_t g, std::size_t i) {
                filter::Association a;
                for (std::size_t j : partsOf_[g]) appendNamesOf(g, boundBy(j, j == d ? i : at[j]), a);
                return groupAccepts(g, std::move(a));
            });
        return nextInRun(run, d, index, [&](std::size_t g, std::size_t i) { return sharedGroupAccepts(g, at, d, i); });
    }

    // The first match of part d from `index` on that its own groups accept
    // and `accepts` passes for every shared group checked at part d, found
    // in `run` or past it.
    template <typename Accepts>
    std::size_t nextInRun(AcceptedRun& run, std::size_t d, std::size_t index, const Accepts& accepts) {
        if (index < run.from || index > run.to) {
            run.from = run.to = index;
            run.accepted.clear();
        }
        if (const auto next = std::lower_bound(run.accepted.begin(), run.accepted.end(), index); next != run.accepted.end())
            return *next;
        for (std::size_t i = firstOwnAccepted(d, run.to); i < partSize(d); i = firstOwnAccepted(d, i + 1)) {
            run.to = i + 1;
            if (std::all_of(sharedGroups_[d].begin(), sharedGroups_[d].end(), [&](std::size_t g) { return accepts(g, i); })) {
                run.accepted.push_back(std::uint32_t(i));
                ++acceptedKept_;
                return i;
            }
        }
        return partSize(d);
    }

    // The first match of part d at or after at[d] that every group checked
    // at part d accepts (the part's size where none is).
    std::size_t firstAccepted(std::size_t d, const std::vector<std::size_t>& at) {
        ++partsLookedAt;
        joinedNone_ = false;
        if (keptNames_) return firstCompleting(d, at);
        const std::size_t i = firstOwnAccepted(d, at[d]);
        if (i == partSize(d)) return i;
        if (sharedGroups_[d].empty() && joins_[d].group == kNoPart)
            return settledPairs_[d].group == kNoPart ? i : nextSettledPair(d, at, i);
        if (std::any_of(sharedGroups_[d].begin(), sharedGroups_[d].end(),
                        [&](std::size_t g) { return earlierRefuses(g, d, at); }))
            return partSize(d);
        if (const ValueJoin& join = joins_[d]; join.group != kNoPart) {
            if (join.earlierFirstOnly && !bindsName(join.earlier, at[join.earlier], join.earlierName))
                return nextSharedAccepted(d, at, i);
            return join.op == filter::ExpTokenKind::TokenEq ? nextJoinedAccepted(d, at, i) : nextOrderedAccepted(d, at, i);
        }
        if (const std::optional<std::uint64_t> wanted = setsAccepted(d, at)) return firstInSets(d, *wanted, i);
        if (const std::optional<std::size_t> next = nextByFirstValues(d, at, i)) return *next;
        return nextSharedAccepted(d, at, i);
    }

    // Where the shared groups checked at part d read of its match which of
    // their names it binds and nothing else, the part's matches are filed by
    // the set of those names each binds, and the groups' verdict on a set,
    // with the earlier parts as chosen, is that on any match binding it. An
    // expression reads the first triple of each of its names that the
    // conditions before it left, and a condition that fails drops the
    // triples it read: where the earlier parts' matches bind a name at least
    // as many times as the expressions of its group read it, and no pattern
    // reads it, no condition reads the later part's triples of the name, and
    // they count only in keeping it bound at the end. A part whose shared
    // groups read none of its names by a pattern keeps here a bit for each
    // such name (at most kMostFiledNames), a tree of the sets its matches
    // bind laid out as prepareKeptNames lays out the sets kept (a leaf 0 for
    // a match its own groups refuse), and the sets accepted with the last
    // choice of the earlier parts met. A removal costs the matches it
    // reached, filed again.
    static constexpr std::size_t kMostFiledNames = 6;
    struct FiledName {
        std::size_t group = 0, name = 0;  // a name of the group's
        std::size_t reads = 0;            // how many times its expressions read it
    };
    struct NameSets {
        std::vector<FiledName> names;  // in the order of the groups, each group's names together; empty: not filed
        bool filed = false;            // the tree holds every match as the document stands
        std::vector<std::uint64_t> sets;
        std::vector<std::uint32_t> touched;  // matches a removal reached, to file again
        // The earlier parts' matches the groups read when the sets accepted
        // were last found, in the document as it stood then; none where the
        // groups read more of the part's matches than the names bound.
        std::vector<std::size_t> choice;
        std::uint64_t epoch = 0;
        bool known = false;
        std::optional<std::uint64_t> accepted;
    };

    void prepareNameSets() {
        const std::size_t k = matches_.size();
        nameSets_.assign(k, {});
        nameSetVerdicts_.assign(partsOf_.size(), {});
        for (std::size_t d = 0; d < k; ++d) {
            if (sharedGroups_[d].empty() || joins_[d].group != kNoPart) continue;
            std::vector<FiledName> names;
            bool patterned = false;
            for (std::size_t g : sharedGroups_[d])
                for (std::size_t x : namesInPart_[g][d]) {
                    const std::string& name = groups_.names[g][x];
                    for (const filter::RegexCondition& r : groups_.conditions[g].regexConditions)
                        patterned = patterned || r.variable == name;
                    std::size_t reads = 0;
                    for (const filter::ExpressionCondition& c : groups_.conditions[g].expressionConditions)
                        for (const std::string& n : filter::expressionVariables(c.text)) reads += n == name ? 1 : 0;
                    names.push_back({g, x, reads});
                }
            if (patterned || names.empty() || names.size() > kMostFiledNames) continue;
            nameSets_[d].names = std::move(names);
        }
    }

    // The set of filed names match i of part d binds (a bit each).
    std::size_t namesBoundBy(std::size_t d, std::size_t i) {
        const std::vector<FiledName>& names = nameSets_[d].names;
        const filter::Association& bound = boundBy(d, i);
        std::size_t set = 0;
        for (std::size_t b = 0; b < names.size(); ++b) {
            const std::string& name = groups_.names[names[b].group][names[b].name];
            if (std::any_of(bound.begin(), bound.end(), [&](const filter::AssocTriple& t) { return t.name == name; }))
                set |= std::size_t(1) << b;
        }
        return set;
    }

    // Files the matches of part d whose sets are not known: every one where
    // the part is not filed. A binding made for it is not kept.
    void fileNameSets(std::size_t d) {
        NameSets& f = nameSets_[d];
        const std::size_t n = partSize(d);
        auto leafOf = [&](std::size_t i) {
            const std::uint64_t leaf = firstOwnAccepted(d, i) == i ? std::uint64_t(1) << namesBoundBy(d, i) : 0;
            bound_[d][i].reset();
            return leaf;
        };
        if (!f.filed) {
            f.filed = true;
            f.touched.clear();
            f.sets.assign(2 * std::bit_ceil(std::max<std::size_t>(n, 1)), 0);
            const std::size_t leaves = f.sets.size() / 2;
            for (std::size_t i = firstOwnAccepted(d, 0); i < n; i = firstOwnAccepted(d, i + 1)) f.sets[leaves + i] = leafOf(i);
            for (std::size_t p = leaves - 1; p > 0; --p) f.sets[p] = f.sets[2 * p] | f.sets[2 * p + 1];
            return;
        }
        if (f.touched.empty()) return;
        std::sort(f.touched.begin(), f.touched.end());
        f.touched.erase(std::unique(f.touched.begin(), f.touched.end()), f.touched.end());
        const std::size_t leaves = f.sets.size() / 2;
        for (std::uint32_t i : f.touched) {
            std::size_t p = leaves + i;
            f.sets[p] = leafOf(i);
            for (p >>= 1; p > 0; p >>= 1) f.sets[p] = f.sets[2 * p] | f.sets[2 * p + 1];
        }
        f.touched.clear();
    }

    // The first match of part d at or after `index` whose set is one of
    // `wanted` (the part's size where none is).
    std::size_t firstInSets(std::size_t d, std::uint64_t wanted, std::size_t index) {
        ++nameSetLookups;
        return firstSharingBits(nameSets_[d].sets, partSize(d), index, wanted);
    }

    // The sets of filed names (a bit each) with which the shared groups
    // checked at part d accept its matches, the earlier parts chosen as in
    // `at`; none where they read more of part d's matches than the names
    // they bind (or read nothing of them: see readBefore).
    std::optional<std::uint64_t> setsAccepted(std::size_t d, const std::vector<std::size_t>& at) {
        NameSets& f = nameSets_[d];
        if (f.names.empty() || keptNames_) return std::nullopt;
        std::vector<std::size_t>& choice = choiceKey_;
        choice.clear();
        for (std::size_t g : sharedGroups_[d])
            for (std::size_t j : partsOf_[g])
                if (j != d) choice.push_back(at[j]);
        if (f.known && f.epoch == epoch_ && f.choice == choice) {
            if (f.accepted) fileNameSets(d);
            return f.accepted;
        }
        f.known = true;
        f.epoch = epoch_;
        f.choice = choice;
        f.accepted.reset();
        for (const FiledName& x : f.names) {
            const std::string& name = groups_.names[x.group][x.name];
            std::size_t earlier = 0;
            for (std::size_t j : partsOf_[x.group]) {
                if (j == d || earlier >= x.reads) break;
                const filter::Association& bound = boundBy(j, at[j]);
                earlier += std::size_t(
                    std::count_if(bound.begin(), bound.end(), [&](const filter::AssocTriple& t) { return t.name == name; }));
            }
            if (earlier < x.reads) return std::nullopt;
        }
        if (std::all_of(sharedGroups_[d].begin(), sharedGroups_[d].end(), [&](std::size_t g) { return readBefore(g, d, at); }))
            return std::nullopt;
        fileNameSets(d);
        std::uint64_t accepted = 0;
        for (std::uint64_t held = f.sets[1]; held; held &= held - 1) {
            const std::size_t set = std::size_t(std::countr_zero(held));
            const std::size_t one = firstInSets(d, std::uint64_t(1) << set, 0);
            std::size_t bit = 0;
            bool all = true;
            for (std::size_t g : sharedGroups_[d]) {
                std::size_t own = 0, count = 0;
                for (const FiledName& x : f.names)
                    if (x.group == g) own |= ((set >> bit++) & 1) << count++;
                all = all && setAcceptedBy(g, at, d, one, own);
            }
            if (all) accepted |= std::uint64_t(1) << set;
        }
        f.accepted = accepted;
        return accepted;
    }

    // Group g's verdict on the parts chosen (`at`), part d's match at
    // `index` binding the set `own` of the group's filed names, kept by the
    // classes of the earlier parts' matches and that set.
    bool setAcceptedBy(std::size_t g, const std::vector<std::size_t>& at, std::size_t d, std::size_t index, std::size_t own) {
        ClassKey& key = verdictKey_;
        key.clear();
        for (std::size_t j : partsOf_[g])
            if (j != d) key.push_back(classOf(g, j, at[j]));
        key.push_back(std::uint32_t(own));
        if (const auto v = nameSetVerdicts_[g].find(key); v != nameSetVerdicts_[g].end()) return v->second;
        filter::Association a;
        for (std::size_t j : partsOf_[g]) appendNamesOf(g, boundBy(j, j == d ? index : at[j]), a);
        const bool accepted = groupAccepts(g, std::move(a));
        bound_[d][index].reset();
        if (nameSetVerdicts_[g].size() >= kVerdictsKept) nameSetVerdicts_[g].clear();
        nameSetVerdicts_[g].emplace(key, accepted);
        return accepted;
    }

    // Walking by the names kept. Where every group over several parts
    // holds patterns alone, each pattern keeps or drops each triple of its
    // name by itself, so that such a group accepts a choice of the parts
    // exactly where each of its names keeps a triple in some part's match.
    // What a match brings is then the set of those names it keeps (a bit
    // each), and whether the parts from d on complete a choice of the parts
    // before depends on nothing but the set those keep together. Each
    // part's matches are filed by the set they keep (none where their own
    // groups refuse them) in a tree holding, for each span of matches, the
    // sets met in it; from the sets each part holds follow, for each part
    // and each set kept before it, the sets of its matches that the later
    // parts complete. A match is chosen only where they do, found in a walk
    // of its part's tree, so that the walk goes down only to matches it
    // examines, and skips at once every choice the groups refuse; a removal
    // costs the matches it reached, filed again.
    void prepareKeptNames() {
        keptNames_ = false;
        std::size_t bits = 0;
        keptBitOf_.assign(partsOf_.size(), kNoPart);
        for (std::size_t g = 0; g < partsOf_.size(); ++g) {
            if (partsOf_[g].size() < 2) continue;
            if (!groups_.conditions[g].expressionConditions.empty()) return;
            keptBitOf_[g] = bits;
            bits += groups_.names[g].size();
        }
        if (bits == 0 || bits > kMostKeptNames) return;
        keptNames_ = true;
        keptBits_ = bits;
        const std::size_t k = matches_.size();
        keptSets_.assign(k, {});
        for (std::size_t j = 0; j < k; ++j) keptSets_[j].assign(2 * std::bit_ceil(std::max<std::size_t>(partSize(j), 1)), 0);
        keptUnknown_.assign(k, {});
        wholeKeptUnknown_.assign(k, true);
        keptRoots_.assign(k, 0);
        keptTableMade_ = false;
        completing_.assign(k << bits, 0);
        chosenKept_.assign(k, 0);
    }

    // The set of names of the patterned groups over several parts that
    // match i of part d keeps.
    std::uint32_t keptBy(std::size_t d, std::size_t i) {
        std::uint32_t set = 0;
        for (std::size_t g = 0; g < partsOf_.size(); ++g) {
            if (keptBitOf_[g] == kNoPart || !std::binary_search(partsOf_[g].begin(), partsOf_[g].end(), d)) continue;
            filter::Association a;
            appendNamesOf(g, boundBy(d, i), a);
            if (a.empty()) continue;
            ++groupsChecked;
            const std::optional<filter::Association> kept = checkers_[g]->verify(std::move(a));
            if (!kept) continue;
            const std::vector<std::string>& names = groups_.names[g];
            for (std::size_t n = 0; n < names.size(); ++n)
                if (std::any_of(kept->begin(), kept->end(), [&](const filter::AssocTriple& t) { return t.name == names[n]; }))
                    set |= std::uint32_t(1) << (keptBitOf_[g] + n);
        }
        return set;
    }

    // Files the matches of part d whose sets are not known: every one where
    // the part is to be filed whole. A binding made for it is not kept.
    void fileKept(std::size_t d) {
        std::vector<std::uint64_t>& sets = keptSets_[d];
        const std::size_t leaves = sets.size() / 2, n = partSize(d);
        auto leafOf = [&](std::size_t i) {
            const std::uint64_t leaf = std::uint64_t(1) << keptBy(d, i);
            if (!bound_[d].empty()) bound_[d][i].reset();
            return leaf;
        };
        std::vector<std::uint32_t>& unknown = keptUnknown_[d];
        if (wholeKeptUnknown_[d]) {
            wholeKeptUnknown_[d] = false;
            unknown.clear();
            std::fill(sets.begin() + std::ptrdiff_t(leaves), sets.end(), 0);
            for (std::size_t i = firstOwnAccepted(d, 0); i < n; i = firstOwnAccepted(d, i + 1)) sets[leaves + i] = leafOf(i);
            for (std::size_t p = leaves - 1; p > 0; --p) sets[p] = sets[2 * p] | sets[2 * p + 1];
            return;
        }
        std::sort(unknown.begin(), unknown.end());
        unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
        for (std::uint32_t i : unknown) {
            std::size_t at = leaves + i;
            sets[at] = firstOwnAccepted(d, i) == i ? leafOf(i) : 0;
            for (at >>= 1; at > 0; at >>= 1) sets[at] = sets[2 * at] | sets[2 * at + 1];
        }
        unknown.clear();
    }

    // Files what the last removals reached, and where the sets some part
    // holds changed, makes again the sets of each part's matches that the
    // later parts complete.
    void refreshKept() {
        const std::size_t k = matches_.size();
        bool changed = !keptTableMade_;
        for (std::size_t d = 0; d < k; ++d) {
            if (wholeKeptUnknown_[d] || !keptUnknown_[d].empty()) fileKept(d);
            changed = changed || keptSets_[d][1] != keptRoots_[d];
            keptRoots_[d] = keptSets_[d][1];
        }
        if (!changed) return;
        keptTableMade_ = true;
        const std::size_t count = std::size_t(1) << keptBits_;
        // By the set kept by the parts before part d + 1 (before d): whether
        // the parts from d + 1 on (from d on) complete it.
        std::vector<bool> after(count, false), from(count, false);
        after[count - 1] = true;
        for (std::size_t d = k; d-- > 0;) {
            for (std::size_t before = 0; before < count; ++before) {
                std::uint64_t wanted = 0;
                for (std::size_t s = 0; s < count; ++s)
                    if (after[before | s]) wanted |= std::uint64_t(1) << s;
                completing_[(d << keptBits_) + before] = wanted;
                from[before] = (wanted & keptRoots_[d]) != 0;
            }
            after.swap(from);
        }
    }

    // firstAccepted walking by the names kept: the first match of part d
    // at or after at[d] that the later parts complete, the parts before
    // chosen as in `at` (each found by this call since the last removal,
    // which keeps the set its match keeps).
    std::size_t firstCompleting(std::size_t d, const std::vector<std::size_t>& at) {
        refreshKept();
        std::size_t before = 0;
        for (std::size_t j = 0; j < d; ++j) before |= chosenKept_[j];
        const std::vector<std::uint64_t>& sets = keptSets_[d];
        const std::size_t leaves = sets.size() / 2, n = partSize(d);
        const std::uint64_t wanted = completing_[(d << keptBits_) + before];
        const std::size_t i = firstSharingBits(sets, n, at[d], wanted);
        if (i < n) chosenKept_[d] = std::size_t(std::countr_zero(sets[leaves + i]));
        return i;
    }

    // A part's join by value with an earlier part (findValueJoins): its
    // matches filed by the values the comparison reads, once the walk first
    // needs them, until something is removed that may reach any match's
    // values. Under `=` by the classes of the values; under an ordering by
    // the bound of the values that the comparison with the earlier part's
    // match needs (OrderKey).
    struct ValueJoin {
        std::size_t group = kNoPart;  // none
        std::size_t earlier = 0;
        std::string earlierName, laterName;
        // `earlier op later`; under an ordering, whether the later part's
        // greatest value counts (the earlier one must lie below it) or its
        // least (the earlier one must lie above it).
        filter::ExpTokenKind op = filter::ExpTokenKind::TokenEq;
        // The later name is bound by later parts too and read at its first
        // triple alone (see findFirstTripleJoins): the join only narrows
        // the walk at this part, the group being checked at its last one,
        // and a match that binds no triple of the name leaves its first
        // triple to a later part, so it is always looked at.
        bool firstOnly = false;
        // The earlier name is bound by later parts too and read at its
        // first triple alone, the earlier part being the first that binds
        // it: where the earlier part's match binds no triple of it, the
        // join narrows nothing.
        bool earlierFirstOnly = false;
        // The comparison, where a side is an expression of its name (no
        // text reading: a word fails it), and whether the earlier name's
        // side is its left one.
        std::shared_ptr<filter::ExpCondition> sides;
        bool earlierLeft = true;
        bool filed = false;
        std::vector<std::uint64_t> filedClasses;                                // sorted, each with its match below
        std::vector<std::uint32_t> filedMatches;                                // by class, then in order
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> refiled;  // matches filed again since, sorted
        std::vector<std::uint32_t> touched;                                     // matches a removal reached, to file again
        // Under an ordering: each match's key at leaves + match, and above
        // them the greatest key of each pair of nodes below, so that the
        // first match at or after any other with a key above a bound is
        // found in a walk up and down the tree.
        std::size_t leaves = 0;
        std::vector<std::uint32_t> keys;
        // Where both names are bound at several nodes: the conditions of
        // each name alone (see splitOwnConditions), and, laid out as keys
        // are, 1 for each later match that keeps a triple of its name where
        // the comparison fails (survivesFailure), 0 for the others.
        bool several = false;
        std::array<std::optional<filter::ConditionChecker>, 4> ownCheckers;
        std::vector<std::uint32_t> survivors;
        // Under an ordering whose names are not both bound at several
        // nodes: a second ordering comparison of the group over the same
        // two names (its earlier and later names, op, sides and earlierLeft
        // read as above), which a pair must pass too. Where the keys of the
        // two comparisons order the matches alike (OrderedPlaces), the later
        // matches are looked up by both bounds at once, in `places`; a
        // match set aside is one the walk was given (`given`) or refused
        // with the earlier match at `sweep`, the last of them `looked`.
        std::unique_ptr<ValueJoin> second;
        // Under an ordering read as text too (`A op B`):
        // a word compares with any value by text, so that each later match
        // is filed by the greatest (or least, as for its numbers) text of
        // its values and of its words beside its number key, which then
        // holds its numbers alone; an earlier match's words look it up by
        // the first, its numbers by the second (textBounds).
        bool byText = false;
        TextBoundTree texts, wordTexts;
        std::size_t longestText = 0;  // the length of the longest text ever filed in them
        // A later value that is no number is read no further than
        // `laterRead` bytes: under earlierFirstOnly, one more than the
        // longest earlier text when filed, and a longer one is filed by
        // that beginning (`truncated` once one is), which stands to every
        // earlier text shorter than it as the whole value does. Each later
        // match's greatest (least) word is kept here, by match.
        std::size_t laterRead = 0;
        bool truncated = false;
        std::vector<std::string> laterWords;
        std::vector<std::string_view> laterWordViews;
        bool ranged = false;
        OrderedPlaces places;
        std::size_t sweep = kNoPart, looked = kNoPart, given = kNoPart;
        std::vector<std::uint32_t> setAside;
        std::size_t reorders = 0;  // orders made again since the join was filed
    };

    // The shared groups with a condition `A op B`, A bound by an earlier
    // part alone and B by part d (their last) alone: such a
    // group accepts a choice only where some value of A and some of B pass
    // the comparison (its other conditions only drop values, and a
    // comparison that no values left pass unbinds its names). Under `=`
    // they are equal (both numbers of one value, or both words of one
    // text), so part d's matches are filed by the classes of their values
    // of B and only those sharing a class with the earlier part's match are
    // looked at; under an ordering, two numbers compare as numbers and a
    // word with anything as texts, so only the matches with a word, or
    // with a number on the right side of the earlier match's least or
    // greatest number, are looked at. Each is still checked by its whole
    // group as before.
    void findValueJoins(const std::vector<std::vector<std::size_t>>& partOfName) {
        const std::size_t k = matches_.size();
        joins_.clear();
        joins_.resize(k);
        for (std::size_t d = 0; d < k; ++d)
            for (std::size_t g : sharedGroups_[d])
                if (findValueJoin(d, g, partOfName[g])) break;
        findFirstTripleJoins(partOfName);
    }

    // Joins by a name read at its first triple alone. A comparison
    // `A op B` where A is bound by one part alone, at one node, and B is
    // bound by several parts but read at its first triple alone
    // (readAtFirst_): where the first part f that binds B holds a triple of
    // it, that triple is the one every condition reads, and the group
    // accepts a choice only where some value of it and some of A pass the
    // comparison, whatever the parts after f hold. The later of A's part and
    // part f is then looked up through the join with the earlier one as the
    // group's last part is, so that a choice of the earlier one meets only
    // the matches of the later one that may pass with it, not every one of
    // them; the group itself is still checked at its last part. Where f
    // comes later, its matches binding no triple of B are always looked at
    // (firstOnly); where f comes first, a match of it binding no triple of B
    // leaves the first triple to a later part and narrows nothing
    // (earlierFirstOnly). A part takes one join: where its own groups found
    // one, that stays.
    void findFirstTripleJoins(const std::vector<std::vector<std::size_t>>& partOfName) {
        const std::size_t k = matches_.size();
        for (std::size_t g = 0; g < partsOf_.size(); ++g) {
            if (partsOf_[g].size() < 3) continue;
            const std::vector<std::string>& names = groups_.names[g];
            auto indexOf = [&](const std::string& n) {
                return std::size_t(std::find(names.begin(), names.end(), n) - names.begin());
            };
            // The first part that binds name x of the group (k where none does).
            auto firstPart = [&](std::size_t x) {
                for (std::size_t j = 0; j < k; ++j) {
                    const std::vector<std::size_t>& in = namesInPart_[g][j];
                    if (std::find(in.begin(), in.end(), x) != in.end()) return j;
                }
                return k;
            };
            // An equality is taken before an ordering, whatever order the
            // conditions come in: a choice of the earlier part then meets
            // only the later matches sharing a class with it, where an
            // ordering meets every match on one side of its bound.
            std::vector<const filter::ExpressionCondition*> byJoin;
            for (const filter::ExpressionCondition& c : groups_.conditions[g].expressionConditions) byJoin.push_back(&c);
            std::stable_partition(byJoin.begin(), byJoin.end(), [](const filter::ExpressionCondition* c) {
                const std::optional<filter::ExpComparison> shape =
                    filter::ExpCondition(c->text, filter::expressionVariables(c->text)).comparison();
                return shape && shape->op == filter::ExpTokenKind::TokenEq;
            });
            for (const filter::ExpressionCondition* joined : byJoin) {
                const filter::ExpressionCondition& c = *joined;
                auto condition = std::make_shared<filter::ExpCondition>(c.text, filter::expressionVariables(c.text));
                const std::optional<filter::ExpComparison> shape = condition->comparison();
                if (!shape || shape->left.size() != 1 || shape->right.size() != 1) continue;
                // `once op first`: once bound by one part, first read at its first triple.
                std::string once = condition->names()[shape->left.front()];
                std::string first = condition->names()[shape->right.front()];
                filter::ExpTokenKind op = shape->op;
                bool onceLeft = true;
                if (indexOf(once) == names.size() || indexOf(first) == names.size() || once == first) continue;
                if (partOfName[g][indexOf(once)] == kNoPart) {
                    std::swap(once, first);
                    op = mirrored(op);
                    onceLeft = false;
                }
                const std::size_t p = partOfName[g][indexOf(once)];
                if (p >= k || partOfName[g][indexOf(first)] != kNoPart) continue;
                if (!boundOnce_.count(once) || !readAtFirst_.count(first)) continue;
                const std::size_t f = firstPart(indexOf(first));
                if (f >= k || f == p) continue;
                // The join is at the later part, keyed by the earlier one.
                const bool onceEarlier = p < f;
                // Where f comes first, only at the group's last part: a join
                // at a part between costs more in filing its matches after
                // each removal than it saves where the parts after it are
                // chosen for each of its matches anyway.
                if (!onceEarlier && p != *std::max_element(partsOf_[g].begin(), partsOf_[g].end())) continue;
                const std::size_t d = onceEarlier ? f : p, e = onceEarlier ? p : f;
                if (joins_[d].group != kNoPart) continue;
                ValueJoin& join =
                    onceEarlier
                        ? fillJoin(d, g, e, op, std::move(once), std::move(first), *shape, condition, onceLeft)
                        : fillJoin(d, g, e, mirrored(op), std::move(first), std::move(once), *shape, condition, !onceLeft);
                (onceEarlier ? join.firstOnly : join.earlierFirstOnly) = true;
                // Part d's matches now depend on part e's choice.
                std::size_t& last = lastPartRead_[d];
                last = last == kNoPart ? e : std::max(last, e);
                break;
            }
        }
    }

    // Fills part d's join by a comparison of group g (`shape`, of
    // `condition`), read as `earlier op later` with the earlier name bound
    // by part e, and the earlier name's side the left one where
    // `earlierLeft`.
    ValueJoin& fillJoin(std::size_t d, std::size_t g, std::size_t e, filter::ExpTokenKind op, std::string earlier,
                        std::string later, const filter::ExpComparison& shape,
                        const std::shared_ptr<filter::ExpCondition>& condition, bool earlierLeft) {
        return filledJoin(joins_[d], g, e, op, std::move(earlier), std::move(later), shape, condition, earlierLeft);
    }

    // Fills `join` as fillJoin fills a part's.
    static ValueJoin& filledJoin(ValueJoin& join, std::size_t g, std::size_t e, filter::ExpTokenKind op, std::string earlier,
                                 std::string later, const filter::ExpComparison& shape,
                                 const std::shared_ptr<filter::ExpCondition>& condition, bool earlierLeft) {
        join.group = g;
        join.earlier = e;
        join.op = op;
        join.earlierName = std::move(earlier);
        join.laterName = std::move(later);
        // A side that is more than its name (`X + 100 >= Y`) is compared
        // by the value of its expression.
        if (!shape.textual) {
            join.sides = condition;
            join.earlierLeft = earlierLeft;
        }
        return join;
    }

    // Whether part j's match binds a triple of the name.
    bool bindsName(std::size_t j, std::size_t index, const std::string& name) {
        const bool wasBound = bound_[j][index].has_value();
        const filter::Association& bound = boundBy(j, index);
        const bool binds = std::any_of(bound.begin(), bound.end(), [&](const filter::AssocTriple& t) { return t.name == name; });
        if (!wasBound) bound_[j][index].reset();
        return binds;
    }

    // The join of part d by a comparison of group g (findValueJoins); false
    // where none of its conditions is one.
    bool findValueJoin(std::size_t d, std::size_t g, const std::vector<std::size_t>& partOfName) {
        const std::vector<std::string>& names = groups_.names[g];
        auto partOf = [&](const std::string& n) {
            const auto at = std::find(names.begin(), names.end(), n);
            return at == names.end() ? kNoPart : partOfName[std::size_t(at - names.begin())];
        };
        for (const filter::ExpressionCondition& c : groups_.conditions[g].expressionConditions) {
            auto condition = std::make_shared<filter::ExpCondition>(c.text, filter::expressionVariables(c.text));
            const std::optional<filter::ExpComparison> shape = condition->comparison();
            if (!shape || shape->left.size() != 1 || shape->right.size() != 1) continue;
            filter::ExpTokenKind op = shape->op;
            std::string earlier = condition->names()[shape->left.front()];
            std::string later = condition->names()[shape->right.front()];
            bool earlierLeft = true;
            if (partOf(earlier) == d) {
                std::swap(earlier, later);
                op = mirrored(op);
                earlierLeft = false;
            }
            // The earlier side's name bound by one part before d alone.
            const std::size_t e = partOf(earlier);
            if (earlier == later || e >= d || partOf(later) != d) continue;
            // Where both names are bound at several nodes, a comparison that
            // the triples it reads fail drops those alone, and later ones may
            // keep both names bound: the pair is then refused only where a
            // side is left without a triple of its name. That is read of
            // each side alone where every other condition of the group reads
            // one name (see survivesFailure).
            const bool several = !boundOnce_.count(earlier) && !boundOnce_.count(later);
            std::array<filter::RuleConditions, 4> own;  // earlier before and after, later before and after
            if (several && !splitOwnConditions(g, c, earlier, later, own)) continue;
            ValueJoin& join = joins_[d];
            if (several) {
                join.several = true;
                for (std::size_t s = 0; s < own.size(); ++s)
                    if (!own[s].empty()) join.ownCheckers[s].emplace(own[s], Polarity::Negated, declared_);
            }
            fillJoin(d, g, e, op, std::move(earlier), std::move(later), *shape, condition, earlierLeft);
            // The matches set aside (OrderedPlaces) stand for the earlier
            // match alone: only where the group reads no third part.
            if (!several && op != filter::ExpTokenKind::TokenEq && partsOf_[g].size() == 2)
                join.second = secondOrdering(g, c, join);
            return true;
        }
        return false;
    }

    // Another comparison of group g than `first` that orders the join's
    // two names, one on each side: as a join of its own (no equality, no
    // names bound at several nodes), null where there is none.
    std::unique_ptr<ValueJoin> secondOrdering(std::size_t g, const filter::ExpressionCondition& first, const ValueJoin& join) {
        for (const filter::ExpressionCondition& c : groups_.conditions[g].expressionConditions) {
            if (&c == &first) continue;
            auto condition = std::make_shared<filter::ExpCondition>(c.text, filter::expressionVariables(c.text));
            const std::optional<filter::ExpComparison> shape = condition->comparison();
            if (!shape || shape->left.size() != 1 || shape->right.size() != 1 || shape->op == filter::ExpTokenKind::TokenEq)
                continue;
            const std::string& left = condition->names()[shape->left.front()];
            const std::string& right = condition->names()[shape->right.front()];
            const bool earlierLeft = left == join.earlierName && right == join.laterName;
            if (!earlierLeft && !(left == join.laterName && right == join.earlierName)) continue;
            auto second = std::make_unique<ValueJoin>();
            second->group = g;
            second->earlier = join.earlier;
            second->earlierName = join.earlierName;
            second->laterName = join.laterName;
            second->op = earlierLeft ? shape->op : mirrored(shape->op);
            if (!shape->textual) {
                second->sides = std::move(condition);
                second->earlierLeft = earlierLeft;
            }
            return second;
        }
        return nullptr;
    }

    // The conditions of group g but `join`, where each reads one name,
    // each once (false otherwise), those of the join's names split by the
    // name and by whether they apply before the join's comparison (every
    // pattern does) or after it, in the order own lists.
    bool splitOwnConditions(std::size_t g, const filter::ExpressionCondition& join, const std::string& earlier,
                            const std::string& later, std::array<filter::RuleConditions, 4>& own) {
        const filter::RuleConditions& all = groups_.conditions[g];
        for (const filter::RegexCondition& r : all.regexConditions) {
            if (r.variable == earlier) own[0].regexConditions.push_back(r);
            if (r.variable == later) own[2].regexConditions.push_back(r);
        }
        bool after = false;
        for (const filter::ExpressionCondition& c : all.expressionConditions) {
            if (&c == &join) {
                after = true;
                continue;
            }
            const std::vector<std::string> names = filter::expressionVariables(c.text);
            if (names.size() != 1) return false;
            if (names.front() == earlier) own[after ? 1 : 0].expressionConditions.push_back(c);
            if (names.front() == later) own[after ? 3 : 2].expressionConditions.push_back(c);
        }
        return true;
    }

    // Under a join whose names are bound at several nodes: whether part j's
    // match keeps a triple of its name (j the earlier part where `earlier`)
    // where the join's comparison fails. The conditions of that name alone
    // before the comparison are applied to its triples, the comparison
    // drops the first triple they leave, and those after it apply to the
    // rest; the other names' triples change none of this.
    bool survivesFailure(ValueJoin& join, bool earlier, std::size_t j, std::size_t index) {
        const std::string& name = earlier ? join.earlierName : join.laterName;
        std::optional<filter::ConditionChecker>* checkers = &join.ownCheckers[earlier ? 0 : 2];
        const bool wasBound = bound_[j][index].has_value();
        filter::Association own;
        for (const filter::AssocTriple& t : boundBy(j, index))
            if (t.name == name) own.push_back(t);
        if (!wasBound) bound_[j][index].reset();
        auto keeps = [&](std::optional<filter::ConditionChecker>& checker) {
            if (checker && !own.empty()) {
                std::optional<filter::Association> kept = checker->verify(std::move(own));
                own = kept ? std::move(*kept) : filter::Association{};
            }
            return std::any_of(own.begin(), own.end(), [&](const filter::AssocTriple& t) { return t.name == name; });
        };
        if (!keeps(checkers[0])) return false;
        own.erase(std::find_if(own.begin(), own.end(), [&](const filter::AssocTriple& t) { return t.name == name; }));
        return keeps(checkers[1]);
    }

    // What the join compares of a number that part j binds (j the earlier
    // part where `earlier`): the number itself, or its side's expression of
    // it; NaN passes no comparison.
    float comparedNumber(const ValueJoin& join, bool earlier, const filter::ExpValue& v) {
        if (!join.sides) return v.number;
        const filter::ExpValue* one[] = {&v};
        return join.sides->sideValue(earlier == join.earlierLeft, one);
    }

    // The classes under `=` of the values of the join's name that part j's
    // match binds (j the earlier part where `earlier`), sorted, each once: a
    // number's by its value, a word's by its text. Under sides that are
    // expressions, a word passes no comparison and has none.
    // With `firstTriple`, those of the first triple of the name alone.
    void equalClassesOf(const ValueJoin& join, bool earlier, std::size_t j, std::size_t index, std::vector<std::uint64_t>& out,
                        bool firstTriple = false) {
        out.clear();
        const std::string& name = earlier ? join.earlierName : join.laterName;
        const bool wasBound = bound_[j][index].has_value();
        bool read = false;
        for (const filter::AssocTriple& t : boundBy(j, index))
            if (t.name == name && !(firstTriple && read)) {
                read = true;
                for (const Tree* s : t.subtrees) {
                    const int id = values_.idOf(s);
                    const filter::ExpValue& v = values_.value(id);
                    if (!v.isNumber) {
                        // Words are equal by their texts as compared.
                        if (!join.sides) out.push_back(std::uint32_t(values_.comparedTextId(id)));
                        continue;
                    }
                    float x = comparedNumber(join, earlier, v);
                    if (join.sides && x != x) continue;
                    if (x == 0) x = 0;
                    std::uint32_t bits = 0;
                    std::memcpy(&bits, &x, sizeof bits);
                    out.push_back((std::uint64_t(1) << 32) | bits);
                }
            }
        // A later match that leaves the name's first triple to a later part
        // meets every earlier one.
        if (join.firstOnly && !earlier && !bindsName(j, index, name)) out.push_back(kUnboundClass);
        // Filing every match keeps no binding the walk has not made.
        if (!wasBound) bound_[j][index].reset();
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    // nextSharedAccepted for a part with an equality join: the first match
    // of part d from `index` on that shares a class with the earlier
    // part's match and that its own and shared groups accept.
    std::size_t nextJoinedAccepted(std::size_t d, const std::vector<std::size_t>& at, std::size_t index) {
        ValueJoin& join = joins_[d];
        const std::size_t n = partSize(d);
        std::vector<std::uint64_t>& classes = classesRead_;
        if (!join.filed) {
            join.filed = true;
            join.refiled.clear();
            join.touched.clear();
            std::vector<std::pair<std::uint64_t, std::uint32_t>> byClass;
            for (std::size_t i = 0; i < n; ++i) {
                equalClassesOf(join, false, d, i, classes);
                for (std::uint64_t c : classes) byClass.emplace_back(c, std::uint32_t(i));
            }
            std::sort(byClass.begin(), byClass.end());
            join.filedClasses.resize(byClass.size());
            join.filedMatches.resize(byClass.size());
            for (std::size_t x = 0; x < byClass.size(); ++x) {
                join.filedClasses[x] = byClass[x].first;
                join.filedMatches[x] = byClass[x].second;
            }
            fileSurvivors(join, d, nullptr);
        }
        // Matches a removal reached may bind other values now: filed again
        // under them (what they were filed under before stays, checked in vain).
        for (std::uint32_t i : join.touched) {
            equalClassesOf(join, false, d, i, classes);
            for (std::uint64_t c : classes) {
                std::vector<std::uint32_t>& list = join.refiled[c];
                const auto place = std::lower_bound(list.begin(), list.end(), i);
                if (place == list.end() || *place != i) list.insert(place, i);
            }
        }
        fileSurvivors(join, d, &join.touched);
        join.touched.clear();
        equalClassesOf(join, true, join.earlier, at[join.earlier], classes);
        if (join.firstOnly) classes.push_back(kUnboundClass);
        // The sorted lists of candidates: by class, filed and refiled, each
        // read where it stands (a class's filed matches are in order).
        std::vector<std::pair<const std::uint32_t*, const std::uint32_t*>>& lists = candidateLists_;
        lists.clear();
        for (std::uint64_t c : classes) {
            const auto [from, to] = std::equal_range(join.filedClasses.begin(), join.filedClasses.end(), c);
            if (from != to)
                lists.emplace_back(join.filedMatches.data() + (from - join.filedClasses.begin()),
                                   join.filedMatches.data() + (to - join.filedClasses.begin()));
            if (const auto r = join.refiled.find(c); r != join.refiled.end())
                lists.emplace_back(r->second.data(), r->second.data() + r->second.size());
        }
        const bool earlierSurvives = join.several && survivesFailure(join, true, join.earlier, at[join.earlier]);
        bool checked = false;  // by the shared groups
        for (std::size_t pos = index;;) {
            std::size_t next = firstSurvivor(join, earlierSurvives, d, pos);
            for (auto& [first, last] : lists) {
                first = std::lower_bound(first, last, std::uint32_t(pos));
                if (first != last) next = std::min<std::size_t>(next, *first);
            }
            const std::size_t i = next >= n ? n : firstOwnAccepted(d, next);
            if (i == n) {
                joinedNone_ = !checked;
                return n;
            }
            if (i == next) {
                checked = true;
                if (std::all_of(sharedGroups_[d].begin(), sharedGroups_[d].end(),
                                [&](std::size_t g) { return sharedGroupAccepts(g, at, d, i); }))
                    return i;
            }
            pos = i == next ? i + 1 : i;
        }
    }

    // A part whose shared groups include one whose sole condition is
    // `A = B`, over those two names alone (no pattern), A and B bound by
    // several parts, the part the group's last. Where the earlier parts'
    // matches bind one of the names (B) and not the other, the expression
    // reads the first triple of A that the part's match binds and the
    // first of B that an earlier part's binds: where they hold an equal
    // pair the group keeps both names; where not, it drops both triples and
    // keeps A bound only where the part's match binds it again. Only the
    // part's matches whose first triple of A shares a class (as
    // equalClassesOf makes them) with that first triple of B, or that bind
    // A twice or more, may then be accepted. The part's matches are filed
    // by the classes of the first triple of each name, those that bind it
    // twice or more under kRepeatedClass too, once the walk first needs
    // them; each match looked up is still checked by every group as
    // before. A removal files again the matches it reached (what they were
    // filed under before stays, checked in vain).
    struct FirstValues {
        std::size_t group = kNoPart;  // none
        // By the name filed: its join, the part's name later, the other earlier.
        std::array<ValueJoin, 2> by;
        bool filed = false;
        std::array<std::vector<std::uint64_t>, 2> filedClasses;  // sorted, each with its match below
        std::array<std::vector<std::uint32_t>, 2> filedMatches;  // by class, then in order
        std::array<std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>, 2> refiled;  // since, sorted
        std::vector<std::uint32_t> touched;  // matches a removal reached, to file again
    };

    void prepareFirstValues() {
        const std::size_t k = matches_.size();
        firstValues_.clear();
        firstValues_.resize(k);
        for (std::size_t d = 0; d < k; ++d) {
            if (joins_[d].group != kNoPart) continue;
            for (std::size_t g : sharedGroups_[d]) {
                FirstValues& f = firstValues_[d];
                if (!loneEqualityJoins(g, f.by)) continue;
                f.group = g;
                break;
            }
        }
    }

    // Where group g's one condition is `A = B` over two names and nothing
    // else, fills `by` with its joins by each name filed (as FirstValues's
    // and SettledPairs's: the part's name later, the other earlier).
    bool loneEqualityJoins(std::size_t g, std::array<ValueJoin, 2>& by) {
        const filter::RuleConditions& c = groups_.conditions[g];
        if (!c.regexConditions.empty() || c.expressionConditions.size() != 1 || groups_.names[g].size() != 2) return false;
        const std::string& text = c.expressionConditions.front().text;
        auto condition = std::make_shared<filter::ExpCondition>(text, filter::expressionVariables(text));
        const std::optional<filter::ExpComparison> shape = condition->comparison();
        if (!shape || shape->op != filter::ExpTokenKind::TokenEq || shape->left.size() != 1 || shape->right.size() != 1)
            return false;
        const std::string& left = condition->names()[shape->left.front()];
        const std::string& right = condition->names()[shape->right.front()];
        if (left == right) return false;
        filledJoin(by[0], g, kNoPart, filter::ExpTokenKind::TokenEq, right, left, *shape, condition, false);
        filledJoin(by[1], g, kNoPart, filter::ExpTokenKind::TokenEq, left, right, *shape, condition, true);
        return true;
    }

    // Files the matches of part d by their first values (FirstValues):
    // every one where the part is not filed, the touched ones otherwise.
    void fileFirstValues(std::size_t d) {
        FirstValues& f = firstValues_[d];
        std::vector<std::uint64_t>& classes = classesRead_;
        auto classesOf = [&](std::size_t s, std::size_t i) {
            const ValueJoin& join = f.by[s];
            const bool wasBound = bound_[d][i].has_value();
            const filter::Association& bound = boundBy(d, i);
            const bool repeated = std::count_if(bound.begin(), bound.end(),
                                                [&](const filter::AssocTriple& t) { return t.name == join.laterName; }) > 1;
            equalClassesOf(join, false, d, i, classes, true);
            if (repeated) classes.push_back(kRepeatedClass);
            // Filing keeps no binding the walk has not made.
            if (!wasBound) bound_[d][i].reset();
        };
        if (!f.filed) {
            f.filed = true;
            f.touched.clear();
            for (std::size_t s = 0; s < 2; ++s) {
                std::vector<std::pair<std::uint64_t, std::uint32_t>> byClass;
                for (std::size_t i = 0; i < partSize(d); ++i) {
                    classesOf(s, i);
                    for (std::uint64_t c : classes) byClass.emplace_back(c, std::uint32_t(i));
                }
                std::sort(byClass.begin(), byClass.end());
                f.filedClasses[s].resize(byClass.size());
                f.filedMatches[s].resize(byClass.size());
                for (std::size_t x = 0; x < byClass.size(); ++x) {
                    f.filedClasses[s][x] = byClass[x].first;
                    f.filedMatches[s][x] = byClass[x].second;
                }
                f.refiled[s].clear();
            }
            return;
        }
        for (std::uint32_t i : f.touched)
            for (std::size_t s = 0; s < 2; ++s) {
                classesOf(s, i);
                for (std::uint64_t c : classes) {
                    std::vector<std::uint32_t>& list = f.refiled[s][c];
                    const auto place = std::lower_bound(list.begin(), list.end(), i);
                    if (place == list.end() || *place != i) list.insert(place, i);
                }
            }
        f.touched.clear();
    }

    // firstAccepted by the first values (FirstValues): the first match of
    // part d from `index` on that its own and shared groups accept, looked
    // up among those filed under the classes of the earlier parts' first
    // triple of the name they bind; nothing where the part is not filed so
    // or the earlier parts' matches bind both names or neither.
    std::optional<std::size_t> nextByFirstValues(std::size_t d, const std::vector<std::size_t>& at, std::size_t index) {
        FirstValues& f = firstValues_[d];
        if (f.group == kNoPart) return std::nullopt;
        // By the name filed: the earlier part that binds it first (kNoPart: none).
        std::array<std::size_t, 2> firstIn = {kNoPart, kNoPart};
        for (std::size_t j : partsOf_[f.group]) {
            if (j == d) break;
            const filter::Association& bound = boundBy(j, at[j]);
            for (std::size_t s = 0; s < 2; ++s)
                if (firstIn[s] == kNoPart && std::any_of(bound.begin(), bound.end(), [&](const filter::AssocTriple& t) {
                        return t.name == f.by[s].laterName;
                    }))
                    firstIn[s] = j;
        }
        if ((firstIn[0] == kNoPart) == (firstIn[1] == kNoPart)) return std::nullopt;
        ++firstValueLookups;
        // The name part d's match must bring the first triple of.
        const std::size_t s = firstIn[0] == kNoPart ? 0 : 1;
        fileFirstValues(d);
        std::vector<std::uint64_t>& classes = classesRead_;
        equalClassesOf(f.by[s], true, firstIn[1 - s], at[firstIn[1 - s]], classes, true);
        classes.push_back(kRepeatedClass);
        std::vector<std::pair<const std::uint32_t*, const std::uint32_t*>>& lists = candidateLists_;
        lists.clear();
        for (std::uint64_t c : classes) {
            const auto [from, to] = std::equal_range(f.filedClasses[s].begin(), f.filedClasses[s].end(), c);
            if (from != to)
                lists.emplace_back(f.filedMatches[s].data() + (from - f.filedClasses[s].begin()),
                                   f.filedMatches[s].data() + (to - f.filedClasses[s].begin()));
            if (const auto r = f.refiled[s].find(c); r != f.refiled[s].end())
                lists.emplace_back(r->second.data(), r->second.data() + r->second.size());
        }
        const std::size_t n = partSize(d);
        for (std::size_t pos = index;;) {
            std::size_t next = n;
            for (auto& [first, last] : lists) {
                first = std::lower_bound(first, last, std::uint32_t(pos));
                if (first != last) next = std::min<std::size_t>(next, *first);
            }
            const std::size_t i = next >= n ? n : firstOwnAccepted(d, next);
            if (i == n) return n;
            if (i == next && std::all_of(sharedGroups_[d].begin(), sharedGroups_[d].end(),
                                         [&](std::size_t g) { return sharedGroupAccepts(g, at, d, i); }))
                return i;
            pos = i == next ? i + 1 : i;
        }
    }

    // A part of a group whose sole condition is `A = B` over those two
    // names alone (as FirstValues reads it), other than the group's last,
    // at which no group is checked and no join looks up: the expression
    // reads the first triple of A and of B, in the order of the parts, and
    // where they hold an equal pair the group keeps both names whatever
    // the later parts bind; where not, it drops those two triples, and a
    // name stays bound only where a later triple binds it. Once the parts
    // so far (this one included) bind both first triples, a choice whose
    // pair fails and that leaves fewer than two triples of a name, counting
    // for each later part of the group the most its matches bind (a removal
    // never adds a triple), is refused with every choice of the later
    // parts, and is passed over. So is one that leaves a name no triple at
    // all. The part's matches are filed by their shape (how many triples of
    // each name they bind, up to two, and whether their own first pair
    // holds) and by the classes of their first triple of each name (as
    // equalClassesOf makes them), so that a choice of the earlier parts
    // meets only the matches that may pass with it, not every one of them;
    // each match looked up is still checked as above. A removal files again
    // the matches it reached (what they were filed under before stays,
    // checked in vain).
    static constexpr std::size_t kPairShapes = 18;
    struct SettledPairs {
        std::size_t group = kNoPart;  // none
        std::array<ValueJoin, 2> by;  // as FirstValues's: by the name filed, the part's name later
        // The most triples of each name (up to two) that the group's later
        // parts can bind together, once known.
        bool laterKnown = false;
        std::array<std::size_t, 2> later = {0, 0};
        bool filed = false;
        std::array<std::vector<std::uint32_t>, kPairShapes> byShape;   // in order
        std::array<std::vector<std::uint32_t>, kPairShapes> reshaped;  // filed again since, sorted
        std::array<std::vector<std::uint64_t>, 2> filedClasses;        // sorted, each with its match below
        std::array<std::vector<std::uint32_t>, 2> filedMatches;        // by class, then in order
        std::array<std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>, 2> refiled;  // since, sorted
        std::vector<std::uint32_t> touched;  // matches a removal reached, to file again
    };

    void prepareSettledPairs() {
        const std::size_t k = matches_.size();
        settledPairs_.clear();
        settledPairs_.resize(k);
        if (keptNames_) return;
        for (std::size_t d = 0; d < k; ++d) {
            if (joins_[d].group != kNoPart || !sharedGroups_[d].empty()) continue;
            for (std::size_t g = 0; g < partsOf_.size(); ++g) {
                const std::vector<std::size_t>& parts = partsOf_[g];
                if (parts.size() < 2 || parts.back() == d || !std::binary_search(parts.begin(), parts.end(), d)) continue;
                SettledPairs& f = settledPairs_[d];
                if (!loneEqualityJoins(g, f.by)) continue;
                f.group = g;
                // Part d's matches now depend on the earlier parts' choice.
                const auto earlier = std::lower_bound(parts.begin(), parts.end(), d);
                if (earlier != parts.begin()) {
                    std::size_t& last = lastPartRead_[d];
                    last = last == kNoPart ? *(earlier - 1) : std::max(last, *(earlier - 1));
                }
                break;
            }
        }
    }

    // What a match (or the parts before one) binds of a SettledPairs
    // group's two names: how many triples of each (up to two), and the
    // first of each, with the part that binds it.
    struct PairTriples {
        std::array<std::size_t, 2> count = {0, 0};
        std::array<const filter::AssocTriple*, 2> first = {nullptr, nullptr};
        std::array<std::size_t, 2> part = {kNoPart, kNoPart};
    };
    void addPairTriples(const SettledPairs& f, std::size_t j, const filter::Association& bound, PairTriples& into) {
        for (const filter::AssocTriple& t : bound)
            for (std::size_t s = 0; s < 2; ++s)
                if (t.name == f.by[s].laterName) {
                    if (!into.first[s]) {
                        into.first[s] = &t;
                        into.part[s] = j;
                    }
                    into.count[s] = std::min<std::size_t>(into.count[s] + 1, 2);
                }
    }

    // Whether group g's sole comparison holds on the two triples.
    bool pairHolds(std::size_t g, const filter::AssocTriple& a, const filter::AssocTriple& b) {
        filter::Association pair{a, b};
        return groupAccepts(g, std::move(pair));
    }

    // The shape under which a match is filed: its triples of each name (up
    // to two), and whether its own first pair holds.
    static std::size_t pairShape(const std::array<std::size_t, 2>& count, bool holds) {
        return count[0] * 3 + count[1] + (holds ? 9 : 0);
    }

    // What the parts so far make of the group, given what the earlier parts
    // bind (`before`), what part d's match binds (`own`, whose first pair
    // holds where `ownHolds`), whether the earlier parts' first pair holds
    // (where they bind both) and the most the later parts bind: refused
    // whatever the later parts hold, kept for the later parts to tell
    // (Live), or Live only where the pair of the earlier parts' first
    // triple of one name and the match's of the other holds (ByValue).
    enum class PairVerdict { Live, Refused, ByValue };
    static PairVerdict pairVerdict(const std::array<std::size_t, 2>& before, const std::array<std::size_t, 2>& own, bool ownHolds,
                                   bool beforeHolds, const std::array<std::size_t, 2>& later) {
        const std::size_t a = before[0] + own[0], b = before[1] + own[1];
        if (a + later[0] == 0 || b + later[1] == 0) return PairVerdict::Refused;
        if (a == 0 || b == 0 || (a + later[0] >= 2 && b + later[1] >= 2)) return PairVerdict::Live;
        if (before[0] > 0 && before[1] > 0) return beforeHolds ? PairVerdict::Live : PairVerdict::Refused;
        if (before[0] == 0 && before[1] == 0) return ownHolds ? PairVerdict::Live : PairVerdict::Refused;
        return PairVerdict::ByValue;
    }

    // The most triples of each name (up to two) that the later parts of
    // part d's SettledPairs group bind together, read once for the walk.
    const std::array<std::size_t, 2>& laterPairTriples(std::size_t d) {
        SettledPairs& f = settledPairs_[d];
        if (f.laterKnown) return f.later;
        f.laterKnown = true;
        for (std::size_t j : partsOf_[f.group]) {
            if (j <= d) continue;
            std::array<std::size_t, 2> most = {0, 0};
            for (std::size_t i = 0; i < partSize(j) && (most[0] < 2 || most[1] < 2); ++i) {
                const bool wasBound = bound_[j][i].has_value();
                PairTriples m;
                addPairTriples(f, j, boundBy(j, i), m);
                for (std::size_t s = 0; s < 2; ++s) most[s] = std::max(most[s], m.count[s]);
                if (!wasBound) bound_[j][i].reset();
            }
            for (std::size_t s = 0; s < 2; ++s) f.later[s] = std::min<std::size_t>(f.later[s] + most[s], 2);
        }
        return f.later;
    }

    // Files the matches of part d by shape and first values (SettledPairs):
    // every one where the part is not filed, the touched ones otherwise.
    void fileSettledPairs(std::size_t d) {
        SettledPairs& f = settledPairs_[d];
        std::vector<std::uint64_t>& classes = classesRead_;
        // Files match i: its shape, and its classes of each name in `out`.
        auto file = [&](std::size_t i, std::array<std::vector<std::uint64_t>, 2>& out) {
            const bool wasBound = bound_[d][i].has_value();
            PairTriples m;
            addPairTriples(f, d, boundBy(d, i), m);
            const bool holds = m.first[0] && m.first[1] && pairHolds(f.group, *m.first[0], *m.first[1]);
            for (std::size_t s = 0; s < 2; ++s) {
                equalClassesOf(f.by[s], false, d, i, classes, true);
                out[s] = classes;
            }
            // Filing keeps no binding the walk has not made.
            if (!wasBound) bound_[d][i].reset();
            return pairShape(m.count, holds);
        };
        std::array<std::vector<std::uint64_t>, 2> of;
        if (!f.filed) {
            f.filed = true;
            f.touched.clear();
            for (auto& l : f.byShape) l.clear();
            for (auto& l : f.reshaped) l.clear();
            std::array<std::vector<std::pair<std::uint64_t, std::uint32_t>>, 2> byClass;
            for (std::size_t i = 0; i < partSize(d); ++i) {
                f.byShape[file(i, of)].push_back(std::uint32_t(i));
                for (std::size_t s = 0; s < 2; ++s)
                    for (std::uint64_t c : of[s]) byClass[s].emplace_back(c, std::uint32_t(i));
            }
            for (std::size_t s = 0; s < 2; ++s) {
                std::sort(byClass[s].begin(), byClass[s].end());
                f.filedClasses[s].resize(byClass[s].size());
                f.filedMatches[s].resize(byClass[s].size());
                for (std::size_t x = 0; x < byClass[s].size(); ++x) {
                    f.filedClasses[s][x] = byClass[s][x].first;
                    f.filedMatches[s][x] = byClass[s][x].second;
                }
                f.refiled[s].clear();
            }
            return;
        }
        auto fileIn = [](std::vector<std::uint32_t>& list, std::uint32_t i) {
            const auto place = std::lower_bound(list.begin(), list.end(), i);
            if (place == list.end() || *place != i) list.insert(place, i);
        };
        for (std::uint32_t i : f.touched) {
            fileIn(f.reshaped[file(i, of)], i);
            for (std::size_t s = 0; s < 2; ++s)
                for (std::uint64_t c : of[s]) fileIn(f.refiled[s][c], i);
        }
        f.touched.clear();
    }

    // firstAccepted at a part with SettledPairs: the first match of part d
    // from `index` on (which its own groups accept) that its own groups
    // accept and whose choice the group does not refuse whatever the later
    // parts hold, the earlier parts chosen as in `at`.
    std::size_t nextSettledPair(std::size_t d, const std::vector<std::size_t>& at, std::size_t index) {
        SettledPairs& f = settledPairs_[d];
        const std::size_t g = f.group;
        PairTriples before;
        for (std::size_t j : partsOf_[g]) {
            if (j >= d) break;
            addPairTriples(f, j, boundBy(j, at[j]), before);
        }
        const bool beforeHolds = before.first[0] && before.first[1] && pairHolds(g, *before.first[0], *before.first[1]);
        const std::array<std::size_t, 2>& later = laterPairTriples(d);
        fileSettledPairs(d);
        // The shapes that may pass, and whether one passes by value.
        std::vector<std::pair<const std::uint32_t*, const std::uint32_t*>>& lists = candidateLists_;
        lists.clear();
        bool byValue = false, everyLive = true;
        for (std::size_t shape = 0; shape < kPairShapes; ++shape) {
            const bool held = !f.byShape[shape].empty() || !f.reshaped[shape].empty();
            if (!held) continue;
            const std::array<std::size_t, 2> own = {shape % 9 / 3, shape % 3};
            switch (pairVerdict(before.count, own, shape >= 9, beforeHolds, later)) {
                case PairVerdict::Live:
                    lists.emplace_back(f.byShape[shape].data(), f.byShape[shape].data() + f.byShape[shape].size());
                    lists.emplace_back(f.reshaped[shape].data(), f.reshaped[shape].data() + f.reshaped[shape].size());
                    break;
                case PairVerdict::ByValue: byValue = true; [[fallthrough]];
                case PairVerdict::Refused: everyLive = false; break;
            }
        }
        if (everyLive) return index;
        ++settledPairLookups;
        // The name whose first triple the match brings, the other's first
        // being an earlier part's.
        const std::size_t s = before.first[0] ? 1 : 0;
        if (byValue) {
            std::vector<std::uint64_t>& classes = classesRead_;
            equalClassesOf(f.by[s], true, before.part[1 - s], at[before.part[1 - s]], classes, true);
            for (std::uint64_t c : classes) {
                const auto [from, to] = std::equal_range(f.filedClasses[s].begin(), f.filedClasses[s].end(), c);
                if (from != to)
                    lists.emplace_back(f.filedMatches[s].data() + (from - f.filedClasses[s].begin()),
                                       f.filedMatches[s].data() + (to - f.filedClasses[s].begin()));
                if (const auto r = f.refiled[s].find(c); r != f.refiled[s].end())
                    lists.emplace_back(r->second.data(), r->second.data() + r->second.size());
            }
        }
        // Whether match i, as it binds now, may pass.
        auto passes = [&](std::size_t i) {
            PairTriples m;
            addPairTriples(f, d, boundBy(d, i), m);
            const bool ownHolds = m.first[0] && m.first[1] && pairHolds(g, *m.first[0], *m.first[1]);
            switch (pairVerdict(before.count, m.count, ownHolds, beforeHolds, later)) {
                case PairVerdict::Live: return true;
                case PairVerdict::Refused: return false;
                case PairVerdict::ByValue: break;
            }
            return s == 0 ? pairHolds(g, *m.first[0], *before.first[1]) : pairHolds(g, *before.first[0], *m.first[1]);
        };
        const std::size_t n = partSize(d);
        for (std::size_t pos = index;;) {
            std::size_t next = n;
            for (auto& [first, last] : lists) {
                first = std::lower_bound(first, last, std::uint32_t(pos));
                if (first != last) next = std::min<std::size_t>(next, *first);
            }
            const std::size_t i = next >= n ? n : firstOwnAccepted(d, next);
            if (i == n) return n;
            if (i == next && passes(i)) return i;
            pos = i == next ? i + 1 : i;
        }
    }

    // `B op A` for `A op B`.
    static filter::ExpTokenKind mirrored(filter::ExpTokenKind op) {
        switch (op) {
            case filter::ExpTokenKind::TokenLT: return filter::ExpTokenKind::TokenGT;
            case filter::ExpTokenKind::TokenLEQ: return filter::ExpTokenKind::TokenGEQ;
            case filter::ExpTokenKind::TokenGT: return filter::ExpTokenKind::TokenLT;
            case filter::ExpTokenKind::TokenGEQ: return filter::ExpTokenKind::TokenLEQ;
            default: return op;
        }
    }

    // Under an ordering `earlier op later`: whether the later part's match
    // counts by its greatest value (op `<` or `<=`) or by its least.
    static bool byGreatest(filter::ExpTokenKind op) {
        return op == filter::ExpTokenKind::TokenLT || op == filter::ExpTokenKind::TokenLEQ;
    }

    // Keys of the ordering join: a number's key orders as the number
    // does, reversed where the least value counts; a match with a word
    // compares as text with anything and is always looked at, one without
    // a value of the name never.
    static constexpr std::uint32_t kNeverLooked = 0;
    static constexpr std::uint32_t kAlwaysLooked = std::numeric_limits<std::uint32_t>::max();
    // Between kNeverLooked and kAlwaysLooked, ordered as the numbers (not
    // NaN) are, both zeros alike.
    static std::uint32_t numberKey(float x) {
        if (x == 0) x = 0;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    }

    // The least and greatest number among the values of `name` that part
    // j's match binds, and whether some value is a word (or a number that
    // orders with nothing); nothing bound where both are absent. The
    // binding made is kept only where `keepBinding` (a match chosen, which
    // the groups read again).
    struct ValueSpan {
        bool word = false, numbers = false;
        float least = 0, greatest = 0;
    };
    ValueSpan valueSpanOf(const ValueJoin& join, bool earlier, std::size_t j, std::size_t index, bool keepBinding = false) {
        ValueSpan span;
        const std::string& name = earlier ? join.earlierName : join.laterName;
        const bool wasBound = bound_[j][index].has_value();
        for (const filter::AssocTriple& t : boundBy(j, index))
            if (t.name == name)
                for (const Tree* s : t.subtrees) {
                    const filter::ExpValue v = values_.numberOrWord(s);
                    if (join.sides) {
                        // A word, or an expression that gives NaN, passes
                        // no comparison.
                        if (!v.isNumber) continue;
                        const float x = comparedNumber(join, earlier, v);
                        if (x != x) continue;
                        span.least = span.numbers ? std::min(span.least, x) : x;
                        span.greatest = span.numbers ? std::max(span.greatest, x) : x;
                        span.numbers = true;
                        continue;
                    }
                    if (!v.isNumber || v.number != v.number) {
                        span.word = true;
                        continue;
                    }
                    span.least = span.numbers ? std::min(span.least, v.number) : v.number;
                    span.greatest = span.numbers ? std::max(span.greatest, v.number) : v.number;
                    span.numbers = true;
                }
        // Filing every match keeps no binding the walk has not made.
        if (!wasBound && !keepBinding) bound_[j][index].reset();
        return span;
    }

    // Under a join by text too: the values of the join's name that part
    // j's match binds, as valueSpanOf reads them, with the least and
    // greatest text of all of them, of the words and of the numbers
    // (views of the value table's texts, which stay; null where none).
    // A value read only in part has no text here (`cut`); one that is no
    // number is read as far as its beginning holds `enough` bytes. With
    // `word`, the words are not kept in the value table: the greatest
    // (least, where not `greatestWord`) is kept there instead
    // (`TextSpan::word`), and with `beginnings` a value read in part counts
    // as the word its beginning is (`truncated`), which holds `enough`
    // bytes.
    struct TextSpan {
        bool numbers = false, cut = false, word = false, truncated = false;
        float least = 0, greatest = 0;
        std::array<const std::string_view*, 2> all{}, words{}, numberTexts{};  // least, greatest
        std::size_t longest = 0;                                               // the length of the longest text
    };
    TextSpan textSpanOf(const ValueJoin& join, bool earlier, std::size_t j, std::size_t index, bool keepBinding = false,
                        std::size_t enough = 0, std::string* word = nullptr, bool greatestWord = true, bool beginnings = false) {
        TextSpan span;
        const std::string& name = earlier ? join.earlierName : join.laterName;
        const bool wasBound = bound_[j][index].has_value();
        auto widen = [](std::array<const std::string_view*, 2>& ends, const std::string_view* t) {
            if (!ends[0] || *t < *ends[0]) ends[0] = t;
            if (!ends[1] || *t > *ends[1]) ends[1] = t;
        };
        for (const filter::AssocTriple& t : boundBy(j, index))
            if (t.name == name)
                for (const Tree* s : t.subtrees) {
                    const filter::ExpValue read = values_.numberOrWord(s, enough);
                    const bool isWord = read.cut || !read.isNumber || read.number != read.number;
                    if (word && isWord && (!read.cut || (beginnings && enough > 0 && read.text.size() >= enough))) {
                        if (!span.word || (greatestWord ? read.text > *word : read.text < *word)) word->assign(read.text);
                        span.longest = std::max(span.longest, read.text.size());
                        span.word = true;
                        span.truncated = span.truncated || read.cut;
                        continue;
                    }
                    if (read.cut) {
                        span.cut = true;
                        continue;
                    }
                    const filter::ExpValue& v = values_.value(values_.idOf(s));
                    span.longest = std::max(span.longest, v.text.size());
                    widen(span.all, &v.text);
                    if (!v.isNumber || v.number != v.number) {
                        widen(span.words, &v.text);
                        continue;
                    }
                    widen(span.numberTexts, &v.text);
                    span.least = span.numbers ? std::min(span.least, v.number) : v.number;
                    span.greatest = span.numbers ? std::max(span.greatest, v.number) : v.number;
                    span.numbers = true;
                }
        if (!wasBound && !keepBinding) bound_[j][index].reset();
        return span;
    }

    // Under a join by text, before part d's n matches are filed: how far
    // their values that are no number are read. Under earlierFirstOnly, one
    // byte more than the longest text of the earlier part's matches (these
    // are short where the later values are whole elements' texts, read
    // then no further than a comparison with them looks).
    void fileLaterWords(ValueJoin& join, std::size_t n) {
        std::size_t longest = kLongestBeginningRead;
        if (join.earlierFirstOnly) {
            longest = 0;
            for (std::size_t i = 0; i < partSize(join.earlier) && longest < kLongestBeginningRead; ++i) {
                const bool wasBound = bound_[join.earlier][i].has_value();
                for (const filter::AssocTriple& t : boundBy(join.earlier, i))
                    if (t.name == join.earlierName)
                        for (const Tree* s : t.subtrees) {
                            const filter::ExpValue v = values_.numberOrWord(s, kLongestBeginningRead);
                            longest = v.cut ? kLongestBeginningRead : std::max(longest, v.text.size());
                        }
                if (!wasBound) bound_[join.earlier][i].reset();
            }
        }
        join.laterRead = std::min(longest + 1, kLongestBeginningRead);
        join.truncated = false;
        join.laterWords.assign(n, std::string());
        join.laterWordViews.assign(n, std::string_view());
    }

    // The key of part d's match i under its ordering join (and, by text,
    // its text keys filed).
    std::uint32_t orderKey(ValueJoin& join, std::size_t d, std::size_t i) {
        if (join.firstOnly && !bindsName(d, i, join.laterName)) {
            if (join.byText) {
                join.texts.set(i, nullptr);
                join.wordTexts.set(i, nullptr);
            }
            return kAlwaysLooked;
        }
        if (join.byText) {
            // A value that is no number is read whole where it is short.
            std::string* word = join.laterRead ? &join.laterWords[i] : nullptr;
            const std::size_t end = byGreatest(join.op) ? 1 : 0;
            const TextSpan span = textSpanOf(join, false, d, i, false, word ? join.laterRead : kLongestBeginningRead, word,
                                             end == 1, join.earlierFirstOnly);
            const std::string_view *all = span.all[end], *words = span.words[end];
            if (span.word) {
                const std::string_view* w = &(join.laterWordViews[i] = *word);
                if (!all || (end == 1 ? *w > *all : *w < *all)) all = w;
                words = w;
            }
            if (span.truncated) join.truncated = true;
            join.texts.set(i, all);
            join.wordTexts.set(i, words);
            for (const std::string_view* t : {all, words})
                if (t) join.longestText = std::max(join.longestText, t->size());
            if (span.cut) return kAlwaysLooked;
            if (!span.numbers) return kNeverLooked;
            return byGreatest(join.op) ? numberKey(span.greatest) : ~numberKey(span.least);
        }
        const ValueSpan span = valueSpanOf(join, false, d, i);
        if (span.word) return kAlwaysLooked;
        if (!span.numbers) return kNeverLooked;
        return byGreatest(join.op) ? numberKey(span.greatest) : ~numberKey(span.least);
    }

    static void setOrderKey(ValueJoin& join, std::size_t i, std::uint32_t key) { setKey(join.keys, join.leaves, i, key); }
    static void setKey(std::vector<std::uint32_t>& keys, std::size_t leaves, std::size_t i, std::uint32_t key) {
        std::size_t at = leaves + i;
        keys[at] = key;
        for (at >>= 1; at > 0; at >>= 1) keys[at] = std::max(keys[2 * at], keys[2 * at + 1]);
    }

    // Under a join whose names are bound at several nodes: files which of
    // part d's matches survive the comparison's failure, all of them or
    // those in `touched`.
    void fileSurvivors(ValueJoin& join, std::size_t d, const std::vector<std::uint32_t>* touched) {
        if (!join.several) return;
        const std::size_t n = partSize(d);
        const std::size_t leaves = std::bit_ceil(std::max<std::size_t>(n, 1));
        if (!touched) {
            join.survivors.assign(2 * leaves, 0);
            for (std::size_t i = 0; i < n; ++i) join.survivors[leaves + i] = survivesFailure(join, false, d, i) ? 1 : 0;
            for (std::size_t p = leaves - 1; p > 0; --p)
                join.survivors[p] = std::max(join.survivors[2 * p], join.survivors[2 * p + 1]);
            return;
        }
        for (std::uint32_t i : *touched) setKey(join.survivors, leaves, i, survivesFailure(join, false, d, i) ? 1 : 0);
    }

    // The first match of part d at or after `from` that survives the
    // comparison's failure, where the earlier part's match does too (the
    // part's size otherwise).
    std::size_t firstSurvivor(const ValueJoin& join, bool earlierSurvives, std::size_t d, std::size_t from) const {
        const std::size_t n = partSize(d);
        if (!earlierSurvives) return n;
        return firstKeyAbove(join.survivors, std::bit_ceil(std::max<std::size_t>(n, 1)), from, 0, n);
    }

    // The first match at or after `from` whose key lies above `bound`
    // (the part's size where none does).
    static std::size_t firstKeyAbove(const ValueJoin& join, std::size_t from, std::uint32_t bound, std::size_t n) {
        return firstKeyAbove(join.keys, join.leaves, from, bound, n);
    }
    static std::size_t firstKeyAbove(const std::vector<std::uint32_t>& keys, std::size_t leaves, std::size_t from,
                                     std::uint32_t bound, std::size_t n) {
        if (from >= n) return n;
        std::size_t at = leaves + from;
        if (keys[at] <= bound) {
            // Up to the nearest subtree on the right holding such a key...
            for (;;) {
                while (at > 1 && (at & 1)) at >>= 1;
                if (at == 1) return n;
                ++at;
                if (keys[at] > bound) break;
            }
            // ...and down to its first leaf holding one.
            while (at < leaves) {
                at *= 2;
                if (keys[at] <= bound) ++at;
            }
        }
        return std::min(at - leaves, n);
    }

    // nextSharedAccepted for a part with an ordering join: the first match
    // of part d from `index` on whose values may pass the comparison with
    // the earlier part's match and that its own and shared groups accept.
    // A match found passed over by its own groups is looked at no more
    // until a removal reaches it (and files it again).
    std::size_t nextOrderedAccepted(std::size_t d, const std::vector<std::size_t>& at, std::size_t index) {
        ValueJoin& join = joins_[d];
        const std::size_t n = partSize(d);
        if (!join.filed) {
            join.filed = true;
            join.touched.clear();
            join.leaves = std::bit_ceil(std::max<std::size_t>(n, 1));
            join.keys.assign(2 * join.leaves, kNeverLooked);
            join.byText = !join.sides;
            if (join.byText) {
                // A later key passes where `earlier op later` may hold.
                const Relation r = relationOf(mirrored(join.op));
                join.texts.reset(n, r);
                join.wordTexts.reset(n, r);
                fileLaterWords(join, n);
            }
            for (std::size_t i = 0; i < n; ++i) join.keys[join.leaves + i] = orderKey(join, d, i);
            for (std::size_t p = join.leaves - 1; p > 0; --p) join.keys[p] = std::max(join.keys[2 * p], join.keys[2 * p + 1]);
            fileSurvivors(join, d, nullptr);
            join.reorders = 0;
            orderPlaces(join, d);
        }
        bool reorder = false;
        for (std::uint32_t i : join.touched) {
            const std::uint32_t key = orderKey(join, d, i);
            setOrderKey(join, i, key);
            if (join.ranged && !reorder) reorder = !replaced(join, d, i, key);
        }
        if (reorder) orderPlaces(join, d);
        fileSurvivors(join, d, &join.touched);
        join.touched.clear();
        const bool earlierSurvives = join.several && survivesFailure(join, true, join.earlier, at[join.earlier]);
        // The later match may pass only with a key above this bound.
        const std::optional<std::uint32_t> bound = keyBound(join, at, earlierSurvives);
        if (!bound) {
            joinedNone_ = true;
            return n;
        }
        TextBounds textual;
        if (join.byText) textual = textBounds(join, at);
        std::optional<std::uint32_t> secondBound;
        if (join.ranged) {
            secondBound = keyBound(*join.second, at, false);
            if (!secondBound) return n;
            // The matches set aside are all below the last one looked at: they
            // stay aside while the walk goes on past it with the same earlier
            // match, and are looked at again otherwise.
            if (join.sweep != at[join.earlier] || (join.looked != kNoPart && index <= join.looked)) {
                for (std::uint32_t i : join.setAside)
                    if (join.places.state(i) == OrderedPlaces::State::Aside) join.places.set(i, OrderedPlaces::State::Live);
                join.setAside.clear();
                join.sweep = at[join.earlier];
                join.looked = kNoPart;
            } else if (join.given != kNoPart) {
                setAside(join, join.given);
            }
            join.given = kNoPart;
        }
        bool checked = false;  // by the shared groups
        for (std::size_t pos = index;;) {
            std::size_t next = firstSurvivor(join, earlierSurvives, d, pos);
            if (join.ranged) {
                ++rangeLookups;
                next = std::min<std::size_t>(next, join.places.first(join.byText ? textual.number : *bound, *secondBound, pos));
            } else {
                next = std::min(next, firstKeyAbove(join, pos, join.byText ? textual.number : *bound, n));
            }
            if (textual.words) next = std::min(next, join.texts.first(pos, *textual.words));
            if (textual.numbers) next = std::min(next, join.wordTexts.first(pos, *textual.numbers));
            const std::size_t i = next >= n ? n : firstOwnAccepted(d, next);
            if (i == n) {
                // Matches set aside may pass with other choices of the parts between.
                joinedNone_ = !checked && !join.ranged;
                return n;
            }
            if (i != next) {
                setOrderKey(join, next, kNeverLooked);
                if (join.byText) {
                    join.texts.set(next, nullptr);
                    join.wordTexts.set(next, nullptr);
                }
                if (join.several) setKey(join.survivors, join.leaves, next, 0);
                if (join.ranged) join.places.set(std::uint32_t(next), OrderedPlaces::State::Dead);
                pos = i;
                continue;
            }
            checked = true;
            if (std::all_of(sharedGroups_[d].begin(), sharedGroups_[d].end(),
                            [&](std::size_t g) { return sharedGroupAccepts(g, at, d, i); })) {
                if (join.ranged) join.given = join.looked = i;
                return i;
            }
            if (join.ranged) {
                setAside(join, i);
                join.looked = i;
            }
            pos = i + 1;
        }
    }

    // Under a join by text too, what the earlier part's match as chosen
    // looks up: the bound of the later number keys (none passes where it
    // binds no number, but those of values read in part), and the bounds
    // of the later text keys that its words and its numbers set (absent:
    // no lookup; null: every key passes, as where it holds a value read in
    // part).
    struct TextBounds {
        std::uint32_t number = kNeverLooked;
        std::optional<const std::string_view*> words, numbers;
    };
    TextBounds textBounds(const ValueJoin& join, const std::vector<std::size_t>& at) {
        TextBounds b;
        // A beginning longer than every later text decides the comparison
        // with each of them as the whole value does.
        const std::size_t enough = std::min(join.longestText + 1, kLongestBeginningRead);
        const std::size_t end = byGreatest(join.op) ? 0 : 1;
        const TextSpan earlier = textSpanOf(join, true, join.earlier, at[join.earlier], true, enough, &earlierWord_, end == 1);
        const std::string_view* words = earlier.words[end];
        if (earlier.word) {
            earlierWordView_ = earlierWord_;
            words = &earlierWordView_;
        }
        // Later values filed by their beginnings stand to an earlier text
        // as whole ones only where it is shorter than them: every later
        // text is looked at otherwise.
        const bool undecided = join.truncated && (earlier.cut || earlier.longest >= join.laterRead);
        if (earlier.cut && !undecided) {
            // A value read in part is a text that begins with what was read
            // (p): a later text may pass it only where it passes p (above
            // p, where the later texts must lie above the earlier ones), or
            // lies below p or begins with it, that is below p followed by
            // more bytes 255 than any later text holds.
            const bool below = end == 1;
            bool any = false;
            for (const filter::AssocTriple& t : boundBy(join.earlier, at[join.earlier]))
                if (t.name == join.earlierName)
                    for (const Tree* s : t.subtrees) {
                        const filter::ExpValue v = values_.numberOrWord(s, enough);
                        if (!v.cut) continue;
                        std::string bound(v.text);
                        if (below) bound.append(join.longestText + 1, '\xff');
                        if (!any || (below ? bound > cutBound_ : bound < cutBound_)) cutBound_ = std::move(bound);
                        any = true;
                    }
            cutBoundView_ = cutBound_;
            if (!words || (below ? cutBoundView_ > *words : cutBoundView_ < *words)) words = &cutBoundView_;
        }
        if (earlier.numbers) {
            b.number = byGreatest(join.op) ? numberKey(earlier.least) : ~numberKey(earlier.greatest);
            if (join.op == filter::ExpTokenKind::TokenLEQ || join.op == filter::ExpTokenKind::TokenGEQ) --b.number;
            b.numbers = earlier.numberTexts[end];
        } else {
            b.number = kAlwaysLooked - 1;
        }
        if (undecided) {
            b.words = static_cast<const std::string_view*>(nullptr);
        } else if (words) {
            b.words = words;
        }
        return b;
    }

    // The bound above which a later match's key under `join` may pass the
    // comparison with the earlier part's match as chosen; nothing where no
    // later match passes.
    std::optional<std::uint32_t> keyBound(const ValueJoin& join, const std::vector<std::size_t>& at, bool earlierSurvives) {
        const ValueSpan earlier = valueSpanOf(join, true, join.earlier, at[join.earlier], true);
        if (!earlier.word && earlier.numbers) {
            using K = filter::ExpTokenKind;
            std::uint32_t bound = byGreatest(join.op) ? numberKey(earlier.least) : ~numberKey(earlier.greatest);
            // Equal keys pass too.
            if (join.op == K::TokenLEQ || join.op == K::TokenGEQ) --bound;
            return bound;
        }
        if (join.sides) {
            // No value of the earlier match passes the comparison.
            if (!earlierSurvives) return std::nullopt;
            return kAlwaysLooked;
        }
        return kNeverLooked;
    }

    // Orders part d's matches by the keys of the join's two comparisons
    // (OrderedPlaces), where it has a second one: those that no value
    // passes left out, and none left whose values any value may pass (a
    // word under a comparison by text), else nothing is ordered. Ordered
    // too often since the join was filed (a removal changing a match's
    // keys), the join keeps to its first comparison.
    void orderPlaces(ValueJoin& join, std::size_t d) {
        join.ranged = false;
        join.setAside.clear();
        join.sweep = join.given = join.looked = kNoPart;
        if (!join.second || join.reorders > kMostReorders) return;
        ++join.reorders;
        const std::size_t n = partSize(d);
        std::vector<OrderedPlaces::Keys> keyed;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t first = join.keys[join.leaves + i];
            if (first == kNeverLooked) continue;
            const std::uint32_t second = orderKey(*join.second, d, i);
            if (second == kNeverLooked) continue;
            if (first == kAlwaysLooked || second == kAlwaysLooked) return;
            keyed.push_back({first, second, std::uint32_t(i)});
        }
        join.ranged = join.places.build(n, std::move(keyed));
    }

    // After a removal reached part d's match i, whose first key is now
    // `first`: the match looked at again where its keys stay, passed over
    // where no value passes; false where the matches are to be ordered
    // again.
    bool replaced(ValueJoin& join, std::size_t d, std::uint32_t i, std::uint32_t first) {
        const std::uint32_t second = first == kNeverLooked ? kNeverLooked : orderKey(*join.second, d, i);
        if (first == kNeverLooked || second == kNeverLooked) {
            join.places.set(i, OrderedPlaces::State::Dead);
            return true;
        }
        if (!join.places.keysAre(i, first, second)) return false;
        if (join.places.state(i) == OrderedPlaces::State::Dead) join.places.set(i, OrderedPlaces::State::Live);
        return true;
    }

    void setAside(ValueJoin& join, std::size_t i) {
        if (join.places.state(std::uint32_t(i)) != OrderedPlaces::State::Live) return;
        join.places.set(std::uint32_t(i), OrderedPlaces::State::Aside);
        join.setAside.push_back(std::uint32_t(i));
    }

    using ClassKey = std::vector<std::uint32_t>;
    struct ClassKeyHash {
        std::size_t operator()(const ClassKey& k) const {
            std::uint64_t h = 0x9E3779B97F4A7C15ull;
            for (std::uint32_t c : k) h = (h ^ c) * 0x100000001B3ull;
            return std::size_t(h ^ (h >> 29));
        }
    };
    static constexpr std::uint32_t kNoClass = std::uint32_t(-1);
    // The class under an equality join of a later match that binds no
    // triple of the join's name (ValueJoin::firstOnly).
    static constexpr std::uint64_t kUnboundClass = ~std::uint64_t(0);
    // The class under which a part's matches that bind a name at two
    // triples or more are filed too (FirstValues).
    static constexpr std::uint64_t kRepeatedClass = ~std::uint64_t(0) - 1;
    static constexpr std::size_t kNoPart = std::size_t(-1);
    // Beyond so many verdicts of a group kept, or indices in accepted
    // lists, they are forgotten and made again where needed.
    static constexpr std::size_t kVerdictsKept = std::size_t(1) << 16;
    static constexpr std::size_t kAcceptedKept = std::size_t(1) << 20;
    // Beyond so many orders of a join's matches made again after the
    // removals since it was filed, the join keeps to its first comparison.
    static constexpr std::size_t kMostReorders = 4;
    // The longest beginning of a value that is no number read for a join by
    // text: a later value holding no more is filed whole (orderKey), an
    // earlier one bounds the later texts by it (textBounds).
    static constexpr std::size_t kLongestBeginningRead = 256;
    // Beyond so many names of patterned groups over several parts, the
    // walk does not go by the names kept.
    static constexpr std::size_t kMostKeptNames = 6;

    const query::TiedMatches& ties_;
    bool applies_ = false;
    ConditionGroups groups_;
    std::vector<std::optional<filter::ConditionChecker>> checkers_;  // by group
    struct ReadVariable {
        std::int64_t number;  // query number
        std::size_t group;
        std::size_t name;  // in the group's names
    };
    std::vector<ReadVariable> readNumbers_;             // each variable the conditions read
    std::unordered_set<std::int64_t> variableNumbers_;  // every variable's query number
    const index::DocumentTree& document_;
    std::unordered_set<std::string> readAtFirst_;  // the names read at their first triple alone
    std::unordered_set<std::string> boundOnce_;    // the names bound at one query node
    std::vector<std::string> declared_;            // the query's variable names, as the checkers read them
    // The entry being walked.
    std::vector<xml::XMLNode> wrappers_;  // the roots above the joined one, outermost first
    xml::XMLNode root_;
    // By part, in order: the matches of tied parts; over a product, empty
    // lists, its matches being its leaves' entries (leafEntries_).
    std::vector<std::vector<const Tree*>> matches_;
    // By part over a product: the leaf's entries, or null for a part of a
    // tied entry (see prepareTiedProduct); empty for an entry's ties.
    std::vector<const EntryList*> leafEntries_;
    std::int64_t tiedEntriesCost_ = 0;  // over a product: what its tied entries cost together
    std::vector<const Tree*> openNodes_;
    std::vector<const Tree*> partTrees_;             // the entry's parts, joined parts put in place of their parts
    std::vector<Frame> frames_;                      // the joined root (first) and the frames below it
    std::vector<std::vector<std::size_t>> partsOf_;  // by group
    // By group and part: the group's names (indices into its names) that
    // the part binds.
    std::vector<std::vector<std::vector<std::size_t>>> namesInPart_;
    std::vector<EarlierCheck*> earlierOf_;                                                                     // by group
    std::map<std::pair<std::size_t, std::vector<std::size_t>>, std::unique_ptr<EarlierCheck>> earlierChecks_;  // made once
    std::vector<std::unordered_map<ClassKey, bool, ClassKeyHash>> earlierVerdicts_;  // by group: refused
    std::vector<std::vector<std::size_t>> ownGroups_, sharedGroups_;                 // by last part
    std::vector<std::size_t> lastPartRead_;  // by part: the last earlier part its shared groups read (kNoPart: none)
    std::vector<std::vector<const std::string*>> soleNames_;  // by part: names of shared groups it alone binds
    // The names read by conditions of their own in groups over more names,
    // those conditions and their checkers; by part, the names whose
    // conditions it checks (indices into aloneNames_).
    std::vector<std::string> aloneNames_;
    std::vector<filter::RuleConditions> aloneConditions_;
    std::vector<std::optional<filter::ConditionChecker>> aloneCheckers_;
    std::vector<std::vector<std::size_t>> aloneChecks_;
    std::vector<bool> independentFrom_;  // by part (see preparedParts)
    const PartBindings* bindings_ = nullptr;
    // What holds in the document as it stood after `epoch_` removals.
    std::uint64_t epoch_ = 0;
    std::vector<std::vector<std::optional<filter::Association>>> bound_;  // by part and match (none for a part no group reads)
    // By part, the document nodes the matches bind a name at (their
    // subtrees), by position, and the nearest of them before each that
    // holds it (kNoEnclosing where none does). A part holds a few of them
    // for each of its matches, which may be many more than the document's
    // nodes: a node and its nearest holder take 16 bytes.
    struct BoundNode {
        std::uint32_t first, last;
        std::uint32_t match;
    };
    static constexpr std::uint32_t kNoEnclosing = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::vector<BoundNode>> boundNodes_;
    std::vector<std::vector<std::uint32_t>> enclosing_;
    // By part, the matches known refused by their own groups or that lost a
    // name only their part binds, skipped: the first until a removal
    // reaches what they bind, the second until the entry is left.
    std::vector<MatchSet> skipped_;
    // While a walk follows its removals: its matches known inert (see SpentMatches).
    std::unique_ptr<SpentMatches> spent_;
    std::vector<std::vector<bool>> lostName_;
    std::vector<std::vector<bool>> ownChecked_;                               // accepted by their own groups
    std::vector<std::vector<std::vector<std::uint32_t>>> classOf_;            // by group, part and match (shared groups' parts)
    std::vector<std::unordered_map<std::string, std::uint32_t>> classIds_;    // by group: condition key -> class
    std::vector<std::unordered_map<ClassKey, bool, ClassKeyHash>> verdicts_;  // by group: classes of its parts' matches
    std::vector<std::unordered_map<ClassKey, AcceptedRun, ClassKeyHash>> acceptedRuns_;  // by part
    std::size_t acceptedKept_ = 0;
    std::vector<DirectRun> directRuns_;  // by part
    // By part: the matches each removal reached since the runs were last
    // emptied, in order (keptRun).
    std::vector<std::vector<std::uint32_t>> touchedLog_;
    // Walking by the names kept (prepareKeptNames): the first bit of each
    // patterned group over several parts (kNoPart for the others), and by
    // part, the tree of the sets its matches keep (one bit for each set;
    // a leaf 0 for a match its own groups refuse), the matches whose sets
    // are to be filed again, whether all are, the sets in its tree when the
    // table of sets completed was last made, that table (by part and set
    // kept before it) and the set of the match chosen.
    bool keptNames_ = false;
    std::size_t keptBits_ = 0;
    std::vector<std::size_t> keptBitOf_;
    std::vector<std::vector<std::uint64_t>> keptSets_;
    std::vector<std::vector<std::uint32_t>> keptUnknown_;
    std::vector<bool> wholeKeptUnknown_;
    std::vector<std::uint64_t> keptRoots_;
    bool keptTableMade_ = false;
    std::vector<std::uint64_t> completing_;
    std::vector<std::size_t> chosenKept_;
    std::vector<ValueJoin> joins_;            // by part
    std::vector<FirstValues> firstValues_;    // by part
    std::vector<SettledPairs> settledPairs_;  // by part
    // By part, its matches filed by the names they bind (NameSets); by
    // group, its verdicts on a set, kept by the earlier parts' classes.
    std::vector<NameSets> nameSets_;
    std::vector<std::unordered_map<ClassKey, bool, ClassKeyHash>> nameSetVerdicts_;
    // Whether the last firstAccepted found no match of its part that the
    // part's join lets pass with the earlier part's match as chosen,
    // whatever its shared groups make of them (none was checked by them).
    bool joinedNone_ = false;
    // The bound that a value read in part sets (textBounds), and a view of it.
    std::string cutBound_;
    std::string_view cutBoundView_;
    // The greatest (least) word of the earlier part's match (textBounds).
    std::string earlierWord_;
    std::string_view earlierWordView_;
    filter::ConditionValues values_;
    std::vector<std::uint64_t> classesRead_;
    std::vector<std::pair<const std::uint32_t*, const std::uint32_t*>> candidateLists_;
    std::vector<std::uint32_t*> madeClasses_;  // the entries of classOf_ made since the last removal
    // Kept between calls, so that looking up a class or a verdict allocates nothing.
    std::string keyText_;
    std::vector<const std::string*> firstTaken_;
    ClassKey verdictKey_, runKey_, deadKey_;
    std::vector<std::size_t> choiceKey_;
    std::vector<std::pair<std::int64_t, std::int64_t>> takenSpans_;
    const query::RemovalOverlay* removals_ = nullptr;  // see followRemovals
    std::vector<bool> bindsNothing_;                   // by part: none of its matches holds a variable's node
};

// The query searched with each parent match's ties one entry (a
// TieCountScope over ties()), on first need, once for every reader.
class TiedSearch {
public:
    TiedSearch(const EvalContext& ctx, const Tree* query) : ctx_(ctx), query_(query) {}
    const QueryResults& results() {
        if (!results_) {
            ++tiedSearches;
            results_ = evaluateQueryTree(ctx_, 2, query_).results;
            query::TieCountScope scope(ties_);
            results_->get();
        }
        return results_->get();
    }
    // The ties the search listed (complete once results() returned).
    const query::TiedMatches& ties() const { return ties_; }
    const EvalContext& context() const { return ctx_; }
    // Whether the search was made (results() called).
    bool made() const { return results_.has_value(); }

    // The results, taken, where the search was made and listed no tie in
    // list order: no entry stands for several matches, so that they are
    // the results of the same search with every tie standing alone, as
    // made without a TieCountScope. Nothing otherwise (the results stay).
    std::optional<Lazy<QueryResults>> takenWithoutTies() {
        if (!results_ || !ties_.inListOrder()) return std::nullopt;
        const QueryResults& found = results_->get();
        std::vector<const Tree*> open;
        auto standsAlone = [&](const EntryList& entries) {
            for (const EmbeddingEntry& e : entries) {
                open.assign(1, e.tree);
                while (!open.empty()) {
                    const Tree* t = open.back();
                    open.pop_back();
                    if (ties_.find(t)) return false;
                    for (const Tree* k : t->children()) open.push_back(k);
                }
            }
            return true;
        };
        if (found.product) {
            for (const query::ResultSet* leaf : found.product->leaves())
                if (!standsAlone(leaf->entries())) return std::nullopt;
        } else if (!standsAlone(found.list.entries)) {
            return std::nullopt;
        }
        ++tiedSearchesTaken;
        std::optional<Lazy<QueryResults>> taken = std::move(results_);
        results_.reset();
        return taken;
    }

private:
    const EvalContext& ctx_;
    const Tree* query_;
    query::TiedMatches ties_;
    std::optional<Lazy<QueryResults>> results_;
};

// A negated rule with conditions over one query's variables, or over a
// group of queries whose result is the matches of one of them (an `xor`, an
// `or` whose cheapest query stands alone): the query is searched with each
// parent match's ties one entry, and the matches each entry stands for are
// made, bound, checked and removed one at a time, in the order of the list
// of every match, which is never built. Nothing where that order cannot be
// kept, the result is a product (removed below), or the list holds a
// failure, which the list of every match raises before any removal.
std::optional<ResultDocument> removedTieByTie(const filter::Rule& rule, const query::VariableList& variables,
                                              TiedSearch& searched, const std::shared_ptr<index::IndexedDocument>& doc) {
    if (rule.conditions.empty() || variables.empty() || !doc->tree.byPosition() || EveryMatchAlone::active()) return std::nullopt;
    const QueryResults& found = searched.results();
    const query::TiedMatches& ties = searched.ties();
    if (found.product || found.list.hasFailure() || !ties.inListOrder()) return std::nullopt;
    // A match's verdict follows from the trees it holds that bind what the
    // conditions read and from the document as the removals left it: a run
    // of such trees refused is refused again until something is removed
    // (a refused match removes nothing), and its matches are passed over.
    // The matches that follow a refused one holding the same such trees,
    // or trees already refused, are passed over in blocks, as far as the
    // cursor finds them. Only so many runs are remembered: where every
    // match reads a run of its own (parts joined whose values all count),
    // the runs refused would otherwise grow with the matches; a run not
    // remembered is examined again, with the same verdict.
    constexpr std::size_t kRefusedRunsKept = std::size_t(1) << 16;
    const query::QueryNumberSet numbersRead = queryNumbersRead(rule.conditions, variables);
    std::unordered_map<const Tree*, bool> holds;  // a tree that stands for itself -> whether it binds what they read
    const query::TiedMatchCursor::Reads reads = [&](const Tree* t) {
        auto [at, fresh] = holds.try_emplace(t, false);
        if (fresh) at->second = holdsQueryNumber(t, numbersRead);
        return at->second;
    };
    std::vector<const Tree*> run;  // the trees read of the match last made, in its order
    query::TiedMatchCursor matches(
        ties,
        [&](const Tree* t) {
            if (reads(t)) run.push_back(t);
            return t;
        },
        [](const Tree* t) -> const xml::XMLNode& { return t->value; });
    std::set<std::vector<const Tree*>> refused;
    const query::TiedMatchCursor::RefusedRun isRefused = [&](const std::vector<const Tree*>& r) { return refused.count(r) != 0; };
    std::uint64_t refusedAt = 0;  // the number of removals when `refused` was last emptied
    // An entry whose tree joins tied parts that bind alone is walked part by
    // part, each group of conditions checked where its parts are chosen.
    JoinedPartsWalk byParts(ties, variables, rule.conditions, doc->tree);
    ResultDocument result;
    result.reduced = reducedOverlay(
        [&](const std::function<bool(const EmbeddingEntry&)>& examine, const std::function<std::uint64_t()>& changes,
            const PartBindings& bindings) {
            for (const EmbeddingEntry& e : found.list.entries) {
                if (!ties.find(e.tree)) {
                    examine(labelCombinedRoot(e));
                    continue;
                }
                if (byParts.walk(e, examine, changes, bindings)) continue;
                EmbeddingEntry match = e;
                run.clear();
                match.tree = matches.start(e.tree);
                while (match.tree) {
                    if (const std::uint64_t now = changes(); now != refusedAt) {
                        refused.clear();
                        refusedAt = now;
                    }
                    bool passed = refused.count(run) != 0;
                    if (!passed && !examine(match) && changes() == refusedAt) {
                        if (refused.size() < kRefusedRunsKept) refused.insert(run);
                        passed = true;
                    }
                    run.clear();
                    match.tree = passed ? matches.nextNotRefused(reads, isRefused) : matches.next();
                }
            }
        },
        variables, documentSource(doc->tree), rule.conditions);
    result.document = doc;
    return result;
}

// Whether every match the leaf entry's tree stands for has the tree's own
// root: the roots its top sets of alternatives give are elements like it.
bool tiedRootsAlike(const query::TiedMatches& ties, const Tree* entry) {
    const auto* root = std::get_if<ELNode>(&entry->value);
    if (!root) return false;
    std::vector<const Tree*> open{entry};
    while (!open.empty()) {
        const Tree* t = open.back();
        open.pop_back();
        const query::TiedMatches::Expansion* x = ties.find(t);
        if (x && x->kind == query::TiedMatches::Kind::Alternatives) {
            open.insert(open.end(), x->parts.begin(), x->parts.end());
            continue;
        }
        const auto* el = std::get_if<ELNode>(&t->value);
        if (!el || el->name != root->name || el->attributes != root->attributes) return false;
    }
    return true;
}

// Whether the conditions read a name that no match of a product whose leaf
// entries stand for their ties holds a node of (as readsNameNoLeafEntryHolds
// tells of the product with every tie standing alone), told without
// expanding them: each tree that some match holds is read once, the parts
// of every expansion as well as the tree itself (the first match it stands
// for). The parts of a join, whose roots its matches leave out, are read
// whole: a root read so can only find a name held, never miss one. False
// where the ties may not record every expansion (out of list order).
bool readsNameNoTiedMatchHolds(const query::ResultSet& product, const query::TiedMatches& ties,
                               const query::VariableList& variables, const filter::RuleConditions& conditions) {
    if (variables.empty() || conditions.empty() || !filter::conditionsNeverFail(conditions) ||
        !variablesUndeclared(conditions, variables).empty() || !ties.inListOrder())
        return false;
    const std::vector<const query::ResultSet*> leaves = product.leaves();
    std::vector<const Tree*> open;
    for (const query::ResultSet* leaf : leaves)
        for (const EmbeddingEntry& e : leaf->entries()) {
            if (query::isDeferredFailure(e.tree)) return false;
            open.push_back(e.tree);
        }
    std::vector<query::QueryNumberSet> unheld;  // by name read that no tree read so far holds
    for (const std::string& name : filter::conditionVariables(conditions)) unheld.push_back(queryNumbersOf({name}, variables));
    std::unordered_set<const Tree*> seen;
    while (!open.empty()) {
        const Tree* t = open.back();
        open.pop_back();
        if (!seen.insert(t).second) continue;
        if (const std::optional<std::int64_t> number = queryNumber(t))
            std::erase_if(unheld, [&](const query::QueryNumberSet& numbers) { return numbers.contains(*number); });
        if (unheld.empty()) return false;
        for (const Tree* k : t->children()) open.push_back(k);
        if (const query::TiedMatches::Expansion* x = ties.find(t)) open.insert(open.end(), x->parts.begin(), x->parts.end());
    }
    return true;
}

// Whether no entry of a product whose leaf entries stand for their ties is
// accepted in the whole document, told without expanding them: a name read
// that no match binds to a kept value, a comparison whose values never
// relate, or no entry passing with each set of alternatives narrowed to its
// parts that hold what the conditions read (tiesNarrowedToReadParts). False
// where some entry may pass, or the conditions can fail or read a name the
// query lacks. A negated rule whose entries are all refused there removes
// nothing: each is checked in the document as the removals before it left
// it, and none came before.
bool tiedProductAcceptsNothing(const query::ResultSet& product, const query::TiedMatches& ties,
                               const query::VariableList& variables, const std::shared_ptr<index::IndexedDocument>& doc,
                               const filter::RuleConditions& conditions) {
    if (!filter::conditionsNeverFail(conditions) || !variablesUndeclared(conditions, variables).empty()) return false;
    const query::DocumentSource source = documentSource(doc->tree);
    if (someNameReadNeverPasses(product, ties, variables, source, conditions).value_or(false)) return true;
    if (comparedNamesNeverMeet(product, ties, variables, source, conditions).value_or(false)) return true;
    const std::optional<query::TiedMatches> narrowed =
        tiesNarrowedToReadParts(product, ties, queryNumbersRead(conditions, variables));
    if (!narrowed) return false;
    const std::optional<ResultDocument> some = productResult(expandedLeaves(product, *narrowed), StatementKind::All,
                                                             MatchListing::Trees, CountBound{}, variables, doc, conditions);
    return some && !some->product && some->tree && isEmptyResult(some->tree);
}

std::optional<std::shared_ptr<const query::RemovalOverlay>> removedByCoveredNames(
    const query::ResultSet& product, const LeafBinding& binding, const query::VariableList& variables,
    const std::shared_ptr<index::IndexedDocument>& doc, const filter::RuleConditions& conditions,
    const query::TiedMatches* ties = nullptr, const query::RemovalOverlay::TreesRead& reads = nullptr);

thread_local std::uint64_t examinationsPassedOver = 0;  // see entriesPassedOverUnchanged
thread_local std::uint64_t passedOverAsEarlier = 0;     // see entriesPassedOverAsExaminedEarlier
thread_local std::uint64_t widePartWalks = 0;           // see productsWalkedByWideParts

// The examinations of a product's entries, walked part by part, that can
// change nothing, passed over. What an entry binds, and so its verdict and
// what its removal reads, comes from its trees that hold a variable's node:
// a leaf entry that holds none binds nothing. An examination reads, of the
// document, only what lies at and below the nodes its trees hold: whether
// each still stands, what a variable's node holds, and whether a node still
// has a child. Where an entry holds the very trees that bind of one
// examined before that removed nothing, and no removal since reached what
// that examination read, the verdict is the same, and a refused entry
// removes nothing. An accepted one removes its trees that bind again as
// they were removed then, taking nothing, and each leaf entry that binds
// nothing takes nothing where an examination holding it took nothing and
// no removal since reached its nodes. A leaf entry is passed over only once
// it has been read, so that whatever it would raise has been raised.
class UnchangedExaminations {
public:
    UnchangedExaminations(const query::ResultSet& product, const query::VariableList& variables,
                          const query::RemovalOverlay& reduced)
        : reduced_(reduced) {
        for (const auto& [number, name] : variables) variableNumbers_.insert(query::readLabelNumber(number));
        for (const query::ResultSet* leaf : product.leaves())
            for (const EmbeddingEntry& e : leaf->entries()) leafTrees_.try_emplace(e.tree);
    }

    // examine's verdict on `match`, examined only where it may change
    // something.
    bool examine(const EmbeddingEntry& match, const std::function<bool(const EmbeddingEntry&)>& examine) {
        const std::uint64_t before = reduced_.changeCount();
        const std::span<const Tree* const> kids = match.tree->children();
        signature_.clear();
        unbound_.clear();
        for (const Tree* kid : kids) {
            if (LeafTree* leaf = unboundLeaf(kid)) {
                signature_.push_back({nullptr, 0});
                unbound_.push_back({kid, leaf});
                continue;
            }
            open_.assign(1, kid);
            while (!open_.empty()) {
                const Tree* t = open_.back();
                open_.pop_back();
                signature_.push_back({t, t->kidCount});
                for (std::size_t c = t->kidCount; c > 0; --c) open_.push_back(t->kids[c - 1]);
            }
        }
        // The entry examined just before, nothing removed since.
        if (last_ && before == lastChanges_ && match.tree == lastRoot_ && signature_ == lastSignature_ &&
            leavesPass(lastAccepted_)) {
            ++examinationsPassedOver;
            return lastAccepted_;
        }
        // One examined earlier, nothing it read reached since.
        const Key key = keyOf(match.tree);
        const auto known = examined_.find(key);
        if (known != examined_.end() && !reduced_.rootRemoved() && unreached(signature_, known->second.readTo) &&
            leavesPass(known->second.accepted)) {
            if (known->second.readTo < removalsMade()) ++passedOverAsEarlier;
            known->second.readTo = removalsMade();
            ++examinationsPassedOver;
            return known->second.accepted;
        }
        const bool accepted = examine(match);
        const std::uint64_t after = reduced_.changeCount();
        const std::uint32_t removals = removalsMade();
        for (const auto& [tree, leaf] : unbound_) {
            leaf->read = true;
            if (accepted && after == before) {
                leaf->takesNothing = true;
                leaf->readTo = removals;
            }
        }
        if (after == before)
            examined_[key] = Examined{accepted, removals};
        else if (known != examined_.end())
            examined_.erase(known);
        last_ = after == before;
        lastAccepted_ = accepted;
        lastChanges_ = after;
        lastRoot_ = match.tree;
        std::swap(lastSignature_, signature_);
        return accepted;
    }

private:
    struct LeafTree {
        int bindsNothing = -1;      // unknown until asked
        bool read = false;          // examined once
        bool takesNothing = false;  // its removal took nothing, the removals then made `readTo`
        std::uint32_t readTo = 0;
    };
    // What an examination that removed nothing found: its verdict, and how
    // many removals had been made when nothing it read had been reached.
    struct Examined {
        bool accepted = false;
        std::uint32_t readTo = 0;
    };
    // An entry's root and its trees that bind, in preorder, told by two
    // independent hashes of them.
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return std::size_t(k.first); }
    };
    using Signature = std::vector<std::pair<const Tree*, std::uint32_t>>;
    // Where a node of a tree examined stands in the document, and whether it
    // is a variable's node (whatever lies below it is read).
    struct NodeSpan {
        std::int64_t first = 0, last = -1;
        bool variable = false;
        // The removals read, and 1 + the last of them that reached the node
        // (0 for none), read as a node whose children are read or not.
        std::uint32_t checked = 0, reached = 0, checkedWhole = 0, reachedWhole = 0;
    };

    static std::uint64_t mixed(std::uint64_t h, std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= h >> 31;
        h *= 0xbf58476d1ce4e5b9ULL;
        return h ^ (h >> 29);
    }
    Key keyOf(const Tree* root) const {
        Key k{0x2545f4914f6cdd1dULL, 0x94d049bb133111ebULL};
        auto add = [&](std::uint64_t v) {
            k.first = mixed(k.first, v);
            k.second = mixed(k.second ^ 0x5851f42d4c957f2dULL, v * 0xd6e8feb86659fd93ULL + 1);
        };
        add(std::uint64_t(reinterpret_cast<std::uintptr_t>(root)));
        for (const auto& [t, n] : signature_) {
            add(std::uint64_t(reinterpret_cast<std::uintptr_t>(t)));
            add(n);
        }
        return k;
    }

    std::uint32_t removalsMade() const { return std::uint32_t(reduced_.removedInOrder().size()); }

    // Whether each leaf entry that binds nothing is passed over with an
    // entry of that verdict.
    bool leavesPass(bool accepted) {
        for (const auto& [tree, leaf] : unbound_) {
            if (!leaf->read) return false;
            if (!accepted) continue;
            if (!leaf->takesNothing) return false;
            if (leaf->readTo == removalsMade()) continue;
            leafNodes_.clear();
            open_.assign(1, tree);
            while (!open_.empty()) {
                const Tree* t = open_.back();
                open_.pop_back();
                leafNodes_.push_back({t, t->kidCount});
                for (std::size_t c = t->kidCount; c > 0; --c) open_.push_back(t->kids[c - 1]);
            }
            if (reduced_.rootRemoved() || !unreached(leafNodes_, leaf->readTo)) return false;
            leaf->readTo = removalsMade();
        }
        return true;
    }

    // Whether no removal from the `from`th on reached what an examination of
    // `nodes` reads: none took one of them, and none below one of them took
    // something a variable's node holds, the child of a node that has no
    // child in the tree, or the last child left of any other. Each node
    // keeps the last removal found to reach it, so that each removal is
    // read once for each node (a node without children in one tree and with
    // some in another is kept apart for each).
    bool unreached(const Signature& nodes, std::uint32_t from) {
        const std::span<const std::int64_t> removed = reduced_.removedInOrder();
        if (from >= removed.size()) return true;
        const index::DocumentTree& document = reduced_.document();
        for (const auto& [t, kidCount] : nodes) {
            if (!t) continue;
            NodeSpan* span = spanOf(t);
            if (!span) return false;
            const bool whole = span->variable || kidCount == 0;
            std::uint32_t& checked = whole ? span->checkedWhole : span->checked;
            std::uint32_t& reached = whole ? span->reachedWhole : span->reached;
            for (; checked < removed.size(); ++checked) {
                const std::int64_t r = removed[checked];
                if ((span->first >= r && span->first <= document.last(r)) ||
                    (r > span->first && r <= span->last && (whole || reduced_.childless(span->first))))
                    reached = checked + 1;
            }
            if (reached > from) return false;
        }
        return true;
    }

    // The place of a node in the document; null where it names none.
    NodeSpan* spanOf(const Tree* t) {
        const auto [at, fresh] = spans_.try_emplace(t);
        if (fresh) {
            const auto* el = std::get_if<ELNode>(&t->value);
            if (el || std::holds_alternative<TXNode>(t->value)) {
                const std::int64_t p = query::labelNumber(t, 3);
                const index::DocumentTree& document = reduced_.document();
                if (p >= 1 && p <= document.last(1)) {
                    at->second.first = p;
                    at->second.last = document.last(p);
                    at->second.variable = variableNumbers_.count(query::labelNumber(t, 2)) > 0;
                }
            }
        }
        return at->second.last < at->second.first ? nullptr : &at->second;
    }

    // The record of a leaf entry's tree that binds nothing; null for any
    // other tree.
    LeafTree* unboundLeaf(const Tree* t) {
        const auto at = leafTrees_.find(t);
        if (at == leafTrees_.end()) return nullptr;
        if (at->second.bindsNothing < 0) at->second.bindsNothing = holdsQueryNumber(t, variableNumbers_) ? 0 : 1;
        return at->second.bindsNothing == 1 ? &at->second : nullptr;
    }

    const query::RemovalOverlay& reduced_;
    std::unordered_set<std::int64_t> variableNumbers_;
    std::unordered_map<const Tree*, LeafTree> leafTrees_;
    std::unordered_map<const Tree*, NodeSpan> spans_;
    std::unordered_map<Key, Examined, KeyHash> examined_;
    // The entry examined last: whether it removed nothing, its verdict, the
    // removals made after it, its root, and its trees in preorder (a leaf
    // entry that binds nothing as a null tree).
    bool last_ = false;
    bool lastAccepted_ = false;
    std::uint64_t lastChanges_ = 0;
    const Tree* lastRoot_ = nullptr;
    Signature lastSignature_, signature_, leafNodes_;
    std::vector<std::pair<const Tree*, LeafTree*>> unbound_;
    std::vector<const Tree*> open_;
};

// A negated rule with conditions over a product whose leaves bind alone and
// whose conditions each read one leaf (see the product's removal in
// evaluateNegatedRule): searched with each parent match's ties one entry,
// and each tied leaf entry's matches made, bound, checked and removed one at
// a time in the order of its leaf's list of every match, which is never
// built. Where the product is removed otherwise, the document whole when
// its tied entries tell that no entry is accepted (tiedProductAcceptsNothing),
// else nothing.
std::optional<ResultDocument> removedProductTieByTie(const filter::Rule& rule, const query::VariableList& variables,
                                                     TiedSearch& searched, const std::shared_ptr<index::IndexedDocument>& doc) {
    std::string_view group;
    if (rule.conditions.empty() || variables.pairs().empty() || !doc->tree.byPosition() || !isGroupRoot(rule.query, &group) ||
        EveryMatchAlone::active())
        return std::nullopt;
    const QueryResults& found = searched.results();
    const query::TiedMatches* ties = &searched.ties();
    if (!found.product) return std::nullopt;
    const query::ResultSet& product = *found.product;
    // Where each leaf holds entries that stand for themselves or one entry
    // whose tree joins tied parts, the product is walked part by part, the
    // parts of the tied entries among the other leaves (see
    // JoinedPartsWalk::prepareTiedProduct): a removal then forgets what it
    // reached of each part, not what is known of every other choice.
    bool widerWalks = false;
    auto walkedByParts = [&](JoinedPartsWalk::PartMatches bound) -> std::optional<ResultDocument> {
        if (!joinsWhole(product)) return std::nullopt;
        JoinedPartsWalk byParts(*ties, variables, rule.conditions, doc->tree);
        if (!byParts.prepareTiedProduct(product, combinedRootName(query::ResultSet::rootName(product.root())), bound)) {
            widerWalks = byParts.declinedForPartMatches();
            return std::nullopt;
        }
        if (bound == JoinedPartsWalk::PartMatches::Wide) ++widePartWalks;
        ResultDocument result;
        result.reduced = reducedOverlayFollowed(
            [&](const std::function<bool(const EmbeddingEntry&)>& examine, const query::RemovalOverlay& reduced,
                const PartBindings& bindings) {
                UnchangedExaminations unchanged(product, variables, reduced);
                byParts.followRemovals(reduced);
                byParts.walkPrepared([&](const EmbeddingEntry& match) { return unchanged.examine(match, examine); },
                                     [&reduced] { return reduced.changeCount(); }, bindings);
            },
            variables, documentSource(doc->tree), rule.conditions);
        result.document = doc;
        return result;
    };
    // Where nothing below removes the product, the caller builds it whole:
    // walked part by part however many matches its parts have, which are
    // never more than its entries. Where some leaf entry stands for its
    // ties, whether any entry is accepted is first asked of the query
    // searched again with its ties counted, which reads each tied entry by
    // the matches it accepts (mergedTiesAcceptSome): expanding the ties
    // narrowed to what the conditions read (tiedProductAcceptsNothing) may
    // make and bind far more matches than the document has nodes.
    auto otherwise = [&]() -> std::optional<ResultDocument> {
        bool standsForTies = false;
        for (const query::ResultSet* leaf : product.leaves())
            for (const EmbeddingEntry& e : leaf->entries()) standsForTies = standsForTies || ties->find(e.tree);
        const std::optional<bool> some =
            standsForTies ? mergedTiesAcceptSome(rule, variables, searched.context(), doc) : std::nullopt;
        if (some.value_or(false) || (!some && !tiedProductAcceptsNothing(product, *ties, variables, doc, rule.conditions)))
            return widerWalks ? walkedByParts(JoinedPartsWalk::PartMatches::Wide) : std::nullopt;
        ResultDocument result;
        result.reduced = std::make_shared<query::RemovalOverlay>(doc->tree);
        result.document = doc;
        return result;
    };
    {
        // Several comparisons of the same two names, one of them `=`, that
        // no choice passes (told from the first values each name binds):
        // no entry is accepted, and the document stays whole, where a walk
        // would check each pair of the leaves' matches.
        ProductListing compared;
        compared.product = found.product;
        compared.variables = variables;
        compared.source = documentSource(doc->tree);
        compared.conditions = rule.conditions;
        if (someChoicePassesComparisons(compared, *ties) == std::optional<bool>(false)) {
            ResultDocument result;
            result.reduced = std::make_shared<query::RemovalOverlay>(doc->tree);
            result.document = doc;
            return result;
        }
    }
    if (!ties->inListOrder()) return otherwise();
    for (const query::ResultSet* leaf : product.leaves())
        for (const EmbeddingEntry& e : leaf->entries())
            if (ties->find(e.tree) && !tiedRootsAlike(*ties, e.tree)) return otherwise();
    if (std::optional<ResultDocument> walked = walkedByParts(JoinedPartsWalk::PartMatches::Bounded)) return walked;
    // Each match is bound apart, by node number: a name that stands in two
    // leaves binds in each as it binds alone, and only a condition that
    // reads it needs the entry whole (conditionsByLeaf refuses that).
    const std::optional<LeafBinding> binding = leafBinding(product, variables, SharedNames::Allowed);
    if (!binding) return otherwise();
    ProductListing p;
    p.product = found.product;
    p.variables = variables;
    p.source = documentSource(doc->tree);
    p.conditions = rule.conditions;
    const std::optional<std::vector<filter::RuleConditions>> byLeaf = negatedConditionsByLeaf(p, *binding);
    if (!byLeaf) {
        // A condition reads a name that several leaves bind: each match
        // covers what it binds of such names, and the entries whose matches
        // cover enough together are removed, tie by tie. The verdict of a
        // match alone follows from its trees that bind what the conditions
        // read.
        const query::QueryNumberSet numbersRead = queryNumbersRead(rule.conditions, variables);
        std::unordered_map<const Tree*, bool> holds;  // a tree -> whether it binds what they read
        const query::RemovalOverlay::TreesRead reads = [&](std::size_t, const Tree* t) {
            auto [at, fresh] = holds.try_emplace(t, false);
            if (fresh) at->second = holdsQueryNumber(t, numbersRead);
            return at->second;
        };
        if (std::optional<std::shared_ptr<const query::RemovalOverlay>> reduced =
                removedByCoveredNames(product, *binding, variables, doc, rule.conditions, ties, reads)) {
            ResultDocument result;
            result.reduced = std::move(*reduced);
            result.document = doc;
            return result;
        }
        return otherwise();
    }
    // A match's verdict follows from the trees of it that bind what its
    // leaf's conditions read, and from the document below its root. A leaf
    // that binds nothing in a joined entry reads nothing: each of its
    // matches is refused (under conditions) or accepted alike, so that one
    // verdict stands for every match of a tied entry.
    std::vector<query::QueryNumberSet> numbersRead;
    for (std::size_t l = 0; l < byLeaf->size(); ++l)
        numbersRead.push_back(binding->binds[l] ? queryNumbersRead((*byLeaf)[l], variables) : query::QueryNumberSet{});
    std::vector<std::unordered_map<const Tree*, bool>> holds(
        byLeaf->size());  // by leaf: a tree -> whether it binds what they read
    const query::RemovalOverlay::TreesRead reads = [&](std::size_t leaf, const Tree* t) {
        auto [at, fresh] = holds[leaf].try_emplace(t, false);
        if (fresh) at->second = holdsQueryNumber(t, numbersRead[leaf]);
        return at->second;
    };
    // A leaf whose conditions are patterns over one name keeps or drops the
    // values of each tree read apart, and accepts a match where that name
    // keeps one: a match is refused exactly where each of its trees read
    // would be alone, and the matches holding only trees so refused are
    // passed over together.
    std::vector<bool> byTree(byLeaf->size(), false);
    for (std::size_t l = 0; l < byLeaf->size(); ++l) {
        const filter::RuleConditions& c = (*byLeaf)[l];
        byTree[l] = binding->binds[l] && !c.regexConditions.empty() && c.expressionConditions.empty() &&
                    filter::conditionVariables(c).size() == 1 && filter::conditionsNeverFail(c);
    }
    query::RefusedByTreeScope refusedByTree(std::move(byTree));
    query::BoundNumbersScope boundNumbers([&](std::size_t l, std::int64_t q) { return numbersRead[l].contains(q); });
    ResultDocument result;
    result.reduced = reducedEveryTiedChoice(leafTrees(product), *ties, binding->order, binding->binds, variables,
                                            documentSource(doc->tree), rule.conditions, *byLeaf, reads);
    result.document = doc;
    return result;
}

// Thrown where a match's bindings depend on the other matches of its
// entry (see removedByCoveredNames): the entries are then removed one by one.
struct BindingsFollowEntry {};

// Whether the node of the match numbered `number` has no child in the match.
bool bindsAtMatchLeaf(const Tree* match, std::int64_t number) {
    std::vector<const Tree*> open{match};
    while (!open.empty()) {
        const Tree* t = open.back();
        open.pop_back();
        if (query::labelNumber(t, 2) == number) return t->isLeaf();
        for (const Tree* c : t->children()) open.push_back(c);
    }
    return false;
}

// A negated rule with conditions over a product whose leaves bind alone
// (see leafBinding, a name standing in several leaves) where a condition
// reads a name that two or more leaves bind, so that conditionsByLeaf
// refuses them: the rule's every entry removed in order, as examining each
// whole removes it, without visiting each. A joined entry binds the
// triples of its leaves put together, and the conditions read them so:
// a pattern keeps or drops each triple by its own subtrees, and an
// expression whose names each only one leaf binds reads and changes that
// leaf's triples alone. Each leaf's match is then checked against its own
// conditions alone, and covers the names bound in several leaves that its
// triples still bind after them; the entry is accepted where no leaf's
// match is refused and together they cover every such name, with the
// bindings of each (query::RemovalOverlay::removeEveryCoveringChoice).
//
// An expression that reads one name alone, which several leaves bind
// (`Z = Z`, `Z + 1 > Z`), reads the first triple of that name in the
// entry and leaves the others as they are: it keeps the values of that
// triple for which it holds, or drops the triple. The name is then still
// bound exactly where that first triple keeps a value or two triples bind
// it, wherever they stand: each leaf that binds the name covers a mark of
// its own, one whose first triple keeps a value (or that binds it twice)
// a mark shared by all, and an entry's names are accepted where they hold
// the shared mark or two leaves' marks (the sets of marks accepted). A
// leaf's bindings are its own where its first triple keeps every value, or
// keeps none and binds at a leaf of the match (which binds every child the
// node has left: the removal takes the node whole with or without them); a
// match whose first triple keeps some values only, or drops what an inner
// node binds, hands the rule back to its entries.
//
// Nothing where an expression reads a name that several leaves bind beside
// another name, two such expressions read one name, an expression reads the
// names of two leaves, the marks exceed the removal's bound, or a condition
// can fail.
//
// With `ties`, the leaves' entries may stand for several tied matches (see
// removedProductTieByTie), and `reads` tells the trees that bind what the
// conditions read: where some name is bound in several leaves, the entries
// are removed tie by tie (query::RemovalOverlay::removeEveryTiedCoveringChoice);
// nothing otherwise.
std::optional<std::shared_ptr<const query::RemovalOverlay>> removedByCoveredNames(
    const query::ResultSet& product, const LeafBinding& binding, const query::VariableList& variables,
    const std::shared_ptr<index::IndexedDocument>& doc, const filter::RuleConditions& conditions, const query::TiedMatches* ties,
    const query::RemovalOverlay::TreesRead& reads) {
    if (variables.empty() || binding.firsts.empty() || !filter::conditionsNeverFail(conditions) ||
        !variablesUndeclared(conditions, variables).empty())
        return std::nullopt;
    const std::size_t k = binding.firsts.size();
    // The leaves that bind each name in a joined entry.
    std::unordered_map<std::string, std::vector<std::size_t>> bindersOf;
    std::vector<std::string> declared;
    for (const auto& [numberText, name] : variables) {
        const std::string bound = filter::associationName(name);
        declared.push_back(bound);
        const std::int64_t number = query::readLabelNumber(numberText);
        auto after = std::upper_bound(binding.firsts.begin(), binding.firsts.end(), number);
        if (after == binding.firsts.begin()) continue;
        const std::size_t leaf = std::size_t(after - binding.firsts.begin()) - 1;
        std::vector<std::size_t>& leaves = bindersOf[bound];
        if (binding.binds[leaf] && std::find(leaves.begin(), leaves.end(), leaf) == leaves.end()) leaves.push_back(leaf);
    }
    auto overlay = std::make_shared<query::RemovalOverlay>(doc->tree);
    // The names read, by the leaves that bind them: a name no leaf binds
    // refuses every entry, and nothing is removed.
    std::vector<std::string> covered;                   // bound in several leaves
    std::vector<std::vector<std::string>> ownNames(k);  // by leaf: bound in it alone
    for (const std::string& name : filter::conditionVariables(conditions)) {
        const std::vector<std::size_t>& leaves = bindersOf[name];
        if (leaves.empty()) return overlay;
        if (leaves.size() == 1)
            ownNames[leaves.front()].push_back(name);
        else
            covered.push_back(name);
    }
    std::vector<filter::RuleConditions> byLeaf(k);
    for (const filter::RegexCondition& c : conditions.regexConditions)
        for (std::size_t leaf : bindersOf[c.variable]) byLeaf[leaf].regexConditions.push_back(c);
    // By covered name: the expression that reads it alone, if any.
    std::vector<std::optional<filter::ExpressionCondition>> firstTripleCheck(covered.size());
    for (const filter::ExpressionCondition& c : conditions.expressionConditions) {
        const std::vector<std::string> names = filter::expressionVariables(c.text);
        if (names.size() == 1 && bindersOf[names.front()].size() > 1) {
            const std::size_t i = std::size_t(std::find(covered.begin(), covered.end(), names.front()) - covered.begin());
            if (firstTripleCheck[i]) return std::nullopt;
            firstTripleCheck[i] = c;
            continue;
        }
        // A condition over no variable holds whatever it is given.
        std::optional<std::size_t> leaf;
        for (const std::string& name : names) {
            const std::vector<std::size_t>& leaves = bindersOf[name];
            if (leaves.size() != 1 || (leaf && *leaf != leaves.front())) return std::nullopt;
            leaf = leaves.front();
        }
        if (leaf) byLeaf[*leaf].expressionConditions.push_back(c);
    }
    // The marks of each covered name: one, or with an expression over it
    // one for each leaf that binds it and then the shared one.
    std::vector<std::size_t> firstMark(covered.size());
    std::size_t marks = 0;
    for (std::size_t i = 0; i < covered.size(); ++i) {
        firstMark[i] = marks;
        marks += firstTripleCheck[i] ? bindersOf[covered[i]].size() + 1 : 1;
    }
    if (marks > query::RemovalOverlay::kMostCoveredNames) return std::nullopt;
    std::uint64_t acceptedMarks = 0;
    for (std::uint32_t set = 0; set < (std::uint32_t(1) << marks); ++set) {
        bool accepted = true;
        for (std::size_t i = 0; i < covered.size(); ++i) {
            if (!firstTripleCheck[i]) {
                accepted = accepted && (set >> firstMark[i] & 1);
                continue;
            }
            const std::size_t binders = bindersOf[covered[i]].size();
            const std::uint32_t leafMarks = (set >> firstMark[i]) & ((std::uint32_t(1) << binders) - 1);
            accepted = accepted && ((set >> (firstMark[i] + binders) & 1) || std::popcount(leafMarks) >= 2);
        }
        if (accepted) acceptedMarks |= std::uint64_t(1) << set;
    }
    // A leaf's match is bound in the document as the removals left it; a
    // leaf without conditions reads only the positions of what it binds.
    query::RemovalOverlay* removals = overlay.get();
    const query::DocumentSource current([removals] { return removals->current(); },
                                        [removals](std::int64_t p) { return removals->findSons(p); });
    const query::DocumentSource remaining([removals] { return removals->current(); },
                                          [removals](std::int64_t p) { return removals->remainingSons(p); });
    std::unique_ptr<filter::ResultBinder> checkedBinder = resultBinder(variables, current, conditions, filter::ResultTrees::None);
    std::unique_ptr<filter::ResultBinder> plainBinder = resultBinder(variables, remaining, conditions, filter::ResultTrees::None);
    std::vector<std::optional<filter::ConditionChecker>> checkers(k);
    for (std::size_t leaf = 0; leaf < k; ++leaf)
        if (!byLeaf[leaf].empty()) checkers[leaf].emplace(byLeaf[leaf], Polarity::Negated, declared);
    std::vector<std::optional<filter::ConditionChecker>> firstTripleCheckers(covered.size());
    for (std::size_t i = 0; i < covered.size(); ++i)
        if (firstTripleCheck[i]) {
            filter::RuleConditions one;
            one.expressionConditions.push_back(*firstTripleCheck[i]);
            firstTripleCheckers[i].emplace(one, Polarity::Negated, declared);
        }
    // An expression over a covered name reads the values of what every
    // leaf that binds it binds, as a condition over a leaf's own names does.
    const bool valuesRead =
        std::any_of(firstTripleCheck.begin(), firstTripleCheck.end(), [](const auto& c) { return c.has_value(); });
    const std::vector<std::vector<const Tree*>> lists = leafTrees(product);
    // The nodes that bind: a removal elsewhere below a match's root changes
    // neither its bindings nor its verdict.
    query::QueryNumberSet bindingNumbers;
    for (const query::VariableList::Segment& s : variables.segments()) {
        if (s.run) bindingNumbers.insertRun(s.run);
        if (s.pairs)
            for (const auto& [numberText, name] : *s.pairs) bindingNumbers.insert(query::readLabelNumber(numberText));
    }
    const query::RemovalOverlay::QueryNumberTest binds = [&](std::int64_t n) { return bindingNumbers.contains(n); };
    using Coverage = query::RemovalOverlay::CoveringBindings;
    const query::RemovalOverlay::TiedMatchCoverage coverageOf = [&](std::size_t leaf,
                                                                    const Tree* match) -> std::optional<Coverage> {
        Coverage c;
        // A leaf that binds nothing in a joined entry covers nothing.
        if (!binding.binds[leaf]) return c;
        EmbeddingEntry part;
        part.tree = match;
        filter::Association a = (checkers[leaf] || valuesRead ? checkedBinder : plainBinder)->partBindings(part);
        if (checkers[leaf]) {
            std::optional<filter::Association> kept = checkers[leaf]->verify(std::move(a));
            if (!kept) return std::nullopt;
            a = std::move(*kept);
        }
        for (const std::string& name : ownNames[leaf])
            if (std::none_of(a.begin(), a.end(), [&](const filter::AssocTriple& t) { return t.name == name; }))
                return std::nullopt;
        for (std::size_t i = 0; i < covered.size(); ++i) {
            const auto first =
                std::find_if(a.begin(), a.end(), [&](const filter::AssocTriple& t) { return t.name == covered[i]; });
            if (first == a.end()) continue;
            if (!firstTripleCheck[i]) {
                c.covers |= std::uint32_t(1) << firstMark[i];
                continue;
            }
            const std::vector<std::size_t>& binders = bindersOf[covered[i]];
            const std::size_t own = std::size_t(std::find(binders.begin(), binders.end(), leaf) - binders.begin());
            if (own == binders.size()) throw BindingsFollowEntry{};
            c.covers |= std::uint32_t(1) << (firstMark[i] + own);
            std::optional<filter::Association> kept = firstTripleCheckers[i]->verify(filter::Association{*first});
            const bool keeps = kept && !kept->empty();
            const bool twice =
                std::any_of(first + 1, a.end(), [&](const filter::AssocTriple& t) { return t.name == covered[i]; });
            if (keeps || twice) c.covers |= std::uint32_t(1) << (firstMark[i] + binders.size());
            if (keeps ? kept->front().subtrees != first->subtrees : !bindsAtMatchLeaf(part.tree, first->number))
                throw BindingsFollowEntry{};
        }
        // In node number order, each number once, as a whole entry's.
        std::stable_sort(a.begin(), a.end(),
                         [](const filter::AssocTriple& x, const filter::AssocTriple& y) { return x.number < y.number; });
        for (const filter::AssocTriple& t : a)
            if (c.bindings.empty() || c.bindings.back().number != t.number)
                c.bindings.push_back(query::NodeBinding{t.number, t.subtrees});
        return c;
    };
    if (ties && covered.empty()) return std::nullopt;
    if (!covered.empty()) {
        try {
            if (ties)
                overlay->removeEveryTiedCoveringChoice(lists, *ties, binding.order, coverageOf, marks, acceptedMarks, reads);
            else
                overlay->removeEveryCoveringChoice(
                    lists, binding.order,
                    [&](std::size_t leaf, std::size_t index) { return coverageOf(leaf, lists[leaf][index]); }, marks,
                    acceptedMarks, binds);
        } catch (const BindingsFollowEntry&) {
            return std::nullopt;
        }
        return overlay;
    }
    // Each name read stands in one leaf that binds (a leaf that binds
    // nothing in a joined entry may bind it too): each leaf's conditions
    // accept or refuse its match alone.
    overlay->removeEveryChoice(
        lists, binding.order,
        [&](std::size_t leaf, std::size_t index) -> std::optional<std::vector<query::NodeBinding>> {
            std::optional<Coverage> c = coverageOf(leaf, lists[leaf][index]);
            if (!c) return std::nullopt;
            return std::move(c->bindings);
        },
        binds);
    return overlay;
}

// A negated rule: the document with its matches removed, or under a count
// the one entry it always counts.
ResultDocument evaluateNegatedRule(const filter::Rule& rule, const Lazy<std::string>& documentText, MatchListing listing,
                                   const index::DocumentOrigin& origin) {
    // One entry whatever was found; under a count its tree is never read,
    // so the document is neither indexed nor searched.
    if (rule.count.counts()) {
        ResultDocument doc;
        doc.tree = xml::leafNode(ELNode{"0000", {{"Embedding Num", "1"}}});
        return doc;
    }
    auto [doc, outcome, ctx] = indexAndSearch(rule, documentText, origin);
    // The full list of matches, where the search kept only covering ones.
    auto searchedWhole = [&, &outcome = outcome, &ctx = ctx] {
        outcome.results = {};
        EvalContext full = ctx;
        full.coverOnly = false;
        return evaluateQueryTree(full, 2, rule.query).results;
    };
    if (rule.conditions.empty() && !outcome.variables.pairs().empty() && doc->tree.byPosition()) {
        // Each match is removed with what it binds, as the document its
        // removal finds holds it; where the search kept only covering
        // matches, as below.
        const std::uint64_t dropsBefore = query::coveringJoinsDropped();
        std::string_view group;
        if (ctx.coverOnly && isGroupRoot(rule.query, &group))
            if (std::optional<ResultDocument> reduced = removedProductUnbound(rule, outcome.variables, ctx, doc, outcome.results))
                return *reduced;
        const QueryResults& found = outcome.results.get();
        const bool covered = ctx.coverOnly && query::coveringJoinsDropped() != dropsBefore;
        if (!found.product) {
            auto removal = [&](const QueryResults& matches, bool twice) {
                EntryList made;
                const query::EntrySpan entries = entriesOf(matches, made);
                const EntryStream stream = [&](const std::function<bool(const EmbeddingEntry&)>& visit) {
                    for (const EmbeddingEntry& e : entries) visit(labelCombinedRoot(e));
                };
                const query::DocumentSource source = documentSource(doc->tree);
                return twice ? reducedOverlayRemovingTwice(stream, outcome.variables, source)
                             : reducedOverlay(stream, outcome.variables, source, {});
            };
            std::shared_ptr<const query::RemovalOverlay> reduced = removal(found, covered);
            if (!reduced) {
                Lazy<QueryResults> whole = searchedWhole();
                reduced = removal(whole.get(), false);
            }
            ResultDocument result;
            result.reduced = std::move(reduced);
            result.document = doc;
            return result;
        }
        // A product whose matches bind more than they take alone is removed
        // below, from its every entry: its queries without variables keep
        // only their covering matches, its queries with variables every
        // match (EvalContext::coverBinding is off for a group of queries).
    }
    if (rule.conditions.empty() && outcome.variables.pairs().empty() && doc->tree.byPosition()) {
        // The matches are removed as positions over the document's nodes,
        // and the printer walks what remains: the document is never built.
        const std::uint64_t dropsBefore = query::coveringJoinsDropped();
        const QueryResults& found = outcome.results.get();
        const bool covered = ctx.coverOnly && query::coveringJoinsDropped() != dropsBefore;
        return *withMatchesRemoved(found, covered, doc, [&] { return std::optional(searchedWhole()); });
    }
    if (!rule.conditions.empty() && outcome.variables.pairs().empty() && doc->tree.byPosition()) {
        // Conditions over a query without variables accept nothing: the
        // document stays whole, however many matches there are. The query
        // is still searched, for what the search raises, each parent
        // match's ties one entry.
        {
            query::TieCountScope ties;
            outcome.results.get();
        }
        ResultDocument result;
        result.reduced = std::make_shared<query::RemovalOverlay>(doc->tree);
        result.document = doc;
        return result;
    }
    if (std::optional<ResultDocument> unchanged = undeclaredVariableEnds(rule, outcome.variables, ctx, doc)) return *unchanged;
    {
        // One search with ties listed serves both; what it made is dropped
        // before the search below. Both walk each entry's ties by their
        // expansions and read no count: a parent match whose ties are too
        // many to count is still removed tie by tie. Where neither takes
        // the rule, the search below would make those ties one by one.
        query::UnreadCountsScope uncounted;
        TiedSearch searched(ctx, rule.query);
        if (std::optional<ResultDocument> reduced = removedTieByTie(rule, outcome.variables, searched, doc)) return *reduced;
        if (std::optional<ResultDocument> reduced = removedProductTieByTie(rule, outcome.variables, searched, doc))
            return *reduced;
        if (uncounted.overflowed()) throw Fatal(query::countOverflowMessage);
        // A name read that no match holds refuses every entry, and the
        // document stays whole (as below, once the product is made with
        // every tie standing alone): told from the tied entries, nothing
        // expanded, where the search above was made.
        if (searched.made() && doc->tree.byPosition() && !EveryMatchAlone::active()) {
            const QueryResults& tied = searched.results();
            if (tied.product && readsNameNoTiedMatchHolds(*tied.product, searched.ties(), outcome.variables, rule.conditions)) {
                ++settledByUnheldName;
                ResultDocument result;
                result.reduced = std::make_shared<query::RemovalOverlay>(doc->tree);
                result.document = doc;
                return result;
            }
        }
        // Searched once only where the two searches find the same.
        if (std::optional<Lazy<QueryResults>> same = searched.takenWithoutTies()) outcome.results = std::move(*same);
    }
    const QueryResults& found = outcome.results.get();
    if (found.product && doc->tree.byPosition() && !EveryMatchAlone::active() &&
        (readsNameNoLeafEntryHolds(*found.product, outcome.variables, rule.conditions) ||
         comparedNamesNeverMeet(*found.product, query::TiedMatches{}, outcome.variables, documentSource(doc->tree),
                                rule.conditions)
             .value_or(false))) {
        // A name read that no entry binds, or a comparison of two names
        // whose values never relate, accepts no entry: the first one it
        // would accept reads the document whole, nothing being removed
        // before it, so none is, and the document stays whole.
        ResultDocument result;
        result.reduced = std::make_shared<query::RemovalOverlay>(doc->tree);
        result.document = doc;
        return result;
    }
    if (found.product && doc->tree.byPosition()) {
        // Where each leaf binds alone and each condition reads one leaf, a
        // product's entries are removed as above, each match bound and
        // checked as the removal finds the document. A name that stands in
        // two leaves binds in each apart (by node number) and is allowed
        // where no condition reads it.
        const SharedNames names = rule.conditions.empty() ? SharedNames::Refused : SharedNames::Allowed;
        const std::optional<LeafBinding> binding = leafBinding(*found.product, outcome.variables, names);
        std::optional<std::vector<filter::RuleConditions>> byLeaf;
        if (binding && rule.conditions.empty())
            byLeaf.emplace(binding->order.size());
        else if (binding && !outcome.variables.pairs().empty()) {
            ProductListing p;
            p.product = found.product;
            p.variables = outcome.variables;
            p.source = documentSource(doc->tree);
            p.conditions = rule.conditions;
            byLeaf = conditionsByLeaf(p, names);
        }
        if (byLeaf) {
            ResultDocument result;
            result.reduced = reducedEveryChoice(leafTrees(*found.product), binding->order, binding->binds, outcome.variables,
                                                documentSource(doc->tree), rule.conditions, *byLeaf);
            result.document = doc;
            return result;
        }
        // Where a condition reads a name several leaves bind, each leaf's
        if (binding && !rule.conditions.empty() && !EveryMatchAlone::active())
            if (std::optional<std::shared_ptr<const query::RemovalOverlay>> reduced =
                    removedByCoveredNames(*found.product, *binding, outcome.variables, doc, rule.conditions)) {
                ResultDocument result;
                result.reduced = std::move(*reduced);
                result.document = doc;
                return result;
            }
    }
    if (found.product && doc->tree.byPosition() && joinsWhole(*found.product)) {
        // A product's entries are removed one at a time as they are made,
        // in place: the list is never built. Where its leaves bind alone,
        // they are walked as the parts of a joined match are (a choice of
        // the first leaves that a group of conditions refuses passed over
        // with every later leaf, a leaf compared with an earlier one by
        // value looked up by it), so that the pairs refused are never made.
        const query::ResultSet& product = *found.product;
        const std::string rootName = combinedRootName(query::ResultSet::rootName(product.root()));
        const query::TiedMatches noTies;
        JoinedPartsWalk byLeaves(noTies, outcome.variables, rule.conditions, doc->tree);
        ResultDocument result;
        result.reduced = reducedOverlay(
            [&](const std::function<bool(const EmbeddingEntry&)>& examine, const std::function<std::uint64_t()>& changes,
                const PartBindings& bindings) {
                if (!rule.conditions.empty() && !EveryMatchAlone::active() &&
                    byLeaves.walkProduct(product, rootName, examine, changes, bindings))
                    return;
                forEachJoinedInPlace(product, rootName, [&](const EmbeddingEntry& e) {
                    examine(e);
                    return true;
                });
            },
            outcome.variables, documentSource(doc->tree), rule.conditions);
        result.document = doc;
        return result;
    }
    EntryList adjusted;
    {
        EntryList made;
        const query::EntrySpan entries = entriesOf(found, made);
        adjusted.reserve(entries.size());
        for (const auto& e : entries) adjusted.push_back(labelCombinedRoot(e));
    }
    // Nothing reads the search's own list again.
    outcome.results = {};
    if (doc->tree.byPosition()) {
        ResultDocument result;
        result.reduced = reducedOverlay(adjusted, outcome.variables, documentSource(doc->tree), rule.conditions);
        result.document = doc;
        return result;
    }
    const Tree* reduced = reducedDocument(adjusted, outcome.variables, doc->tree.root(), rule.conditions);
    SearchResult one{{EmbeddingEntry{0, 0, 0, 0, 0, reduced}}, nullptr};
    ResultDocument result = buildQueryResult(one, rule.kind, Polarity::Negated, listing, rule.count);
    result.cutBelowRoot = true;
    return result;
}

// Whether a count of the rule's matches is a count of its searches' ties:
// a count, every equally cheap embedding kept, without conditions, with
// conditions that read merged ties (over a product, where they read its
// choices: see productResult) or with conditions over a query without
// variables (which accept nothing). A search whose labels
// hold a selector lets its own ties stand alone, and the others' entries
// still stand for theirs.
bool countsTies(const filter::Rule& rule, const query::VariableList& variables) {
    return !EveryMatchAlone::active() && rule.count.counts() &&
           (rule.kind == StatementKind::All || rule.kind == StatementKind::AllExact) &&
           (rule.conditions.empty() || variables.empty() || conditionsReadMergedTies(rule, variables));
}

// Whether a count of the rule's matches is made from its query's merged ties
// with each run of what the conditions read checked once (countCheckedTies):
// a count of every equally cheap embedding of one query with variables,
// under conditions that cannot fail. An `or` or `xor` of whole queries is
// counted so too: its result is the lowest-cost run of one query, or the
// product of several such runs (whose leaves are counted as an `and`'s
// are), and merging the ties changes neither the costs nor the positions
// its folds read. Not where a selector may fail: which failure fires first
// would depend on how the operands are searched.
bool countsCheckedTies(const filter::Rule& rule, const query::VariableList& variables) {
    std::string_view group;
    const bool plainOrChoice = !isGroupRoot(rule.query, &group) || (group != "and" && !hasFailingSelector(rule.query));
    return !EveryMatchAlone::active() && rule.count.counts() &&
           (rule.kind == StatementKind::All || rule.kind == StatementKind::AllExact) && !rule.conditions.empty() &&
           !variables.empty() && filter::conditionsNeverFail(rule.conditions) && plainOrChoice;
}

// The count document of a search's list whose entries stand for their ties,
// each examined against the conditions (where there are some): every tie an
// entry stands for binds as it does.
ResultDocument countedTiesDocument(const SearchResult& found, CountBound count, const filter::Rule& rule,
                                   const query::VariableList& variables, const query::DocumentSource& source) {
    std::unique_ptr<filter::ResultBinder> binder;
    if (!rule.conditions.empty()) binder = resultBinder(variables, source, rule.conditions, filter::ResultTrees::None);
    bool anyAccepted = false;
    query::ResultCount n = 0;
    for (const EmbeddingEntry& e : found.all()) {
        if (binder && !binder->examine(e)) continue;
        anyAccepted = true;
        if (!count.hasCostBound() || e.cost <= count.costBound) n = query::checkedAdd(n, query::tieCount(e.tree));
    }
    if (!anyAccepted) {
        ResultDocument doc;
        doc.tree = emptyResult();
        return doc;
    }
    return countDocument(n);
}

// The count of a rule that countsCheckedTies admits, from its query
// searched with every tie merged (`results`, expanded in `ties` under the
// caller's TieCountScope); absent where it is counted another way.
std::optional<ResultDocument> countFromMergedTies(const filter::Rule& rule, const query::VariableList& variables,
                                                  const std::shared_ptr<const index::IndexedDocument>& doc,
                                                  const Lazy<QueryResults>& results, const query::TiedMatches& ties,
                                                  bool choice) {
    if (const query::ResultSetPtr& product = results.get().product) {
        // Several queries' runs joined under an `or`: each leaf's tied
        // entries counted by what its own conditions accept.
        ProductListing p;
        p.product = product;
        p.variables = variables;
        p.document = doc;
        p.source = documentSource(doc->tree);
        p.conditions = rule.conditions;
        if (std::optional<query::ResultSetPtr> kept = acceptedTiedLeaves(p, ties)) {
            const query::ResultSetPtr& accepted = *kept;
            ++choicesCountedByTies;
            if (!accepted) return countOrEmptyDocument(false, 0);
            return countDocument(rule.count.hasCostBound() ? accepted->countWithin(rule.count.costBound) : accepted->size());
        }
        if (std::optional<ComparedCount> n = countComparedTiedLeaves(p, ties, rule.count)) {
            ++choicesCountedByTies;
            return countOrEmptyDocument(n->anyAccepted, n->counted);
        }
        // A name read in several leaves, or conditions over several names
        // of one: the leaves' runs joined as the product's trees join them.
        if (std::optional<CheckedTieCount> n = countJoinedLeafTies(p, rule.count)) {
            ++choicesCountedByTies;
            return countOrEmptyDocument(n->anyAccepted, n->counted);
        }
        // Patterns (and an expression) over a name several leaves bind: the
        // matches they refuse in every such leaf counted apart
        // (countSharedNameConditions).
        if (std::optional<ComparedCount> n = countSharedNameConditions(p, ties, rule.count)) {
            ++choicesCountedByTies;
            return countOrEmptyDocument(n->anyAccepted, n->counted);
        }
        // Several comparisons of the same two names, one of them `=`: the
        // accepted pairs of the first values each name binds, weighed by
        // the matches that bind them first; where that cannot be counted,
        // whether no choice passes.
        if (std::optional<ComparedCount> n = countChoicesPassingComparisons(p, ties, rule.count)) {
            ++choicesCountedByTies;
            return countOrEmptyDocument(n->anyAccepted, n->counted);
        }
        if (someChoicePassesComparisons(p, ties) == std::optional<bool>(false)) return countOrEmptyDocument(false, 0);
        return std::nullopt;
    }
    const std::unique_ptr<filter::ResultBinder> binder =
        resultBinder(variables, documentSource(doc->tree), rule.conditions, filter::ResultTrees::None);
    if (variablesUndeclared(rule.conditions, variables).empty())
        if (std::optional<ComparedCount> n =
                countKeptNames(results.get().list, ties, rule.count, *binder, rule.conditions, variables)) {
            if (choice) ++choicesCountedByTies;
            return countOrEmptyDocument(n->anyAccepted, n->counted);
        }
    if (std::optional<CheckedTieCount> n =
            countCheckedTies(results.get().list, ties, rule.count, *binder, rule.conditions, variables)) {
        if (choice) ++choicesCountedByTies;
        return countOrEmptyDocument(n->anyAccepted, n->counted);
    }
    return std::nullopt;
}

// The count of a rule that countsCheckedTies admits, from its query
// searched with every tie merged (see countFromMergedTies), recording at
// most `mostTies` ties where given; nothing where it is counted another
// way. Sets `abandoned` where the search reached that limit: what it
// raised after it is raised again, where it still holds, by the search
// that counts instead.
std::optional<ResultDocument> countFromMergedSearch(const filter::Rule& rule, const query::VariableList& variables,
                                                    const EvalContext& context,
                                                    const std::shared_ptr<const index::IndexedDocument>& doc, bool choice,
                                                    std::optional<std::size_t> mostTies, bool& abandoned) {
    EvalContext merged = context;
    merged.namesRead.clear();
    Lazy<QueryResults> results = evaluateQueryTree(merged, 2, rule.query).results;
    query::TiedMatches ties;
    if (mostTies) ties.limitRecords(*mostTies);
    std::optional<ResultDocument> counted;
    try {
        query::TieCountScope scope(ties);
        counted = countFromMergedTies(rule, variables, doc, results, ties, choice);
    } catch (...) {
        if (!ties.recordLimitReached()) throw;
    }
    abandoned = ties.recordLimitReached();
    if (abandoned) return std::nullopt;
    return counted;
}

// Whether the rule's search with the ties kept apart for the conditions
// (outcome.results) makes at most `bytes` bytes of tree nodes. It is made
// here, and kept: where the count below reads it with its ties counted, in
// `ties`, which that count reads it in (the counts of its trees live
// there); what it raises is raised again where that count reads it. False
// where it was given up past the bound (outcome.results then holds only
// that, and `ties` is left empty).
bool keptApartSearchWithin(const filter::Rule& rule, QueryOutcome& outcome, std::size_t bytes,
                           std::optional<query::TieCountScope>& ties) {
    query::SearchWorkLimit limit(bytes);
    if (countsTies(rule, outcome.variables)) ties.emplace();
    try {
        outcome.results.get();
    } catch (...) {
    }
    if (limit.crossed()) ties.reset();
    return !limit.crossed();
}

// A positive rule: its accepted matches, listed or counted.
ResultDocument evaluatePositiveRule(const filter::Rule& rule, const Lazy<std::string>& documentText, MatchListing listing,
                                    const index::DocumentOrigin& origin) {
    auto [doc, outcome, context] = indexAndSearch(rule, documentText, origin);
    if (readsUndeclaredName(rule, outcome.variables)) endIfUndeclaredNameMet(rule, outcome.variables, context, *doc);
    // The ties of the search with the ties kept apart, where it was made
    // below with its ties counted (keptApartSearchWithin).
    std::optional<query::TieCountScope> keptApartTies;
    if (countsCheckedTies(rule, outcome.variables)) {
        // Every tie merged, the runs of what the conditions read counted
        // (see countCheckedTies); where they cannot be, the ties that bind
        // what the conditions read are kept apart below. A name the
        // conditions read and the query lacks ends the run where the first
        // run is checked.
        std::string_view group;
        const bool choice = isGroupRoot(rule.query, &group);
        // An `or` or `xor` searched so may record far more ties than the
        // search that keeps apart those binding a read name (which shares
        // what binds none of them): past a bound in the document's size it
        // is abandoned, and counted that other way, to the same count.
        bool abandoned = false;
        std::optional<ResultDocument> counted = countFromMergedSearch(
            rule, outcome.variables, context, doc, choice,
            choice ? std::optional<std::size_t>(mergedChoiceTieBudget(doc->tree.size())) : std::nullopt, abandoned);
        if (counted) return std::move(*counted);
        if (abandoned) {
            ++choiceSearchesAbandoned;
            // The ties kept apart may multiply past any bound in turn (a
            // read name's ties along a deep query's chains): past its own
            // bound, that search is given up too, and the merged search
            // records what it needs. Where that cannot count, the query is
            // searched again with the ties kept apart, as below.
            if (!keptApartSearchWithin(rule, outcome, keptApartSearchBudget(doc->tree.size()), keptApartTies)) {
                ++keptApartAbandoned;
                counted = countFromMergedSearch(rule, outcome.variables, context, doc, choice, std::nullopt, abandoned);
                if (counted) return std::move(*counted);
                outcome.results = evaluateQueryTree(context, 2, rule.query).results;
            }
        }
    }
    if (std::string_view group; countsTies(rule, outcome.variables) && !rule.conditions.empty() && !outcome.variables.empty() &&
                                isGroupRoot(rule.query, &group) && group == "and") {
        // A product whose conditions read one leaf each: its leaves searched
        // with every tie merged, the matches of each tied entry counted by
        // the names they keep or the runs of what they read
        // (acceptedTiedLeaves).
        EvalContext merged = context;
        merged.namesRead.clear();
        Lazy<QueryResults> results = evaluateQueryTree(merged, 2, rule.query).results;
        query::TiedMatches ties;
        query::TieCountScope scope(ties);
        auto p = std::make_shared<ProductListing>();
        p->product = results.get().product;
        p->variables = outcome.variables;
        p->document = doc;
        p->source = documentSource(doc->tree);
        p->conditions = rule.conditions;
        if (p->product)
            if (std::optional<query::ResultSetPtr> kept = acceptedTiedLeaves(*p, ties)) {
                const query::ResultSetPtr& accepted = *kept;
                if (!accepted) return countOrEmptyDocument(false, 0);
                return countDocument(rule.count.hasCostBound() ? accepted->countWithin(rule.count.costBound) : accepted->size());
            }
        // One comparison of two leaves' values: each tied entry counted by
        // the keys of its matches, paired by value (countComparedTiedLeaves).
        if (p->product)
            if (std::optional<ComparedCount> n = countComparedTiedLeaves(*p, ties, rule.count))
                return countOrEmptyDocument(n->anyAccepted, n->counted);
        // Patterns (and an expression) over a name several leaves bind: the
        // product less the products of the matches they refuse
        // (countSharedNameConditions).
        if (p->product)
            if (std::optional<ComparedCount> n = countSharedNameConditions(*p, ties, rule.count))
                return countOrEmptyDocument(n->anyAccepted, n->counted);
        // Several comparisons of the same two names, one of them `=`: the
        // accepted pairs of the first values each name binds, weighed by
        // the matches that bind them first; where that cannot be counted,
        // whether no choice passes.
        if (p->product)
            if (std::optional<ComparedCount> n = countChoicesPassingComparisons(*p, ties, rule.count))
                return countOrEmptyDocument(n->anyAccepted, n->counted);
        if (p->product && someChoicePassesComparisons(*p, ties) == std::optional<bool>(false))
            return countOrEmptyDocument(false, 0);
    }
    if (countsTies(rule, outcome.variables)) {
        // Its document is read and indexed already: the scope sees no other
        // rule's search (a nested filter's). A search made already is read
        // in the scope it was made in.
        {
            std::optional<query::TieCountScope> ties;
            if (!keptApartTies) ties.emplace();
            const QueryResults& results = outcome.results.get();
            const query::ResultSetPtr& product = results.product;
            if (!product)
                return countedTiesDocument(results.list, rule.count, rule, outcome.variables, documentSource(doc->tree));
            if (rule.conditions.empty())
                return countDocument(rule.count.hasCostBound() ? product->countWithin(rule.count.costBound) : product->size());
            if (std::optional<ResultDocument> r =
                    productResult(product, rule.kind, listing, rule.count, outcome.variables, doc, rule.conditions))
                return std::move(*r);
        }
        keptApartTies.reset();
        // Conditions read whole entries of the product: searched again, every
        // tie standing alone.
        outcome.results = evaluateQueryTree(context, 2, rule.query).results;
    }
    keptApartTies.reset();
    // An `and` whose one condition one query's matches decide alone, where
    // none of them passes: nothing is listed (listedProductAcceptsSome).
    if (listsTies(rule, outcome.variables) &&
        (listedProductAcceptsSome(rule, context, outcome.variables, *doc) == std::optional<bool>(false) ||
         listedComparedNamesNeverMeet(rule, context, outcome.variables, *doc))) {
        ResultDocument none;
        none.tree = emptyResult();
        return none;
    }
    std::shared_ptr<TiedMatchList> productTies;
    if (listsTies(rule, outcome.variables)) {
        // Where the ties kept apart for the conditions would make an entry
        // per pair of bindings of two siblings (readBindingsMultiply) or of a
        // `|` list's alternatives (alternativesComparedWithOtherQuery), the
        // entries would grow with the matches printed: the query is searched
        // with every tie merged, each match checked as it is printed. Where
        // that listing cannot be made, the ties are kept apart as below.
        const bool mergedFirst = !rule.conditions.empty() && conditionsReadMergedTies(rule, outcome.variables) &&
                                 (readBindingsMultiply(rule) || alternativesComparedWithOtherQuery(rule));
        TiedListingOutcome tied{std::nullopt, true, nullptr};
        if (mergedFirst) {
            EvalContext merged = context;
            merged.namesRead.clear();
            Lazy<QueryResults> results = evaluateQueryTree(merged, 2, rule.query).results;
            tied = tiedMatchListing(results, rule.kind, listing, outcome.variables, rule.conditions, documentSource(doc->tree),
                                    TieChecks::PerMatch);
            if (tied.document) return std::move(*tied.document);
            if (!tied.searchAgain) outcome.results = std::move(results);
        }
        if (tied.searchAgain)
            tied = tiedMatchListing(outcome.results, rule.kind, listing, outcome.variables, rule.conditions,
                                    documentSource(doc->tree));
        if (tied.document) return std::move(*tied.document);
        if (tied.searchAgain && !rule.conditions.empty() && !mergedFirst) {
            // The ties kept apart for the conditions put entries out of list
            // order: searched again with every tie merged, each match
            // checked as it is printed.
            EvalContext merged = context;
            merged.namesRead.clear();
            outcome.results = evaluateQueryTree(merged, 2, rule.query).results;
            tied = tiedMatchListing(outcome.results, rule.kind, listing, outcome.variables, rule.conditions,
                                    documentSource(doc->tree), TieChecks::PerMatch);
            if (tied.document) return std::move(*tied.document);
        }
        if (tied.searchAgain) outcome.results = evaluateQueryTree(context, 2, rule.query).results;
        productTies = std::move(tied.productTies);
    }
    const QueryResults& results = outcome.results.get();
    query::ResultSetPtr product = results.product;
    if (product) {
        // Where the ties are listed, whether some entry passes is asked
        // first of the query searched with every tie merged.
        auto merged = [&]() -> std::optional<bool> {
            if (hasFailingSelector(rule.query)) return std::nullopt;
            EvalContext all = context;
            all.namesRead.clear();
            return mergedTiesAcceptSome(rule, outcome.variables, all, doc);
        };
        std::optional<ResultDocument> r =
            productResult(product, rule.kind, listing, rule.count, outcome.variables, doc, rule.conditions, productTies, merged);
        if (r) return std::move(*r);
        // Made plain from its leaves' every match.
        if (productTies) product = expandedLeaves(*product, productTies->ties);
    }
    // The list, taken from the search (its last reader) or made plain, its
    // combined roots relabelled in place.
    SearchResult found = product ? SearchResult{product->materialize(), nullptr} : outcome.results.take().list;
    outcome.results = {};
    EntryList adjusted = std::move(found.entries);
    for (EmbeddingEntry& e : adjusted) e = labelCombinedRoot(e);
    const std::exception_ptr failure = found.failure;
    // A count reads no tree; an exact statement prints only the matches of
    // cost 0.
    filter::ResultTrees trees = filter::ResultTrees::All;
    if (rule.count.counts())
        trees = filter::ResultTrees::None;
    else if (isExact(rule.kind))
        trees = filter::ResultTrees::CostZero;
    // Bound in the list's own room (keepAcceptedMatches).
    keepAcceptedMatches(adjusted, outcome.variables, documentSource(doc->tree), rule.conditions, trees);
    return buildQueryResult(SearchResult{std::move(adjusted), failure}, rule.kind, Polarity::Positive, listing, rule.count);
}

}  // namespace

std::uint64_t entriesRemovedPartByPart() { return entriesWalked; }
std::uint64_t choicesPassedOverSettled() { return settledPassOvers; }
std::uint64_t sweepsByReachedMatches() { return reachedChoiceSweeps; }
std::uint64_t choicesPassedOverSpent() { return spentPassOvers; }
std::uint64_t choicesExaminedPartByPart() { return partWalkExaminations; }

std::uint64_t entriesPassedOverUnchanged() { return examinationsPassedOver; }

std::uint64_t entriesPassedOverAsExaminedEarlier() { return passedOverAsEarlier; }

std::uint64_t productsWalkedByWideParts() { return widePartWalks; }

FewPartMatchesScope::FewPartMatchesScope(std::size_t most) : before_(fewPartMatches) { fewPartMatches = most; }
FewPartMatchesScope::~FewPartMatchesScope() { fewPartMatches = before_; }

std::uint64_t tiedSearchesOfNegatedRules() { return tiedSearches; }

std::uint64_t negatedRulesSettledByUnheldName() { return settledByUnheldName; }

std::uint64_t tiedSearchesTakenWhole() { return tiedSearchesTaken; }

std::uint64_t partMatchesLookedAt() { return partsLookedAt; }

std::uint64_t conditionGroupsChecked() { return groupsChecked; }

std::uint64_t partsLookedUpByRange() { return rangeLookups; }

std::uint64_t partsLookedUpByNamesBound() { return nameSetLookups; }

std::uint64_t partsLookedUpByFirstValues() { return firstValueLookups; }

std::uint64_t partsLookedUpBySettledPairs() { return settledPairLookups; }

std::uint64_t rulesEndedAtUndeclaredName() { return endedByMergedSearch; }

std::uint64_t choiceCountsFromMergedTies() { return choicesCountedByTies; }

std::uint64_t mergedChoiceSearchesAbandoned() { return choiceSearchesAbandoned; }

std::uint64_t keptApartChoiceSearchesAbandoned() { return keptApartAbandoned; }

std::vector<std::string> variablesUndeclared(const filter::RuleConditions& conditions, const query::VariableList& variables) {
    std::vector<std::string> declared, undeclared;
    for (const std::string& name : variables.distinctNames()) declared.push_back(filter::associationName(name));
    for (const std::string& name : filter::conditionVariables(conditions))
        if (std::find(declared.begin(), declared.end(), name) == declared.end()) undeclared.push_back(name);
    return undeclared;
}

bool conditionsReadMergedTies(const filter::Rule& rule, const query::VariableList& variables) {
    return filter::conditionsNeverFail(rule.conditions) && variablesUndeclared(rule.conditions, variables).empty();
}

namespace {

// Whether a node of the query subtree binds one of the names; sets
// `multiplies` where a node of it joins two children below which one does.
// `groupPlace`: whether `t` stands where a group of whole queries may (the
// root, or an operand of such a group); `compared`: where the conditions
// over several names split into one comparison of two of them by `=`
// beside conditions over one name each, those two (bits by place in
// `names`), else none. Gives the names bound below (bits by place; the
// 64th stands for the rest). Recursion over the query's size only.
std::uint64_t bindsNameRead(const Tree* t, bool groupPlace, const std::vector<std::string>& names, std::uint64_t compared,
                            bool& multiplies) {
    const auto* el = std::get_if<ELNode>(&t->value);
    std::uint64_t bound = 0;
    if (el)
        for (const auto& [key, value] : el->attributes)
            if (key == "var")
                if (const auto at = std::find(names.begin(), names.end(), value); at != names.end())
                    bound |= std::uint64_t(1) << std::min<std::ptrdiff_t>(at - names.begin(), 63);
    std::string_view group;
    const bool groupRoot = groupPlace && isGroupRoot(t, &group);
    // A `?` list keeps one of its alternatives in each match. A `|` list
    // joins its equally cheap alternatives at one node into one match: where
    // the conditions read one name, a match's verdict follows from the trees
    // that bind it there, which the checks of each match settle run by run
    // (MatchChecks); where they compare by `=` two names its alternatives
    // bind, the matches are walked by the pairs of trees the comparison
    // relates (ComparedTieSides). Other conditions over several names are
    // paired by their values from the ties kept apart.
    int childrenBinding = 0;
    std::uint64_t below = 0;
    for (const Tree* k : t->children()) {
        const std::uint64_t kid = bindsNameRead(k, groupRoot, names, compared, multiplies);
        childrenBinding += kid != 0 ? 1 : 0;
        below |= kid;
    }
    const bool pairsCompared = compared != 0 && (below & compared) == compared;
    const bool alternatives = !groupRoot && el && el->attributes.empty() &&
                              (el->name == "xor" || (el->name == "or" && names.size() > 1 && !pairsCompared));
    if (childrenBinding >= 2 && !groupRoot && !alternatives) multiplies = true;
    return bound | below;
}

}  // namespace

bool readBindingsMultiply(const filter::Rule& rule) {
    const std::vector<std::string> names = filter::conditionVariables(rule.conditions);
    auto slotOf = [&names](const std::string& name) -> std::optional<std::size_t> {
        const auto at = std::find(names.begin(), names.end(), name);
        if (at == names.end()) return std::nullopt;
        return std::size_t(at - names.begin());
    };
    // Under `=` the ties kept apart make an entry per pair of trees of the
    // two names whatever the pairs accepted; under an ordering about as
    // many pairs are accepted as are kept apart, and a list of them prints
    // faster than the walk.
    std::uint64_t compared = 0;
    if (names.size() > 1)
        if (const std::optional<ComparedConditions> split = splitComparedConditions(rule.conditions, names.size(), slotOf)) {
            const std::optional<filter::ExpComparison> shape =
                filter::ExpCondition(split->comparisonText, split->comparisonNames).comparison();
            if (shape && shape->op == filter::ExpTokenKind::TokenEq)
                for (const std::string& name : split->comparisonNames)
                    if (const std::optional<std::size_t> at = slotOf(name))
                        compared |= std::uint64_t(1) << std::min<std::size_t>(*at, 63);
        }
    // So too under `=` comparisons that link three names or more.
    if (compared == 0)
        for (const std::string& name : namesLinkedByEquality(rule.conditions))
            if (const std::optional<std::size_t> at = slotOf(name))
                compared |= std::uint64_t(1) << std::min<std::size_t>(*at, 63);
    bool multiplies = false;
    if (!names.empty()) bindsNameRead(rule.query, true, names, compared, multiplies);
    return multiplies;
}

ResultDocument evaluateRule(const filter::Rule& rule, const Lazy<std::string>& documentText, bool outermost,
                            const index::DocumentOrigin& origin) {
    const MatchListing listing = listingOf(outermost);
    try {
        if (rule.polarity == Polarity::Negated) return evaluateNegatedRule(rule, documentText, listing, origin);
        return evaluatePositiveRule(rule, documentText, listing, origin);
    } catch (const Fatal& f) {
        // Results too many to count, where the statement asks for none.
        if (rule.count.counts() || f.what() != std::string_view(query::countOverflowMessage)) throw;
        throw Fatal(query::listOverflowMessage);
    }
}

}  // namespace axf::app
