// Removal of accepted matches from a document tree (negated filters).
//
// A match (an embedding tree, labels value^queryNumber^position) is found in
// the document (labels value^position) by position alone: names and texts are
// never compared.
//  - A matched leaf of the embedding takes the matched document node away with
//    its whole subtree.
//  - A matched inner node takes away what its children matched and disappears
//    itself only when nothing is left below it; a boolean root ("and^1^0",
//    "or^1^0", "xor^1^0") reduces the children of the node it meets the same
//    way.
//  - Elsewhere the removal descends into the one child whose subtree can hold
//    the embedding's position (the first child whose next sibling begins after
//    it, or the last child); the nodes on the way down always stay.
//  - A document text is removed only by an embedding text at its position.
//
// Bound subtrees. Each NodeBinding names a query node and the document
// subtrees bound to the variable it carries (document labels, as the
// association search found them in the current document). The bindings are
// taken in list order: at the first document node, in the order the removal
// visits them, that an embedding node of the binding's query number matches,
// the embedding's children and then the bound subtrees are removed from that
// node's children, and the removal goes on with the bindings after it; a
// binding whose number is smaller than that of the embedding node met there
// is passed over. A bound subtree removes the child of that node at its
// position, whole.
//
// When nothing of the document remains, the result is the childless text
// "empty text"; removing anything from it leaves it as it is.
//
// Trees are never changed: the result shares every subtree the removals left
// untouched. DocumentEditor applies any number of removals one after the other
// in time proportional to what they touch (a node's children are searched by
// position, never scanned), and builds the remaining tree on demand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/PageMemory.h"
#include "index/DocumentTree.h"
#include "xml/XML.h"

namespace axf::query {

class TiedMatches;

// One variable's bound subtrees, tagged with the number of the query node
// that carries the variable.
struct NodeBinding {
    std::int64_t number = 0;
    xml::TreeList subtrees;
};

// A label component read as a decimal integer (optional blanks around an
// optional '-' and digits, range-checked). Throws axf::Fatal
// "Prelude.read: no parse" for any other text.
std::int64_t readLabelNumber(std::string_view text);

// Component k of a node's label read as a number: readLabelNumber of
// rootLabelComponent(t, k), with the same failures, read where it stands
// (no copy) when the label's first k components hold no backslash.
std::int64_t labelNumber(const xml::Tree* t, std::int64_t k);

// The children of the document node at the position: the search compares
// each element's own position and descends into the child whose subtree can
// hold the position (see above). Empty at a text, at an element without
// children, and when no node has the position.
xml::TreeList findSons(const xml::Tree* document, std::int64_t position);

// A document searched by position: its tree, and the sons of the node at a
// position (as findSons gives them in that tree). A built tree is searched by
// findSons; a document built on request can answer sons without building its
// whole tree.
struct DocumentSource {
    std::function<const xml::Tree*()> tree;
    std::function<xml::TreeList(std::int64_t)> sons;
    // The document's nodes by position, when it has them: removals then work
    // on positions (RemovalOverlay) and never build the whole tree.
    std::optional<index::DocumentTree> byPosition;

    DocumentSource(const xml::Tree* built);  // NOLINT: a built tree stands for itself
    DocumentSource(std::function<const xml::Tree*()> tree, std::function<xml::TreeList(std::int64_t)> sons)
        : tree(std::move(tree)), sons(std::move(sons)) {}
};

// The document as successive removals leave it.
class DocumentEditor {
public:
    explicit DocumentEditor(const xml::Tree* document);
    ~DocumentEditor();
    DocumentEditor(const DocumentEditor&) = delete;
    DocumentEditor& operator=(const DocumentEditor&) = delete;

    // Removes one embedding, with its bindings, from the current document.
    void remove(const xml::Tree* embedding, std::span<const NodeBinding> bindings);

    // The children of the current document node at the position (as findSons
    // gives them for the current document tree).
    xml::TreeList findSons(std::int64_t position);

    // The current document tree ("empty text" when nothing remains).
    const xml::Tree* current();

    struct Node;

private:
    std::unique_ptr<Node> root_;
    bool rootRemoved_ = false;
};

// A set of positions in [0, size()), growing only: a bit by position, with
// two summaries of 64 ways a level above the bits (whether each word below
// is full, and whether anything is in it), so that the next position in the
// set, or out of it, is found from any position in a few reads however the
// positions were added. Adding a run of positions costs a step for each
// word of the run that was not yet full: each word fills at most once.
// The bits are taken on the first insert (an empty set holds no memory), from
// fresh pages that read as zeros: only the pages of the words written are
// ever touched.
class PositionSet {
public:
    PositionSet() : PositionSet(0) {}
    explicit PositionSet(std::int64_t size) : size_(static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0))) {}

    std::int64_t size() const { return static_cast<std::int64_t>(size_); }
    bool contains(std::int64_t position) const {
        const auto p = static_cast<std::uint64_t>(position);
        return p < size_ && !levels_.empty() && (bits()[p >> 6] >> (p & 63) & 1);
    }
    // Adds every position of [first, last] (clipped to [0, size())).
    void insertRange(std::int64_t first, std::int64_t last);
    // The least position at or after `position` that the set does not hold;
    // size() when there is none, `position` itself when it lies outside
    // [0, size()).
    std::int64_t nextAbsent(std::int64_t position) const;
    // The least position at or after `position` that the set holds; size()
    // when there is none.
    std::int64_t nextPresent(std::int64_t position) const;
    // The bits themselves, for a reader that tests many positions in turn:
    // bit p % 64 of word p / 64 for each position p in [0, size()) (the
    // bits past size() are set), or nullptr while the set is empty.
    const std::uint64_t* bitWords() const { return levels_.empty() ? nullptr : bits(); }

private:
    // Where a level's words begin in the block: level 0 holds the bits,
    // level k >= 1 a bit for each word of level k - 1, in two arrays (full,
    // not empty) of the same length.
    struct Level {
        std::size_t full = 0, any = 0;  // word offsets in the block (the bits: `full`)
        std::size_t words = 0;
    };
    std::uint64_t* words() const { return reinterpret_cast<std::uint64_t*>(block_.data()); }
    std::uint64_t* bits() const { return words() + levels_[0].full; }
    void allocate();
    // Word w of level 0 became non-empty / full: the summaries above learn it.
    void markAny(std::size_t w);
    void markFull(std::size_t w);
    // The least index at or after `from` among the words of level 0 that
    // are not full (absent: true) or not empty (absent: false), climbing
    // the summaries; levels_[0].words when there is none.
    std::size_t nextWord(std::size_t from, bool absent) const;

    std::uint64_t size_;
    std::vector<Level> levels_;  // empty until the first insert
    PageBlock block_;
};

// The document as successive removals leave it, kept as the positions that
// the removals took over an indexed document's nodes (index::DocumentTree,
// which must have its nodes by position): removing a match touches only the
// positions it names, and nothing of the document is built but the subtrees
// that findSons hands out. The removals are those of DocumentEditor, with the
// same outcome on the same document, embeddings and bindings.
//
// A removed node takes its whole subtree; the removed positions are kept as
// a set of positions (a bit each), so that a walk of the remaining document
// in document order skips each run of removed positions in one step
// (skipRemoved), whatever the order the removals came in.
// While it lives, RemovalOverlay::removeEveryTiedChoice takes the verdict
// on a match of each list marked here to refuse it exactly where each of
// its trees read, taken alone, would be refused (conditions that keep or
// drop each tree's values apart and accept a match where one is kept): a
// refused match refuses each of its trees read alone, until a node below
// its root goes, and the matches that hold only such trees are passed
// over together. Where a BoundNumbersScope tells the query numbers that
// bind what the list's conditions read, a tree refused alone stays so
// until a removal reaches one of its nodes of those numbers (takes it, or
// something below it): its values are read there alone.
class RefusedByTreeScope {
public:
    explicit RefusedByTreeScope(std::vector<bool> lists);
    ~RefusedByTreeScope();
    RefusedByTreeScope(const RefusedByTreeScope&) = delete;
    RefusedByTreeScope& operator=(const RefusedByTreeScope&) = delete;
    // Whether the innermost live scope marks the list.
    static bool marks(std::size_t list);

private:
    std::vector<bool> lists_;
    const RefusedByTreeScope* previous_;
};

class RemovalOverlay {
public:
    explicit RemovalOverlay(index::DocumentTree document);

    // Removes one embedding, with its bindings, from the current document.
    void remove(const xml::Tree* embedding, std::span<const NodeBinding> bindings);

    // Removes every entry of a product of whole-query matches in the order
    // of its list (the first list outermost, the last one fastest), each as
    // remove() removes its joined embedding: a boolean root over one match
    // of each list, standing in `joinedOrder` (ResultSet::joinedOrder).
    // Every list holds at least one match tree that joins as itself. Each
    // match takes the bindings `bindingsOf(list, index)` gives it in the
    // document as it stands before the entry is removed (none without it),
    // or nothing when conditions refuse it there: an entry is removed only
    // when none of its matches is refused, and its bindings must be those of
    // its matches, each bound alone. Time grows with the matches and with
    // what the removals take, not with the number of entries (see
    // ChoiceRemoval.cpp).
    //
    // `binds`, where given, holds for the query number of every node that
    // binds a variable in the matches (it may hold for others too): a
    // removal then makes a match dirty only where it reaches what the
    // match's removal and bindings read (see ChoiceRemoval.cpp), not
    // wherever it falls below the match's root.
    using MatchBindings = std::function<std::optional<std::vector<NodeBinding>>(std::size_t list, std::size_t index)>;
    using QueryNumberTest = std::function<bool(std::int64_t queryNumber)>;
    void removeEveryChoice(const std::vector<std::vector<const xml::Tree*>>& lists, std::span<const std::size_t> joinedOrder,
                           const MatchBindings& bindingsOf = nullptr, const QueryNumberTest& binds = nullptr);

    // removeEveryChoice where the conditions accept an entry by what its
    // matches cover together: each match gives its bindings and the set of
    // `names` names it covers (a bit each, at most kMostCoveredNames),
    // or nothing when conditions refuse it alone, in the document as it
    // stands before the entry is removed; an entry is removed when none of
    // its matches is refused and together they cover every name. A match's
    // bindings and cover must be its own, whatever the other matches. Time
    // grows as for removeEveryChoice: an entry whose matches are known to
    // cover too little together is passed over, as a refused match is.
    // `acceptedCovers`, where given, tells which sets of names (a bit for
    // each set) accept an entry in place of the full set alone: a set that
    // holds an accepted one must be accepted too.
    struct CoveringBindings {
        std::vector<NodeBinding> bindings;
        std::uint32_t covers = 0;
    };
    static constexpr std::size_t kMostCoveredNames = 5;
    using MatchCoverage = std::function<std::optional<CoveringBindings>(std::size_t list, std::size_t index)>;
    void removeEveryCoveringChoice(const std::vector<std::vector<const xml::Tree*>>& lists,
                                   std::span<const std::size_t> joinedOrder, const MatchCoverage& coverageOf, std::size_t names,
                                   std::optional<std::uint64_t> acceptedCovers = std::nullopt,
                                   const QueryNumberTest& binds = nullptr);

    // removeEveryChoice over lists whose entries may stand for several tied
    // matches (TiedMatches): each list as the list of every match its
    // entries stand for, in the order a TiedMatchCursor makes them, which is
    // never made. The matches of one entry share its root. A match takes
    // the bindings `bindingsOf(list, match)` gives it, or nothing when
    // conditions refuse it; the verdict must follow from the document below
    // the match's root and from the trees of the match, standing for
    // themselves, for which `reads(list, tree)` holds (a refused run of such
    // trees is passed over until a node below that root goes).
    using TiedMatchBindings = std::function<std::optional<std::vector<NodeBinding>>(std::size_t list, const xml::Tree* match)>;
    using TreesRead = std::function<bool(std::size_t list, const xml::Tree* tree)>;
    void removeEveryTiedChoice(const std::vector<std::vector<const xml::Tree*>>& lists, const TiedMatches& ties,
                               std::span<const std::size_t> joinedOrder, const TiedMatchBindings& bindingsOf,
                               const TreesRead& reads);
    // removeEveryTiedChoice where the conditions accept an entry by what
    // its matches cover together, as removeEveryCoveringChoice accepts one:
    // each match gives its bindings and the names it covers, or nothing
    // when conditions refuse it alone. Its verdict and its cover must both
    // follow from the document below its root and from the trees `reads`
    // holds for: an entry that cannot cover an accepted set with the
    // matches before it is passed over by its run of those trees, as a
    // refused one is.
    using TiedMatchCoverage = std::function<std::optional<CoveringBindings>(std::size_t list, const xml::Tree* match)>;
    void removeEveryTiedCoveringChoice(const std::vector<std::vector<const xml::Tree*>>& lists, const TiedMatches& ties,
                                       std::span<const std::size_t> joinedOrder, const TiedMatchCoverage& coverageOf,
                                       std::size_t names, std::optional<std::uint64_t> acceptedCovers, const TreesRead& reads);

    // How many removals of a node (or of the whole document) have happened:
    // a removal that leaves it unchanged changed nothing.
    std::uint64_t changeCount() const { return changes_; }
    // How many removals of a match (alone, or as a part of a joined entry)
    // were run: the work the removals took, whatever they took.
    std::uint64_t removalsRun() const { return removalsRun_; }

    // The children of the current document node at the position, as trees
    // (as DocumentEditor::findSons gives them).
    xml::TreeList findSons(std::int64_t position);
    // The same children as findSons, each as the document first had it: a
    // child that lost nodes below it is not rebuilt. For a reader of their
    // positions and kinds alone (the bindings of a removal that no
    // condition reads), which then costs no new nodes however often the
    // same children are asked for.
    xml::TreeList remainingSons(std::int64_t position);

    // The same children again, each an element with children standing as
    // its node alone (a childless node of its label, made once for the
    // run): for a reader of their positions and kinds that reads what lies
    // below them by position (ConditionChecker::readAfterRemovals), so
    // that no subtree of the document is built for it.
    xml::TreeList remainingNodesAlone(std::int64_t position);

    // The current document as a tree ("empty text" when nothing remains).
    const xml::Tree* current();

    // The document's nodes; the document is the subtree at position 1.
    const index::DocumentTree& document() const { return document_; }
    // True when the removals took the whole document.
    bool rootRemoved() const { return rootRemoved_; }
    // The position itself when no removal took it; otherwise the first
    // position after the removed range that holds it. Walking the children
    // of a remaining node: c = skipRemoved(node + 1), then
    // c = skipRemoved(last(c) + 1), while c <= last(node).
    std::int64_t skipRemoved(std::int64_t position) const;
    // The removed positions as bits (PositionSet::bitWords): nullptr while
    // nothing was removed. For a walk of the remaining document that tests
    // every position, as nextRemaining does.
    const std::uint64_t* removedBits() const { return removed_.bitWords(); }
    // skipRemoved for a walk of the remaining document, in constant time for
    // each removed node passed over: only for a position whose enclosing
    // nodes all remain (the first child of a remaining element, the position
    // after a remaining node's subtree). There the removed ranges that hold
    // it are made of removed nodes beginning one after the other, from it on.
    std::int64_t nextRemaining(std::int64_t position) const {
        while (position <= end_ && removedAt(position)) position = document_.last(position) + 1;
        return position;
    }

    // For a reader that follows the removals as they come (a condition read
    // again after each one): whether some removal took a node strictly
    // below the remaining node at the position; the current subtree there
    // (as findSons gives it, built once until a removal below it); and every
    // position a removal took so far, in the order of the removals (each
    // taking its whole subtree), so that a reader that has seen the first n
    // of them learns what changed since from the rest.
    bool changedBelow(std::int64_t position) const { return touchedBelow(position); }
    const xml::Tree* currentSubtree(std::int64_t position) { return build(position); }
    std::span<const std::int64_t> removedInOrder() const { return removals_; }
    // Whether the element at the position has no remaining child.
    bool childless(std::int64_t position) const { return noChildLeft(position); }

private:
    class Pass;  // one removal
    // removeEveryChoice, or with `coverageOf` removeEveryCoveringChoice.
    void removeChoices(const std::vector<std::vector<const xml::Tree*>>& lists, std::span<const std::size_t> joinedOrder,
                       const MatchBindings& bindingsOf, const MatchCoverage& coverageOf, std::size_t names,
                       std::uint64_t acceptedCovers, const QueryNumberTest& binds);
    // removeEveryTiedChoice, or with `coverageOf` removeEveryTiedCoveringChoice.
    void removeTiedChoices(const std::vector<std::vector<const xml::Tree*>>& lists, const TiedMatches& ties,
                           std::span<const std::size_t> joinedOrder, const TiedMatchBindings& bindingsOf,
                           const TiedMatchCoverage& coverageOf, std::uint32_t everyName, std::uint64_t acceptedCovers,
                           const TreesRead& reads);
    // What one match tree under a joined root removes: the root's own step
    // for that child.
    void removeJoinedPart(const xml::Tree* part, std::span<const NodeBinding> bindings);
    bool kept(std::int64_t position) const { return skipRemoved(position) == position; }
    // The remaining children of the node at the position: those below which
    // something was removed rebuilt (rebuildTouched), or each as the
    // document first had it.
    xml::TreeList sonsLeft(std::int64_t position, bool rebuildTouched);
    // True when the element at the position has no remaining child.
    bool noChildLeft(std::int64_t position) const;
    // Where nothing below the top element remains: the document taken whole
    // (the removal under way takes it all, and nothing after it changes
    // anything); false otherwise.
    bool takenWhole();
    // True when the position is a remaining child of the node.
    bool isChildLeft(std::int64_t node, std::int64_t position);
    // Something below the remaining node at the position was removed.
    bool touchedBelow(std::int64_t position) const;
    void removeNode(std::int64_t position);
    // True when a removal took the node at the position, alone or inside a
    // removed subtree.
    bool removedAt(std::int64_t position) const { return removed_.contains(position); }
    // The current subtree at a remaining position.
    const xml::Tree* build(std::int64_t position);
    // The subtree built at the position, where no removal below it came
    // since; nullptr otherwise.
    const xml::Tree* builtAndCurrent(std::int64_t position);

    index::DocumentTree document_;
    std::int64_t end_;     // last position of the document
    PositionSet removed_;  // every position a removal took, over [0, end_ + 1] (end_ + 1 never)
    // The children of each node with many, listed when first asked for.
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> children_;
    // The subtrees build() made, by position, each with the length of
    // `removals_` when it was last known current; and the positions
    // removeNode took, in order.
    struct BuiltSubtree {
        const xml::Tree* tree;
        std::size_t current;
    };
    std::unordered_map<std::int64_t, BuiltSubtree> built_;
    std::unordered_map<std::int64_t, const xml::Tree*> nodesAlone_;  // by position, as remainingNodesAlone made them
    std::vector<std::int64_t> removals_;
    bool rootRemoved_ = false;
    std::uint64_t changes_ = 0;
    std::uint64_t removalsRun_ = 0;
    std::function<void(std::int64_t)> onRemoved_;  // told of each node once removed, when set
};

}  // namespace axf::query
