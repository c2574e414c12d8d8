// Joined result trees: the root of one operand over the children of every
// operand, built plain, deferred while a JoinScope lives, or covering while a
// CoverScope lives.
//
// Joined trees whose operand roots are not both elements have no result. Such
// a join does not fail when it is made: it yields a failure tree
// (FailureTree.h) that fails only when something reads it, so that a run which
// never prints the tree (a count) does not fail.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/EmbeddingEntry.h"
#include "query/ResultSet.h"
#include "query/TiedMatches.h"
#include "xml/XML.h"

namespace axf::query {

using index::EmbeddingEntry;
using index::EntryList;
using EntrySpan = std::span<const EmbeddingEntry>;

// ---------------------------------------------------------------------------
// Deferred joins.
//
// While a JoinScope lives on a thread, the joins of this file build each
// joined tree in constant time: a node with the joined root's name and
// attributes that stands for the concatenation of its operands' children
// (which may be deferred joins themselves). Folding many operands or many
// nested groups then costs what the result holds, not the square of it.
// A join of operands that hold no deferred join and have a few children
// between them is built plain at once, at the same cost, and leaves resolve
// nothing to make.
// Nothing outside the scope ever sees such a node: the scope's owner turns
// every tree it hands out into a plain one with resolve. Whoever builds a
// tree over one that may hold deferred joins (the descendant walk) tells the
// scope with noteParent, so that resolve visits only the trees that hold
// some and leaves every other tree as it is.
class JoinScope {
public:
    JoinScope();
    ~JoinScope();
    JoinScope(const JoinScope&) = delete;
    JoinScope& operator=(const JoinScope&) = delete;

    // The tree with every deferred join below it made plain; a tree without
    // any is returned itself, and a shared part is made plain once.
    const xml::Tree* resolve(const xml::Tree* t);
    // Records that `parent` was built over `child` in the active scope.
    static void noteParent(const xml::Tree* parent, const xml::Tree* child);
    // Whether, in the active scope, the tree holds a deferred join.
    static bool holdsDeferred(const xml::Tree* t);

    struct State;

private:
    std::unique_ptr<State> state_;
    State* previous_;
};

// ---------------------------------------------------------------------------
// Covering joins.
//
// Some readers of a search's matches use only the document nodes they cover
// together (the removal of matches from a document, with no variable, no
// condition): for them the product of two
// tied runs of one position holds nothing that a few of its entries do not
// already cover. While a CoverScope lives on a thread, the joins of mode all
// emit, at a position where every run joined is of one cost, only the
// entries of the full product in which at most one operand's entry is not
// the first of its run: the first entry of the product, every entry of every
// run, in the order of the full list and at the same cost, so that each
// reader of the list above (a walk to parents, another join, the removal)
// meets the same positions, costs and covered nodes in the same order.
class CoverScope {
public:
    CoverScope();
    ~CoverScope();
    CoverScope(const CoverScope&) = delete;
    CoverScope& operator=(const CoverScope&) = delete;

private:
    bool previous_;
};

// While it lives, joins are full products even where a CoverScope lives:
// the search below a query node whose selector picks the k-th of its
// matches, ties included, each of which must be there.
class FullJoinScope {
public:
    FullJoinScope();
    ~FullJoinScope();
    FullJoinScope(const FullJoinScope&) = delete;
    FullJoinScope& operator=(const FullJoinScope&) = delete;

private:
    bool previous_;
};

// ---------------------------------------------------------------------------

// Whether a CoverScope lives on this thread, and no FullJoinScope inside it.
bool coveringJoinsActive();
// How many times so far on this thread a covering join may have left out
// an entry of the full product (a reader compares the figure before and
// after a search); noted by the joins.
std::uint64_t coveringJoinsDropped();
void noteCoveringJoinDropped();

// ---------------------------------------------------------------------------
// Counted ties.
//
// A reader that only counts a search's matches (a count without conditions)
// needs of the equally cheap matches below one parent match only how many
// there are.
// While a TieCountScope lives on a thread, the descendant walk of mode all
// gives a parent match one entry for all its equally cheap choices, and each
// tree stands for as many matches as tieCount tells: the sum over the choices
// it stands for, the product over the operands a join puts together. Lists
// keep their positions, costs and order; their runs of ties below one parent
// match shrink to one entry. A count that does not fit ends the run with
// countOverflowMessage.
//
// Given a TiedMatches, the scope lists the ties as well: every tree that
// stands for several matches gets its expansion there, so that a printer
// makes the matches one at a time (TiedMatches.h).
class TieCountScope {
public:
    TieCountScope();
    explicit TieCountScope(TiedMatches& listed);
    ~TieCountScope();
    TieCountScope(const TieCountScope&) = delete;
    TieCountScope& operator=(const TieCountScope&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
    State* previous_;
};

// Whether ties are counted on this thread (a TieCountScope lives, no search
// stopped it and no SeparateTiesScope lives).
bool tiesCounted();
// Every match counts alone from now on, for a search that keeps one of
// several ties.
void stopCountingTies();
// While it lives, every match counts alone: the search below a query node
// whose selector picks the k-th of its matches, ties included. The trees
// made before it and after it keep the counts they stand for, so that the
// rest of the query, and the other queries of a group, still count their
// ties.
class SeparateTiesScope {
public:
    SeparateTiesScope();
    ~SeparateTiesScope();
    SeparateTiesScope(const SeparateTiesScope&) = delete;
    SeparateTiesScope& operator=(const SeparateTiesScope&) = delete;

private:
    TieCountScope::State* counts_;  // the scope it separates the ties of, if any
};
// How many matches the tree stands for: 1 unless ties are counted.
ResultCount tieCount(const xml::Tree* t);
// The tree standing for n matches: itself when it already does, otherwise a
// copy of its root over the same children. Where ties are listed, a tree
// made so for n > 1 has no expansion: such a listing is out of list order.
const xml::Tree* withTieCount(const xml::Tree* t, ResultCount n);
// withTieCount for a caller that records the copy's expansion itself
// (TiedMatches::recordResolved).
const xml::Tree* withTieCountOnly(const xml::Tree* t, ResultCount n);
// The same, where the tree's matches are those `kind` makes of `parts`
// (TiedMatches::Kind); where ties are listed, that is recorded for n > 1.
const xml::Tree* withTies(const xml::Tree* t, ResultCount n, TiedMatches::Kind kind, std::span<const xml::Tree* const> parts);
// withTieCount and withTies for a tree the caller has just made and handed
// to nothing else: the tree itself takes the count, where the others copy
// its root to carry it.
const xml::Tree* freshWithTieCount(const xml::Tree* t, ResultCount n);
// freshWithTieCount for a tree that stands for another one (a pending copy):
// it is never expanded itself, so a listing stays in list order.
const xml::Tree* freshWithTieCountOnly(const xml::Tree* t, ResultCount n);
const xml::Tree* freshWithTies(const xml::Tree* t, ResultCount n, TiedMatches::Kind kind,
                               std::span<const xml::Tree* const> parts);
// Where ties are listed, what the search records them in; nothing otherwise.
TiedMatches* listedTies();
// The entry as one match: what a combination keeps of a position to stand
// for it (the first joined entry of a position the bound leaves out) is one
// match of its ties, not all of them.
inline EmbeddingEntry asOneMatch(EmbeddingEntry e) {
    e.tree = withTieCount(e.tree, 1);
    return e;
}

// ---------------------------------------------------------------------------
// Unread match trees.
//
// An exact count without conditions, of one query or of a group of queries,
// reads of each match its cost and how many matches it stands for, never its
// tree. While an UnreadTreesScope lives on a thread and ties are not listed
// (no TieCountScope with a TiedMatches), a walk whose matches only a walk above
// or that count reads (matchTreesUnread) puts in place of each match that
// stands for one the shared tree unreadMatchTree gives: a deep query over a
// deep document then makes no tree per match and query level.
// The owner of the scope answers for what the run reads; the search answers
// for which of its lists no join reads.
class UnreadTreesScope {
public:
    UnreadTreesScope();
    ~UnreadTreesScope();
    UnreadTreesScope(const UnreadTreesScope&) = delete;
    UnreadTreesScope& operator=(const UnreadTreesScope&) = delete;

private:
    const xml::Tree* previous_;
};

// While it lives, the trees of matches are read again though an
// UnreadTreesScope lives: a rule whose result the count's own rule reads as
// its document (a nested rule, searched and printed within that rule's
// evaluation) makes its trees whole.
class ReadTreesScope {
public:
    ReadTreesScope();
    ~ReadTreesScope();
    ReadTreesScope(const ReadTreesScope&) = delete;
    ReadTreesScope& operator=(const ReadTreesScope&) = delete;

private:
    const xml::Tree* previous_;
};

// Whether an UnreadTreesScope lives on this thread (no ReadTreesScope inside
// it) and the innermost
// TieCountScope, if any, lists no ties.
bool matchTreesUnread();
// The tree of a match whose tree nothing reads, in place of a new root over
// `chosen`, the tree of the child match it is made of: a failure stays as it
// is (a reader that meets it raises it as before), any other tree gives the
// one tree the scope shares, which stands for one match. Only where
// matchTreesUnread().
const xml::Tree* unreadMatchTree(const xml::Tree* chosen);

// ---------------------------------------------------------------------------
// Roots made when read.
//
// A search may hand up a tree whose root it has not made yet (a pending
// parent root, see PendingCopies in Embedding.cpp): a walk to parents puts
// it below a new root as it is, but a join reads its root and children.
// While a RootOpenerScope lives on a thread, the joins ask its opener of
// every operand: for a pending root it gives the root's label and its
// children, so that a join builds its tree over those children and makes no
// root of the operand (one is made only where a join is deferred). A join
// of two pending roots asks its joiner first: it stands for the joined tree
// by one node, the root and children made only when read, as the operands'.
struct PendingRoot {
    std::string label;
    std::vector<const xml::Tree*> kids;
};
class RootOpenerScope {
public:
    using Opener = std::function<std::optional<PendingRoot>(const xml::Tree*)>;
    // The pending tree standing for the join of two trees; nullptr unless
    // both are pending roots.
    using Joiner = std::function<const xml::Tree*(const xml::Tree*, const xml::Tree*)>;
    RootOpenerScope(Opener open, Joiner join);
    ~RootOpenerScope();
    RootOpenerScope(const RootOpenerScope&) = delete;
    RootOpenerScope& operator=(const RootOpenerScope&) = delete;

    struct Functions {
        Opener open;
        Joiner join;
    };

private:
    Functions functions_;
    const Functions* previous_;
};

// ---------------------------------------------------------------------------
// Joins.

// Joined entry of x (from the first list) and y (from the second list): the
// position, depth, last and renaming cost of x, the cost x + y + n, and a new
// root with the name and attributes of x's root over x's children followed by
// y's children. `combination` names the caller in the error text of a failure
// tree.
EmbeddingEntry joinEntries(const EmbeddingEntry& x, const EmbeddingEntry& y, std::int64_t n, std::string_view combination);

// The joined entry of several operand entries, as folding joinEntries over
// them from the left gives it: the position, depth, last and renaming cost of
// the first, the sum of the costs plus n per join, and as tree the first
// failure or misshapen root met from the left, otherwise one root with the
// name and attributes of the first tree over the children of every tree.
EmbeddingEntry joinEntryList(std::span<const EmbeddingEntry* const> picked, std::int64_t n, std::string_view combination);

// A new element root with the given name and attributes over the children
// `first` followed by the children `second`.
const xml::Tree* concatUnder(xml::ELNode root, std::span<const xml::Tree* const> first, std::span<const xml::Tree* const> second);

}  // namespace axf::query
