// Internal: for this folder and its tests. The folding of a rule's query,
// whose root may be an `and`, `or` or `xor` group of whole queries, into its
// results (QueryTreeEvaluation.cpp), and the pieces of it that the rule's
// evaluation (RuleEvaluation.cpp) and its result document share.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/RuleEvaluation.h"
#include "common/Lazy.h"
#include "query/Embedding.h"
#include "query/QueryAnnotation.h"
#include "query/ResultSet.h"
#include "xml/XML.h"

namespace axf::app {

// The results of a query: a list, or a product of whole-query lists kept
// unbuilt (query/ResultSet.h), whose entries are made only where something
// reads them.
struct QueryResults {
    SearchResult list;
    query::ResultSetPtr product;  // when set, the results are its entries and `list` is empty
    // Where the product is its own lowest-cost run (the `or` fold's runs
    // joined), the cost of each of its entries: a fold above reads it as it
    // is, never copying it.
    std::optional<std::int64_t> runCost{};
};

// The value of a query, a group operand or a simple query. The results are
// computed on first use.
struct QueryOutcome {
    Lazy<QueryResults> results;
    query::VariableList variables;
    std::int64_t lastNumber = 0;
};

// The annotations of simple queries by root and first number, each kept
// while some evaluation holds it, so that two evaluations of one query (an
// `or` operand searched for its matches of cost 0 first, then whole) share
// one.
struct AnnotationShare {
    template <class Annotation>
    using Memo = std::map<std::pair<const xml::Tree*, std::int64_t>, std::weak_ptr<const Annotation>>;
    Memo<query::QueryAnnotation> extended;
    Memo<query::PlainAnnotation> plain;
    // Whether a whole query (the rule's, or an operand of a group) holds a
    // selector that may fail, by its root: each group is read once however
    // many evaluations of it ask.
    std::unordered_map<const xml::Tree*, bool> failingSelector;
    // The outcomes of `or` groups searched for their matches of cost 0 or
    // for their lowest cost (EvalContext::exactOnly, lowestCostOnly), by
    // root, first number and those two: a right-nested `or` searches each
    // level below so both from the level above and from its own, and both
    // read one outcome. Within one whole query, the context of an
    // evaluation differs from the rule's only in those two.
    std::map<std::tuple<const xml::Tree*, std::int64_t, bool, bool>, QueryOutcome> orOutcomes;
};

// The evaluation context shared by all operands of a rule.
struct EvalContext {
    StatementKind kind = StatementKind::Best;
    Polarity polarity = Polarity::Positive;  // negated: every embedding, deletion allowed
    bool negated() const { return polarity == Polarity::Negated; }
    const index::IndexedDocument* document = nullptr;
    bool exactOnly = false;  // only the matches of cost 0 are read
    bool coverOnly = false;  // only the nodes the matches cover together are read
    // ... also of a query that binds variables (each match removed with what
    // it binds; a product of whole queries is removed entry by entry).
    bool coverBinding = false;
    // The variable names the conditions read where the ties of a search are
    // merged and conditions checked on the merged entries: ties that bind one
    // of them stand apart, since each binds its own value.
    std::vector<std::string> namesRead{};
    // Read for its lowest cost and its failure alone, inside a scope that
    // merges ties (the merged search of an `or`'s operand).
    bool lowestCostOnly = false;
    std::shared_ptr<AnnotationShare> annotations{};  // where set, annotations made once per query
};

// Whether `q` is an `and`, `or` or `xor` group of whole queries; its name is
// stored in `*name`.
bool isGroupRoot(const xml::Tree* q, std::string_view* name);

// Whether a statement lists only the matches of cost 0.
bool isExact(StatementKind kind);

// The entries of a list, its pending failure raised first; a product is made
// plain into `made`.
query::EntrySpan entriesOf(const QueryResults& r, EntryList& made);

// Whether a label of the query holds a selector that may fail.
bool hasFailingSelector(const xml::Tree* q);

// How many query nodes the checks for a selector that may fail of this
// thread have read (for tests).
std::uint64_t failingSelectorNodesRead();

// A rule's whole query, whose root may be an `and`, `or` or `xor` group of
// queries, its query nodes numbered from `n`.
QueryOutcome evaluateQueryTree(const EvalContext& ctx, std::int64_t n, const xml::Tree* q);

// How many steps of the `xor` folds of mode all of this thread gave the
// empty list without reading either list, as the conditions refuse every
// result of both (for tests).
std::uint64_t xorStepsSettledUnread();

// How many groups of queries the evaluations of whole queries of this
// thread have made outcomes of (for tests).
std::uint64_t groupsEvaluated();

}  // namespace axf::app
