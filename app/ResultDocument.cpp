/*
 * Turns a search result into the document to be printed. An empty result, a count and a negated
 * rule each become one finished tree, while a match list keeps its entries, its listing mode and
 * any pending failure for the printer to act on. buildQueryResult chooses the form, and
 * keepAcceptedMatches separately narrows an entry list in place.
 */
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/QueryTreeEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/VariablesStep.h"
#include "common/Fatal.h"

namespace axf::app {

using filter::CountBound;
using xml::ELNode;
using xml::Tree;

const Tree* emptyResult() { return xml::leafNode(ELNode{"Empty Result", {}}); }

// Recognised by shape, not by address: a childless element of this name without attributes counts,
// wherever it was made.
bool isEmptyResult(const Tree* t) {
    const auto* el = std::get_if<ELNode>(&t->value);
    return el && el->name == "Empty Result" && el->attributes.empty() && t->isLeaf();
}

namespace {

std::int64_t countWithinCost(const EntryList& results, std::int64_t bound, std::int64_t start) {
    for (const auto& e : results)
        if (e.cost <= bound) ++start;
    return start;
}

ResultDocument countedMatchesDocument(const SearchResult& results, CountBound count) {
    ResultDocument doc;
    if (results.empty()) {
        doc.tree = emptyResult();
        return doc;
    }
    const EntryList& all = results.all();
    // The bound is inclusive: costs 0, 2 and 5 under bound 2 give 2. If the bound excludes every
    // entry, the document reports "0", not the empty result.
    std::int64_t n = count.hasCostBound() ? countWithinCost(all, count.costBound, 0) : static_cast<std::int64_t>(all.size());
    doc.tree = xml::leafNode(ELNode{"0000", {{"Embedding Num", std::to_string(n)}}});
    return doc;
}

}  // namespace

ResultDocument matchListDocument(SearchResult results, MatchListing listing) {
    ResultDocument doc;
    if (results.empty()) {
        doc.tree = emptyResult();
        return doc;
    }
    if (listing == MatchListing::CostZeroTrees) {
        // Only the matches of cost 0 are listed; none makes the empty result.
        bool any = false;
        for (const auto& e : results.entries)
            if (e.cost == 0) {
                any = true;
                break;
            }
        if (!any) {
            // The empty document carries no failure, so a pending one has to surface before it is
            // returned.
            results.rethrow();
            doc.tree = emptyResult();
            return doc;
        }
    }
    // Entries of higher cost stay in the list even for CostZeroTrees; writeMatchList skips them by
    // the listing mode.
    doc.matches = std::move(results.entries);
    doc.failure = results.failure;
    doc.listing = listing;
    return doc;
}

void keepAcceptedMatches(EntryList& results, const query::VariableList& queryVariables, const query::DocumentSource& document,
                         const filter::RuleConditions& conditions, filter::ResultTrees trees) {
    std::size_t kept = 0;
    {
        // Gone before the list is read: what it made for the binding alone
        // goes with it.
        const std::unique_ptr<filter::ResultBinder> binder = resultBinder(queryVariables, document, conditions, trees);
        // Accepted entries are compacted forward as examine returns them. kept never passes the
        // entry being read, so nothing unread is overwritten: with the second of three rejected,
        // the third moves to index 1 and kept ends at 2.
        for (const EmbeddingEntry& e : results)
            if (std::optional<EmbeddingEntry> made = binder->examine(e)) results[kept++] = *made;
    }
    results.resize(kept);
}

ResultDocument buildQueryResult(SearchResult results, StatementKind kind, Polarity polarity, MatchListing listing,
                                CountBound count) {
    if (results.empty()) {
        ResultDocument doc;
        doc.tree = emptyResult();
        return doc;
    }
    // Counting is decided before polarity, so a counted negated rule also yields a number.
    if (count.counts()) return countedMatchesDocument(results, count);
    // An exact statement overrides the caller's listing.
    if (polarity == Polarity::Positive && isExact(kind))
        return matchListDocument(std::move(results), MatchListing::CostZeroTrees);
    if (polarity == Polarity::Positive) return matchListDocument(std::move(results), listing);
    if (results.entries.size() != 1) throw InternalError("buildQueryResult: a negated rule has exactly one result");
    ResultDocument doc;
    doc.tree = xml::makeTree(ELNode{"0000", {}}, {results.entries.front().tree});
    return doc;
}

}  // namespace axf::app
