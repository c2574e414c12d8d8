// Internal: for this folder and its tests. The descendant walk of a query
// edge: for every parent match, the cheapest candidates inside its subtree,
// read over the position-sorted candidate list with one cursor. The search
// (Embedding.cpp) walks every edge of the query with it; descendantJoin
// (EmbeddingInternal.h) is its form for a plain candidate list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "index/DocumentIndexer.h"
#include "query/Embedding.h"
#include "query/LowestCosts.h"

namespace axf::query {

// The candidates of a walk. Their effective cost is their cost plus `addCost`
// plus (with `addRenaming`) their renaming cost; with `stamp` set their trees
// are index leaves stamped as matches of that query node when chosen. With
// `stampLeftOut` set, a candidate whose tree is an element index leaf (a
// parent match whose child a walk below left out unstamped, see
// WalkSettings::leaveOutUnstamped) is stamped as a match of that query node
// when chosen.
struct CandidateView {
    EntrySpan list;
    std::exception_ptr failure;  // pending after the last candidate
    std::int64_t addCost = 0;
    bool addRenaming = false;
    const std::string* stamp = nullptr;
    const std::string* stampLeftOut = nullptr;
    // Where set, the tree a chosen candidate stands for is made from its
    // listed tree only when the walk chooses it (a copy of a stored search
    // renumbered on demand, see Search::copyOfShared): the many candidates
    // no parent chooses make nothing. It is called with the candidate's
    // index in `list` and its listed tree each time a parent chooses it;
    // the caller keeps what it made for candidates chosen again.
    std::function<const xml::Tree*(std::size_t, const xml::Tree*)> madeWhenChosen;
    // Where set too, a chosen candidate that stands for one match is put
    // below the parent by this, called with its index, its listed tree and
    // the parent's position: it makes the parent's entry tree whole, in one
    // node whose root is made only when something reads it (a walk above
    // puts it below its own root as it is). Most entries no walk above
    // chooses, and they then make no root.
    std::function<const xml::Tree*(std::size_t, const xml::Tree*, std::int64_t)> rootWhenRead;
    // Where set (and rootWhenRead is not), a chosen candidate that stands
    // for one match is the parent's entry tree as it is, with no root of
    // the parent's label over it: what reads the entry reads only the nodes
    // the match binds (see ParentRootsUnreadScope).
    bool chosenAsParentTree = false;
};

// What the walk chooses for each parent, and what it writes.
struct WalkSettings {
    // The choice: `insCost` charged per skipped level, `altCost` the cost of
    // leaving the child out (kNoEmbeddingCost: it cannot be), the branch
    // number of the selector, every tie or the first (`allMode`).
    std::int64_t insCost = 0;
    std::int64_t altCost = kNoEmbeddingCost;
    std::int64_t branch = 0;
    bool allMode = false;
    // With `exactOnly`, a parent match whose cheapest embedding costs more
    // than 0 gets no entry at all (the caller keeps only embeddings of cost
    // 0, and no selector can fail on what is dropped), so its tied candidates
    // are never gathered.
    bool exactOnly = false;
    // The output: each entry's tree is a new root labelled
    // parentname^parentNumber^position (the name read from the mapping) over
    // the chosen candidate's tree.
    const std::string* parentNumber = nullptr;
    const index::Mapping* mapping = nullptr;
    // Where ties are counted: whether a parent match's ties merge into one
    // entry (each entry otherwise keeps the count its tree stands for).
    bool mergeTies = true;
    // Where ties stand alone (branch 0, ties not merged): how many of a
    // parent match's ties are emitted, the first ones (or, with
    // `keepLastTies`, the last ones); 0 keeps them all. A selector above
    // reads no more of them (see TieCap in Embedding.cpp).
    std::int64_t keepTies = 0;
    bool keepLastTies = false;
    // Where the one reader of the entries is the walk of the parent node
    // (which stamps what it chooses, see CandidateView::stampLeftOut): a
    // parent match whose child is left out keeps its index leaf as it is,
    // so that the many such entries the walk above passes over make no tree.
    bool leaveOutUnstamped = false;
    // Where set (branch 0 only), the cost per parent position above which
    // nobody reads the parent's entries (an `or` above keeps a cheaper
    // operand's there, see Search::evaluate): a parent whose cheapest entry
    // costs more gets none, and its tied choices are never made.
    const LowestCosts* bound = nullptr;
};

// While it lives on a thread, the trees of matches are read only for the
// nodes their variables bind and the numbers of the query nodes on the way
// to them (an exact count under conditions of one query over a document
// given whole): a variable's node is a leaf of the query, so the root a
// walk puts over the one child match it chose binds nothing, and the walk
// down to the child passes it the same way. The search then lets a walk
// whose entries only a walk above or that reader reads leave out the parent
// root over a chosen match that stands for one (chosenAsParentTree): a deep
// query over a deep document makes no root per match and query level. A
// parent's tied choices are likewise listed as shared blocks of candidates
// below one root of its label, not a root over each choice. The owner of
// the scope answers for what the run reads; the search answers for
// which of its lists no join reads.
class ParentRootsUnreadScope {
public:
    ParentRootsUnreadScope();
    ~ParentRootsUnreadScope();
    ParentRootsUnreadScope(const ParentRootsUnreadScope&) = delete;
    ParentRootsUnreadScope& operator=(const ParentRootsUnreadScope&) = delete;

private:
    bool previous_;
};

// Whether a ParentRootsUnreadScope lives on this thread.
bool parentRootsUnread();

// The walk (see descendantJoin for what it chooses): one entry per parent,
// or one per tie in mode all, in the order of the parents.
SearchResult descendantWalk(EntrySpan parents, const CandidateView& candidates, const WalkSettings& settings);

// How many range-minimum queries the descendant walks of this thread have
// made so far: what a test reads to see a walk's work grow with its lists.
std::uint64_t rangeMinimumQueriesMade();

// How many parents the walks of this thread have left without entries for
// their bound (WalkSettings::bound) so far.
std::uint64_t parentsLeftOutByBound();

// How many tie counts of candidates the walks of this thread have read so
// far to sum a parent's ties where they merge into one entry.
std::uint64_t tieCountsReadForSums();

}  // namespace axf::query
