// The variables and conditions step as the driver calls it: the accepted
// matches of a positive rule, and the reduced document of a negated one.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "filter/Rule.h"
#include "filter/VariableBinding.h"
#include "index/DocumentTree.h"
#include "index/EmbeddingEntry.h"
#include "query/MatchRemoval.h"
#include "query/QueryAnnotation.h"
#include "query/TiedMatches.h"
#include "xml/XML.h"

namespace axf::app {

// Positive rule: the results whose bindings satisfy the conditions, in their
// order, each rebuilt with bare labels; `trees` says which of them are
// rebuilt (the others keep a null tree: nothing prints them).
index::EntryList acceptedMatches(const index::EntryList& adjusted, const query::VariableList& queryVariables,
                                 const query::DocumentSource& document, const filter::RuleConditions& conditions,
                                 filter::ResultTrees trees);

// The binder behind acceptedMatches, for a caller that examines the results
// one at a time (a list made while it is printed).
std::unique_ptr<filter::ResultBinder> resultBinder(const query::VariableList& queryVariables,
                                                   const query::DocumentSource& document,
                                                   const filter::RuleConditions& conditions, filter::ResultTrees trees);

// An indexed document's tree as the variables step searches it: sons by
// position without building the whole tree.
query::DocumentSource documentSource(const index::DocumentTree& tree);

// Negated rule over a document whose nodes are kept by position
// (documentSource of a tree made by a walk): the accepted matches removed,
// kept as the removed positions over the document's nodes, from which the
// printer writes the remaining document (writeReducedDocument) without
// building it.
std::shared_ptr<const query::RemovalOverlay> reducedOverlay(const index::EntryList& adjusted,
                                                            const query::VariableList& queryVariables,
                                                            const query::DocumentSource& document,
                                                            const filter::RuleConditions& conditions);
// The same over entries handed one at a time by `entries`, which calls its
// argument with each in order (a visitor that keeps none of them).
using EntryStream = std::function<void(const std::function<bool(const index::EmbeddingEntry&)>&)>;
std::shared_ptr<const query::RemovalOverlay> reducedOverlay(const EntryStream& entries, const query::VariableList& queryVariables,
                                                            const query::DocumentSource& document,
                                                            const filter::RuleConditions& conditions);

// The same for a caller that passes over entries it knows the conditions
// refuse: `entries` calls `examine` with each entry it does not pass over,
// in order, which tells whether the conditions accepted it, and may call
// `changes` for the number of removals so far (a refused entry is refused
// again while it stays the same and nothing is removed) and `bindings` for
// what a tree binds in the document as the removals left it (as examine
// binds it, the conditions unchecked).
using PartBindings = std::function<filter::Association(const xml::Tree*)>;
using ExaminedEntryStream = std::function<void(const std::function<bool(const index::EmbeddingEntry&)>& examine,
                                               const std::function<std::uint64_t()>& changes, const PartBindings& bindings)>;
std::shared_ptr<const query::RemovalOverlay> reducedOverlay(const ExaminedEntryStream& entries,
                                                            const query::VariableList& queryVariables,
                                                            const query::DocumentSource& document,
                                                            const filter::RuleConditions& conditions);

// The same for a caller that also follows what the removals took: `entries`
// is handed the document as the removals leave it, its changeCount() the
// `changes` above.
using FollowedEntryStream = std::function<void(const std::function<bool(const index::EmbeddingEntry&)>& examine,
                                               const query::RemovalOverlay& reduced, const PartBindings& bindings)>;
std::shared_ptr<const query::RemovalOverlay> reducedOverlayFollowed(const FollowedEntryStream& entries,
                                                                    const query::VariableList& queryVariables,
                                                                    const query::DocumentSource& document,
                                                                    const filter::RuleConditions& conditions);

// The same without conditions, every entry removed a second time after all
// of them (see removeMatches in RuleEvaluation.cpp): nothing where that
// second pass takes anything more.
std::shared_ptr<const query::RemovalOverlay> reducedOverlayRemovingTwice(const EntryStream& entries,
                                                                         const query::VariableList& queryVariables,
                                                                         const query::DocumentSource& document);

// Negated rule over a document by position: every entry of a product of
// matches removed, `lists` holding the trees of each leaf's matches, where
// each entry binds what its leaves bind alone (`binds`: the leaves that
// bind; see leafBinding) and the conditions are checked leaf by leaf
// (`byLeaf`: see conditionsByLeaf; `conditions` are the rule's).
std::shared_ptr<const query::RemovalOverlay> reducedEveryChoice(
    const std::vector<std::vector<const xml::Tree*>>& lists, std::span<const std::size_t> joinedOrder,
    const std::vector<bool>& binds, const query::VariableList& queryVariables, const query::DocumentSource& document,
    const filter::RuleConditions& conditions, const std::vector<filter::RuleConditions>& byLeaf);

// The same under conditions where the lists' entries may stand for several
// tied matches (`ties`), each list as the list of every match its entries
// stand for; `reads` tells the trees that bind what a list's conditions
// read (see query::RemovalOverlay::removeEveryTiedChoice).
std::shared_ptr<const query::RemovalOverlay> reducedEveryTiedChoice(
    const std::vector<std::vector<const xml::Tree*>>& lists, const query::TiedMatches& ties,
    std::span<const std::size_t> joinedOrder, const std::vector<bool>& binds, const query::VariableList& queryVariables,
    const query::DocumentSource& document, const filter::RuleConditions& conditions,
    const std::vector<filter::RuleConditions>& byLeaf, const query::RemovalOverlay::TreesRead& reads);

// Negated rule without conditions: whether removing each match of a
// product's leaves (`lists`) with what it binds takes what removing it alone
// takes (filter::bindingsTakeNothingMore), so that the product is removed as
// one without variables.
bool bindingsTakeNothingMore(const std::vector<std::vector<const xml::Tree*>>& lists, const query::VariableList& queryVariables);

// Negated rule over a built document tree (one without nodes by position):
// the document with the accepted matches removed ("empty text" when nothing
// is left), its labels as they are. It is checked for the failures of
// cutting its labels (filter::checkCutLabels); the printer cuts them and
// turns its attribute elements back into attributes (writeCutFormattedXML).
const xml::Tree* reducedDocument(const index::EntryList& adjusted, const query::VariableList& queryVariables,
                                 const xml::Tree* document, const filter::RuleConditions& conditions);

}  // namespace axf::app
