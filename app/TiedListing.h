// The match list of a listing whose equally cheap matches are kept as the
// entries that stand for them (query/TiedMatches.h), each entry's matches
// made one at a time as they are printed. The list of every match grows with
// the product of the ties of sibling query nodes; this one with the entries
// of the search, as a count of the same matches does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/QueryTreeEvaluation.h"
#include "app/RuleEvaluation.h"
#include "app/WordRunTable.h"
#include "common/Lazy.h"
#include "filter/Rule.h"
#include "filter/VariableBinding.h"
#include "query/MatchRemoval.h"
#include "query/QueryAnnotation.h"
#include "query/TiedMatches.h"
#include "query/TreeTable.h"
#include "xml/XML.h"

namespace axf::app {

struct ProductListing;
struct ComparedUnits;
class ComparedTieSides;

// What the printer reads of such a list, beside its entries: how each
// entry's tree expands, and the printed form of the trees its matches are
// made of.
struct TiedMatchList {
    query::TiedMatches ties;
    // A tree that stands for itself -> the tree printed for it (labels cut).
    query::TreeTable<const xml::Tree*> printed;
    // A tree that stands for several -> the printed root of each of them.
    std::unordered_map<const xml::Tree*, xml::XMLNode> roots;
    // Under conditions, which narrow what an entry binds: an entry's tree ->
    // each tree of its matches that binds, with the tree printed for it in
    // that entry's matches (in place of `printed`).
    using BoundParts = std::vector<std::pair<const xml::Tree*, const xml::Tree*>>;
    std::unordered_map<const xml::Tree*, BoundParts> boundParts;
    // Under conditions that tell an entry's ties apart (they read a
    // variable an alternative binds): each match is checked as it is
    // printed, and the trees that bind what they read (`partsRead`, trees
    // that stand for themselves) are printed with that match's bindings.
    std::shared_ptr<filter::ResultBinder> checkEach;
    query::QueryNumberSet numbersRead;  // the query numbers of the variables they read
    query::TreeSet partsRead;
    // With checkEach: the entries whose two tied sides a comparison pairs
    // (ComparedTieSides).
    std::shared_ptr<ComparedTieSides> comparedSides;
    // For a product whose matches are paired by a comparison of two of its
    // queries (comparedTiedProduct): which of their parts relate.
    std::shared_ptr<const ComparedUnits> compared;

    // Forgets what a product's listing prepared (printed trees, roots, parts
    // read and bound, how matches are paired and checked), before it is
    // prepared anew: a preparation that stopped may have left an entry's
    // root prepared without its parts.
    void clearPrepared();
};

// How the conditions of a tied listing are checked: on whole entries (the
// search keeps apart the ties that bind what they read), or on each match
// as it is printed (every tie merged).
enum class TieChecks : std::uint8_t { PerEntry, PerMatch };

// Whether a rule's matches are listed so: a positive rule of every equally
// cheap match, printed (a product of whole queries pair by pair, see
// productResult), without conditions, with conditions that read
// merged ties (see conditionsReadMergedTies: an entry's ties then bind alike
// what they read, and all of them are accepted or none), or with conditions
// over a query without variables (which accept nothing).
bool listsTies(const filter::Rule& rule, const query::VariableList& variables);

// The match list of such a rule from its search, run here. Where there is
// none, the results are printed as a list of every match: a product is left
// in `results` with its ties in `productTies` (printed pair by pair, under
// conditions where streamedTiedProduct allows it, else made of its leaves'
// every match); where the search put some entry's matches out of list order, or a match holds what that list prints
// in its own way (a failure, an attribute, a combined root), the results
// must be searched again with every match standing alone.
struct TiedListingOutcome {
    std::optional<ResultDocument> document;
    bool searchAgain = false;
    // Where the results are a product of whole queries (left in `results`)
    // whose leaf entries stand for their ties: how they expand.
    std::shared_ptr<TiedMatchList> productTies;
};

// The query number a node of a match stands for (its label's second
// component), or nothing for a node of another kind.
std::optional<std::int64_t> queryNumber(const xml::Tree* t);

// Whether a node of the tree stands for one of the query numbers.
bool holdsQueryNumber(const xml::Tree* tree, const query::QueryNumberSet& numbers);
bool holdsQueryNumber(const xml::Tree* tree, const std::unordered_set<std::int64_t>& numbers);

// The query numbers of the variables of the names (a copy's variable
// counts as the one it copies), the copies' runs kept as runs.
query::QueryNumberSet queryNumbersOf(const std::vector<std::string>& names, const query::VariableList& variables);

// The query numbers of the variables the conditions read.
query::QueryNumberSet queryNumbersRead(const filter::RuleConditions& conditions, const query::VariableList& variables);

// The product over the same leaves, each holding the every match its
// entries stand for.
query::ResultSetPtr expandedLeaves(const query::ResultSet& product, const query::TiedMatches& ties);

// Prepares `list` to print the matches of an entry that stands for several,
// each tree of them printed as `binder` prints it alone, its attributes
// restored alone (the match is put under the product's root as it is):
// false where their printing would differ from that of the list of every
// match (a tree that fails, a tree that stands for an attribute of a node
// made for the match or holds one as a child, a combined root).
bool prepareTiedEntry(TiedMatchList& list, filter::ResultBinder& binder, const index::EmbeddingEntry& e);

// For a product under conditions whose leaf entries stand for their ties
// (see streamedTiedProduct): prepares `list` to print the matches of a
// leaf's entry that stands for several, each tree of them that stands for
// itself printed as `binder` (without conditions, the leaf's variables)
// prints it alone, and noted in list.partsRead where it binds a variable the
// conditions read (list.numbersRead; such a tree is printed with each
// printed entry's bindings). False where some set of alternatives holds
// what the conditions read (the entry's matches would not bind it alike),
// or where the printing would differ from that of the list of every match
// (a tree that fails, a combined root).
bool prepareTiedLeafEntry(TiedMatchList& list, filter::ResultBinder& binder, const index::EmbeddingEntry& e);

// For the printed parts of such a product whose conditions each read one
// leaf (printedParts): false where a tree of the matches of the prepared
// entry prints as an attribute or holds one (the printed parts restore
// none); else records in list.boundParts, for the entry, its trees that bind
// what the conditions read printed with `bindings`, the entry's bindings
// as its leaf's conditions accept them.
bool bindTiedLeafEntry(TiedMatchList& list, const xml::Tree* entry, const std::vector<query::NodeBinding>& bindings);

// For the printed parts of such a product whose conditions each read one
// leaf, a leaf entry whose matches do not bind alike what they read (see
// AcceptedLeafMatches::readInAlternatives): prepares `list` to print the matches of such an entry, each tree of them
// that stands for itself printed as `binder` (without conditions, the leaf's
// variables) prints it alone, and noted in list.partsRead where it binds
// what the conditions read. False where the printing would differ from that
// of the list of every match (a tree that fails, a combined root).
bool prepareCheckedLeafEntry(TiedMatchList& list, filter::ResultBinder& binder, const index::EmbeddingEntry& e);

// The accepted matches of a leaf's entries prepared so, where each of their
// matches holds at most one tree that binds what the leaf's conditions read
// (a tree that stands for itself): a match's verdict and the bindings of
// that tree are then the tree's own, checked once with the tree alone under
// the root a leaf entry is bound under, and the matches that hold none share
// one verdict. Each set of alternatives is narrowed to its parts that hold
// an accepted match, so that an entry expands into exactly its accepted
// matches, in the order of the list of every match, and each tree that binds
// what the conditions read is printed with its bindings. Every tree of the
// expansions is read once.
class AcceptedLeafMatches {
public:
    // `binder` checks the leaf's conditions; `aloneRoot` is the root value
    // of a leaf entry bound alone (leafAlone).
    AcceptedLeafMatches(TiedMatchList& list, filter::ResultBinder& binder, const xml::XMLNode& aloneRoot);
    AcceptedLeafMatches(const AcceptedLeafMatches&) = delete;
    AcceptedLeafMatches& operator=(const AcceptedLeafMatches&) = delete;

    // Whether some set of alternatives of the entry's matches holds a tree
    // that binds what the conditions read (list.numbersRead): its matches
    // then do not bind it alike.
    bool readInAlternatives(const xml::Tree* entry);
    // Whether some match of the entry is accepted; nothing where a match
    // holds two trees that bind what the conditions read, or where a tree of
    // its matches, as printed, stands for an attribute of a node made for the
    // match or holds one as a child (the printed parts restore the
    // attributes of each tree alone).
    std::optional<bool> narrow(const xml::Tree* entry);
    // Records in the list the narrowed sets of alternatives and the printed
    // trees: those of the accepted trees that bind what the conditions read,
    // and every tree's attributes restored.
    void apply();

private:
    std::size_t readSlots(const xml::Tree* t);
    bool accepted(const xml::Tree* t);
    bool verdict(const xml::Tree* single);
    bool restorable(const xml::Tree* entry);

    TiedMatchList& list_;
    filter::ResultBinder& binder_;
    xml::Tree root_;
    std::optional<bool> noneRead_;  // the verdict on a match that holds no tree read
    bool unrestorable_ = false;
    std::unordered_map<const xml::Tree*, std::size_t> slots_;
    std::unordered_map<const xml::Tree*, bool> inAlternatives_;
    std::unordered_map<const xml::Tree*, bool> accepted_;
    std::unordered_set<const xml::Tree*> seen_;  // trees whose printing restorable has read
    std::unordered_map<const xml::Tree*, std::vector<const xml::Tree*>> narrowed_;
    std::unordered_map<const xml::Tree*, const xml::Tree*> printedFor_;  // a tree -> what it prints as in place of list.printed
};

// A product of whole queries under conditions, its leaf entries standing for
// their ties (p.tied, its ties recorded by the search): where its entries
// can be listed with each leaf entry's matches made one at a time as the
// listing reaches them (writeTiedExaminedEntries), prepares p for it
// (its leaves narrowed to the entries the conditions accept where they
// read one leaf each) and gives whether the conditions accept any entry
// that is printed; nothing otherwise (p.product may have changed: the
// caller lists the product made plain, expandedLeaves). It applies when
// the conditions cannot fail and read only names of the query, the leaves
// bind part by part (leafBinding), some leaf entry stands for several
// matches, and every such entry's matches bind alike what the conditions
// read: each entry's verdict and bindings of what they read are then those
// of every match it stands for.
std::optional<bool> streamedTiedProduct(ProductListing& p);

// A product under conditions that compare a value of one of its queries
// with a value of another (forEachComparedChoice's shape), where a tied
// entry of one of the two binds what they read in a set of alternatives, so
// that its matches bind it apart. The entries of the two leaves are split
// into units whose matches bind alike what the conditions read: an entry
// that stands for itself or whose matches bind alike, or each part of the
// one set of alternatives of an entry's matches that holds what the
// conditions read (every match then holds one such part, and nothing else
// they read), or where its matches hold a part of each of several such
// sets, each part of each set (a match then relates where one of its parts
// does; on one of the two leaves only). The units of the first of the two
// leaves (outer) are paired with those of the second (inner) whose values
// may relate, found from the units' values sorted: the listing walks, for
// each match of the outer leaf, the inner matches that hold a related unit,
// each set of alternatives narrowed to those parts (the matches of several
// sets none of whose parts relates passed over in blocks), so that its time
// follows the entries it prints and its memory the units and their related
// pairs.
struct ComparedUnits {
    struct Unit {
        std::uint32_t entry = 0;
        const xml::Tree* part = nullptr;  // nullptr: the whole entry
    };
    struct Side {
        std::size_t leaf = 0;
        // By entry, ascending; an entry's parts in the order its set holds
        // them. Of an entry of several sets, only the parts that pass the
        // conditions over their own set's names (and, in an exact listing,
        // cost nothing) are kept (UnitsAcceptedAlone.h).
        std::vector<Unit> units;
        std::vector<std::uint32_t> firstUnit;   // by entry, its first unit; one more for the end
        std::vector<const xml::Tree*> readSet;  // by entry, its set of alternatives that binds what they read, or nullptr
        // By entry, whether its matches hold a part of each of several such
        // sets (readSet the first): its units are those of every set, and
        // a match relates where one of its parts does.
        std::vector<bool> several;
        // (entry, part) -> unit, for the units that are parts
        std::unordered_map<const xml::Tree*, std::vector<std::pair<std::uint32_t, std::uint32_t>>> unitOfPart;
        std::uint32_t unitOf(std::uint32_t entry, const xml::Tree* part) const;
    };
    Side outer, inner;
    // By unit of the outer side: the units of the inner side it may relate
    // to, ascending, related[relatedFirst[u]] up to related[relatedFirst[u + 1]].
    std::vector<std::uint32_t> relatedFirst;
    std::vector<std::uint32_t> related;
};

// Where the product's shape allows it (see ComparedUnits), prepares p to be
// listed so and gives whether the conditions accept some entry printed;
// nothing otherwise. Called by streamedTiedProduct where some tied entry
// binds apart what conditions over several leaves read.
std::optional<bool> comparedTiedProduct(ProductListing& p);

// The printing side of a walk over the accepted entries of a product,
// listed one at a time (ComparedUnitsWalk, CheckedTiedWalk): during a
// visit, a leaf's entry; for a tied one, the cursor on its match, and that
// match made with the visit's bindings (the trees that bind what the
// conditions read rebuilt with them).
class TiedProductWalk {
public:
    using Visit = std::function<bool(std::int64_t cost, const std::vector<query::NodeBinding>& bindings)>;

    TiedProductWalk(const TiedProductWalk&) = delete;
    TiedProductWalk& operator=(const TiedProductWalk&) = delete;

    const index::EmbeddingEntry& entry(std::size_t leaf) const { return *picked_[leaf]; }
    bool tied(std::size_t leaf) const;
    const query::TiedMatchCursor& cursor(std::size_t leaf) const { return *cursors_[leaf]; }
    const xml::Tree* match(std::size_t leaf, const std::vector<query::NodeBinding>& bindings);
    // A tree that stands for itself rebuilt with the bindings.
    const xml::Tree* rebound(const xml::Tree* part, const std::vector<query::NodeBinding>& bindings);

protected:
    TiedProductWalk();
    ~TiedProductWalk();
    // One cursor on the list's ties for each of `leaves` leaves; where
    // `lastRead` is given, it gets by leaf the tree read of the match last
    // made.
    void makeCursors(const TiedMatchList& list, std::size_t leaves, std::vector<const xml::Tree*>* lastRead = nullptr);

    std::vector<const index::EmbeddingEntry*> picked_;  // by leaf, the entry being walked
    std::vector<std::unique_ptr<query::TiedMatchCursor>> cursors_;
    // By leaf: where set, the match printed in place of the cursor's (a
    // copy kept of one it made).
    std::vector<const xml::Tree*> keptMatch_;

private:
    struct Printing;
    std::unique_ptr<Printing> printing_;
};

// The accepted entries of a product prepared by comparedTiedProduct, one
// at a time, in the order of the list of every match.
class ComparedUnitsWalk : public TiedProductWalk {
public:
    explicit ComparedUnitsWalk(const ProductListing& p);
    ~ComparedUnitsWalk();

    // Visits each accepted entry with its cost and printed bindings, until
    // visit returns false.
    void run(const Visit& visit);

private:
    struct Walk;
    std::unique_ptr<Walk> walk_;
};

// For a product under conditions that are patterns alone, whose leaf
// entries stand for their ties: true where some name the conditions read
// binds, in every match of every leaf, no value its patterns keep (no entry
// of the product is then accepted), false where each name has such a value
// somewhere. Each tree that stands for itself is checked once, alone, and
// nothing is expanded. Nothing where that cannot be told so: expressions,
// conditions that can fail or read a name the query lacks, a failure tree,
// a name bound at a node made over several matches' parts.
std::optional<bool> someNameReadNeverPasses(const query::ResultSet& product, const query::TiedMatches& ties,
                                            const query::VariableList& variables, const query::DocumentSource& source,
                                            const filter::RuleConditions& conditions);

// For a product whose leaf entries stand for their ties, under conditions
// that cannot fail: true where some comparison of two names (`&X = Y&`, one
// of them bound at one query node) finds, between the values each name
// binds at the nodes whose triple it may read, no pair that relates (no
// entry of the product is then accepted), false where every such comparison
// finds one. Each tree that stands for itself is bound once, alone, and
// nothing is expanded. Nothing where that cannot be told so (a name bound
// at a node made over several matches' parts, a failure tree).
std::optional<bool> comparedNamesNeverMeet(const query::ResultSet& product, const query::TiedMatches& ties,
                                           const query::VariableList& variables, const query::DocumentSource& source,
                                           const filter::RuleConditions& conditions);

// For a listing of a group of whole queries under conditions that cannot
// fail, one of them an expression, where a `|` list of a query has two
// alternatives that bind names the conditions read (the ties kept apart for
// the conditions would make an entry per combination of their trees): true
// where the query, searched with every tie merged, gives a product whose
// compared names never meet (comparedNamesNeverMeet), so that nothing is
// listed. False where it may list something, or raises what the listing's
// own search raises again.
bool listedComparedNamesNeverMeet(const filter::Rule& rule, const EvalContext& ctx, const query::VariableList& variables,
                                  const index::IndexedDocument& doc);

// How many listings of this thread listedComparedNamesNeverMeet found to
// list nothing (for tests).
std::uint64_t listingsFoundEmptyByComparedValues();

// The ties of the product's leaves with each set of alternatives narrowed
// to its parts that hold a tree binding one of the query numbers read and
// the first part that holds none: a match of the narrowed ties binds what
// some full match binds, and every full match binds what one of them
// binds, so under conditions that read only those numbers some match of
// the narrowed leaves passes exactly where some full one does. Nothing
// where no set narrows, where a node made over several matches' parts
// binds a number read (its value holds every part), or where a leaf entry
// is a failure.
std::optional<query::TiedMatches> tiesNarrowedToReadParts(const query::ResultSet& product, const query::TiedMatches& ties,
                                                          const query::QueryNumberSet& numbersRead);

TiedListingOutcome tiedMatchListing(Lazy<QueryResults>& results, StatementKind kind, MatchListing listing,
                                    const query::VariableList& variables, const filter::RuleConditions& conditions,
                                    const query::DocumentSource& source, TieChecks checks = TieChecks::PerEntry);

// The matches an entry stands for, each with what the conditions make of
// it. A match's verdict and bindings follow from the trees it holds that
// bind what the conditions read (a variable's node is a leaf of the query,
// so it lies in a tree that stands for itself, and the rest binds nothing
// they read): each run of such trees is checked once (up to a bound on the
// verdicts kept).
// The matches an entry's tree stands for as the search made them (labels
// kept), one at a time, each with its run of trees that stand for themselves
// and bind a variable the conditions read, in the order the match holds them.
class ReadRunCursor {
public:
    ReadRunCursor(const query::TiedMatches& ties, const query::QueryNumberSet& numbersRead);
    ReadRunCursor(const ReadRunCursor&) = delete;
    ReadRunCursor& operator=(const ReadRunCursor&) = delete;

    // Moves to the first match of the entry, then to the next ones; false
    // after the last. A match is made only where `match` is asked for it.
    bool start(const xml::Tree* entry);
    bool next();
    // After a match whose run is refused: to the next match whose run is not
    // known to be so (TiedMatchCursor::nextNotRefused); false where none.
    bool nextNotRefused(const query::TiedMatchCursor::RefusedRun& refused);
    // The match moved to, made once.
    const xml::Tree* match() {
        if (!match_) match_ = matches_.again();
        return match_;
    }
    // The run of the match moved to.
    const std::vector<const xml::Tree*>& run() const { return run_; }
    // The cursor that makes the matches (to narrow its sets of alternatives).
    query::TiedMatchCursor& cursor() { return matches_; }

private:
    bool holds(const xml::Tree* t);

    query::TiedMatchCursor matches_;
    const query::QueryNumberSet& numbersRead_;
    query::TreeTable<bool> holds_;  // a tree that stands for itself -> whether it binds what they read
    query::TiedMatchCursor::Reads reads_;
    std::vector<const xml::Tree*> run_;
    const xml::Tree* match_ = nullptr;  // the match moved to, once made
};

// Where an entry's matches pair the matches of tied siblings (joins, nested
// or wrapped, of parts that bind what the conditions read, each such part a
// side: trees that stand for themselves below sets of alternatives, nested,
// wrapped), and the conditions split into each side's own and one
// comparison of two sides, or several of the same two sides
// (splitComparedConditions): each side's trees are
// checked once against their own conditions, those of the two compared
// keyed by their side of the comparison (SlotCheck; a tree that binds a
// name to several values relates where one of them does), and the trees of
// the later one that may relate to a tree of the earlier are found from
// their keys sorted (under several comparisons, those related by every one
// of them, RelatedEntries). MatchChecks then walks, for each choice of one
// accepted tree of each side before the earlier compared one and each tree
// of that one that relates to some, the entry's matches with the sets of
// alternatives narrowed to those trees, to those it relates to, and to the
// other sides' accepted trees: in time with the sides and the matches
// accepted, not with every combination. Where every condition reads one
// side alone, each side is narrowed once to its trees its own conditions
// accept, and the entry's matches are walked so (Plan::ownOnly).
class ComparedTieSides {
public:
    ComparedTieSides(const query::TiedMatches& ties, filter::ResultBinder& binder, const filter::RuleConditions& conditions,
                     const query::VariableList& variables, const query::QueryNumberSet& numbersRead);
    ComparedTieSides(const ComparedTieSides&) = delete;
    ComparedTieSides& operator=(const ComparedTieSides&) = delete;
    ~ComparedTieSides();

    // One side of an entry: its trees in the order of its matches, and the
    // sets of alternatives above them.
    struct Side {
        struct Set {
            const xml::Tree* tree = nullptr;
            std::int32_t parent = -1;  // the set that holds it, or -1
            std::uint32_t part = 0;    // which part of the parent holds it
        };
        std::vector<const xml::Tree*> trees;
        std::vector<std::int32_t> setOf;    // by tree: the innermost set that holds it, or -1
        std::vector<std::uint32_t> partOf;  // by tree: which part of that set holds it
        std::vector<Set> sets;
    };
    // Sets of alternatives, each with the parts of it a walk keeps, in
    // order. Its room is kept from one use to the next: a walk narrows once
    // per tree of its outer side.
    class Narrowing {
    public:
        using Set = std::pair<const xml::Tree*, std::vector<const xml::Tree*>>;
        void clear() { used_ = 0; }
        std::size_t size() const { return used_; }
        bool empty() const { return used_ == 0; }
        const Set& operator[](std::size_t i) const { return sets_[i]; }
        std::vector<const xml::Tree*>& partsAt(std::size_t i) { return sets_[i].second; }
        const Set* begin() const { return sets_.data(); }
        const Set* end() const { return sets_.data() + used_; }
        // A new set, its parts empty; gives its place.
        std::size_t add(const xml::Tree* set) {
            if (used_ == sets_.size()) sets_.emplace_back();
            sets_[used_].first = set;
            sets_[used_].second.clear();
            return used_++;
        }

    private:
        std::vector<Set> sets_;
        std::size_t used_ = 0;
    };
    struct Plan {
        // The sides that bind what the conditions read, in the order their
        // matches vary (the first slowest): the `outer` one compared with
        // the later `inner` one; each other one after `outer` narrowed once
        // (`fixed`) to its trees they accept (none: `acceptsNone`).
        std::vector<Side> sides;
        std::size_t outer = 0;
        std::size_t inner = 1;
        // Under `=` comparisons of two names each that link three sides or
        // more into one tree (`chained`; `outer`, `inner`, `before`,
        // `chosen` and `relating` unused): the units up to the last compared
        // side, before it, as levels walked tree by tree, the first slowest
        // (`levelSides`); each over its trees accepted alone (`levelTrees`),
        // or, for a compared side after the first, over its trees that
        // relate to the tree chosen at the level of the one side before it
        // that it is compared with (`levelParent`). The last compared side
        // (`lastSide`, in `sides`) is narrowed to its trees that relate to
        // the tree chosen at `lastParent`, and to those chosen at each of
        // `lastParentsAlso` (the other sides before it that it is compared
        // with). A compared side compared with the last one alone
        // (`levelThroughLast`) walks the trees that relate to some tree of
        // the last side that relates to the tree chosen at that level.
        bool chained = false;
        std::vector<Side> levelSides;
        std::vector<std::optional<std::size_t>> levelParent;
        std::vector<std::optional<std::size_t>> levelThroughLast;
        std::vector<std::vector<std::uint32_t>> levelTrees;
        std::size_t lastSide = 0;
        std::size_t lastParent = 0;
        std::vector<std::size_t> lastParentsAlso;
        // The units before the outer side that stand for several matches,
        // as sides (those that read: moved out of `sides`), in order: each
        // walked tree by tree over `chosen`, by unit, its trees accepted.
        std::vector<Side> before;
        std::vector<std::vector<std::uint32_t>> chosen;
        // The trees of the outer side that relate to some, by place, ascending.
        std::vector<std::uint32_t> relating;
        Narrowing fixed;
        bool acceptsNone = false;
        // No two sides compared: every side is narrowed once (`fixed`) and
        // the entry's matches walked as they stand (`outer`, `inner`,
        // `before`, `relating` and `keys` unused).
        bool ownOnly = false;
        struct Keys;
        std::unique_ptr<Keys> keys;
        ~Plan();
    };
    // The plan of an entry's tree (made once); null where the entry's shape,
    // conditions or values leave it.
    const Plan* planFor(const xml::Tree* entry);
    // The trees of the inner side that the k-th tree of the outer may
    // relate to, by their place in the side, ascending (none for a tree its
    // own conditions refuse).
    void related(const Plan& plan, std::size_t k, std::vector<std::uint32_t>& out) const;
    // In a chained plan, the trees of the level (the last compared side at
    // the count of levels) that relate to the tree of its parent's level,
    // by place, ascending.
    void chainRelated(const Plan& plan, std::size_t level, std::uint32_t parentTree, std::vector<std::uint32_t>& out) const;
    // The same for the tree of any level before it (the last compared side
    // at the count of levels): the trees of `level` that share a class with
    // the tree `fromTree` of `fromLevel`, by place, ascending.
    void chainRelatedFrom(const Plan& plan, std::size_t level, std::size_t fromLevel, std::uint32_t fromTree,
                          std::vector<std::uint32_t>& out) const;
    // Whether the tree `a` of level `la` shares a class with the tree `b`
    // of level `lb` (each one that relates on).
    bool chainMeets(const Plan& plan, std::size_t la, std::uint32_t a, std::size_t lb, std::uint32_t b) const;
    // The sets of alternatives to narrow so that a side's matches are those
    // of the given trees (by place, ascending): each set on their way up,
    // with its parts that lead to them, in order, added to `out`.
    void narrowing(const Side& side, std::span<const std::uint32_t> trees, Narrowing& out) const;

    // How many entries so far (on this thread) were walked so (for tests).
    static std::uint64_t entriesWalked();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class MatchChecks {
public:
    // With `sides`, the entries it has a plan for are walked through it.
    MatchChecks(const query::TiedMatches& ties, filter::ResultBinder& binder, const query::QueryNumberSet& numbersRead,
                ComparedTieSides* sides = nullptr);
    MatchChecks(const MatchChecks&) = delete;
    MatchChecks& operator=(const MatchChecks&) = delete;

    // The first match of the entry, then the next ones: false after the last.
    bool start(const xml::Tree* entry);
    bool next();
    // After a refused match, the next one whose run has no verdict kept that
    // refuses it: every match passed over is refused. False after the last.
    bool nextNotRefused();
    // The bindings of the current match as the conditions accept them, or
    // nothing where they refuse it (ResultBinder::printedBindings).
    const std::optional<std::vector<query::NodeBinding>>& verdict() const { return *verdict_; }
    // Moves `follower`, a cursor on the same ties, to the current match
    // (narrowed as this walk is), for a caller that prints the matches
    // checked: called once after each start or next that gave one.
    const xml::Tree* follow(query::TiedMatchCursor& follower);

    // How many matches all checks so far (on this thread) gave (for tests).
    static std::uint64_t matchesGiven();
    // How many choices of a tree at each level the walks of chained plans
    // so far (on this thread) made, each giving some match (for tests).
    static std::uint64_t chainedChoices();

private:
    // The verdict on the match the checks moved to, where `found` says
    // they moved to one; gives `found`.
    bool check(bool found);
    // The walk of a planned entry: on to the next tree of the outer side
    // that relates to some (after the last, to the next choice of the
    // sides before it), the matches narrowed to them.
    bool nextOuter();
    // The same for a chained plan: on to the next choice of a tree at each
    // level (`fresh`: the first), the last compared side narrowed to the
    // trees that relate to it.
    bool nextChained(bool fresh);
    // A narrowing applied to c, the sets narrowed noted in `narrowed`.
    static void narrowTo(query::TiedMatchCursor& c, const ComparedTieSides::Narrowing& narrowing,
                         std::unordered_set<const xml::Tree*>& narrowed);
    // A narrowing applied to c, whose sets are noted already.
    static void narrowTo(query::TiedMatchCursor& c, const ComparedTieSides::Narrowing& narrowing);
    // The sets of the plan's sides that a walk narrows, noted in `narrowed`.
    void noteWalkedSets(std::unordered_set<const xml::Tree*>& narrowed) const;

    using Key = std::vector<const xml::Tree*>;
    static constexpr std::size_t kVerdictsKept = std::size_t(1) << 16;

    ReadRunCursor matches_;
    filter::ResultBinder& binder_;
    WordRunTable<const xml::Tree*, std::optional<std::vector<query::NodeBinding>>> verdicts_;
    std::optional<std::vector<query::NodeBinding>> unkept_;
    const std::optional<std::vector<query::NodeBinding>>* verdict_ = &unkept_;
    ComparedTieSides* sides_ = nullptr;
    const ComparedTieSides::Plan* plan_ = nullptr;
    const xml::Tree* entry_ = nullptr;
    std::size_t outer_ = 0;              // the place in plan_->relating of the outer tree walked
    std::vector<std::size_t> chosen_;    // by side before the outer one, the place in its chosen trees
    std::vector<std::uint32_t> picked_;  // the places of the inner trees walked
    // Under a chained plan, by level: the trees it walks (in levelTrees_
    // where they follow the choice of its parent level) and, in `chosen_`,
    // the place of the tree walked; `applied_` holds the tree narrowed to.
    std::vector<std::vector<std::uint32_t>> levelTrees_;
    std::vector<const std::vector<std::uint32_t>*> levelList_;
    // For a level walked through the last compared side: the trees of that
    // side met on the way, and the level's trees related to one of them.
    std::vector<std::uint32_t> lastTrees_, relatedTrees_;
    // The sets narrowed for the outer tree walked and its inner trees, and
    // by side before the outer one, for its tree chosen: a side's sets are
    // narrowed again only where its choice changes (`applied`, by side, the
    // choice its narrowing holds; `followerDue`, the sides whose narrowing
    // the follower has yet to take).
    ComparedTieSides::Narrowing narrowing_;
    std::vector<ComparedTieSides::Narrowing> beforeNarrowing_;
    std::vector<std::size_t> applied_;
    std::vector<bool> followerDue_;
    std::unordered_set<const xml::Tree*> narrowed_;  // the sets narrowed in this walk's cursor
    std::unordered_set<const xml::Tree*> followerNarrowed_;
    bool followerStarts_ = false;       // the follower starts over at the next follow
    bool followerEntryStarts_ = false;  // and on a new entry
};

// Whether the conditions are patterns over one name that cannot fail: they
// then keep or drop each value of that name apart, whichever tree binds it.
bool patternsOverOneName(const filter::RuleConditions& conditions);

// The accepted matches of a leaf's tied entries under conditions that are
// patterns over one name (patternsOverOneName). Each tree that binds the
// name (a tree that stands for itself) is checked once, alone: a match is
// accepted exactly where one of its trees keeps a value, and an accepted
// match prints each such tree as it binds alone (with the values it keeps,
// or without the name where it keeps none). The matches whose trees keep
// nothing are passed over in blocks (TiedMatchCursor::nextHoldingUnrefused),
// so that a walk over an entry takes time with the matches it gives, and
// what is kept is one verdict and one printed tree per tree read, whatever
// the number of matches, and however often they are walked.
class TreeCheckedMatches {
public:
    // `checking` checks the leaf's conditions; `plain`, a binder without
    // conditions, binds the trees that keep no value for printing (null
    // where nothing is printed); `numbers`, the query numbers of the name.
    TreeCheckedMatches(const query::TiedMatches& ties, std::shared_ptr<filter::ResultBinder> checking,
                       std::shared_ptr<filter::ResultBinder> plain, query::QueryNumberSet numbers);
    TreeCheckedMatches(const TreeCheckedMatches&) = delete;
    TreeCheckedMatches& operator=(const TreeCheckedMatches&) = delete;

    // The first accepted match of the entry on the cursor, then the next
    // ones; nullptr after the last.
    const xml::Tree* start(query::TiedMatchCursor& cursor, const xml::Tree* entry);
    const xml::Tree* next(query::TiedMatchCursor& cursor);
    // Whether some match of the entry is accepted.
    bool acceptsSome(const xml::Tree* entry);
    // Whether a tree that stands for itself binds the name.
    bool reads(const xml::Tree* t);
    // Such a tree as an accepted match prints it.
    const xml::Tree* printed(const xml::Tree* t);

    // How many trees all such checks so far (on this thread) checked (for tests).
    static std::uint64_t treesChecked();

private:
    struct Verdict {
        bool keeps = false;
        const xml::Tree* printed = nullptr;  // made when first printed
    };
    Verdict& verdictOf(const xml::Tree* t);

    const query::TiedMatches& ties_;
    std::shared_ptr<filter::ResultBinder> checking_;
    std::shared_ptr<filter::ResultBinder> plain_;
    query::QueryNumberSet numbers_;
    query::TreeTable<bool> reads_;
    query::TreeTable<Verdict> verdicts_;
    query::TiedMatchCursor::Reads readsFn_;
    query::TiedMatchCursor::RefusedAlone refusedFn_;
    std::unique_ptr<query::TiedMatchCursor> probe_;  // for acceptsSome
};

// The trees of TiedMatchList::partsRead as a match prints them, each made
// once for the values it binds in that match (ResultBinder::rebuiltPart).
class ReboundParts {
public:
    const xml::Tree* get(const xml::Tree* part, std::span<const query::NodeBinding> bindings);

private:
    // The part, then the number, count and subtrees of each binding it holds.
    using Key = std::vector<std::uintptr_t>;
    // The query numbers a part holds, ascending: the one number most parts
    // hold in the record itself, more in numbers_ from `first` on.
    struct Part {
        std::int64_t number = 0;
        std::uint32_t count = 0;
        std::uint32_t first = 0;
    };
    std::vector<std::int64_t> numbers_;
    query::TreeTable<Part> parts_;
    WordRunTable<std::uintptr_t, const xml::Tree*> made_;
    Key key_;  // the key being looked up, its room kept for the next
};

// While it lives, every match stands alone: no listing is made so, and no
// count counts merged ties (for tests that compare them with the list of
// every match).
class EveryMatchAlone {
public:
    EveryMatchAlone();
    ~EveryMatchAlone();
    EveryMatchAlone(const EveryMatchAlone&) = delete;
    EveryMatchAlone& operator=(const EveryMatchAlone&) = delete;
    static bool active();

private:
    bool previous_;
};

}  // namespace axf::app
