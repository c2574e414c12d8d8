// Entries that stand for several tied matches in a listing, and the matches
// each stands for, made one at a time as they are printed.
//
// In mode all, the equally cheap matches below one parent match are all
// kept, and sibling query nodes multiply them: a listing can hold the
// product of the ties of every sibling. While ties are listed (a
// TieCountScope given a TiedMatches, see TreeJoin.h), the search keeps one
// entry for the ties below a parent match, as it does where they are only
// counted, and records here how that entry's tree expands: the tree itself is
// the first match it stands for, and a TiedMatchCursor makes the others, in
// the order in which the list of every match holds them.
//
// That order holds as long as a tree standing for several matches is joined,
// as a left operand, with one right side only: the full list pairs every
// match it stands for with every entry of the right side in turn, which no
// run of entries that each expand alone reproduces. A join that breaks it
// is noted (noteJoin), and such a listing is searched again with every tie
// standing alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "index/EmbeddingEntry.h"
#include "query/TreeTable.h"
#include "xml/XML.h"

namespace axf::query {

class TiedMatches {
public:
    // How a tree that stands for several matches expands:
    //  - Alternatives: the matches of each part, in turn;
    //  - Wrapped: the tree's root over each match of its one part;
    //  - Joined: the tree's root over the children of one match of each part,
    //    every combination, the last part's match changing fastest.
    enum class Kind : std::uint8_t { Alternatives, Wrapped, Joined };
    struct Expansion {
        Kind kind = Kind::Alternatives;
        // In the arena, as the trees are: never changed once recorded (a
        // tree recorded again gets a new array).
        std::span<const xml::Tree* const> parts;
    };

    void record(const xml::Tree* t, Kind kind, std::span<const xml::Tree* const> parts);

    // Raised by record() where a new tree would take the records past the
    // limit given to limitRecords: a caller that can count another way
    // stops a search whose ties grow too many, before it records more.
    struct RecordLimitReached {};
    void limitRecords(std::size_t most) { recordLimit_ = most; }
    // Whether record() has raised RecordLimitReached (a search that caught
    // it and went on holds an incomplete record).
    bool recordLimitReached() const { return limitReached_; }
    std::size_t recordCount() const { return records_.size(); }
    // What t expands to; nothing for a tree that stands for itself alone.
    // The record stays where it is for as long as this object lives, and
    // shows t's expansion as last recorded.
    const Expansion* find(const xml::Tree* t) const {
        const Slot& s = table_[slotOf(t)];
        return s.tree == t && t ? &records_[s.index] : nullptr;
    }

    // Notes a join of these operands, in order: a tree that stands for
    // several matches joined before different operands puts the listing out
    // of list order.
    void noteJoin(std::span<const xml::Tree* const> operands);
    void markOutOfOrder() { inOrder_ = false; }
    // Whether every entry expands into its matches in the order of the full
    // list, and every tree that stands for several has its expansion here.
    bool inListOrder() const { return inOrder_; }

    // Records for `to` (the tree `from` made plain by `resolve`, which leaves
    // a tree without deferred joins as it is) the expansion of `from`, its
    // parts made plain the same way.
    void recordResolved(const xml::Tree* from, const xml::Tree* to,
                        const std::function<const xml::Tree*(const xml::Tree*)>& resolve);

    // Every match of every entry of the list, the list of every match.
    index::EntryList expanded(const index::EntryList& entries) const;

private:
    const xml::Tree* resolvedPart(const xml::Tree* t, const std::function<const xml::Tree*(const xml::Tree*)>& resolve);

    // The expansions, each recorded once per tree, in a deque so that a
    // record found stays where it is; the table gives a tree's record: one
    // open-addressed slot of a tree and an index, at most half of the
    // slots used. A search records an expansion for most of the trees it
    // makes above a tie: a node-based map took several times the room, and
    // two allocations a tree.
    struct Slot {
        const xml::Tree* tree = nullptr;
        std::uint32_t index = 0;
    };
    // The slot that holds t, or the empty slot where it goes.
    std::size_t slotOf(const xml::Tree* t) const {
        const std::size_t mask = table_.size() - 1;
        std::size_t i = std::size_t((reinterpret_cast<std::uintptr_t>(t) >> 3) * 0x9E3779B97F4A7C15ull) >> shift_ & mask;
        while (table_[i].tree && table_[i].tree != t) i = (i + 1) & mask;
        return i;
    }
    void growTable();
    std::deque<Expansion> records_;
    // Never empty, so that a lookup needs no test: one empty slot to start.
    std::vector<Slot> table_ = std::vector<Slot>(1);
    unsigned shift_ = 63;
    // The operands after a slot of a join, each run of them numbered once:
    // (its first operand, the number of the run after that) -> its number;
    // 0 is the empty run. A join of k operands numbers its runs in O(k).
    struct RunKey {
        const xml::Tree* first;
        std::uint64_t rest;
        bool operator==(const RunKey&) const = default;
    };
    struct RunKeyHash {
        std::size_t operator()(const RunKey& k) const {
            return std::hash<const void*>()(k.first) ^ (std::hash<std::uint64_t>()(k.rest) * 0x9e3779b97f4a7c15ull);
        }
    };
    std::unordered_map<RunKey, std::uint64_t, RunKeyHash> runs_;
    // A tree of several matches joined as a left operand -> the number of
    // the operands after it in that join.
    std::unordered_map<const xml::Tree*, std::uint64_t> joinedBefore_;
    std::unordered_map<const xml::Tree*, const xml::Tree*> resolved_;
    bool inOrder_ = true;
    std::size_t recordLimit_ = std::numeric_limits<std::size_t>::max();
    bool limitReached_ = false;
};

// The matches an entry's tree stands for, one at a time, each made from
// nodes of its own that the next one reuses (or that are kept). `single` gives what a match
// holds in place of a tree that stands for itself alone; `root` the root
// value of a node made for a tree that stands for several.
class TiedMatchCursor {
public:
    using Single = std::function<const xml::Tree*(const xml::Tree*)>;
    using Root = std::function<const xml::XMLNode&(const xml::Tree*)>;
    // Where the nodes made for a match live: reused by the next match, or
    // in the arena, for a caller that keeps the matches.
    enum class Nodes : std::uint8_t { Reused, Kept };
    TiedMatchCursor(const TiedMatches& tied, Single single, Root root, Nodes nodes = Nodes::Reused);

    // The first match t stands for.
    const xml::Tree* start(const xml::Tree* t);
    // The match after the last one given, or nullptr after the last.
    const xml::Tree* next();
    // Which trees that stand for themselves a caller reads in a match. It
    // must give the same answer for a tree every time: the cursor keeps,
    // for each tree it met, whether any match that tree stands for holds a
    // tree read.
    using Reads = std::function<bool(const xml::Tree*)>;
    // The first match after the last one given that may hold other trees
    // read (or the same ones in another order) than the last one given;
    // nullptr when there is none. Every match passed over holds exactly the
    // trees read that the last one given holds, in the same order: a
    // caller whose verdict on a match follows from those trees alone may
    // skip what the verdict on the last one settles. Some matches holding
    // the same trees read may still follow.
    const xml::Tree* nextReadingOther(const Reads& reads);
    // nextReadingOther, and then on past every match known to be refused:
    // one whose trees read, in order, are a run `refused` holds to. A match
    // is known so where its trees read lie in the parts the cursor walks
    // down through, the last part of each join that may hold trees read
    // (those before it as they stand). Once a join's last such part is
    // refused in every state from its first one on, the parts between it
    // and the one before that reads are not walked through with it.
    using Run = std::vector<const xml::Tree*>;
    using RefusedRun = std::function<bool(const Run&)>;
    const xml::Tree* nextNotRefused(const Reads& reads, const RefusedRun& refused);
    // nextNotRefused for a caller whose verdicts hold while `generation`
    // stays the same: a run refused once is refused again. The cursor then
    // keeps, for each set of alternatives it walked through (after the same
    // trees read before it), which of them were refused in every state,
    // and later walks of that generation pass over each run of those at
    // once: an entry walked again for each pick before it costs what its
    // matches not refused cost, not what all of them do.
    const xml::Tree* nextNotRefused(const Reads& reads, const RefusedRun& refused, std::uint64_t generation);
    // The first match after the last one given that holds a tree read
    // which `refusedAlone` does not hold; nullptr when there is none. Every
    // match passed over holds only trees read that it holds: a caller that
    // refuses a match exactly where each of its trees read, taken alone,
    // is refused skips what those verdicts settle. `refusedAlone` may only
    // come to hold more trees while `generation` stays the same.
    using RefusedAlone = std::function<bool(const xml::Tree*)>;
    const xml::Tree* nextHoldingUnrefused(const Reads& reads, const RefusedAlone& refusedAlone, std::uint64_t generation);
    // nextNotRefused for a caller that refuses a run exactly where each of
    // its trees, alone as a run of one, is refused, and whose verdicts hold
    // from the last start on: nextHoldingUnrefused over those verdicts. A
    // join of sets of alternatives then costs, from one start to the next,
    // its trees once each and the matches given, not every pair of them
    // tried.
    const xml::Tree* nextNotRefusedTreeByTree(const Reads& reads, const RefusedRun& refused);
    // Matches told apart by their trees that count (a caller's class for
    // each tree that stands for itself: one that counts for nothing, one
    // that counts and is known refused alone, one that counts and is not):
    // a match that holds no tree that counts is of class CountsNothing,
    // one that holds one such tree (once) is of that tree's class, and one
    // that holds two or more (or one twice) is of class Several. A tree
    // may also be of class RefusesAll, known to refuse every match that
    // holds it: any match holding one is of that class. The classes are
    // bits, so that a set of them is a mask.
    enum CountedClass : std::uint8_t { kCountsNothing = 1, kRefusedOne = 2, kOpenOne = 4, kSeveral = 8, kRefusesAll = 16 };
    using Classify = std::function<std::uint8_t(const xml::Tree*)>;
    // The first match after the last one given whose class is in `wanted`;
    // nullptr when there is none. The cursor keeps the classes of the
    // matches each tree stands for while `generation` and the entry stay
    // the same: a tree whose class changes meanwhile must be told
    // (reclassify). Each call then costs the trees on the way
    // down to the match found and back up, not the matches passed over.
    const xml::Tree* nextOfClass(const Classify& classify, std::uint8_t wanted, std::uint64_t generation);
    // The class of t, a tree that stands for itself, may have changed
    // within the generation: the sets of classes kept for the trees above
    // it follow.
    void reclassify(const xml::Tree* t, const Classify& classify);
    // The trees read of the match last given, in the order it holds them.
    Run readIn(const Reads& reads);
    void readIn(const Reads& reads, Run& out) {
        out.clear();
        appendRead(top_, reads, out);
    }
    // The match last given made again, in the same nodes, each tree of it
    // that stands for itself given by `single` anew (for a caller whose
    // `single` gives a tree in more than one way); the cursor stays where
    // it is. Only after start or next gave a match (or startUnmade or
    // nextUnmade moved to one).
    const xml::Tree* again();
    // Whether t is one of the nodes remade for each match (Nodes::Reused):
    // such a node changes with the next match, any other node of a match
    // stays as it is.
    bool remade(const xml::Tree* t) const {
        if (made_ != Nodes::Reused) return false;
        // A few blocks, each twice the one before: an address check each.
        const auto at = reinterpret_cast<std::uintptr_t>(t);
        for (const NodeBlock& b : blocks_)
            if (at - reinterpret_cast<std::uintptr_t>(b.nodes.get()) < b.size * sizeof(xml::Tree)) return true;
        return false;
    }
    // Moves to the first match t stands for, or to the match after the last
    // one given (false after the last), without making it: `again` makes
    // it, and `readIn` gives its trees read.
    void startUnmade(const xml::Tree* t);
    bool nextUnmade() { return advance(top_); }
    // From the next start on, the matches of t, a set of alternatives, are
    // those of the given parts of it alone (in the order it holds them),
    // until t is narrowed again or widened.
    void narrow(const xml::Tree* t, std::span<const xml::Tree* const> parts);
    void widen(const xml::Tree* t) {
        narrowed_.erase(t);
        refusedTop_ = nullptr;
        forgetRefusedAlternatives();
        forgetClasses();
    }

private:
    struct State {
        const xml::Tree* tree = nullptr;
        const TiedMatches::Expansion* expansion = nullptr;
        std::size_t alternative = 0;
        std::vector<State> parts;
    };
    void init(State& s, const xml::Tree* t);
    const TiedMatches::Expansion* expansionOf(const xml::Tree* t) const;
    bool advance(State& s);
    // advance, to the first state after s whose matches may hold other
    // trees read; false (s then left anywhere) when every state after s
    // holds the trees read that s holds.
    bool advancePastReads(State& s, const Reads& reads);
    // Moves s forward, from its current state on, to the first state not
    // known to be refused (see nextNotRefused) after the trees read
    // `before` it; false when there is none.
    bool settle(State& s, const Reads& reads, const RefusedRun& refused, Run& before);
    // For settle, within one generation (see nextNotRefused): the
    // alternatives of t known refused in every state after the trees read
    // `before`, as a chain of next pointers (empty: none known). Kept for
    // the last `before` t was walked after only.
    struct RefusedAlternatives {
        Run before;
        std::vector<std::uint32_t> next;  // by alternative: itself, or a later one with every one between refused
        // The first alternative at or after a not known refused (or the count).
        std::size_t firstFrom(std::size_t a);
        void refuse(std::size_t a, std::size_t count);
    };
    // The record of t after `before`, or nullptr; a new empty one in place
    // of any other of t.
    RefusedAlternatives* knownRefusedAlternatives(const xml::Tree* t, const Run& before);
    RefusedAlternatives& newRefusedAlternatives(const xml::Tree* t, const Run& before);
    void forgetRefusedAlternatives();
    // Appends the trees read of s's current state, in order.
    void appendRead(const State& s, const Reads& reads, Run& out);
    // Whether no match t stands for holds a tree read.
    bool readsNothing(const xml::Tree* t, const Reads& reads);
    // For nextHoldingUnrefused, with the reads and verdicts it was given:
    // whether no match t stands for holds a tree read not refused alone;
    // whether s's current state holds one; s moved to the first state at or
    // after (`after`: after) its current one that holds one, false (s then
    // left anywhere) when there is none; the same over the parts of a join
    // before `end`; the parts of a join in [from, to) moved to their next
    // state together, false when they have none.
    bool holdsOnlyRefused(const xml::Tree* t);
    bool holdsUnrefusedNow(const State& s);
    const xml::Tree* seekHoldingUnrefused(const Reads& reads, const RefusedAlone& refusedAlone);
    bool seekUnrefused(State& s, bool after);
    bool seekUnrefusedJoined(State& s, std::size_t end, bool after);
    bool advanceParts(State& s, std::size_t from, std::size_t to);
    const xml::Tree* build(const State& s);
    xml::Tree& freshNode();
    // For nextOfClass: the set of classes of the matches t stands for
    // (kept); the class of s's current state; s moved to the first state
    // at or after (`after`: after) its current one whose class is wanted,
    // false (s then left anywhere) when there is none; a class changed
    // below t, followed up through the trees above it.
    std::uint8_t classesOf(const xml::Tree* t);
    std::uint8_t classNow(const State& s);
    bool seekClass(State& s, bool after, std::uint8_t wanted);
    void classChanged(const xml::Tree* t, std::uint8_t from, std::uint8_t to);
    void forgetClasses() {
        classes_.clear();
        classParents_.clear();
    }

    const TiedMatches& tied_;
    Single single_;
    Root root_;
    Nodes made_;
    State top_;
    // The nodes and child lists of the match last made: the nodes in blocks
    // that stay where they are, each twice the size of the one before, so
    // that remade tells one of them by its address.
    struct NodeBlock {
        std::unique_ptr<xml::Tree[]> nodes;
        std::size_t size = 0;
    };
    std::vector<NodeBlock> blocks_;
    std::vector<xml::Tree*> nodes_;
    std::vector<std::vector<const xml::Tree*>> kids_;
    std::size_t usedNodes_ = 0;
    // For each node of nodes_, the tree whose root it holds (nullptr: none yet).
    std::vector<const xml::Tree*> rootOf_;
    // The parts made for the levels being built (see build).
    std::vector<const xml::Tree*> madeParts_;
    TreeTable<bool> readsNothing_;  // readsNothing by tree, once known
    // holdsOnlyRefused by tree of several matches, for one generation: its
    // parts before `from` hold only trees refused, which stays so.
    struct RefusedFrom {
        std::size_t from = 0;
        bool every = false;
    };
    TreeTable<RefusedFrom> refusedFrom_;
    std::uint64_t refusedGeneration_ = 0;
    const xml::Tree* refusedTop_ = nullptr;  // the entry refusedFrom_ was made for (nullptr: none)
    // The starts made so far; refusedFrom_ kept from the start given (by
    // nextNotRefusedTreeByTree) rather than for a caller's generation.
    std::uint64_t starts_ = 0;
    std::uint64_t refusedStart_ = 0;
    bool refusedSinceStart_ = false;
    Run oneTree_;  // the run of one tree that nextNotRefusedTreeByTree asks about
    // RefusedAlternatives by set of alternatives, for one generation, while
    // a walk keeps them (keepAlternatives_).
    std::unordered_map<const xml::Tree*, RefusedAlternatives> refusedAlternatives_;
    std::uint64_t alternativesGeneration_ = 0;
    bool keepAlternatives_ = false;
    const Reads* seekReads_ = nullptr;
    const RefusedAlone* seekRefused_ = nullptr;
    struct Narrowed {
        std::vector<const xml::Tree*> parts;
        TiedMatches::Expansion expansion;  // over parts
    };
    std::unordered_map<const xml::Tree*, Narrowed> narrowed_;
    // For nextOfClass, within one generation: by tree, the set of classes
    // of its matches, and for a set of alternatives how many of them hold
    // a match of each class; by tree, the trees kept here that it is a
    // part of (once for each time it stands among their parts).
    struct Classes {
        std::uint8_t mask = 0;
        std::uint32_t counts[5] = {0, 0, 0, 0, 0};
    };
    TreeTable<Classes> classes_;
    TreeTable<std::vector<const xml::Tree*>> classParents_;
    std::uint64_t classGeneration_ = 0;
    const xml::Tree* classTop_ = nullptr;  // the entry the classes were kept for
    const Classify* classify_ = nullptr;
};

}  // namespace axf::query
