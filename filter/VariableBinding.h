// Variable binding over the results of a rule's query.
//
// For each result, the query's variables are bound to the document subtrees
// below the matched nodes that the match itself does not cover (findVars);
// the rule's conditions filter those bindings (ConditionCheck.h); then a positive
// rule answers with the accepted results, each tree rebuilt with the bound
// subtrees hung under their variables' nodes and every label cut to its
// first component (rebuildWithBindings), and a negated rule removes each accepted
// match, bound subtrees included, from the document (MatchRemoval.h) and answers
// with what is left.
//
// Variable names. A variable binds under its own name, whole ("X", "Name",
// "City"); the copies that the extended annotation makes of a one-letter
// variable X are named with the copy mark ("~X") and bind as X.
//
// Bound subtrees are the document's own subtrees, shared, with their document
// labels (name^position); they are cut for printing only when a positive
// result is rebuilt. For a negated rule every result is bound against the
// document as the removals of the results before it left it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter/ConditionCheck.h"
#include "index/DocumentTree.h"
#include "index/EmbeddingEntry.h"
#include "query/MatchRemoval.h"
#include "query/QueryAnnotation.h"
#include "xml/XML.h"

namespace axf::filter {

// The query's variables: (number of the query node that carries the variable,
// as decimal text; variable name), in ascending node-number order. The
// copies of a variable may stand as a run (query::VariableRun): the walk of
// a result looks up only the numbers it meets.
using QueryVariables = query::VariableList;

// The name under which a variable entry binds: a copy binds as the variable
// it copies. An empty name is an InternalError.
std::string associationName(const std::string& name);

// The root of cutLabelsWithAttributes(t), for walks that do not build the
// tree: a text (its cut text in `label`) or an element (its cut name, the
// attributes its '@' children become, and the other children, uncut, in
// `kids`). It reads the root's children (and the only child of an '@'
// child) before the other subtrees, so checkCutLabels first keeps the
// failure that of cutLabels.
struct CutNode {
    bool text = false;
    std::string label;
    xml::AttList attributes;
    xml::TreeList kids;
};
CutNode cutNode(const xml::Tree* t);

// Fails exactly as cutLabels fails on the tree, without building anything.
void checkCutLabels(const xml::Tree* t);

// A bound element that a rebuilt result holds by its place in the document
// rather than as a cut copy (ResultBinder::examine, for a rule without
// conditions over a document by position): the result's tree holds a
// childless node in its place, which a printer that knows it writes as the
// element's subtree cut for printing, straight from the document's nodes,
// and which fails as a failure node wherever anything else reads it. So
// printing a large bound element neither builds its subtree nor a cut copy
// of it.
struct SubtreeByPosition {
    index::DocumentTree document;
    std::int64_t position = 0;
};
// The element a node of a rebuilt result stands for, or null for any other
// node.
const SubtreeByPosition* subtreeByPosition(const xml::Tree* t);

// A passing element's tested text that a rebuilt result holds shared with
// the text the conditions read it in (ResultBinder::examine, for a rule
// with a pattern condition over a document by position), in place of a text
// leaf of its own: the text of the leaf that stands for it, for a printer
// that knows it, which writes it as that leaf; absent for any other node,
// which fails as a failure node wherever anything else reads it.
std::optional<std::string_view> heldTextOf(const xml::Tree* t);

// Which accepted results of a positive rule get their rebuilt tree: all of
// them (a match list that prints every result), only those of cost 0 (an
// exact statement prints no other), or none (a count reads no tree). A
// result that is not rebuilt is still bound and checked when the rule has
// conditions (they decide whether it is accepted, and their failures fire as
// they would); without conditions it is accepted without being bound.
enum class ResultTrees { All, CostZero, None };

// The decisions of bindResults one result at a time, for a caller that
// hands results on as they are accepted (a failure of the conditions then
// comes when the result that causes it is examined).
//
// What is derived from a bound subtree is derived once for the run, not once
// per result: its cut copy (each document node is cut at most once, so the
// copies of nested subtrees share their nodes), its tested text, its
// condition value. Bound subtrees are inserted into rebuilt trees cut, their
// attribute elements already turned into attributes (cutLabelsWithAttributes;
// the printer's query::restoreAttributes then finds nothing left to turn).
// Nodes of a part rebuilt for one use (ResultBinder::rebuiltPartIn): each
// part made there takes the nodes of the one before, so that a caller that
// prints each part once, right after making it, holds no more as it prints
// more.
class ReusedPartNodes {
public:
    // Every node free again (the part made last is gone).
    void clear() { used_ = 0; }
    const xml::Tree* make(xml::XMLNode value, std::span<const xml::Tree* const> children);
    // Whether t is one of these nodes (it changes with the next part made).
    bool holds(const xml::Tree* t) const {
        // A few blocks, each twice the one before: an address check each.
        const auto at = reinterpret_cast<std::uintptr_t>(t);
        for (const Block& b : blocks_)
            if (at - reinterpret_cast<std::uintptr_t>(b.nodes.get()) < b.size * sizeof(xml::Tree)) return true;
        return false;
    }

private:
    struct Block {
        std::unique_ptr<xml::Tree[]> nodes;
        std::size_t size = 0;
    };
    std::vector<Block> blocks_;
    std::vector<std::vector<const xml::Tree*>> kids_;  // each node's children, by node in block order
    std::size_t used_ = 0;
};

class ResultBinder {
public:
    // The document's tree is read only by a negated rule, or by whatever
    // reads it through document(). `trees` (positive rule): which accepted results
    // are rebuilt; the others keep a null tree.
    ResultBinder(const QueryVariables& variables, const query::DocumentSource& document, const RuleConditions& conditions,
                 Polarity polarity, ResultTrees trees = ResultTrees::All);
    ~ResultBinder();
    ResultBinder(const ResultBinder&) = delete;
    ResultBinder& operator=(const ResultBinder&) = delete;

    // Absent when the result is not accepted. Positive rule: the result with
    // its tree rebuilt. Negated rule: the result as given, its match (with its
    // bound subtrees) now removed from the document.
    std::optional<index::EmbeddingEntry> examine(const index::EmbeddingEntry& result);

    // For a caller that binds the parts of a positive result apart: where
    // each part binds, in the result's tree, what it binds alone under the
    // result's root, the result binds what its parts bind, put together in
    // the order they stand there. partBindings is what one part (alone under
    // the root) binds; accepts is examine's verdict on the result from what
    // it binds. Both fail where examine fails, the first call first.
    Association partBindings(const index::EmbeddingEntry& part);
    bool accepts(Association whole);

    // For a caller that prints the parts of an accepted positive result
    // apart (a result that stands for several tied matches): the result's
    // bindings as the conditions accept them, each value narrowed as they
    // narrow it and cut for printing, or nothing when they refuse it (where
    // examine refuses it); it fails where examine fails. rebuiltPart gives a
    // part of the result (a subtree of its tree) as the result's rebuilt tree
    // holds it with those bindings.
    std::optional<std::vector<query::NodeBinding>> printedBindings(const xml::Tree* result);
    // The same from what the result binds, its parts' partBindings put
    // together, its tree not walked again.
    std::optional<std::vector<query::NodeBinding>> printedBindingsOf(Association whole);
    static const xml::Tree* rebuiltPart(std::span<const query::NodeBinding> bindings, const xml::Tree* part);
    // rebuiltPart, the nodes it makes taken from `nodes` (cleared first)
    // rather than made for the run: for a caller that reads the part only
    // until it makes the next one there. The bound subtrees are shared.
    static const xml::Tree* rebuiltPartIn(std::span<const query::NodeBinding> bindings, const xml::Tree* part,
                                          ReusedPartNodes& nodes);

    // For a caller that reads of the bound subtrees only what the conditions
    // read (a count): while on, a positive rule over a document by position
    // binds each element with more than one node below it as a stand-in of
    // two nodes, made once for the run from the document's nodes without
    // building the subtree: the element's own label over one text that
    // joins every text below it by single blanks (or, with no text below,
    // over one childless element). Conditions read the same values of it
    // as of the subtree; nothing else may read the bindings made while it is
    // on (no tree rebuilt, no bindings printed). Off by default; a negated
    // rule always binds the document's own nodes.
    void bindValuesOnly(bool on);

    // The document as the removals left it (negated rule; "empty text" when
    // nothing remains), or the document given (positive rule). Labels are not cut.
    const xml::Tree* document();

    // Negated rule over a document by position (DocumentSource::byPosition): the
    // removals so far, over the document's nodes, from which the remaining
    // document can be walked without building it. Null otherwise.
    std::shared_ptr<const query::RemovalOverlay> reduced() const;

    // Negated rule over a document by position: removes every entry of a
    // product of matches as examine() would remove each in turn
    // (query::RemovalOverlay::removeEveryChoice), where an entry binds what
    // its matches bind alone (a list whose `binds` is false binds nothing)
    // and the rule's conditions, split by list (`byLeaf`, empty for each
    // list without conditions), accept an entry exactly when each list's
    // conditions accept its match there, keeping the same values; no
    // condition can fail. Each match is bound in the document as the entry's
    // removal finds it.
    void removeEveryChoice(const std::vector<std::vector<const xml::Tree*>>& lists, std::span<const std::size_t> joinedOrder,
                           const std::vector<bool>& binds, const std::vector<RuleConditions>& byLeaf);
    // The same where the lists' entries may stand for several tied matches
    // (query::RemovalOverlay::removeEveryTiedChoice), under conditions over
    // the variables: `reads` tells the trees that bind what a list's
    // conditions read.
    void removeEveryTiedChoice(const std::vector<std::vector<const xml::Tree*>>& lists, const query::TiedMatches& ties,
                               std::span<const std::size_t> joinedOrder, const std::vector<bool>& binds,
                               const std::vector<RuleConditions>& byLeaf, const query::RemovalOverlay::TreesRead& reads);

private:
    struct Impl;
    // The bindings of a match of one of `lists` lists as those two removals
    // take them, or nothing where its list's conditions refuse it.
    query::RemovalOverlay::TiedMatchBindings choiceBindings(std::size_t lists, const std::vector<bool>& binds,
                                                            const std::vector<RuleConditions>& byLeaf);
    std::unique_ptr<Impl> impl_;
};

// Binds values only (ResultBinder::bindValuesOnly) while it lives, or until
// end(): for code that reads the bound subtrees through the conditions alone.
class ValuesOnlyBinding {
public:
    explicit ValuesOnlyBinding(ResultBinder& binder) : binder_(&binder) { binder_->bindValuesOnly(true); }
    ~ValuesOnlyBinding() { end(); }
    ValuesOnlyBinding(const ValuesOnlyBinding&) = delete;
    ValuesOnlyBinding& operator=(const ValuesOnlyBinding&) = delete;

    // Whole subtrees are bound again from here on.
    void end() {
        if (binder_) std::exchange(binder_, nullptr)->bindValuesOnly(false);
    }

private:
    ResultBinder* binder_;
};

// Negated rule without conditions: whether removing each match of `lists`
// (the matches of a product's leaves, joined or apart) with what it binds
// takes exactly what removing it with no bindings takes, wherever its
// removal finds the document. It does when every node of a match that
// carries one of the variables is a leaf of the match, and its number stands
// at no other node of the match nor in another list's matches (so that a
// binding is taken, joined or apart, at the node it was made for): such a
// node binds every child it has left (none is matched below it), and the
// removal takes those children and then the node, left empty, as it takes
// the node whole without bindings; a binding taken nowhere changes nothing.
// False for a label it cannot read.
bool bindingsTakeNothingMore(const std::vector<std::vector<const xml::Tree*>>& lists, const QueryVariables& variables);

// The rule's answer from its results:
//  - positive rule: the accepted results in order, fields kept, trees rebuilt;
//  - negated rule: the one entry (1, 0, 0, 0, 0, remaining document),
//    "empty text" when nothing remains.
// No results: empty for a positive rule, the unchanged document for a
// negated one. A query without variables and with conditions accepts
// nothing. A condition variable that the query does not declare ends the run
// with "Attention: variable <name>doesn't exists." when the results are
// examined.
index::EntryList bindResults(const index::EntryList& results, const QueryVariables& variables,
                             const query::DocumentSource& document, const RuleConditions& conditions, Polarity polarity,
                             ResultTrees trees = ResultTrees::All);

}  // namespace axf::filter
