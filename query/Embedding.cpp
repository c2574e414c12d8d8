#include "query/Embedding.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "common/Fatal.h"
#include "query/Combination.h"
#include "query/DescendantWalk.h"
#include "query/EmbeddingInternal.h"
#include "query/FailureTree.h"
#include "query/LowestCosts.h"
#include "query/NodeLabel.h"
#include "query/SearchWorkLimit.h"
#include "query/TreeJoin.h"
#include "query/XorOperandParents.h"

namespace axf::query {

using xml::ELNode;
using xml::Tree;
using xml::TXNode;

// ---------------------------------------------------------------------------
// SearchResult

void SearchResult::rethrow() const {
    if (failure) std::rethrow_exception(failure);
}

bool SearchResult::empty() const {
    if (entries.empty()) rethrow();
    return entries.empty();
}

const EntryList& SearchResult::all() const {
    rethrow();
    return entries;
}

const EmbeddingEntry& SearchResult::at(std::size_t i) const {
    if (i >= entries.size()) {
        rethrow();
        throw InternalError("SearchResult::at: index " + std::to_string(i) + " past the end");
    }
    return entries[i];
}

namespace {

// Runs f and turns a failure of the run into a result that holds it before
// any entry.
template <class F>
SearchResult guarded(F&& f) {
    try {
        return f();
    } catch (const Fatal&) {
        return SearchResult{{}, std::current_exception()};
    } catch (const InternalError&) {
        return SearchResult{{}, std::current_exception()};
    }
}

// ---------------------------------------------------------------------------
// What a selector above reads of a list of ties.
//
// A selector [k] picks, below each parent match, the k-th of the cheapest
// matches of its node in list order ([last] the last one). A match of a
// position dearer than the cheapest of that position is never among them, and
// of the cheapest ones of a position it reads at most the first k (the last
// one). Those are also all that a level between the selector and a list
// reads: a walk to parents emits its ties in candidate order, and a join of
// mode all emits the entries of one position in an order that keeps each
// operand's order (an `or` or `xor` of mode all keeps only the cheapest
// entries of a shared position), so the first k cheapest of the result are
// made from the first k cheapest of each operand. Below a selector every list
// is cut so, and no product of ties grows past k entries a position.
struct TieCap {
    std::int64_t keep = 0;  // 0: no cut
    bool fromEnd = false;
};

// Restores the cut it was made over when it ends.
class CapScope {
public:
    explicit CapScope(TieCap& cap) : cap_(cap), saved_(cap) {}
    ~CapScope() { cap_ = saved_; }
    CapScope(const CapScope&) = delete;
    CapScope& operator=(const CapScope&) = delete;

private:
    TieCap& cap_;
    TieCap saved_;
};

// The list with, at each position, only the first (or last) cap.keep entries
// of the cheapest cost there, the others of the position left out, in the
// list's order.
void cutTies(EntryList& list, TieCap cap) {
    if (cap.keep <= 0 || list.size() <= std::size_t(cap.keep)) return;
    const std::size_t keep = std::size_t(cap.keep);
    struct Run {
        std::int64_t lowest;
        std::size_t count = 0;  // entries of the lowest cost
        std::size_t seen = 0;   // of those, met so far by the second pass
    };
    std::unordered_map<std::int64_t, Run> runs;
    bool cuts = false;
    for (const EmbeddingEntry& e : list) {
        auto [it, fresh] = runs.try_emplace(e.position, Run{e.cost});
        Run& r = it->second;
        if (fresh || e.cost == r.lowest) {
            ++r.count;
        } else {
            cuts = true;
            if (e.cost < r.lowest) r = Run{e.cost, 1};
        }
        cuts = cuts || r.count > keep;
    }
    if (!cuts) return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Run& r = runs.find(list[i].position)->second;
        if (list[i].cost != r.lowest) continue;
        const std::size_t index = r.seen++;
        if (cap.fromEnd ? index + keep < r.count : index >= keep) continue;
        list[out++] = list[i];
    }
    list.resize(out);
}

// A value for each of a set of trees, by the tree's address: open
// addressing over a table whose size is a power of two, at most half full,
// so that a tree entered costs no allocation of its own.
template <class Value>
class TreeTable {
public:
    explicit TreeTable(std::size_t expected) {
        std::size_t size = 16;
        while (size < 2 * expected) size *= 2;
        resize(size);
    }
    // The value of t, or nullptr when it has none.
    const Value* find(const Tree* t) const {
        for (std::size_t i = home(t);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].from == t) return &slots_[i].value;
            if (!slots_[i].from) return nullptr;
        }
    }
    void set(const Tree* t, Value value) {
        for (std::size_t i = home(t);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].from == t) {
                slots_[i].value = value;
                return;
            }
            if (!slots_[i].from) {
                slots_[i] = {t, value};
                if (2 * ++used_ > slots_.size()) grow();
                return;
            }
        }
    }

private:
    struct Slot {
        const Tree* from = nullptr;
        Value value{};
    };
    // The address's top bits after a multiplication by 2^64 / phi.
    std::size_t home(const Tree* t) const {
        return std::size_t((std::uint64_t(reinterpret_cast<std::uintptr_t>(t)) * 0x9e3779b97f4a7c15ull) >> shift_);
    }
    void resize(std::size_t size) {
        slots_.assign(size, Slot{});
        shift_ = 64;
        for (std::size_t s = size; s > 1; s /= 2) --shift_;
        used_ = 0;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        resize(old.size() * 2);
        for (const Slot& s : old)
            if (s.from) set(s.from, s.value);
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    int shift_ = 64;
};

// The trees a copy made so far, by the tree each copies.
class MadeTrees {
public:
    explicit MadeTrees(std::size_t expected) : table_(expected) {}
    // The copy of t, or nullptr when none is made yet.
    const Tree* find(const Tree* t) const {
        const Tree* const* copy = table_.find(t);
        return copy ? *copy : nullptr;
    }
    void set(const Tree* t, const Tree* copy) { table_.set(t, copy); }

private:
    TreeTable<const Tree*> table_;
};

// Copies of stored searches whose renumbering waits until the trees are
// read outside the search. A search reads of the trees it hands up only
// their roots and the lists of their children (a walk to parents puts a
// root below a new one, a join puts the children of roots below one root),
// and most trees it makes never reach its result: so a copy renumbers the
// roots at once and stands for each child of a root by a pending node, a
// text whose one child is the tree to renumber and whose text is the index
// of its record. Only copies whose trees all stand for one match are made
// so at once; a copy of trees that stand for tied matches (Renumbering)
// makes whole the nodes that carry the parent's number, and leaves pending
// every node below them, with its count. madePlain makes the pending nodes
// of a tree that leaves the search, with the counts and expansions of the
// trees they stand for.
class PendingCopies {
public:
    // The renumbering of a pending node: every number moves by `shift`, and
    // the numbers after it lie in [first, first + size). A pending root (a
    // copy's root that only a walk to parents reads, which puts it below a
    // new root as it is) has its root numbered `root` in place of that.
    struct Record {
        std::int64_t shift;
        std::int64_t first;
        std::int64_t size;
        std::int64_t root = -1;  // -1: the root moves with the rest
        // A pending parent root's number (see pendingParentRoot); -1 for
        // any other node.
        std::int64_t wrap = -1;
    };
    // The mapping that names the parent roots left pending; `tally`, where
    // set, counts those made.
    PendingCopies(const index::Mapping& mapping, SharedSearchTally* tally) : mapping_(mapping), tally_(tally) {}
    bool empty() const { return records_.empty(); }
    // A pending node for t renumbered so (t pending itself: its tree, the
    // shifts added).
    const Tree* pending(const Tree* t, std::int64_t shift, std::int64_t first, std::int64_t size, std::int64_t root = -1);
    // The record of a pending node; nullptr for any other node.
    const Record* recordOf(const Tree* t) const;
    // The tree with every pending node below it renumbered; t itself when
    // it holds none. Recursion over the depth of a match tree.
    const Tree* madePlain(const Tree* t);
    // pending(t, shift, first, size) standing for as many matches as t.
    const Tree* pendingWithCount(const Tree* t, std::int64_t shift, std::int64_t first, std::int64_t size);

    // The tree a walk to parents makes for a parent match at `position`
    // that chose a copy's entry of one match: a root labelled for the
    // parent with the number `wrap` over pending(t, shift, first, size,
    // root). It is one node, a text whose one child is t and whose text is
    // the index of its record and the position; opened() makes the root
    // and its child when a reader needs them (a join, a copy, the result).
    const Tree* pendingParentRoot(const Tree* t, std::int64_t shift, std::int64_t first, std::int64_t size, std::int64_t root,
                                  std::int64_t wrap, std::int64_t position);
    // The record and position of a pending parent root; nullptr for any
    // other node (a joined one included).
    const Record* parentRootRecordOf(const Tree* t, std::int64_t* position = nullptr) const;
    // The tree a join of two pending parent roots stands for, left pending:
    // one node, a text of one byte whose two children are the operands. Its
    // root is the first one's root, its children those of both in turn.
    // nullptr unless both operands are pending parent roots (a join of a
    // joined one makes its root: no search has met one).
    const Tree* joinedParentRoot(const Tree* x, const Tree* y);
    // Whether t is a join of pending parent roots (joinedParentRoot).
    bool isJoinedParentRoot(const Tree* t) const {
        if (records_.empty() || t->kidCount < 2) return false;
        const auto* x = std::get_if<TXNode>(&t->value);
        return x && x->text.size() == 1;
    }
    // The record of the root of a pending parent root, alone or joined;
    // nullptr for any other node.
    const Record* rootRecordOf(const Tree* t) const {
        return isJoinedParentRoot(t) ? parentRootRecordOf(t->children()[0]) : parentRootRecordOf(t);
    }
    // The label and the children of the root a pending parent root (alone
    // or joined) stands for, the children made now; nothing for any other
    // tree.
    std::optional<PendingRoot> parentRootParts(const Tree* t);
    // The tree a pending parent root stands for, made once; any other tree
    // itself.
    const Tree* opened(const Tree* t);

private:
    const Tree* shifted(const Tree* t, std::int64_t shift);
    // t with its root numbered `root` and the rest moved by `shift`.
    const Tree* rootRenumbered(const Tree* t, std::int64_t root, std::int64_t shift);
    struct ShiftedKey {
        const Tree* tree;
        std::int64_t shift;
        bool operator==(const ShiftedKey&) const = default;
    };
    struct ShiftedKeyHash {
        std::size_t operator()(const ShiftedKey& k) const {
            return std::hash<const void*>()(k.tree) * 1000003u ^ std::size_t(k.shift);
        }
    };
    // The index of a record with these numbers: records are values, so a
    // copy's pending nodes, which all renumber alike, share one (a small
    // table keeps the records made last by their numbers).
    std::uint64_t recordIndex(const Record& numbers);
    const index::Mapping& mapping_;
    SharedSearchTally* tally_;
    std::vector<Record> records_;
    static constexpr std::size_t kRecentRecords = 64;
    std::vector<std::uint64_t> recent_;  // record index + 1 by hash of the numbers; 0 for none
    MadeTrees plain_{16};
    MadeTrees opened_{16};
    std::unordered_map<ShiftedKey, const Tree*, ShiftedKeyHash> shifted_;
};

// A copy of match trees renumbered for another node (defined below).
class Renumbering;

// ---------------------------------------------------------------------------
// One search: its arguments and the candidate lookups made so far, cached by
// (index, name, search type).

class Search {
public:
    explicit Search(const SearchContext& c)
        : qmap_(*c.queryMapping),
          delCosts_(*c.deletionCosts),
          indexEL_(*c.elementIndex),
          indexTX_(*c.textIndex),
          mapping_(*c.documentMapping),
          deletionCost_(c.deletionCost),
          types_(*c.searchTypes),
          mode_(c.mode),
          defaultType_(c.defaultType),
          nodes_(c.extendedNodes),
          tally_(c.sharedTally),
          pending_(*c.documentMapping, c.sharedTally) {
        // A selector that may fail is the one thing in a search that raises
        // on what the document holds. Without one, what a statement of exact
        // matches drops is dropped as it is met (see narrowsBelow for the
        // other shortcut).
        for (const auto& [number, label] : qmap_)
            if (selectorCanFail(label)) failingSelectors_.insert(number);
        exactOnly_ = c.exactOnly && failingSelectors_.empty();
        exactOnlyAsked_ = c.exactOnly;
        if (c.boundVariables && !c.boundVariables->empty()) {
            bound_ = *c.boundVariables;
            // A list of pairs is looked up by its numbers; the runs of an
            // extension made on demand by their query nodes.
            if (!nodes_)
                for (const auto& [number, name] : bound_) boundNumbers_.insert(number);
        }
        shares_ = nodes_ && c.shareCopies && !nodes_->holdsSelector();
        // A selector reads the ties of its node whatever they cost, and may
        // fail on them: no bound is handed down a query that holds one.
        bounds_ = nodes_ && c.boundOperands && !nodes_->holdsSelector();
        if (shares_ || bounds_) {
            const ExtendedNodes::Place root = nodes_->placeOf(nodes_->root());
            extensionEnd_ = root.number + root.size;
        }
        if (shares_) numberOriginals(nodes_->placeOf(nodes_->root()).original);
    }

    // The candidates of a name in the element (text = false) or text index.
    EntrySpan presences(bool text, std::string_view name, index::LookupKind type) {
        auto key = std::make_tuple(text, std::string(name), type);
        auto it = cache_.find(key);
        if (it != cache_.end()) return it->second.view;
        Lookup found;
        if (type == index::LookupKind::Exact) {
            if (!text && std::find(elementsAlone_.begin(), elementsAlone_.end(), name) != elementsAlone_.end()) {
                if (const EntryList* list = indexEL_.findExactElements(name)) found.view = *list;
            } else if (const index::IndexEntry* e = text ? indexTX_.find(name) : indexEL_.findExact(name)) {
                found.view = e->exact;
            }
        } else {
            found.owned =
                std::make_shared<EntryList>(text ? getPresences(indexTX_, name, type) : getPresences(indexEL_, name, type));
            found.view = *found.owned;
        }
        if (!found.view.empty()) lookupLists_.emplace(found.view.data(), found.view.size());
        return cache_.emplace(std::move(key), std::move(found)).first->second.view;
    }
    // Whether the list is one that presences handed out.
    bool isLookup(EntrySpan list) const {
        auto it = lookupLists_.find(list.data());
        return it != lookupLists_.end() && it->second == list.size();
    }

    // The names of the query's element nodes (not its boolean nodes). A
    // label whose selector does not read is left out: it fails where the
    // search reaches it, if it does.
    std::vector<std::string> elementNames(const Tree* query) const {
        if (nodes_) return nodes_->elementNames();
        std::vector<std::string> names;
        forEachNamedNode(query, [&](const Tree*, std::string name) { names.push_back(std::move(name)); });
        return names;
    }

    // Calls visit(node, name) for each element node of the query (not its
    // boolean nodes) whose label's selector reads, with the label's name.
    template <class Visit>
    void forEachNamedNode(const Tree* query, Visit visit) const {
        std::vector<const Tree*> todo{query};
        while (!todo.empty()) {
            const Tree* t = todo.back();
            todo.pop_back();
            const auto* e = std::get_if<ELNode>(&t->value);
            if (!e) continue;
            for (const Tree* c : t->children()) todo.push_back(c);
            const std::string* label = qmap_.find(e->name);
            if (!label || *label == "and" || *label == "or" || *label == "xor") continue;
            std::string name;
            try {
                name = nameAndBranch(*label).first;
            } catch (const Fatal&) {
                continue;
            }
            visit(t, std::move(name));
        }
    }

    // In a search of a plain query that keeps only matches of cost 0 and
    // deletes nothing, the names whose every node has children that only an
    // element can hold: no attribute element (a text alone below it) can
    // match such a node, and its lookups leave them out. Set for the search.
    const std::vector<std::string>& leaveOutAttributesBelow(const Tree* query) {
        elementsAlone_.clear();
        if (nodes_ || !exactOnly_ || deletionCost_ < kNoEmbeddingCost || !types_.empty() ||
            defaultType_ != index::LookupKind::Exact)
            return elementsAlone_;
        std::unordered_map<std::string, bool> byName;
        forEachNamedNode(query, [&](const Tree* t, std::string name) {
            const auto kidsHold = t->children();
            const bool alone = !kidsHold.empty() &&
                               std::all_of(kidsHold.begin(), kidsHold.end(), [this](const Tree* c) { return holdsElement(c); });
            auto [at, fresh] = byName.emplace(std::move(name), alone);
            if (!fresh) at->second = at->second && alone;
        });
        for (auto& [name, alone] : byName)
            if (alone) elementsAlone_.push_back(name);
        return elementsAlone_;
    }
    // Whether every match of a query node (below a match of its parent)
    // holds an element: an element, an `and` of which one operand does, an
    // `or` or `xor` of which every operand does.
    bool holdsElement(const Tree* t) const {
        const auto* e = std::get_if<ELNode>(&t->value);
        const std::string* label = e ? qmap_.find(e->name) : nullptr;
        if (!label) return false;
        const auto ops = t->children();
        const auto holds = [this](const Tree* c) { return holdsElement(c); };
        if (*label == "and") return std::any_of(ops.begin(), ops.end(), holds);
        if (*label == "or" || *label == "xor") return !ops.empty() && std::all_of(ops.begin(), ops.end(), holds);
        return true;
    }

    // The children of a query node, their number, and whether it has none:
    // read from the extension made on demand where there is one.
    std::span<const Tree* const> kids(const Tree* t) const { return nodes_ ? nodes_->children(t) : t->children(); }
    std::size_t kidCountOf(const Tree* t) const { return nodes_ ? nodes_->kidCount(t) : t->kidCount; }
    bool isLeafNode(const Tree* t) const { return kidCountOf(t) == 0; }
    // The deletion cost of a query node, and its search type with the offset
    // of the type list's remainder for its descendants (see searchType).
    std::int64_t nodeDeletionCost(std::string_view n) const {
        return nodes_ ? nodes_->deletionCost(n) : deletionCostOf(n, delCosts_);
    }
    std::pair<index::LookupKind, std::size_t> nodeSearchType(std::string_view n, std::size_t typesFrom) const {
        if (!nodes_) return searchType(n, defaultType_, types_, typesFrom);
        if (!nodes_->typed(n)) return {defaultType_, 0};
        return {defaultType_ == index::LookupKind::Exact ? index::LookupKind::WithTranslations : index::LookupKind::Exact, 0};
    }

    const std::string& queryLabel(std::string_view n, const char* who) const {
        const std::string* l = nodes_ ? nodes_->label(n) : qmap_.find(n);
        if (!l) throw InternalError(std::string(who) + ": query node " + std::string(n) + " has no query label");
        return *l;
    }

    // `bound`, when given, holds for positions of the result the cost above
    // which nobody reads the result's entries there: the lowest costs of
    // the list that an `or` combines the result with, as the result's first
    // list (less what the steps after it add, and lowered by the `or`'s
    // own bound, where one hands bounds to its operands: see boolean). The
    // result's entries at a position whose cheapest entry stays within the
    // bound are those of the search without it; at any other position it
    // may hold dearer entries than those, or none. An element or a leaf
    // reads it only in its own walk to the parent matches.
    SearchResult evaluate(const Tree* t, EntrySpan parents, const std::string& p, std::size_t typesFrom,
                          const LowestCosts* bound = nullptr);
    // evaluate without the shared searches at this node. With `rootsUnread`
    // (see rootsUnread_), where no tree of a match is read
    // (matchTreesUnread), the walk of an element or a leaf gives its matches
    // the shared unread tree in place of new roots.
    SearchResult evaluateHere(const Tree* t, EntrySpan parents, const std::string& p, std::size_t typesFrom,
                              const LowestCosts* bound, bool rootsUnread = false);
    // The search of the query root's child, whose list only the reader of
    // the query's matches reads.
    SearchResult evaluateRootChild(const Tree* child, EntrySpan parents, const std::string& p, std::size_t typesFrom) {
        rootsUnread_ = true;
        return evaluate(child, parents, p, typesFrom);
    }

    // The number of a query element (its name in the annotated query).
    static const std::string& queryElementNumber(const Tree* t) { return std::get<ELNode>(t->value).name; }

    // Whether the query node is an `and` with more than one operand.
    bool isCombiningAnd(const Tree* t) const { return isCombining(t, "and"); }
    bool isCombining(const Tree* t, std::string_view label) const {
        const auto* e = t ? std::get_if<ELNode>(&t->value) : nullptr;
        if (!e || kidCountOf(t) < 2) return false;
        const std::string* l = nodes_ ? nodes_->label(e->name) : qmap_.find(e->name);
        return l && *l == label;
    }

    const index::MergedElementIndex& elementIndex() const { return indexEL_; }
    const index::TextIndex& textIndex() const { return indexTX_; }
    const SearchTypeList& types() const { return types_; }
    index::LookupKind defaultType() const { return defaultType_; }

private:
    struct Lookup {
        EntrySpan view;
        std::shared_ptr<EntryList> owned;
    };

    SearchResult leaf(const std::string& n, bool text, EntrySpan parents, const std::string& p, std::size_t typesFrom,
                      const LowestCosts* bound, bool rootsUnread = false);
    // Where the walk's matches read no tree (evaluateHere), the shared unread
    // tree for each chosen candidate that stands for one match.
    // Where only the nodes a match binds are read (parentRootsUnread), the
    // chosen match itself in place of a new root over it.
    static void leaveTreesUnread(CandidateView& cands, bool rootsUnread) {
        if (!rootsUnread || cands.madeWhenChosen || cands.rootWhenRead) return;
        if (matchTreesUnread())
            cands.rootWhenRead = [](std::size_t, const Tree* chosen, std::int64_t) { return unreadMatchTree(chosen); };
        else if (parentRootsUnread())
            cands.chosenAsParentTree = true;
    }
    // The settings of the walk from the candidates of a node to its parent
    // matches (query node p), leaving the node out at altCost.
    WalkSettings walkSettings(const std::string& p, std::int64_t altCost, std::int64_t branch) const {
        WalkSettings s;
        s.insCost = kInsertionCost;
        s.altCost = altCost;
        s.branch = branch;
        s.allMode = mode_ == SearchMode::All;
        s.exactOnly = exactOnly_;
        s.parentNumber = &p;
        s.mapping = &mapping_;
        if (branch == 0) {
            s.keepTies = cap_.keep;
            s.keepLastTies = cap_.fromEnd;
        }
        return s;
    }
    SearchResult element(const Tree* t, const std::string& n, const std::string& label, EntrySpan parents, const std::string& p,
                         std::size_t typesFrom, const LowestCosts* bound, bool rootsUnread = false);
    // Whether the `or` t hands bounds to its operands (see boolean): on the
    // extension's last path, and neither below a cut of ties nor where tied
    // runs are joined by covering joins.
    bool boundsOperands(const Tree* t) const {
        if (!bounds_ || cap_.keep != 0 || coveringJoinsActive()) return false;
        const ExtendedNodes::Place place = nodes_->placeOf(t);
        return place.number + place.size == extensionEnd_;
    }
    // SearchContext::boundOperands, for a query without selectors.
    bool bounds_ = false;
    SearchResult boolean(const Tree* t, const std::string& n, const std::string& label, EntrySpan parents, const std::string& p,
                         std::size_t typesFrom, const LowestCosts* bound);

    // The operands of an `and` node, evaluated in order as long as the
    // result so far is not empty, before they are joined; `settled` holds the
    // node's result when no join of them all is left to make (an empty list,
    // a single operand, or lists out of position order, joined pairwise).
    struct AndOperands {
        std::vector<SearchResult> results;
        std::optional<SearchResult> settled;
        std::int64_t d = 0;
    };
    AndOperands gatherAnd(const Tree* t, const std::string& n, EntrySpan parents, const std::string& p, std::size_t typesFrom);
    // An `and` joins its operands only at the parent matches where every
    // one has a match, and an operand with a boolean node below it can grow
    // as a product of ties. Where nothing below the `and` can fail (so the
    // order in which its operands are searched shows nowhere) and ties are
    // not counted, the operands without a boolean node are searched first,
    // into `early`, and the others only below the parent matches every one
    // of those holds, in `narrowed` (left empty where all of them are kept):
    // at those matches their lists are the same. False when some operand
    // searched first has no match: the `and` has none.
    bool searchPlainOperandsFirst(const Tree* t, EntrySpan parents, const std::string& p, std::size_t typesFrom,
                                  std::vector<std::optional<SearchResult>>& early, EntryList& narrowed);
    bool holdsBoolean(const Tree* t) const;
    // The `and` of g's operands joined so far and `next`, then of the
    // operands `rest` one by one, pairwise as the lists come (for lists out of
    // position order); stops at an empty list.
    SearchResult foldPairwise(const AndOperands& g, SearchResult next, std::span<const Tree* const> rest, EntrySpan parents,
                              const std::string& p, std::size_t typesFrom);
    SearchResult joinAnd(const AndOperands& g, const LowestCosts* bound) const;
    // The lowest cost at each position of joinAnd(g, nullptr), unless it
    // fails or is empty.
    std::optional<LowestCosts> lowestOf(const AndOperands& g) const;
    // The operands of an `or` or `xor` in mode all with deletion cost d, in
    // order, each `and` operand joined under the bound of all its siblings:
    // an entry of operand j at a position is kept out when it is dearer than
    // the cheapest entry there of some sibling i, its cost raised by d for
    // every combination step that sibling's entries take beyond operand j's
    // (the step of operand k is max(k, 1)). Such an entry never reaches the
    // result, and the first entry of a position that keeps none stands for
    // the position (combineAndAll with a bound). Operands are evaluated in
    // order up to the first that fails; the rest are left to the caller.
    std::vector<SearchResult> boundedOperands(std::span<const Tree* const> operands, std::int64_t d, EntrySpan parents,
                                              const std::string& p, std::size_t typesFrom);
    // The operands of boundedOperands evaluated in order, up to the first that
    // fails: the list of each (empty for an `and` gathered but not joined)
    // and, for each `and`, its gathered operands.
    void evaluateOperands(std::span<const Tree* const> operands, EntrySpan parents, const std::string& p, std::size_t typesFrom,
                          std::vector<SearchResult>& lists, std::vector<std::optional<AndOperands>>& groups);

    const QueryMapping& qmap_;
    const DeletionCostList& delCosts_;
    const index::MergedElementIndex& indexEL_;
    const index::TextIndex& indexTX_;
    const index::Mapping& mapping_;
    std::int64_t deletionCost_;
    const SearchTypeList& types_;
    SearchMode mode_;
    index::LookupKind defaultType_;
    const ExtendedNodes* nodes_;
    // Whether the candidates of an element may be narrowed to those inside
    // its parent matches before its child is searched below them: so
    // whenever no selector that may fail lies in the child's subtree. The
    // element's own selector counts only candidates inside one parent match,
    // which the narrowing keeps; but a failure met below a candidate left
    // out would end the candidates' list there, and an `and` below may look
    // at an operand or not depending on what the left-out candidates hold.
    bool narrowsBelow(const Tree* child);
    bool holdsFailingSelector(const Tree* t);
    // Whether a node of the subtree binds a variable of boundVariables.
    bool bindsBelow(const Tree* t);

public:
    // Takes out of the failing selectors every one that fails below no
    // element the document holds of its parent node's name (see
    // settleSelectors in the .cpp file); `root` and `rootCandidates` as the
    // search of the query starts them.
    void settleSelectors(const Tree* root, EntrySpan rootCandidates, const std::string& rootNumber);

private:
    struct SelectorSite {
        const Tree* node;
        const Tree* above;  // the element whose candidates are its parents; nullptr for the root
    };
    void collectSelectorSites(const Tree* t, const Tree* above, std::vector<SelectorSite>& out);

    std::unordered_set<std::string> failingSelectors_;    // query node numbers
    std::unordered_map<const Tree*, bool> failingBelow_;  // by subtree, as computed
    VariableList bound_;                                  // SearchContext::boundVariables (shared, not copied)
    std::unordered_set<std::string> boundNumbers_;        // its query node numbers, without an extension made on demand
    std::unordered_map<const Tree*, bool> bindingBelow_;  // by subtree, as computed
    // With an extension made on demand: by query node, whether its subtree
    // binds (ExtendedNodes::subtreesNumbered), made at the first question.
    std::unordered_map<const Tree*, bool> boundOriginals_;
    bool exactOnly_ = false;
    bool exactOnlyAsked_ = false;
    std::vector<std::string> elementsAlone_;  // see leaveOutAttributesBelow
    // Set by an element for the search of its leaf child: that leaf's walk
    // leaves its parent matches unstamped where it leaves the leaf out.
    bool leafLeftOutUnstamped_ = false;
    // Set by an element for the search of its child, whose list its walk
    // alone reads: a copy of a stored search may leave the roots pending
    // (copyOfShared). Read, and cleared, as the search of the child starts.
    bool rootsReadByWalk_ = false;
    // Set by an element for the search of its child, and for the query
    // root's child: the list is read by a walk that puts its trees below
    // new roots, or by the reader of the query's matches, never by a join
    // that reads its roots. Read, and cleared, as the search of the child
    // starts.
    bool rootsUnread_ = false;
    // Set by such a copy for the element's walk: the copy's entries keep
    // the stored trees, and the walk makes the pending root of a tree only
    // when it chooses it (most entries of a copy are chosen by no parent).
    // What it made is kept by entry (by the first entry of the same tree:
    // SharedSearch::firstWithTree, empty when the trees all differ), not
    // in a table by tree, which grew with the entries chosen at every walk.
    struct RootsOnChoice {
        std::int64_t shift, number, size, parent;
        std::vector<std::uint32_t> firstWithTree;
    };
    std::optional<RootsOnChoice> rootsOnChoice_;
    // Set instead by such a copy of a search whose trees stand for tied
    // matches (copied whole, with their ties): the walk makes the copy of
    // a tree only when it chooses it, each tree met again made once for
    // the copy.
    std::shared_ptr<Renumbering> copiesOnChoice_;
    // With it, where no node below a root carries the parent's number: the
    // numbers of that copy, so that a chosen tree of one match, which such
    // a copy makes as a root renumbered over pending nodes, gets a pending
    // parent root as in a copy of untied trees.
    std::optional<RootsOnChoice> tiedRootsOnChoice_;

    // ---- searches shared between the nodes of one query node ----
    //
    // In the extension every element with a child gets a copy of its child's
    // subtree, so a chain of k elements has 2^k nodes for its deepest one;
    // where the chain's names nest in the document, many of them are
    // searched below the same parent matches. A node's search below given
    // parents is kept by (query node, kind, cost of its top, parents), and
    // the next node of that key gets it renumbered: its own numbers for
    // those of the node searched, and its parent's number on the roots
    // (copyOfShared). The deletion cost of a node's top adds itself to every
    // cost of an alternative's or a leaf's list and changes no choice, so
    // there it is left out of the key and added to the costs, unless a
    // search of exact matches drops what costs more than 0 as it meets it
    // or a leaf cannot be left out (its cost then decides whether it can).
    // Only where nothing else tells the trees apart: no selector, no
    // covering join, no cut of ties, ties counted or not alike, the subtree
    // binding a variable read by a condition or not alike (a copy binds as
    // the node it copies: see ExtendedNodes::subtreesNumbered), and results
    // whose every tree is plain. A tree that stands for several tied matches
    // is copied with its count and, where ties are listed, with its
    // expansion made of copies (Renumbering): where ties are counted such a
    // tree is known by its address, so the copy is the one the node's own
    // search would make, and a node searched again gets trees of its own.
    struct SharedKey {
        const Tree* original;
        std::uint8_t kind;
        std::int64_t cost;
        std::size_t parents;  // index into parentLists_
        bool tiesCounted;
        bool binds;  // bindsBelow
        // 0 for a search without a bound (or one the bound left as it is);
        // else 1 + the index in boundsHeld_ of the bound that cut it.
        std::size_t bound = 0;
        bool operator==(const SharedKey&) const = default;
    };
    struct SharedKeyHash {
        std::size_t operator()(const SharedKey& k) const {
            std::size_t h = std::hash<const void*>()(k.original);
            h = h * 1000003u ^ k.kind;
            h = h * 1000003u ^ std::size_t(k.cost);
            h = h * 1000003u ^ k.parents;
            h = h * 1000003u ^ k.bound;
            return h * 4 + k.tiesCounted * 2 + k.binds;
        }
    };
    // The bounds of the stored searches that a bound cut (SharedKey::bound):
    // each as its (position, lowest cost) pairs in position order, found by
    // a hash of them. A search within a bound that cuts is the same for the
    // same node below the same parents within the same bound, and the
    // copies of a node below one node's matches meet the same bound.
    using BoundPairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    std::vector<BoundPairs> boundsHeld_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> boundsByHash_;
    // The keys (without a bound) below which a search cut by a bound is stored.
    std::unordered_set<SharedKey, SharedKeyHash> cutKeys_;
    static BoundPairs boundPairs(const LowestCosts& bound, std::uint64_t& hash) {
        BoundPairs pairs;
        bound.forEach([&pairs](std::int64_t position, std::int64_t cost) { pairs.emplace_back(position, cost); });
        std::sort(pairs.begin(), pairs.end());
        hash = pairs.size();
        for (const auto& [position, cost] : pairs)
            hash = (hash * 1000003u ^ std::uint64_t(position)) * 1000003u ^ std::uint64_t(cost);
        return pairs;
    }
    // 1 + the index of the bound held equal to `pairs`; 0 when none is.
    std::size_t heldBound(const BoundPairs& pairs, std::uint64_t hash) const {
        if (auto it = boundsByHash_.find(hash); it != boundsByHash_.end())
            for (std::size_t i : it->second)
                if (boundsHeld_[i] == pairs) return i + 1;
        return 0;
    }
    std::size_t holdBound(BoundPairs pairs, std::uint64_t hash) {
        if (const std::size_t held = heldBound(pairs, hash)) return held;
        boundsByHash_[hash].push_back(boundsHeld_.size());
        boundsHeld_.push_back(std::move(pairs));
        return boundsHeld_.size();
    }
    // The entries of a stored search. A search hands up, for each parent
    // match it keeps, entries that are that parent (its position, depth,
    // last and renaming cost) with a cost and a tree of their own; where
    // every entry is so, each is kept as its cost and its tree, with the
    // index of its parent in the search's list of parents (kept for the key
    // anyway) unless entry i is the one of parent i, as a walk that keeps
    // every parent hands them up. The stored searches of a long chain hold
    // millions of entries at once (chain19 at 100 MB: 5.6 million), so the
    // cost and the tree take one word where they fit in it (a cost of 20
    // bits, the tree's address of 47 bits on 8 bytes), 12 bytes otherwise,
    // in place of the 32 of a whole entry. Any other list is kept whole.
    class StoredEntries {
    public:
        // `parentsInOrder`: the parents hold distinct ascending positions
        // (the parent of an entry is found by its position).
        StoredEntries(const EntryList& entries, EntrySpan parents, bool parentsInOrder);
        std::size_t size() const {
            switch (form_) {
                case Form::Word: return words_.size();
                case Form::CostAndTree: return costAndTree_.size();
                case Form::Whole: break;
            }
            return whole_.size();
        }
        // Entry i; `parents` is the list the entries were stored with.
        EmbeddingEntry at(std::size_t i, EntrySpan parents) const {
            if (form_ == Form::Whole) return whole_[i];
            EmbeddingEntry e = parents[parentIndex_.empty() ? i : parentIndex_[i]];
            if (form_ == Form::Word) {
                const std::uint64_t w = words_[i];
                e.cost = std::int64_t(w >> kAddressBits) - kCostBias;
                e.tree = reinterpret_cast<const Tree*>(std::uintptr_t((w & kAddressMask) << kAlignBits));
            } else {
                const CostAndTree& b = costAndTree_[i];
                e.cost = b.cost;
                e.tree = b.tree();
            }
            return e;
        }
        // The word of a cost and a tree, or 0 where they do not fit in one
        // (no word of a fitting pair is 0: its cost field is at least 1).
        static std::uint64_t word(std::int64_t cost, const Tree* tree) {
            const auto a = std::uint64_t(reinterpret_cast<std::uintptr_t>(tree));
            if (a % (std::uint64_t(1) << kAlignBits) != 0 || (a >> kAlignBits) > kAddressMask) return 0;
            if (cost <= -kCostBias || cost >= kCostBias) return 0;
            return std::uint64_t(cost + kCostBias) << kAddressBits | a >> kAlignBits;
        }

    private:
        static constexpr unsigned kAlignBits = 3;
        static constexpr unsigned kAddressBits = 44;  // of a 47-bit address on 8 bytes
        static constexpr std::uint64_t kAddressMask = (std::uint64_t(1) << kAddressBits) - 1;
        static constexpr std::int64_t kCostBias = std::int64_t(1) << (63 - kAddressBits);  // costs in (-bias, bias)
        // The tree's address in two halves, so that the record takes 12
        // bytes, not the 16 an aligned pointer would round it to.
        struct CostAndTree {
            std::int32_t cost;
            std::uint32_t treeLow, treeHigh;
            CostAndTree(std::int32_t c, const Tree* t) : cost(c) {
                const auto a = std::uint64_t(reinterpret_cast<std::uintptr_t>(t));
                treeLow = std::uint32_t(a);
                treeHigh = std::uint32_t(a >> 32);
            }
            const Tree* tree() const {
                return reinterpret_cast<const Tree*>(std::uintptr_t((std::uint64_t(treeHigh) << 32) | treeLow));
            }
        };
        static_assert(sizeof(CostAndTree) == 12, "stored entries grew");
        enum class Form : std::uint8_t { Whole, CostAndTree, Word };
        Form form_ = Form::Whole;
        std::vector<std::uint64_t> words_;
        std::vector<CostAndTree> costAndTree_;
        std::vector<std::uint32_t> parentIndex_;  // empty: entry i is parent i's
        EntryList whole_;
    };
    struct SharedSearch {
        std::int64_t number;       // of the node searched
        std::int64_t cost;         // of its top, when the key leaves it out
        std::int64_t size;         // of its extended subtree
        std::string parentNumber;  // the number its roots carry
        std::size_t parents;       // the index of its list of parents in parentLists_
        StoredEntries entries;
        bool tied;  // some tree of it stands for several matches
        // No node below a root carries the parent's number: a copy may
        // leave the roots' subtrees to be renumbered when read (PendingCopy).
        bool parentOnlyAtRoots;
        // With parentOnlyAtRoots and not tied: for each entry, the first
        // entry with the same tree (so that a copy makes one root for
        // both); empty when the trees are all different.
        std::vector<std::uint32_t> firstWithTree;
    };
    // SharedSearch::firstWithTree of a result.
    static std::vector<std::uint32_t> firstEntriesByTree(const EntryList& entries);
    bool shares_ = false;
    // A node whose extended subtree runs to the end of the extension's
    // numbers (extensionEnd_) stands on its last path: the search reaches
    // no node numbered past its subtree, and every node before it that it
    // has not reached yet is a plain operand's earlier sibling, reached
    // first only by a leaf. So from such a node on (a node with children)
    // a stored search whose query node has no copy inside the subtree is
    // never asked for again, and the node's own search is not stored.
    std::int64_t extensionEnd_ = -1;
    SharedSearchTally* tally_ = nullptr;
    // The preorder range [first, end) of each node of the query (the
    // original nodes): a query node's copies lie in the extended subtree of
    // an original exactly when it lies in its range.
    std::unordered_map<const Tree*, std::pair<std::int32_t, std::int32_t>> originalRange_;
    void numberOriginals(const Tree* root);
    // Drops every stored search whose query node lies outside the range of
    // `original`.
    void dropSharedOutside(const Tree* original);
    // Drops the stored search of the kept element below `alternative` (its
    // first operand) once the alternative's own search is stored as `stored`.
    void dropKeptBelow(const Tree* alternative, const SharedKey& stored);
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> parentListsByHash_;
    // The lists of parents of the stored searches: a candidate lookup of
    // this search (which lives as long as the search) read where it lies,
    // any other list copied into parentCopies_ (whose lists never move).
    std::vector<EntrySpan> parentLists_;
    std::deque<EntryList> parentCopies_;
    // For each of them, whether it holds distinct ascending positions.
    std::vector<bool> parentsInOrder_;
    std::unordered_map<SharedKey, SharedSearch, SharedKeyHash> shared_;
    // The products cut by a bound (productsCutByBound) in the search of an
    // `or` or `xor` operand bounded by the lowest costs of the list before
    // it alone, which the node's combination with that list then leaves out
    // as the whole products would have been: the node's list is the one it
    // makes without them, and a search above it can be stored.
    std::uint64_t productsCutAbsorbed_ = 0;
    std::uint64_t productsCutNotAbsorbed() const { return productsCutByBound() - productsCutAbsorbed_; }
    // The index of the list of parents equal to `parents`, kept at first sight.
    std::size_t parentListOf(EntrySpan parents);
    // The lists of parents of the searches under way, with their index: a
    // search below hands its operands the same list, which is known by its
    // address while the search above it lasts (the list lives and does not
    // change until then), so it is not hashed again.
    struct ParentsUnderWay {
        const EmbeddingEntry* data;
        std::size_t size;
        std::size_t index;
    };
    std::vector<ParentsUnderWay> parentsUnderWay_;
    class ParentsScope {
    public:
        ParentsScope(std::vector<ParentsUnderWay>& stack, EntrySpan parents, std::size_t index) : stack_(stack) {
            stack_.push_back({parents.data(), parents.size(), index});
        }
        ~ParentsScope() { stack_.pop_back(); }
        ParentsScope(const ParentsScope&) = delete;
        ParentsScope& operator=(const ParentsScope&) = delete;

    private:
        std::vector<ParentsUnderWay>& stack_;
    };
    // Whether every tree of the result is a plain match tree whose roots
    // carry the parent's number p and whose other nodes the numbers of the
    // subtree [number, number + size).
    // Sets `tied` when some tree of it stands for several matches.
    // Sets `parentOnlyAtRoots` when no node below a root carries p.
    bool shareable(const SearchResult& r, const std::string& p, std::int64_t number, std::int64_t size, bool& tied,
                   bool& parentOnlyAtRoots) const;
    // With `rootsPending` (only a walk to parents reads the copy), the
    // roots of a copy made by pending nodes are left pending too.
    SearchResult copyOfShared(const SharedSearch& s, std::int64_t number, std::int64_t size, std::int64_t cost,
                              const std::string& p, bool rootsPending = false);

public:
    // The tree with every pending copy below it made (see PendingCopies);
    // a tree without one is returned itself.
    const Tree* madePlain(const Tree* t) { return pending_.empty() ? t : pending_.madePlain(t); }

private:
    PendingCopies pending_;
    // The joins of this search make the pending parent roots they read.
    RootOpenerScope opener_{[this](const Tree* t) { return pending_.parentRootParts(t); },
                            [this](const Tree* x, const Tree* y) { return pending_.joinedParentRoot(x, y); }};

    // The cut of the lists below the nearest selector above the node being
    // searched (mode all only).
    TieCap cap_;
    std::map<std::tuple<bool, std::string, index::LookupKind>, Lookup> cache_;
    // The first entry and the size of each list of cache_.
    std::unordered_map<const EmbeddingEntry*, std::size_t> lookupLists_;
};

// The candidates that lie strictly inside the subtree of some parent (the
// only ones the descendant walk of those parents reads); `kept` holds them
// when they are not one run of the candidates (a run is handed out in place,
// so that a chain of nested query nodes over a deep document keeps no copy of
// its candidates at each level). Both lists ascend by position.
EntrySpan insideParents(EntrySpan parents, EntrySpan candidates, EntryList& kept) {
    std::size_t j = 0, inside = 0, first = 0, end = 0;
    std::int64_t reach = std::numeric_limits<std::int64_t>::min();
    std::vector<bool> in(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::int64_t c = candidates[i].position;
        while (j < parents.size() && parents[j].position < c) reach = std::max<std::int64_t>(reach, parents[j++].last);
        in[i] = c <= reach;
        if (!in[i]) continue;
        if (inside++ == 0) first = i;
        end = i + 1;
    }
    if (end - first == inside) return candidates.subspan(first, inside);
    kept.reserve(inside);
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (in[i]) kept.push_back(candidates[i]);
    return kept;
}

// f(position, lowest cost) once for every position of the entries: run by
// run when they ascend by position, so that a long run of one position
// costs no table of its own.
template <class F>
void forEachLowest(EntrySpan entries, F f) {
    if (!ascendingByPosition(entries)) {
        LowestCosts(entries).forEach(f);
        return;
    }
    for (std::size_t i = 0; i < entries.size();) {
        const std::int64_t p = entries[i].position;
        std::int64_t m = entries[i].cost;
        for (++i; i < entries.size() && entries[i].position == p; ++i) m = std::min(m, entries[i].cost);
        f(p, m);
    }
}

// Keeps of `common` (ascending positions) those that the entries (ascending
// by position) hold; `narrowed` is a buffer.
void keepCommonPositions(std::vector<std::int64_t>& common, EntrySpan entries, std::vector<std::int64_t>& narrowed) {
    narrowed.clear();
    std::size_t k = 0;
    for (const EmbeddingEntry& e : entries) {
        while (k < common.size() && common[k] < e.position) ++k;
        if (k < common.size() && common[k] == e.position && (narrowed.empty() || narrowed.back() != e.position))
            narrowed.push_back(e.position);
    }
    std::swap(common, narrowed);
}

bool Search::narrowsBelow(const Tree* child) { return failingSelectors_.empty() || !holdsFailingSelector(child); }

// Whether a node of the query subtree has its number in `numbers`, kept in
// `memo` by subtree. Recursion over the query's size only.
bool numberedBelow(const Tree* t, const std::unordered_set<std::string>& numbers, std::unordered_map<const Tree*, bool>& memo) {
    if (auto it = memo.find(t); it != memo.end()) return it->second;
    bool holds = false;
    if (const auto* e = std::get_if<ELNode>(&t->value))
        holds = numbers.count(e->name) != 0;
    else if (const auto* x = std::get_if<TXNode>(&t->value))
        holds = numbers.count(x->text) != 0;
    for (const Tree* k : t->children())
        if (!holds) holds = numberedBelow(k, numbers, memo);
    memo.emplace(t, holds);
    return holds;
}

bool Search::holdsFailingSelector(const Tree* t) { return numberedBelow(t, failingSelectors_, failingBelow_); }

bool Search::bindsBelow(const Tree* t) {
    if (bound_.empty()) return false;
    if (!nodes_) return numberedBelow(t, boundNumbers_, bindingBelow_);
    if (boundOriginals_.empty()) boundOriginals_ = nodes_->subtreesNumbered(bound_);
    auto it = boundOriginals_.find(nodes_->originalOf(t));
    return it != boundOriginals_.end() && it->second;
}

const std::string& numberOf(const Tree* t) {
    if (const auto* e = std::get_if<ELNode>(&t->value)) return e->name;
    return std::get<TXNode>(t->value).text;
}

void Search::collectSelectorSites(const Tree* t, const Tree* above, std::vector<SelectorSite>& out) {
    const std::string& n = numberOf(t);
    if (failingSelectors_.count(n)) out.push_back({t, above});
    if (t->isLeaf()) return;
    const std::string& label = queryLabel(n, "settleSelectors");
    const bool boolean = label == "and" || label == "or" || label == "xor";
    for (const Tree* k : t->children()) collectSelectorSites(k, boolean ? above : t, out);
}

// A selector asking for the k-th match (k >= 2) fails at a parent match with
// fewer than k cheapest matches below it. The parent matches a search hands
// to a node are always some of the candidates of the element above it (the
// query root's, or its own candidates of its name, narrowed or not), and the
// check at one parent match reads only what lies inside it; so a selector
// whose check passes at every candidate of the element above fails nowhere,
// whatever the search drops around it, as long as nothing below it fails
// either. Such selectors are settled from the deepest up, with the search's
// shortcuts off below them; a selector that does not read fails wherever it
// is searched and stays.
void Search::settleSelectors(const Tree* root, EntrySpan rootCandidates, const std::string& rootNumber) {
    if (failingSelectors_.empty() || root->isLeaf()) return;
    std::vector<SelectorSite> sites;
    collectSelectorSites(root->children()[0], root, sites);
    // Preorder numbers: a node's descendants have greater numbers.
    std::sort(sites.begin(), sites.end(), [](const SelectorSite& a, const SelectorSite& b) {
        return readQueryNumber(numberOf(a.node), "settleSelectors") > readQueryNumber(numberOf(b.node), "settleSelectors");
    });
    exactOnly_ = false;
    for (const SelectorSite& site : sites) {
        const std::string& n = numberOf(site.node);
        try {
            if (nameAndBranch(queryLabel(n, "settleSelectors")).second < 2) continue;  // does not read
            EntrySpan parents = rootCandidates;
            std::string p = rootNumber;
            if (site.above != root) {
                p = numberOf(site.above);
                auto name = nameAndBranch(queryLabel(p, "settleSelectors")).first;
                parents = presences(false, name, searchType(p, defaultType_, types_).first);
            }
            if (!ascendingByPosition(parents)) continue;
            if (evaluate(site.node, parents, p, 0).hasFailure()) continue;
        } catch (const Fatal&) {
            continue;
        }
        failingSelectors_.erase(n);
        failingBelow_.clear();
    }
    exactOnly_ = exactOnlyAsked_ && failingSelectors_.empty();
}

std::size_t Search::parentListOf(EntrySpan parents) {
    for (auto it = parentsUnderWay_.rbegin(); it != parentsUnderWay_.rend(); ++it)
        if (it->data == parents.data() && it->size == parents.size()) return it->index;
    std::uint64_t h = 1469598103934665603u;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211u; };
    for (const EmbeddingEntry& e : parents) {
        mix(std::uint64_t(std::int64_t(e.position)));
        mix(std::uint64_t(e.cost));
        mix(std::uint64_t(std::int64_t(e.renamingCost)));
        mix(reinterpret_cast<std::uintptr_t>(e.tree));
    }
    auto same = [&parents](EntrySpan l) {
        if (l.size() != parents.size()) return false;
        for (std::size_t i = 0; i < l.size(); ++i) {
            const EmbeddingEntry& a = l[i];
            const EmbeddingEntry& b = parents[i];
            if (a.position != b.position || a.depth != b.depth || a.last != b.last || a.renamingCost != b.renamingCost ||
                a.cost != b.cost || a.tree != b.tree)
                return false;
        }
        return true;
    };
    std::vector<std::size_t>& bucket = parentListsByHash_[h];
    for (std::size_t i : bucket)
        if (same(parentLists_[i])) return i;
    if (isLookup(parents)) {
        parentLists_.push_back(parents);
    } else {
        parentLists_.push_back(parentCopies_.emplace_back(parents.begin(), parents.end()));
    }
    bool inOrder = true;
    for (std::size_t i = 1; inOrder && i < parents.size(); ++i) inOrder = parents[i - 1].position < parents[i].position;
    parentsInOrder_.push_back(inOrder);
    bucket.push_back(parentLists_.size() - 1);
    return parentLists_.size() - 1;
}

namespace {

// The number a match-tree node carries (value^q^position), or -1 for any
// other node.
struct LabelNumber {
    std::size_t from = 0, to = 0;  // the component's bounds in the label
    std::int64_t value = -1;
};

const std::string* matchLabel(const Tree* t) {
    if (const auto* e = std::get_if<ELNode>(&t->value)) return e->attributes.empty() ? &e->name : nullptr;
    if (const auto* x = std::get_if<TXNode>(&t->value)) return t->isLeaf() ? &x->text : nullptr;
    return nullptr;
}

LabelNumber labelNumber(std::string_view label) {
    LabelNumber n;
    const std::size_t first = findLabelCaret(label);
    if (first == std::string_view::npos) return n;
    const std::size_t second = findLabelCaret(label, first + 1);
    if (second == std::string_view::npos || findLabelCaret(label, second + 1) != std::string_view::npos) return n;
    n.from = first + 1;
    n.to = second;
    const std::string_view digits = label.substr(n.from, n.to - n.from);
    if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits[0] == '0')) return n;
    std::int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return n;
        v = v * 10 + (c - '0');
    }
    n.value = v;
    return n;
}

// The label with its number (n, read from it) replaced by `number`, made
// at its size.
std::string withNumber(const std::string& label, const LabelNumber& n, std::string_view number) {
    std::string out;
    out.reserve(label.size() - (n.to - n.from) + number.size());
    out.append(label, 0, n.from);
    out += number;
    out.append(label, n.to);
    return out;
}

// A node like t (a text or an element) labelled `label`, over the trees
// `copy` makes of t's children.
template <class Copy>
const Tree* relabeledNode(const Tree* t, std::string label, Copy&& copy) {
    if (std::holds_alternative<TXNode>(t->value)) return xml::leafNode(TXNode{std::move(label)});
    xml::TreeList kids;
    kids.reserve(t->kidCount);
    for (const Tree* c : t->children()) kids.push_back(copy(c));
    return xml::makeTree(ELNode{std::move(label), {}}, kids);
}

// The numbers of a search's result trees as a copy of the search renumbers
// them: the parent's number `parent` (the roots') and the subtree's
// [number, number + size).
struct NumberRange {
    std::int64_t parent;
    std::int64_t number;
    std::int64_t size;
    bool holds(std::int64_t q) const { return q == parent || (q >= number && q < number + size); }
};

// Whether every node of the tree, and of the trees its ties expand to, is a
// plain match node numbered in the range; sets `tied` when one stands for
// several matches. A plain match node is a match label on a node that is
// neither a failure nor a deferred join, whose ties, if it stands for
// several matches, are known as a copy of it can carry them: its count
// where ties are only counted, its count and its expansion where they are
// listed (in `listed`, listedTies()). `expanded` holds the trees with an
// expansion checked so far: such a tree met again (a part of several) is
// checked once. Below a tree of one match every tree stands for one match,
// as in a plain tree. Recursion over the depth of a match tree, which the
// query's depth bounds.
// A pending node (PendingCopies) is numbered in the range when its record's
// numbers are, the parent's number aside; `parentBelow` is set when a node
// below a root (`root` false) carries the parent's number.
struct NumberedWalk {
    const NumberRange& range;
    const TiedMatches* listed;
    const PendingCopies& pending;
    std::unordered_set<const Tree*>& expanded;
    bool& tied;
    bool& parentBelow;
};
bool numberedInside(const Tree* t, const NumberedWalk& w, bool root) {
    if (w.pending.isJoinedParentRoot(t)) {
        // Its root carries the first one's `wrap`, its children the numbers
        // of every one's child.
        bool first = true;
        for (const Tree* k : t->children()) {
            const PendingCopies::Record* r = w.pending.parentRootRecordOf(k);
            if (!r || (first && !w.range.holds(r->wrap)) || !w.range.holds(r->root)) return false;
            if ((first && !root && r->wrap == w.range.parent) || r->root == w.range.parent) w.parentBelow = true;
            if (r->first < w.range.number || r->first + r->size > w.range.number + w.range.size) return false;
            first = false;
        }
        return true;
    }
    if (const PendingCopies::Record* r = w.pending.parentRootRecordOf(t)) {
        // A pending parent root: its root carries `wrap`, its child the
        // record's other numbers.
        if (!w.range.holds(r->wrap) || !w.range.holds(r->root)) return false;
        if ((!root && r->wrap == w.range.parent) || r->root == w.range.parent) w.parentBelow = true;
        return r->first >= w.range.number && r->first + r->size <= w.range.number + w.range.size;
    }
    if (const PendingCopies::Record* r = w.pending.recordOf(t)) {
        if (r->root >= 0) {
            if (root || !w.range.holds(r->root)) return false;
            if (r->root == w.range.parent) w.parentBelow = true;
        }
        return r->first >= w.range.number && r->first + r->size <= w.range.number + w.range.size;
    }
    const NumberRange& range = w.range;
    const TiedMatches* listed = w.listed;
    const std::string* label = matchLabel(t);
    if (!label || isDeferredFailure(t) || JoinScope::holdsDeferred(t)) return false;
    // Only a tree of several matches is given an expansion (withTies), so
    // the expansions are looked up for those alone.
    const ResultCount count = tieCount(t);
    const TiedMatches::Expansion* e = listed && count > 1 ? listed->find(t) : nullptr;
    if (listed && count > 1 && !e) return false;
    const std::int64_t number = labelNumber(*label).value;
    if (!range.holds(number)) return false;
    if (!root && number == range.parent) w.parentBelow = true;
    if (e && !w.expanded.insert(t).second) return true;
    if (count != 1) w.tied = true;
    for (const Tree* c : t->children())
        if (!numberedInside(c, w, false)) return false;
    if (e)
        for (const Tree* part : e->parts)
            if (!part || !numberedInside(part, w, root)) return false;
    return true;
}

}  // namespace

// A copy of match trees with the numbers of another node of the same query
// node: the parent's number becomes `parentNumber`, every other one moves
// by `shift`. Ties go with the copy: the count of a tree that stands for
// several matches, and where they are listed its expansion, made of the
// copies of its parts. Parts met twice are made once, so that the copy is
// the search's result as that node's own search makes it.
//
// With `pendingBelow` (no node below a root carries the parent's number),
// only the nodes that carry the parent's number are made: each other node
// becomes a pending node with the count of the tree it stands for
// (PendingCopies), renumbered, with its expansion, only if it leaves the
// search. A search reads of a tree below its roots nothing but its count.
class Renumbering {
public:
    // The copy's numbers lie in [first, first + size), its parent's number
    // aside.
    Renumbering(std::int64_t oldParent, std::string_view parentNumber, std::int64_t shift, std::size_t roots,
                PendingCopies& pending, std::int64_t first, std::int64_t size, SharedSearchTally* tally, bool pendingBelow)
        : oldParent_(oldParent),
          parentNumber_(parentNumber),
          shift_(shift),
          listed_(listedTies()),
          made_(roots * 2),
          pending_(pending),
          first_(first),
          size_(size),
          tally_(tally),
          pendingBelow_(pendingBelow) {}

    // Recursion over the depth of a match tree.
    const Tree* operator()(const Tree* t) {
        if (const Tree* copy = made_.find(t)) return copy;
        if (const Tree* root = pending_.opened(t); root != t) {
            const Tree* out = (*this)(root);
            made_.set(t, out);
            return out;
        }
        // A pending node's numbers are never the parent's: it moves with
        // the rest.
        if (pending_.recordOf(t)) {
            const Tree* out = pending_.pendingWithCount(t, shift_, first_, size_);
            made_.set(t, out);
            return out;
        }
        const std::string& label = *matchLabel(t);
        const LabelNumber n = labelNumber(label);
        if (pendingBelow_ && n.value != oldParent_) {
            const Tree* out = pending_.pendingWithCount(t, shift_, first_, size_);
            made_.set(t, out);
            return out;
        }
        if (tally_) ++tally_->nodesCopied;
        const DecimalText shifted(n.value + shift_);
        const Tree* out = relabeledNode(t, withNumber(label, n, n.value == oldParent_ ? parentNumber_ : shifted.view()),
                                        [this](const Tree* c) { return (*this)(c); });
        // A tree copied is a shareable one: it has an expansion exactly
        // where it stands for several matches (numberedInside).
        const ResultCount count = tieCount(t);
        const TiedMatches::Expansion* e = listed_ && count > 1 ? listed_->find(t) : nullptr;
        if (e) {
            // Known before its parts are made: a set of alternatives may
            // hold the tree itself among them.
            made_.set(t, out);
            const TiedMatches::Kind kind = e->kind;
            std::vector<const Tree*> parts(e->parts.begin(), e->parts.end());
            for (const Tree*& part : parts) part = (*this)(part);
            out = freshWithTies(out, count, kind, parts);
        } else if (count != 1) {
            out = freshWithTieCount(out, count);
        }
        made_.set(t, out);
        return out;
    }

private:
    std::int64_t oldParent_;
    std::string_view parentNumber_;
    std::int64_t shift_;
    TiedMatches* listed_;
    MadeTrees made_;
    PendingCopies& pending_;
    std::int64_t first_;
    std::int64_t size_;
    SharedSearchTally* tally_;
    bool pendingBelow_;
};

// ---------------------------------------------------------------------------
// PendingCopies

const Tree* PendingCopies::pendingWithCount(const Tree* t, std::int64_t shift, std::int64_t first, std::int64_t size) {
    const Tree* out = pending(t, shift, first, size);
    const ResultCount count = tieCount(t);
    return count != 1 ? freshWithTieCountOnly(out, count) : out;
}

const Tree* PendingCopies::pendingParentRoot(const Tree* t, std::int64_t shift, std::int64_t first, std::int64_t size,
                                             std::int64_t root, std::int64_t wrap, std::int64_t position) {
    const std::uint64_t index = recordIndex(Record{shift, first, size, root, wrap});
    const std::int32_t at = std::int32_t(index::EntryNumber(position));
    std::string text(sizeof index + sizeof at, '\0');
    std::memcpy(text.data(), &index, sizeof index);
    std::memcpy(text.data() + sizeof index, &at, sizeof at);
    const Tree* out = xml::makeTree(TXNode{std::move(text)}, {t});
    JoinScope::noteParent(out, t);
    return out;
}

const PendingCopies::Record* PendingCopies::parentRootRecordOf(const Tree* t, std::int64_t* position) const {
    // No other text node has a child.
    if (records_.empty() || t->kidCount != 1) return nullptr;
    const auto* x = std::get_if<TXNode>(&t->value);
    if (!x || x->text.size() != sizeof(std::uint64_t) + sizeof(std::int32_t)) return nullptr;
    std::uint64_t index;
    std::memcpy(&index, x->text.data(), sizeof index);
    if (index >= records_.size()) throw InternalError("PendingCopies::parentRootRecordOf: no record " + std::to_string(index));
    if (position) {
        std::int32_t at;
        std::memcpy(&at, x->text.data() + sizeof index, sizeof at);
        *position = at;
    }
    return &records_[index];
}

std::optional<PendingRoot> PendingCopies::parentRootParts(const Tree* t) {
    if (isJoinedParentRoot(t)) {
        if (tally_) ++tally_->joinedRootsMade;
        PendingRoot out;
        out.kids.reserve(t->kidCount);
        for (const Tree* k : t->children()) {
            std::optional<PendingRoot> one = parentRootParts(k);
            if (!one) throw InternalError("PendingCopies::parentRootParts: a joined root over another node");
            if (out.kids.empty()) out.label = std::move(one->label);
            out.kids.push_back(one->kids[0]);
        }
        return out;
    }
    std::int64_t position = 0;
    const Record* r = parentRootRecordOf(t, &position);
    if (!r) return std::nullopt;
    if (tally_) ++tally_->parentRootsMade;
    const Record numbers = *r;  // pending() may move the records
    const DecimalText wrap(numbers.wrap);
    return PendingRoot{resultLabel(index::getMapName(position, mapping_), wrap.view(), position),
                       {pending(t->children()[0], numbers.shift, numbers.first, numbers.size, numbers.root)}};
}

const Tree* PendingCopies::joinedParentRoot(const Tree* x, const Tree* y) {
    if (!parentRootRecordOf(x) || !parentRootRecordOf(y)) return nullptr;
    if (tally_) ++tally_->parentRootsJoined;
    const Tree* out = xml::makeTree(TXNode{std::string(1, '\0')}, {x, y});
    JoinScope::noteParent(out, x);
    JoinScope::noteParent(out, y);
    return out;
}

const Tree* PendingCopies::opened(const Tree* t) {
    if (!parentRootRecordOf(t) && !isJoinedParentRoot(t)) return t;
    if (const Tree* made = opened_.find(t)) return made;
    std::optional<PendingRoot> parts = parentRootParts(t);
    const Tree* out = xml::makeTree(ELNode{std::move(parts->label), {}}, parts->kids);
    for (const Tree* kid : parts->kids) JoinScope::noteParent(out, kid);
    opened_.set(t, out);
    return out;
}

const Tree* PendingCopies::pending(const Tree* t, std::int64_t shift, std::int64_t first, std::int64_t size, std::int64_t root) {
    if (const Record* r = recordOf(t)) {
        // A pending root moved again: its root number moves too.
        if (r->root >= 0 && root < 0) root = r->root + shift;
        shift += r->shift;
        t = t->children()[0];
    }
    const std::uint64_t index = recordIndex(Record{shift, first, size, root});
    std::string text(sizeof index, '\0');
    std::memcpy(text.data(), &index, sizeof index);
    return xml::makeTree(TXNode{std::move(text)}, {t});
}

std::uint64_t PendingCopies::recordIndex(const Record& numbers) {
    if (recent_.empty()) recent_.assign(kRecentRecords, 0);
    const std::uint64_t h =
        (std::uint64_t(numbers.shift) * 0x9e3779b97f4a7c15ull) ^ (std::uint64_t(numbers.first) * 0xc2b2ae3d27d4eb4full) ^
        (std::uint64_t(numbers.size) * 0x165667b19e3779f9ull) ^ (std::uint64_t(numbers.root) * 0x27d4eb2f165667c5ull) ^
        (std::uint64_t(numbers.wrap) * 0x94d049bb133111ebull);
    std::uint64_t& slot = recent_[(h >> 32) % kRecentRecords];
    if (slot != 0) {
        const Record& r = records_[slot - 1];
        if (r.shift == numbers.shift && r.first == numbers.first && r.size == numbers.size && r.root == numbers.root &&
            r.wrap == numbers.wrap)
            return slot - 1;
    }
    records_.push_back(numbers);
    slot = records_.size();
    return records_.size() - 1;
}

const PendingCopies::Record* PendingCopies::recordOf(const Tree* t) const {
    // No other text node has a child.
    if (records_.empty() || t->kidCount != 1) return nullptr;
    const auto* x = std::get_if<TXNode>(&t->value);
    if (!x || x->text.size() != sizeof(std::uint64_t)) return nullptr;
    std::uint64_t index;
    std::memcpy(&index, x->text.data(), sizeof index);
    if (index >= records_.size()) throw InternalError("PendingCopies::recordOf: no record " + std::to_string(index));
    return &records_[index];
}

const Tree* PendingCopies::madePlain(const Tree* t) {
    if (t->isLeaf()) return t;
    if (const Tree* made = plain_.find(t)) return made;
    const Tree* out = t;
    if (parentRootRecordOf(t) || isJoinedParentRoot(t)) {
        out = madePlain(opened(t));
    } else if (const Record* r = recordOf(t)) {
        out = r->root >= 0 ? rootRenumbered(t->children()[0], r->root, r->shift) : shifted(t->children()[0], r->shift);
    } else {
        xml::TreeList kids;
        kids.reserve(t->kidCount);
        bool changed = false;
        for (const Tree* c : t->children()) {
            kids.push_back(madePlain(c));
            changed = changed || kids.back() != c;
        }
        if (changed) {
            // The copy stands for the matches t stands for, its expansion
            // made of the plain forms of t's parts.
            const ResultCount count = tieCount(t);
            out = xml::makeTree(t->value, kids);
            TiedMatches* listed = listedTies();
            if (listed && listed->find(t)) {
                out = withTieCountOnly(out, count);
                listed->recordResolved(t, out, [this](const Tree* part) { return madePlain(part); });
            } else if (count != 1) {
                out = freshWithTieCount(out, count);
            }
        }
    }
    plain_.set(t, out);
    return out;
}

const Tree* PendingCopies::rootRenumbered(const Tree* pendingRoot, std::int64_t root, std::int64_t shift) {
    const Tree* t = opened(pendingRoot);
    const std::string& label = *matchLabel(t);
    const LabelNumber n = labelNumber(label);
    const DecimalText number(root);
    return relabeledNode(t, withNumber(label, n, number.view()), [this, shift](const Tree* c) { return shifted(c, shift); });
}

const Tree* PendingCopies::shifted(const Tree* t, std::int64_t shift) {
    if (const Record* r = recordOf(t)) {
        if (r->root >= 0) {
            const ShiftedKey key{t, shift};
            if (auto it = shifted_.find(key); it != shifted_.end()) return it->second;
            const Tree* out = rootRenumbered(t->children()[0], r->root + shift, shift + r->shift);
            shifted_.emplace(key, out);
            return out;
        }
        return shifted(t->children()[0], shift + r->shift);
    }
    if (parentRootRecordOf(t) || isJoinedParentRoot(t)) return shifted(opened(t), shift);
    const ShiftedKey key{t, shift};
    if (auto it = shifted_.find(key); it != shifted_.end()) return it->second;
    const std::string& label = *matchLabel(t);
    const LabelNumber n = labelNumber(label);
    const DecimalText number(n.value + shift);
    const Tree* out =
        relabeledNode(t, withNumber(label, n, number.view()), [this, shift](const Tree* c) { return shifted(c, shift); });
    // The copy stands for the matches t stands for (a tree left pending by
    // a copy of tied matches), its expansion made of its parts' copies.
    const ResultCount count = tieCount(t);
    TiedMatches* listed = count > 1 ? listedTies() : nullptr;
    if (const TiedMatches::Expansion* e = listed ? listed->find(t) : nullptr) {
        // Known before its parts are made: a set of alternatives may hold
        // the tree itself among them.
        shifted_.emplace(key, out);
        const TiedMatches::Kind kind = e->kind;
        std::vector<const Tree*> parts(e->parts.begin(), e->parts.end());
        for (const Tree*& part : parts) part = shifted(part, shift);
        out = freshWithTies(out, count, kind, parts);
        shifted_[key] = out;
        return out;
    }
    if (count != 1) out = freshWithTieCount(out, count);
    shifted_.emplace(key, out);
    return out;
}

bool Search::shareable(const SearchResult& r, const std::string& p, std::int64_t number, std::int64_t size, bool& tied,
                       bool& parentOnlyAtRoots) const {
    if (r.hasFailure()) return false;
    const std::int64_t parent = detail::canonicalNumber(p);
    if (parent < 0) return false;
    const NumberRange range{parent, number, size};
    std::unordered_set<const Tree*> expanded;
    tied = false;
    bool parentBelow = false;
    const NumberedWalk walk{range, listedTies(), pending_, expanded, tied, parentBelow};
    for (const EmbeddingEntry& e : r.entries) {
        if (!e.tree) return false;
        if (const PendingCopies::Record* pendingRoot = pending_.rootRecordOf(e.tree)) {
            if (pendingRoot->wrap != parent) return false;
        } else if (const std::string* label = matchLabel(e.tree); !label || labelNumber(*label).value != parent) {
            return false;
        }
        if (!numberedInside(e.tree, walk, true)) return false;
    }
    parentOnlyAtRoots = !parentBelow;
    return true;
}

SearchResult Search::copyOfShared(const SharedSearch& s, std::int64_t number, std::int64_t size, std::int64_t cost,
                                  const std::string& p, bool rootsPending) {
    // A tree that stands for several matches is known by its address where
    // ties are counted: a search made again makes trees of its own.
    const EntrySpan parents = parentLists_[s.parents];
    const std::size_t count = s.entries.size();
    SearchResult out;
    out.entries.reserve(count);
    if (number == s.number && p == s.parentNumber && cost == s.cost && !s.tied) {
        for (std::size_t i = 0; i < count; ++i) out.entries.push_back(s.entries.at(i, parents));
        return out;
    }
    const std::int64_t oldParent = detail::canonicalNumber(s.parentNumber);
    const std::int64_t shift = number - s.number;
    const bool moved = number != s.number || p != s.parentNumber || s.tied;
    if (moved && !s.tied && s.parentOnlyAtRoots) {
        // The roots renumbered, their children left pending; where only a
        // walk to parents reads the roots, the roots left pending too, and
        // made only for the entries the walk chooses.
        const std::int64_t newParent = rootsPending ? detail::canonicalNumber(p) : -1;
        const std::vector<std::uint32_t>& firstWithTree = s.firstWithTree;
        for (std::size_t i = 0; i < count; ++i) {
            const EmbeddingEntry e = s.entries.at(i, parents);
            EmbeddingEntry c = e;
            c.cost += cost - s.cost;
            if (newParent >= 0) {
                // The stored tree kept: the walk makes its pending root if
                // it chooses it (rootsOnChoice_).
            } else if (!firstWithTree.empty() && firstWithTree[i] != i) {
                c.tree = out.entries[firstWithTree[i]].tree;
            } else {
                const Tree* root = pending_.opened(e.tree);
                const std::string& label = *matchLabel(root);
                const LabelNumber n = labelNumber(label);
                const DecimalText shifted(n.value + shift);
                c.tree = relabeledNode(root, withNumber(label, n, n.value == oldParent ? std::string_view(p) : shifted.view()),
                                       [&](const Tree* k) { return pending_.pending(k, shift, number, size); });
            }
            out.entries.push_back(c);
        }
        if (newParent >= 0) rootsOnChoice_ = RootsOnChoice{shift, number, size, newParent, firstWithTree};
        return out;
    }
    if (s.tied && rootsPending) {
        // Only a walk to parents reads the copy, and most of its entries
        // are chosen by no parent: the stored trees kept, and a tree
        // copied whole only when the walk chooses it (copiesOnChoice_).
        // (Copies of untied trees with the parent's number below a root
        // stay made at once: made on choice they cost more, chain19 at
        // 10 MB 97 -> 131 MB.)
        for (std::size_t i = 0; i < count; ++i) {
            EmbeddingEntry c = s.entries.at(i, parents);
            c.cost += cost - s.cost;
            out.entries.push_back(c);
        }
        copiesOnChoice_ =
            std::make_shared<Renumbering>(oldParent, p, shift, 8, pending_, number, size, tally_, s.parentOnlyAtRoots);
        if (const std::int64_t newParent = detail::canonicalNumber(p); s.parentOnlyAtRoots && newParent >= 0)
            tiedRootsOnChoice_ = RootsOnChoice{shift, number, size, newParent, {}};
        return out;
    }
    Renumbering renumbered(oldParent, p, shift, count, pending_, number, size, tally_, s.parentOnlyAtRoots);
    for (std::size_t i = 0; i < count; ++i) {
        const EmbeddingEntry e = s.entries.at(i, parents);
        EmbeddingEntry c = e;
        c.cost += cost - s.cost;
        if (moved) c.tree = renumbered(e.tree);
        out.entries.push_back(c);
    }
    return out;
}

SearchResult Search::evaluate(const Tree* t, EntrySpan parents, const std::string& p, std::size_t typesFrom,
                              const LowestCosts* bound) {
    const bool rootsReadByWalk = std::exchange(rootsReadByWalk_, false);
    const bool rootsUnread = std::exchange(rootsUnread_, false);
    if (parents.empty()) return {};
    checkSearchWork();
    if (!shares_ || cap_.keep != 0 || coveringJoinsActive()) return evaluateHere(t, parents, p, typesFrom, bound, rootsUnread);
    const ExtendedNodes::Place place = nodes_->placeOf(t);
    const bool costAdds = !exactOnly_ && deletionCost_ != kNoEmbeddingCost && ExtendedNodes::costAddsToAll(place);
    const std::size_t parentList = parentListOf(parents);
    const SharedKey key{place.original, place.kind, costAdds ? 0 : place.cost, parentList, tiesCounted(), bindsBelow(t)};
    const bool lastPath = place.number + place.size == extensionEnd_;
    if (lastPath && !isLeafNode(t)) dropSharedOutside(place.original);
    if (auto it = shared_.find(key); it != shared_.end()) {
        if (tally_) ++tally_->reused;
        return copyOfShared(it->second, place.number, place.size, place.cost, p, rootsReadByWalk);
    }
    // A search within a bound that cut a product is stored for its cost and
    // that bound alone.
    SharedKey cutKey = key;
    cutKey.cost = place.cost;
    BoundPairs boundHeld;
    std::uint64_t boundHash = 0;
    if (bound && !lastPath && cutKeys_.count(cutKey)) {
        boundHeld = boundPairs(*bound, boundHash);
        cutKey.bound = heldBound(boundHeld, boundHash);
        if (auto it = cutKey.bound ? shared_.find(cutKey) : shared_.end(); it != shared_.end()) {
            if (tally_) {
                ++tally_->reused;
                ++tally_->reusedWithinBound;
            }
            return copyOfShared(it->second, place.number, place.size, place.cost, p, rootsReadByWalk);
        }
    }
    // The search without a bound serves one within it; one within a bound
    // that cut no product and left no parent match out is the search
    // without it.
    const std::uint64_t cutBefore = productsCutNotAbsorbed();
    const std::uint64_t leftOutBefore = parentsLeftOutByBound();
    SearchResult r;
    {
        ParentsScope underWay(parentsUnderWay_, parents, parentList);
        r = evaluateHere(t, parents, p, typesFrom, bound);
    }
    bool tied = false, parentOnlyAtRoots = false;
    const bool cut = productsCutNotAbsorbed() != cutBefore;
    if (!lastPath && (!cut || bound) && parentsLeftOutByBound() == leftOutBefore &&
        shareable(r, p, place.number, place.size, tied, parentOnlyAtRoots)) {
        std::vector<std::uint32_t> firstWithTree;
        if (!tied && parentOnlyAtRoots) firstWithTree = firstEntriesByTree(r.entries);
        SharedKey storedKey = key;
        if (cut) {
            if (boundHeld.empty()) boundHeld = boundPairs(*bound, boundHash);
            cutKey.bound = holdBound(std::move(boundHeld), boundHash);
            storedKey = cutKey;
            cutKeys_.insert(SharedKey{key.original, key.kind, place.cost, key.parents, key.tiesCounted, key.binds});
        }
        shared_.emplace(storedKey, SharedSearch{place.number, place.cost, place.size, p, parentList,
                                                StoredEntries(r.entries, parents, parentsInOrder_[parentList]), tied,
                                                parentOnlyAtRoots, std::move(firstWithTree)});
        if (tally_) {
            tally_->heldEntries += r.entries.size();
            tally_->mostEntriesHeld = std::max(tally_->mostEntriesHeld, tally_->heldEntries);
        }
        if (!cut && ExtendedNodes::isAlternative(place)) dropKeptBelow(t, key);
    }
    return r;
}

void Search::dropKeptBelow(const Tree* alternative, const SharedKey& stored) {
    // The kept element is searched only as the first operand of its
    // alternative, below the same parents, with ties counted or not as the
    // alternative was entered (counting only ever stops) and binding as it
    // binds (both stand for one query node). From now on every such search
    // of the alternative ends at its stored search, so the kept element's
    // stored search below these parents is never asked for again.
    const Tree* kept = kids(alternative)[0];
    const ExtendedNodes::Place place = nodes_->placeOf(kept);
    const bool costAdds = !exactOnly_ && deletionCost_ != kNoEmbeddingCost && ExtendedNodes::costAddsToAll(place);
    const SharedKey key{place.original, place.kind, costAdds ? 0 : place.cost, stored.parents, stored.tiesCounted, stored.binds};
    auto it = shared_.find(key);
    if (it == shared_.end()) return;
    if (tally_) {
        tally_->heldEntries -= it->second.entries.size();
        ++tally_->keptDropped;
    }
    shared_.erase(it);
}

Search::StoredEntries::StoredEntries(const EntryList& entries, EntrySpan parents, bool parentsInOrder) {
    bool fits = parentsInOrder && parents.size() <= std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> parentIndex;
    if (fits) parentIndex.reserve(entries.size());
    bool identity = true;
    auto before = [](const EmbeddingEntry& x, std::int64_t position) { return x.position < position; };
    // The entries mostly follow their parents' order: each parent is
    // searched from the one before, galloping forward.
    std::size_t from = 0;
    for (std::size_t i = 0; fits && i < entries.size(); ++i) {
        const EmbeddingEntry& e = entries[i];
        std::size_t lo = 0, end = parents.size();
        if (from < parents.size() && parents[from].position <= e.position) {
            std::size_t step = 1;
            lo = from;
            while (lo + step < parents.size() && parents[lo + step].position < e.position) {
                lo += step;
                step *= 2;
            }
            end = std::min(parents.size(), lo + step + 1);
        }
        auto at =
            std::lower_bound(parents.begin() + std::ptrdiff_t(lo), parents.begin() + std::ptrdiff_t(end), e.position, before);
        from = std::size_t(at - parents.begin());
        fits = at != parents.end() && at->position == e.position && at->depth == e.depth && at->last == e.last &&
               at->renamingCost == e.renamingCost && e.cost >= std::numeric_limits<std::int32_t>::min() &&
               e.cost <= std::numeric_limits<std::int32_t>::max();
        if (fits) {
            parentIndex.push_back(std::uint32_t(from));
            identity = identity && from == i;
        }
    }
    if (!fits) {
        whole_ = entries;
        return;
    }
    if (!identity) parentIndex_ = std::move(parentIndex);
    words_.reserve(entries.size());
    for (const EmbeddingEntry& e : entries) {
        const std::uint64_t w = word(e.cost, e.tree);
        if (w == 0) break;
        words_.push_back(w);
    }
    if (words_.size() == entries.size()) {
        form_ = Form::Word;
        return;
    }
    std::vector<std::uint64_t>().swap(words_);
    form_ = Form::CostAndTree;
    costAndTree_.reserve(entries.size());
    for (const EmbeddingEntry& e : entries) costAndTree_.emplace_back(std::int32_t(e.cost), e.tree);
}

std::vector<std::uint32_t> Search::firstEntriesByTree(const EntryList& entries) {
    std::vector<std::uint32_t> first;
    if (entries.size() > std::numeric_limits<std::uint32_t>::max())
        throw InternalError("firstEntriesByTree: more entries than an index holds");
    // The trees of a walk's entries are mostly made in the order of the
    // entries, so their addresses mostly ascend: where every tree either
    // repeats the one before or lies past every tree before it, a tree met
    // again is the one before, and the first entries come in one pass
    // without a table of the entries' size.
    {
        const Tree* highest = nullptr;
        bool ordered = true, repeated = false;
        for (std::size_t i = 0; ordered && i < entries.size(); ++i) {
            const Tree* t = entries[i].tree;
            if (i > 0 && t == entries[i - 1].tree)
                repeated = true;
            else if (std::less<const Tree*>()(highest, t))
                highest = t;
            else
                ordered = false;
        }
        if (ordered) {
            if (!repeated) return first;
            first.reserve(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i)
                first.push_back(i > 0 && entries[i].tree == entries[i - 1].tree ? first.back() : std::uint32_t(i));
            return first;
        }
    }
    // Otherwise the addresses sorted tell whether any tree repeats at all
    // (most lists hold none): a table by tree only for a list that does.
    {
        std::vector<const Tree*> sorted;
        sorted.reserve(entries.size());
        for (const EmbeddingEntry& e : entries) sorted.push_back(e.tree);
        std::sort(sorted.begin(), sorted.end(), std::less<const Tree*>());
        if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return first;
    }
    TreeTable<std::uint32_t> seen(entries.size());
    bool repeated = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (seen.find(entries[i].tree))
            repeated = true;
        else
            seen.set(entries[i].tree, std::uint32_t(i));
    }
    if (!repeated) return first;
    first.reserve(entries.size());
    for (const EmbeddingEntry& e : entries) first.push_back(*seen.find(e.tree));
    return first;
}

void Search::numberOriginals(const Tree* root) {
    // Explicit stack: a pass over the query, entered once and left once per node.
    std::vector<std::pair<const Tree*, bool>> todo{{root, false}};
    std::int32_t next = 0;
    while (!todo.empty()) {
        auto [t, left] = todo.back();
        todo.pop_back();
        if (left) {
            originalRange_[t].second = next;
            continue;
        }
        originalRange_[t] = {next++, 0};
        todo.push_back({t, true});
        auto kids = t->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back({*it, false});
    }
}

void Search::dropSharedOutside(const Tree* original) {
    auto range = originalRange_.find(original);
    if (range == originalRange_.end()) return;
    const auto [first, end] = range->second;
    std::erase_if(shared_, [&](const auto& kept) {
        auto at = originalRange_.find(kept.first.original);
        const bool outside = at == originalRange_.end() || at->second.first < first || at->second.first >= end;
        if (outside && tally_) tally_->heldEntries -= kept.second.entries.size();
        return outside;
    });
}

SearchResult Search::evaluateHere(const Tree* t, EntrySpan parents, const std::string& p, std::size_t typesFrom,
                                  const LowestCosts* bound, bool rootsUnread) {
    return guarded([&]() -> SearchResult {
        if (!t) throw InternalError("evaluate: no query node");
        if (const auto* x = std::get_if<TXNode>(&t->value)) {
            if (!t->isLeaf()) throw InternalError("evaluate: query text node " + x->text + " has children");
            return leaf(x->text, true, parents, p, typesFrom, bound, rootsUnread);
        }
        const auto* e = std::get_if<ELNode>(&t->value);
        if (!e) throw InternalError("evaluate: query node is neither an element nor a text");
        if (isLeafNode(t)) return leaf(e->name, false, parents, p, typesFrom, bound, rootsUnread);
        const std::string& label = queryLabel(e->name, "evaluate");
        if (label == "and" || label == "or" || label == "xor") {
            SearchResult r = boolean(t, e->name, label, parents, p, typesFrom, bound);
            cutTies(r.entries, cap_);
            return r;
        }
        return element(t, e->name, label, parents, p, typesFrom, bound, rootsUnread);
    });
}

SearchResult Search::leaf(const std::string& n, bool text, EntrySpan parents, const std::string& p, std::size_t typesFrom,
                          const LowestCosts* bound, bool rootsUnread) {
    std::int64_t d = nodeDeletionCost(n);
    auto [name, branch] = nameAndBranch(queryLabel(n, "evaluate"));
    index::LookupKind type = nodeSearchType(n, typesFrom).first;
    CandidateView cands;
    cands.list = presences(text, name, type);
    cands.addCost = d;
    cands.addRenaming = true;
    cands.stamp = &n;
    WalkSettings settings = walkSettings(p, deletionCost_ + d, branch);
    settings.mergeTies = bound_.empty() || (nodes_ ? !bound_.holdsNumber(n) : boundNumbers_.count(n) == 0);
    settings.leaveOutUnstamped = std::exchange(leafLeftOutUnstamped_, false);
    if (branch == 0) settings.bound = bound;
    leaveTreesUnread(cands, rootsUnread);
    return descendantWalk(parents, cands, settings);
}

SearchResult Search::element(const Tree* t, const std::string& n, const std::string& label, EntrySpan parents,
                             const std::string& p, std::size_t typesFrom, const LowestCosts* bound, bool rootsUnread) {
    auto [name, branch] = nameAndBranch(label);
    auto [type, rest] = nodeSearchType(n, typesFrom);
    EntrySpan own = presences(false, name, type);
    EntryList inside;
    if (narrowsBelow(kids(t)[0]) && ascendingByPosition(parents) && ascendingByPosition(own))
        own = insideParents(parents, own, inside);
    SearchResult below;
    {
        // A selector picks the k-th of the node's matches below each parent
        // match, ties included: below the node each tie stands alone and
        // every join is whole.
        std::optional<SeparateTiesScope> separate;
        std::optional<FullJoinScope> full;
        CapScope cut(cap_);
        if (branch != 0) {
            separate.emplace();
            full.emplace();
            if (mode_ == SearchMode::All) cap_ = TieCap{branch > 0 ? branch : 1, branch < 0};
        }
        // The walk below a leaf child hands its list to this node's walk
        // alone, which stamps the parent matches left out that it chooses.
        leafLeftOutUnstamped_ = isLeafNode(kids(t)[0]);
        rootsReadByWalk_ = true;
        rootsUnread_ = true;
        below = evaluate(kids(t)[0], own, n, rest);
        leafLeftOutUnstamped_ = false;
    }
    CandidateView cands;
    // A copy whose roots are made as the walk chooses them: one pending
    // root per stored tree chosen, however many parents choose it.
    std::vector<const Tree*> rootsMade;
    // The parent's root over a chosen tree of one match, made only when read.
    auto rootsWhenRead = [&](const RootsOnChoice& on) {
        if (const std::int64_t wrap = detail::canonicalNumber(p); wrap >= 0 && branch == 0)
            cands.rootWhenRead = [this, on, wrap](std::size_t, const Tree* stored, std::int64_t position) {
                if (tally_) ++tally_->parentRootsPending;
                return pending_.pendingParentRoot(stored, on.shift, on.number, on.size, on.parent, wrap, position);
            };
    };
    std::optional<RootsOnChoice> tiedRoots = std::exchange(tiedRootsOnChoice_, std::nullopt);
    if (std::shared_ptr<Renumbering> copies = std::exchange(copiesOnChoice_, nullptr)) {
        cands.madeWhenChosen = [copies = std::move(copies)](std::size_t, const Tree* stored) { return (*copies)(stored); };
        if (tiedRoots) rootsWhenRead(*tiedRoots);
    } else if (std::optional<RootsOnChoice> on = std::exchange(rootsOnChoice_, std::nullopt)) {
        if (!on->firstWithTree.empty() && on->firstWithTree.size() != below.entries.size())
            throw InternalError("Search::element: the copy's entries are not the stored search's");
        rootsMade.assign(below.entries.size(), nullptr);
        rootsWhenRead(RootsOnChoice{on->shift, on->number, on->size, on->parent, {}});
        cands.madeWhenChosen = [this, on = std::move(*on), &rootsMade](std::size_t i, const Tree* stored) {
            const Tree*& made = rootsMade[on.firstWithTree.empty() ? i : on.firstWithTree[i]];
            if (!made) made = pending_.pending(stored, on.shift, on.number, on.size, on.parent);
            return made;
        };
    }
    cands.list = below.entries;
    cands.failure = below.failure;
    cands.addRenaming = true;
    cands.stampLeftOut = &n;
    WalkSettings settings = walkSettings(p, kNoEmbeddingCost, branch);
    settings.mergeTies = !bindsBelow(t);
    // Only the walk reads the bound: the search below the candidates is
    // the one without it, and so is shared as it is.
    if (branch == 0) settings.bound = bound;
    leaveTreesUnread(cands, rootsUnread);
    return descendantWalk(parents, cands, settings);
}

Search::AndOperands Search::gatherAnd(const Tree* t, const std::string& n, EntrySpan parents, const std::string& p,
                                      std::size_t typesFrom) {
    auto operands = kids(t);
    AndOperands g;
    g.d = nodeDeletionCost(n);
    // The operands searched ahead of their turn, and the parent matches the
    // others are searched below (see searchPlainOperandsFirst).
    std::vector<std::optional<SearchResult>> early(operands.size());
    EntryList heldByAll;
    if (!searchPlainOperandsFirst(t, parents, p, typesFrom, early, heldByAll)) {
        g.settled = SearchResult{};
        return g;
    }
    if (!heldByAll.empty()) parents = heldByAll;
    auto operand = [&](std::size_t i) {
        if (early[i]) return std::move(*early[i]);
        return evaluate(operands[i], parents, p, typesFrom);
    };
    SearchResult first = operand(0);
    if (operands.size() == 1 || first.empty()) {  // the next operand is not evaluated
        g.settled = std::move(first);
        return g;
    }
    // While every list ascends by position, joining them all at once gives
    // the pairwise fold's list, and that list is empty exactly when no
    // position is common to every list so far.
    std::vector<std::int64_t> common, narrowed;
    for (const EmbeddingEntry& e : first.entries)
        if (common.empty() || common.back() != e.position) common.push_back(e.position);
    const bool firstInOrder = ascendingByPosition(first.entries);
    g.results.push_back(std::move(first));
    for (std::size_t i = 1; i < operands.size(); ++i) {
        if (common.empty()) {
            g.settled = SearchResult{};
            return g;
        }
        SearchResult next = operand(i);
        if (next.empty()) {
            g.settled = std::move(next);
            return g;
        }
        if (i == 1) g.results.front().rethrow();
        next.rethrow();
        if (!firstInOrder || !ascendingByPosition(next.entries)) {
            SearchResult r = foldPairwise(g, std::move(next), operands.subspan(i + 1), parents, p, typesFrom);
            g.results.clear();
            g.settled = std::move(r);
            return g;
        }
        keepCommonPositions(common, next.entries, narrowed);
        g.results.push_back(std::move(next));
    }
    if (common.empty()) g.settled = SearchResult{};
    return g;
}

bool Search::holdsBoolean(const Tree* t) const {
    if (nodes_) return nodes_->holdsBoolean(t);
    const auto* e = std::get_if<ELNode>(&t->value);
    if (!e) return false;
    if (const std::string* l = qmap_.find(e->name); l && (*l == "and" || *l == "or" || *l == "xor")) return true;
    for (const Tree* k : t->children())
        if (holdsBoolean(k)) return true;
    return false;
}

bool Search::searchPlainOperandsFirst(const Tree* t, EntrySpan parents, const std::string& p, std::size_t typesFrom,
                                      std::vector<std::optional<SearchResult>>& early, EntryList& narrowed) {
    auto operands = kids(t);
    if (operands.size() < 2 || tiesCounted() || !narrowsBelow(t) || !ascendingByPosition(parents)) return true;
    std::vector<bool> plain(operands.size());
    bool anyPlain = false, anyProduct = false;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        plain[i] = !holdsBoolean(operands[i]);
        anyPlain = anyPlain || plain[i];
        anyProduct = anyProduct || !plain[i];
    }
    if (!anyPlain || !anyProduct) return true;
    std::vector<std::int64_t> common, buffer;
    bool firstList = true;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        if (!plain[i]) continue;
        early[i] = evaluate(operands[i], parents, p, typesFrom);
        const SearchResult& r = *early[i];
        // Out of position order or failed: searched as it comes.
        if (r.hasFailure() || !ascendingByPosition(r.entries)) return true;
        if (r.entries.empty()) return false;
        if (firstList) {
            for (const EmbeddingEntry& e : r.entries)
                if (common.empty() || common.back() != e.position) common.push_back(e.position);
            firstList = false;
        } else {
            keepCommonPositions(common, r.entries, buffer);
        }
        if (common.empty()) return false;
    }
    std::size_t k = 0;
    for (const EmbeddingEntry& x : parents) {
        while (k < common.size() && common[k] < x.position) ++k;
        if (k < common.size() && common[k] == x.position) narrowed.push_back(x);
    }
    if (narrowed.size() == parents.size()) narrowed.clear();
    return true;
}

SearchResult Search::foldPairwise(const AndOperands& g, SearchResult next, std::span<const Tree* const> rest, EntrySpan parents,
                                  const std::string& p, std::size_t typesFrom) {
    const bool all = mode_ == SearchMode::All;
    SearchResult r = joinAnd(g, nullptr);
    for (std::size_t i = 0;; ++i) {
        const EntryList& a = r.all();
        const EntryList& b = next.all();
        r = SearchResult{all ? combineAndAll(a, b, g.d) : combineAndBest(a, b, g.d), nullptr};
        cutTies(r.entries, cap_);
        if (i == rest.size() || r.empty()) break;
        next = evaluate(rest[i], parents, p, typesFrom);
        if (next.empty()) {
            r = std::move(next);
            break;
        }
    }
    return r;
}

SearchResult Search::joinAnd(const AndOperands& g, const LowestCosts* bound) const {
    if (g.settled) return *g.settled;
    std::vector<EntrySpan> lists;
    lists.reserve(g.results.size());
    for (const SearchResult& r : g.results) lists.push_back(r.entries);
    if (mode_ != SearchMode::All) return SearchResult{combineAndBest(lists, g.d), nullptr};
    return SearchResult{combineAndAll(lists, g.d, bound), nullptr};
}

std::optional<LowestCosts> Search::lowestOf(const AndOperands& g) const {
    if (g.settled) {
        if (g.settled->hasFailure() || g.settled->entries.empty()) return std::nullopt;
        return LowestCosts(g.settled->entries);
    }
    std::vector<EntrySpan> lists;
    for (const SearchResult& r : g.results) lists.push_back(r.entries);
    return lowestOfAndAll(lists, g.d);
}

void Search::evaluateOperands(std::span<const Tree* const> operands, EntrySpan parents, const std::string& p,
                              std::size_t typesFrom, std::vector<SearchResult>& lists,
                              std::vector<std::optional<AndOperands>>& groups) {
    for (std::size_t i = 0; i < operands.size(); ++i) {
        const Tree* u = operands[i];
        if (isCombiningAnd(u)) {
            AndOperands g;
            SearchResult failed = guarded([&] {
                g = gatherAnd(u, queryElementNumber(u), parents, p, typesFrom);
                return SearchResult{};
            });
            lists.push_back(std::move(failed));
            if (lists.back().hasFailure()) {
                groups.emplace_back();
                break;
            }
            groups.emplace_back(std::move(g));
        } else {
            lists.push_back(evaluate(u, parents, p, typesFrom));
            groups.emplace_back();
            if (lists.back().hasFailure()) break;
        }
    }
}

std::vector<SearchResult> Search::boundedOperands(std::span<const Tree* const> operands, std::int64_t d, EntrySpan parents,
                                                  const std::string& p, std::size_t typesFrom) {
    std::vector<SearchResult> lists;
    std::vector<std::optional<AndOperands>> groups;
    evaluateOperands(operands, parents, p, typesFrom, lists, groups);
    // The two lowest of (cheapest cost - step * d) over the operands at each
    // position, with the operand of the lowest: the bound of operand j is
    // the lowest of its siblings plus its own step * d.
    struct TwoLowest {
        std::int64_t first, second;
        std::size_t from;  // the operand of the lowest
    };
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    std::unordered_map<std::int64_t, TwoLowest> lowest;
    auto step = [](std::size_t i) { return static_cast<std::int64_t>(std::max<std::size_t>(i, 1)); };
    for (std::size_t i = 0; i < lists.size(); ++i) {
        auto note = [&](std::int64_t position, std::int64_t cost) {
            const std::int64_t v = cost - step(i) * d;
            auto [it, fresh] = lowest.emplace(position, TwoLowest{v, kNone, i});
            if (fresh) return;
            TwoLowest& t = it->second;
            if (v < t.first) {
                t.second = t.first;
                t.first = v;
                t.from = i;
            } else if (v < t.second) {
                t.second = v;
            }
        };
        if (groups[i]) {
            if (std::optional<LowestCosts> own = lowestOf(*groups[i])) own->forEach(note);
        } else if (!lists[i].hasFailure() && !lists[i].entries.empty()) {
            forEachLowest(lists[i].entries, note);
        }
    }
    for (std::size_t j = 0; j < lists.size(); ++j) {
        if (!groups[j]) continue;
        LowestCosts bound;
        for (const auto& [position, t] : lowest) {
            const std::int64_t v = t.from != j ? t.first : t.second;
            if (v != kNone) bound.add(position, v + step(j) * d);
        }
        // A settled list is handed on as it is: nothing reads the group after.
        lists[j] = groups[j]->settled ? std::move(*groups[j]->settled) : joinAnd(*groups[j], bound.empty() ? nullptr : &bound);
        cutTies(lists[j].entries, cap_);
    }
    return lists;
}

SearchResult Search::boolean(const Tree* t, const std::string& n, const std::string& label, EntrySpan parents,
                             const std::string& p, std::size_t typesFrom, const LowestCosts* bound) {
    auto operands = kids(t);
    if (label == "and") {
        AndOperands g = gatherAnd(t, n, parents, p, typesFrom);
        if (g.settled) return std::move(*g.settled);
        return joinAnd(g, bound);
    }
    std::int64_t d = nodeDeletionCost(n);
    bool all = mode_ == SearchMode::All;
    // An `or` or `xor` in mode all keeps, at a position both lists hold, no
    // entry of either that is dearer than the other's cheapest there. So an
    // `and` operand (the only kind whose list can grow as a product) is
    // bounded, before it is joined, by the cheapest entries of every sibling
    // (boundedOperands).
    const bool bounding = all && (label == "or" || label == "xor");
    std::vector<SearchResult> ready;
    if (bounding) {
        bool anyAnd = false;
        for (const Tree* u : operands) anyAnd = anyAnd || isCombiningAnd(u);
        if (anyAnd) ready = boundedOperands(operands, d, parents, p, typesFrom);
    }
    // An `or` keeps at a position no entry of an operand dearer than the
    // cheapest there of the list so far, and an entry of operand i gains at
    // least d at each step from its own to the last. On the extension's
    // last path, whose searches are never shared, each operand is searched
    // within the bound of the list so far and of the node's own bound less
    // those steps: the walk of an element or a leaf operand then makes no
    // entry (nor its tied choices) for a parent match where it is dearer.
    // Elsewhere an `or` operand alone gets the bound of the list so far,
    // for the products it joins last.
    const bool narrowing = label == "or" && ready.empty() && boundsOperands(t);
    const auto stepsFrom = [&](std::size_t i) { return std::int64_t(operands.size() - std::max<std::size_t>(i, 1)) * d; };
    std::optional<LowestCosts> firstBound;
    if (narrowing && bound) firstBound = bound->shifted(-stepsFrom(0));
    SearchResult r =
        ready.empty() ? evaluate(operands[0], parents, p, typesFrom, firstBound ? &*firstBound : nullptr) : std::move(ready[0]);
    for (std::size_t i = 1; i < operands.size(); ++i) {
        const Tree* u = operands[i];
        // Nothing of an `or` operand dearer than the list so far at a
        // position it holds is kept: its ties there are not joined in full.
        std::optional<LowestCosts> cheaper;
        bool boundByListSoFar = false;
        if (narrowing) {
            if (!r.hasFailure() && !r.entries.empty()) cheaper.emplace(r.entries);
            if (bound && cheaper)
                cheaper->lowerTo(*bound, -stepsFrom(i));
            else if (bound)
                cheaper = bound->shifted(-stepsFrom(i));
        } else if (bounding && i >= ready.size() && !r.hasFailure() && !r.entries.empty() && isCombining(u, "or")) {
            cheaper.emplace(r.entries);
            boundByListSoFar = true;
        }
        const std::uint64_t cutBefore = productsCutNotAbsorbed();
        SearchResult next = i < ready.size() ? std::move(ready[i])
                                             : evaluate(u, XorOperandParents(label == "xor" && narrowsBelow(u), r, parents), p,
                                                        typesFrom, cheaper ? &*cheaper : nullptr);
        // Where the operand cut a product dearer than the list so far at a
        // position, the combination below keeps there the list's cheapest
        // entries alone, whether the product is whole or cut. The cuts an
        // `or` inside the operand left out already are not counted again.
        if (boundByListSoFar) productsCutAbsorbed_ += productsCutNotAbsorbed() - cutBefore;
        if (label == "or" && all && (r.entries.empty() || next.entries.empty())) {
            // One list is empty as far as it was produced: the other passes
            // with its cost raised, as far as it goes.
            const SearchResult& first = r.entries.empty() ? r : next;
            const SearchResult& other = r.entries.empty() ? next : r;
            first.rethrow();
            SearchResult passed{combineOrAll(EntrySpan{}, other.entries, d), other.failure};
            r = std::move(passed);
            continue;
        }
        const EntryList& a = r.all();
        const EntryList& b = next.all();
        const bool last = i + 1 == operands.size();
        EntryList combined = label == "or" ? (all ? (bound && last ? combineOrAll(a, b, d, *bound) : combineOrAll(a, b, d))
                                                  : combineOrBest(a, b, d))
                                           : (all ? combineXorAll(a, b, d) : combineXorBest(a, b, d));
        r = SearchResult{std::move(combined), nullptr};
        cutTies(r.entries, cap_);
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Search entry

SearchResult evaluateQuery(const Tree* query, const SearchContext& context, std::int64_t rootNumberValue) {
    const std::string rootNumber = std::to_string(rootNumberValue);
    if (!query) throw InternalError("evaluateQuery: no query tree");
    const std::string* n = nullptr;
    bool text = false;
    if (const auto* e = std::get_if<ELNode>(&query->value)) {
        n = &e->name;
    } else if (const auto* x = std::get_if<TXNode>(&query->value)) {
        if (!query->isLeaf()) throw InternalError("evaluateQuery: query text root has children");
        n = &x->text;
        text = true;
    } else {
        throw InternalError("evaluateQuery: query root is neither an element nor a text");
    }
    JoinScope joins;
    std::optional<CoverScope> cover;
    if (context.coverOnly) cover.emplace();
    // A search that keeps one of several ties counts none.
    if (context.mode != SearchMode::All) stopCountingTies();
    Search search(context);
    const std::string& label = search.queryLabel(*n, "evaluateQuery");
    auto [type, rest] = search.nodeSearchType(*n, 0);
    if (nameAndBranch(label).second != 0) throw Fatal("Attention: the branch information couldn't be applied to the query root");
    // A search of exact lists alone reads the list of every element name of
    // the query: they are made together, in one pass over the nodes.
    const bool leafRoot = text || search.isLeafNode(query);
    const bool typed = context.extendedNodes ? context.extendedNodes->anyTyped() : !context.searchTypes->empty();
    if (!leafRoot && !typed && context.defaultType == index::LookupKind::Exact)
        context.elementIndex->prepareExact(search.elementNames(query), search.leaveOutAttributesBelow(query));
    EntrySpan candidates = search.presences(text, label, type);
    search.settleSelectors(query, candidates, rootNumber);

    SearchResult r;
    if (leafRoot) {
        r.entries.reserve(candidates.size());
        for (const EmbeddingEntry& c : candidates) r.entries.push_back(stampMatch(rootNumber, c));
    } else {
        r = search.evaluateRootChild(search.kids(query)[0], candidates, rootNumber, rest);
    }
    TiedMatches* listed = listedTies();
    auto resolve = [&joins, &search](const Tree* t) { return search.madePlain(joins.resolve(t)); };
    for (EmbeddingEntry& e : r.entries) {
        e.cost += e.renamingCost;
        const ResultCount count = tieCount(e.tree);
        if (listed && listed->find(e.tree)) {
            // The expansion goes to the plain tree, whose parts are made
            // plain too.
            const Tree* plain = withTieCountOnly(resolve(e.tree), count);
            listed->recordResolved(e.tree, plain, resolve);
            e.tree = plain;
            continue;
        }
        e.tree = withTieCount(resolve(e.tree), count);
    }
    context.elementIndex->releaseLargeExactLists();
    return r;
}

SearchResult evaluate(const Tree* t, const SearchContext& context, EntrySpan parents, std::int64_t parentNumber,
                      std::size_t typesFrom) {
    JoinScope joins;
    SearchContext all = context;
    all.exactOnly = false;
    Search search(all);
    SearchResult r = search.evaluate(t, parents, std::to_string(parentNumber), typesFrom);
    for (EmbeddingEntry& e : r.entries) e.tree = search.madePlain(joins.resolve(e.tree));
    return r;
}

}  // namespace axf::query
