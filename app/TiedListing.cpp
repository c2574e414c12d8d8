#include "app/TiedListing.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/QueryTreeEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/SlotComparison.h"
#include "app/VariablesStep.h"
#include "common/Fatal.h"
#include "filter/ConditionCheck.h"
#include "filter/Exp.h"
#include "filter/VariableBinding.h"
#include "query/AttributeElements.h"
#include "query/FailureTree.h"
#include "query/NodeLabel.h"
#include "query/TreeJoin.h"

namespace axf::app {

using xml::ELNode;
using xml::Tree;

namespace {

thread_local bool everyMatchAlone = false;

// Whether a tree, as a result prints it, stands for an attribute of its
// parent (restoreAttributes) or holds an element that does.
bool touchesAttributes(const Tree* printed) {
    if (const auto* e = std::get_if<ELNode>(&printed->value); e && !e->name.empty() && e->name.front() == '@') return true;
    return query::restoreAttributes(printed) != printed;
}

// A tree of a match as printed (a tree that stands for itself), its
// attributes restored as restoreAttributes restores them in the whole match:
// nothing where the tree stands for an attribute of a node made for the
// match or holds one as a child (under a join, its children are that node's).
std::optional<const Tree*> restoredInMatch(const Tree* printed) {
    if (const auto* e = std::get_if<ELNode>(&printed->value); e && !e->name.empty() && e->name.front() == '@')
        return std::nullopt;
    for (const Tree* k : printed->children())
        if (query::attributeOf(k)) return std::nullopt;
    return query::restoreAttributes(printed);
}

// Where the attributes of a match are restored: as the match list prints
// each match (any part may touch attributes), or in each tree that stands
// for itself alone, as restoredInMatch restores it (a printed product puts
// each match under its root as it is).
enum class AttributesRestored : std::uint8_t { ByTheList, Alone };

// Prepares the printing of every match the listed entries stand for: each
// tree that stands for itself gets its printed form (the labels cut, as the
// binder cuts them), each tree that stands for several the printed root of
// its matches. False where the printing would differ from that of the list
// of every match: a tree that fails or is misshapen (the list raises it
// before printing anything), an attribute, a combined root.
class TiedPrinting {
public:
    TiedPrinting(TiedMatchList& list, filter::ResultBinder& binder, const query::QueryNumberSet& numbersRead,
                 AttributesRestored attributes, TieChecks checks = TieChecks::PerEntry, bool noteRead = false)
        : list_(list),
          binder_(binder),
          numbersRead_(numbersRead),
          attributes_(attributes),
          checks_(checks),
          noteRead_(noteRead || checks == TieChecks::PerMatch) {}

    bool prepare(const EmbeddingEntry& e) {
        try {
            if (!list_.ties.find(e.tree)) return true;
            if (labelCombinedRoot(e).tree != e.tree) return false;
            stack_.push_back(e.tree);
            while (!stack_.empty()) {
                const Tree* t = stack_.back();
                stack_.pop_back();
                // A tree prepared before, for this entry or another one.
                if (list_.printed.count(t) || list_.roots.count(t)) continue;
                if (!visit(t)) return false;
            }
            return true;
        } catch (const Fatal&) {
            return false;
        } catch (const InternalError&) {
            return false;
        }
    }

    // The parts of the matches of a prepared entry that bind what its
    // conditions narrow, printed with the entry's bindings. Only parts
    // outside every set of alternatives bind what conditions read (the
    // search merges no such ties; prepare checks it), so they are found
    // below the entry's tree without reading any alternative.
    void bindParts(const Tree* entry, const std::vector<query::NodeBinding>& bindings) {
        TiedMatchList::BoundParts own;
        std::vector<const Tree*> open{entry};
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            const query::TiedMatches::Expansion* expansion = list_.ties.find(t);
            if (!expansion) {
                if (holdsNumberRead(t)) own.emplace_back(t, filter::ResultBinder::rebuiltPart(bindings, t));
            } else if (expansion->kind != query::TiedMatches::Kind::Alternatives) {
                open.insert(open.end(), expansion->parts.begin(), expansion->parts.end());
            }
        }
        if (!own.empty()) list_.boundParts[entry] = std::move(own);
    }

private:
    bool visit(const Tree* t) {
        const query::TiedMatches::Expansion* expansion = list_.ties.find(t);
        if (!expansion) {
            EmbeddingEntry alone;
            alone.tree = t;
            std::optional<EmbeddingEntry> printed = binder_.examine(alone);
            if (!printed || !printed->tree) return false;
            const Tree* shown = printed->tree;
            if (attributes_ == AttributesRestored::Alone) {
                const std::optional<const Tree*> restored = restoredInMatch(shown);
                if (!restored) return false;
                shown = *restored;
            }
            list_.printed.emplace(t, shown);
            if (noteRead_ && !numbersRead_.empty() && holdsNumberRead(t)) list_.partsRead.insert(t);
            return true;
        }
        const auto* root = std::get_if<ELNode>(&t->value);
        if (!root || query::isDeferredFailure(t)) return false;
        ELNode cut{query::getLabelComponent(root->name, 1), {}};
        if (cut.name.empty() || cut.name.front() == '@') return false;
        list_.roots.emplace(t, xml::XMLNode(std::move(cut)));
        if (expansion->kind == query::TiedMatches::Kind::Alternatives && checks_ == TieChecks::PerEntry && !numbersRead_.empty())
            for (const Tree* part : expansion->parts)
                if (alternativeHoldsNumberRead(part)) return false;
        stack_.insert(stack_.end(), expansion->parts.begin(), expansion->parts.end());
        return true;
    }

    // Whether a node of an alternative, or of a match it stands for, binds a
    // variable the conditions read (its query number is one of theirs).
    bool alternativeHoldsNumberRead(const Tree* part) {
        std::vector<const Tree*> open{part};
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            // A tree met before held none (a tree that holds one ends the
            // listing's preparation).
            if (!clean_.insert(t).second) continue;
            if (numberRead(t)) return true;
            for (const Tree* k : t->children()) open.push_back(k);
            if (const query::TiedMatches::Expansion* expansion = list_.ties.find(t))
                open.insert(open.end(), expansion->parts.begin(), expansion->parts.end());
        }
        return false;
    }

    // Whether a node of a tree that stands for itself binds a variable the
    // conditions read.
    bool holdsNumberRead(const Tree* part) const { return holdsQueryNumber(part, numbersRead_); }

    bool numberRead(const Tree* t) const {
        const std::optional<std::int64_t> number = queryNumber(t);
        return number && numbersRead_.contains(*number);
    }

    TiedMatchList& list_;
    filter::ResultBinder& binder_;
    const query::QueryNumberSet& numbersRead_;  // query numbers of the variables the conditions read
    AttributesRestored attributes_;
    TieChecks checks_;
    bool noteRead_;  // the trees that stand for themselves and bind what the conditions read go to partsRead
    std::vector<const Tree*> stack_;
    std::unordered_set<const Tree*> clean_;  // trees that hold none of numbersRead_
};

// Whether the conditions accept some match the entry's tree stands for.
// A match's verdict follows from its run: the matches whose run was refused
// before are passed over, so that the matches made grow with the entry's
// distinct runs, not with the product of its ties.
bool acceptsSomeMatch(MatchChecks& checks, const Tree* entry) {
    for (bool more = checks.start(entry); more; more = checks.nextNotRefused())
        if (checks.verdict()) return true;
    return false;
}

// Where no match holds more than one tree that binds what the conditions
// read, a match's verdict is that of the one it holds (or of none): the
// parts of a set of alternatives whose every match holds one the
// conditions refuse are taken out of it, so that the matches made and
// checked one at a time are the accepted ones, or nearly. Matches that hold
// none are still checked as they are made, as every match is.
class RefusedAlternatives {
public:
    RefusedAlternatives(query::TiedMatches& ties, filter::ResultBinder& binder, const query::QueryNumberSet& numbersRead)
        : ties_(ties), binder_(binder), numbersRead_(numbersRead) {}

    void takeOut(const EntryList& entries) {
        for (const EmbeddingEntry& e : entries)
            if (ties_.find(e.tree) && readSlots(e.tree) > 1) return;
        for (const EmbeddingEntry& e : entries) {
            if (!ties_.find(e.tree)) continue;
            root_.value = e.tree->value;
            std::vector<const Tree*> open{e.tree};
            while (!open.empty()) {
                const Tree* t = open.back();
                open.pop_back();
                const query::TiedMatches::Expansion* x = ties_.find(t);
                if (!x || !pruned_.insert(t).second) continue;
                if (x->kind == query::TiedMatches::Kind::Alternatives) {
                    std::vector<const Tree*> kept;
                    for (const Tree* p : x->parts)
                        if (!refusedInEveryMatch(p)) kept.push_back(p);
                    // A set that keeps none keeps its first part, whose
                    // matches are checked and refused as they are made.
                    if (kept.empty()) kept.push_back(x->parts.front());
                    if (kept.size() != x->parts.size()) ties_.record(t, x->kind, kept);
                }
                open.insert(open.end(), x->parts.begin(), x->parts.end());
            }
        }
    }

private:
    // The most trees binding what the conditions read that one match of t
    // holds. Recursion over the query's size: expansions nest as its nodes do.
    std::size_t readSlots(const Tree* t) {
        if (auto it = slots_.find(t); it != slots_.end()) return it->second;
        std::size_t n = 0;
        if (const query::TiedMatches::Expansion* x = ties_.find(t)) {
            for (const Tree* p : x->parts) {
                const std::size_t k = readSlots(p);
                n = x->kind == query::TiedMatches::Kind::Joined ? n + k : std::max(n, k);
            }
        } else {
            n = holdsNumberRead(t) ? 1 : 0;
        }
        slots_[t] = n;
        return n;
    }

    // Whether every match of t holds a tree binding what the conditions
    // read that they refuse.
    bool refusedInEveryMatch(const Tree* t) {
        if (auto it = refused_.find(t); it != refused_.end()) return it->second;
        bool refused = false;
        if (const query::TiedMatches::Expansion* x = ties_.find(t)) {
            if (x->kind == query::TiedMatches::Kind::Joined) {
                for (const Tree* p : x->parts) refused = refused || refusedInEveryMatch(p);
            } else {
                refused = true;
                for (const Tree* p : x->parts) refused = refused && refusedInEveryMatch(p);
            }
        } else if (holdsNumberRead(t)) {
            // Checked alone under an entry's root: the conditions read
            // nothing else of a match.
            const Tree* run[] = {t};
            root_.kids = run;
            root_.kidCount = 1;
            refused = !binder_.printedBindings(&root_);
        }
        refused_[t] = refused;
        return refused;
    }

    bool holdsNumberRead(const Tree* part) const { return holdsQueryNumber(part, numbersRead_); }

    query::TiedMatches& ties_;
    filter::ResultBinder& binder_;
    const query::QueryNumberSet& numbersRead_;
    Tree root_;
    std::unordered_map<const Tree*, std::size_t> slots_;
    std::unordered_map<const Tree*, bool> refused_;
    std::unordered_set<const Tree*> pruned_;
};

}  // namespace

ReadRunCursor::ReadRunCursor(const query::TiedMatches& ties, const query::QueryNumberSet& numbersRead)
    : matches_(
          ties, [](const Tree* t) { return t; }, [](const Tree* t) -> const xml::XMLNode& { return t->value; }),
      numbersRead_(numbersRead),
      reads_([this](const Tree* t) { return holds(t); }) {}

bool ReadRunCursor::holds(const Tree* t) {
    auto [at, fresh] = holds_.tryEmplace(t);
    if (fresh) *at = holdsQueryNumber(t, numbersRead_);
    return *at;
}

bool ReadRunCursor::start(const Tree* entry) {
    matches_.startUnmade(entry);
    match_ = nullptr;
    matches_.readIn(reads_, run_);
    return true;
}

bool ReadRunCursor::next() {
    match_ = nullptr;
    if (!matches_.nextUnmade()) {
        run_.clear();
        return false;
    }
    matches_.readIn(reads_, run_);
    return true;
}

bool ReadRunCursor::nextNotRefused(const query::TiedMatchCursor::RefusedRun& refused) {
    match_ = matches_.nextNotRefused(reads_, refused);
    if (!match_) {
        run_.clear();
        return false;
    }
    matches_.readIn(reads_, run_);
    return true;
}

namespace {

thread_local std::uint64_t comparedSideEntries = 0;  // see ComparedTieSides::entriesWalked
thread_local std::uint64_t checkedMatches = 0;       // see MatchChecks::matchesGiven
thread_local std::uint64_t chainChoices = 0;         // see MatchChecks::chainedChoices
thread_local std::uint64_t checkedTrees = 0;         // see TreeCheckedMatches::treesChecked

}  // namespace

// The keys of a plan's two compared sides, read as ComparedChoices
// (PairCount.cpp) reads those of two leaves: by tree of the outer side its
// number key and text key, and the inner side's keys sorted. Under `=`,
// where a tree of either side binds several values (SideKeys::equalClasses),
// each tree's values are taken by class instead: by outer tree its classes,
// and the inner trees by class.
//
// Under several comparisons of the two sides, the trees each may relate to
// are looked up in the keys of every comparison at once (RelatedEntries):
// the lookup's time follows the pairs that pass them all, not those one
// comparison lets through.
struct ComparedTieSides::Plan::Keys {
    // Under several comparisons: the lookup and its room (kept across
    // lookups), in place of the keys below.
    mutable std::optional<RelatedEntries> several;
    mutable std::vector<std::size_t> found;
    mutable std::vector<bool> marked;     // by inner tree
    Relation relation = Relation::Equal;  // a tree of the outer side `relation` one of the inner
    bool textual = false;
    const filter::ConditionValues* values = nullptr;
    std::vector<float> outerNumber;  // NaN: none, or one that relates to nothing
    std::vector<int> outerText;      // -1: none
    std::vector<bool> outerWord;
    std::vector<std::pair<float, std::uint32_t>> innerNumbers;
    std::vector<std::pair<int, std::uint32_t>> innerTexts, innerWordTexts;
    // By class: outerClasses[outerClassFirst[k]] up to outerClassFirst[k + 1]
    // are those of the k-th outer tree; empty where the keys above serve.
    bool byClass = false;
    std::vector<std::uint32_t> outerClassFirst;
    std::vector<std::uint64_t> outerClasses;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> innerByClass;
    // Under a chained plan, by level (Plan::levelSides, the last compared
    // side at their count), for a compared one: the classes of each of its
    // trees that relate on to the later sides (those of the k-th from
    // chainClassFirst[l][k] up to chainClassFirst[l][k + 1]), and after the
    // first compared one, those trees by class, ascending.
    std::vector<std::vector<std::uint32_t>> chainClassFirst;
    std::vector<std::vector<std::uint64_t>> chainClasses;
    std::vector<std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>> chainByClass;

    bool textLess(int x, int y) const { return values->value(x).text < values->value(y).text; }

    // Appends the trees of the sorted keys y for which x relation y holds.
    template <class Key, class Less>
    void collect(const std::vector<std::pair<Key, std::uint32_t>>& sorted, const Key& x, const Less& less,
                 std::vector<std::uint32_t>& out) const {
        appendRelated(sorted, x, relation, less, out);
    }
    // Whether the sorted keys hold some y for which x relation y holds.
    template <class Key, class Less>
    bool any(const std::vector<std::pair<Key, std::uint32_t>>& sorted, const Key& x, const Less& less) const {
        if (sorted.empty()) return false;
        const Key& least = sorted.front().first;
        const Key& greatest = sorted.back().first;
        switch (relation) {
            case Relation::Less: return less(x, greatest);
            case Relation::LessEqual: return !less(greatest, x);
            case Relation::Greater: return less(least, x);
            case Relation::GreaterEqual: return !less(x, least);
            case Relation::Equal: break;
        }
        auto at = std::lower_bound(sorted.begin(), sorted.end(), x,
                                   [&](const std::pair<Key, std::uint32_t>& i, const Key& k) { return less(i.first, k); });
        return at != sorted.end() && !less(x, at->first);
    }

    // The classes under `=` of each tree of a side's keys (see
    // countEqualClassPairs): a number's by its value, a word's by its text.
    template <class Each>
    void eachClass(const SideKeys& side, const Each& each) const {
        for (const Keyed<float>& k : side.numbers)
            if (k.key == k.key) each(k.entry, numberClass(k.key));
        if (textual)
            for (const Keyed<int>& k : side.wordTexts) each(k.entry, std::uint64_t(std::uint32_t(k.key)));
        for (const auto& [entry, classes] : side.equalClasses)
            for (std::uint64_t c : classes) each(entry, c);
    }
};

ComparedTieSides::Plan::~Plan() = default;

namespace {

// The sets of alternatives to narrow so that a side's matches are those of
// the given trees (ComparedTieSides::narrowing).
void narrowSide(const query::TiedMatches& ties, const ComparedTieSides::Side& side, std::span<const std::uint32_t> trees,
                ComparedTieSides::Narrowing& out) {
    // By set, where its parts kept are in `out` (+1; 0: none yet), and the
    // sets met, in the order of `out`: the room is kept for the next call
    // (one per outer tree of a walk), only the sets met set back to 0.
    thread_local std::vector<std::size_t> at;
    thread_local std::vector<std::int32_t> met;
    struct Reset {
        ~Reset() {
            for (std::int32_t set : met) at[std::size_t(set)] = 0;
            met.clear();
        }
    } reset;
    if (at.size() < side.sets.size()) at.resize(side.sets.size(), 0);
    // Taken in order, the trees reach each set's parts in order.
    for (std::uint32_t k : trees) {
        std::int32_t set = side.setOf[k];
        std::uint32_t part = side.partOf[k];
        while (set >= 0) {
            const ComparedTieSides::Side::Set& s = side.sets[std::size_t(set)];
            const Tree* kept = ties.find(s.tree)->parts[part];
            std::size_t& slot = at[std::size_t(set)];
            if (slot == 0) {
                met.push_back(set);
                slot = out.add(s.tree) + 1;
            }
            std::vector<const Tree*>& parts = out.partsAt(slot - 1);
            // Kept for an earlier tree: so is the way above it.
            if (!parts.empty() && parts.back() == kept) break;
            parts.push_back(kept);
            part = s.part;
            set = s.parent;
        }
    }
}

}  // namespace

struct ComparedTieSides::Impl {
    Impl(const query::TiedMatches& t, filter::ResultBinder& b, const filter::RuleConditions& c, const query::QueryNumberSet& n)
        : ties(t), binder(b), conditions(c), numbersRead(n) {}

    // The conditions split between the two sides, and each side's check.
    struct Split {
        ComparedConditions split;
        std::unique_ptr<filter::ExpCondition> comparison;
        filter::ExpComparison shape;
        std::vector<SlotCheck> checks;
        // Several comparisons of the two sides (split.comparisons), each
        // side's keys read by comparison: one condition and shape each.
        std::vector<std::unique_ptr<filter::ExpCondition>> comparisons;
        std::vector<filter::ExpComparison> shapes;
        // The comparisons are `=` of two names each, linking three sides
        // or more into one tree (chainSplitOf): by side, the comparison
        // whose keys of it are read (none: a side no comparison reads).
        bool chain = false;
        std::vector<std::optional<std::size_t>> keyedBy;
        bool several() const { return !shapes.empty() && !chain; }
    };

    const query::TiedMatches& ties;
    filter::ResultBinder& binder;
    filter::RuleConditions conditions;
    query::QueryNumberSet numbersRead;
    std::vector<std::string> declared;
    std::vector<std::string> read;                                         // the names the conditions read
    std::unordered_map<std::string, std::vector<std::int64_t>> numbersOf;  // the nodes of each
    bool usable = true;                                                    // no node binds two names read
    filter::ConditionValues values;
    std::unordered_map<const Tree*, std::unique_ptr<Plan>> plans;
    std::unordered_map<const Tree*, bool> reads;
    // By the query numbers read that each side holds; null where the
    // conditions do not split so.
    std::map<std::vector<std::vector<std::int64_t>>, std::unique_ptr<Split>> splits;
    std::map<std::vector<std::vector<std::int64_t>>, std::unique_ptr<Split>> severalSplits;  // see severalSplitOf
    std::map<std::vector<std::vector<std::int64_t>>, std::unique_ptr<Split>> ownSplits;      // see ownSplitOf
    std::map<std::vector<std::vector<std::int64_t>>, std::unique_ptr<Split>> chainSplits;    // see chainSplitOf
    Tree skeleton;

    // Whether some match t stands for holds a tree binding what the
    // conditions read. Recursion follows the expansions, which nest as the
    // query's nodes do.
    bool readsBelow(const Tree* t) {
        if (auto it = reads.find(t); it != reads.end()) return it->second;
        bool r = false;
        if (const query::TiedMatches::Expansion* x = ties.find(t)) {
            for (const Tree* part : x->parts) r = readsBelow(part) || r;
        } else {
            r = holdsQueryNumber(t, numbersRead);
        }
        reads.emplace(t, r);
        return r;
    }

    // A side: below wrapping nodes and sets of alternatives (nested),
    // trees that stand for themselves, each binding what the conditions
    // read (where `reads`), one match each; no tree met twice. Recursion
    // over the query's size: expansions nest as its nodes do.
    bool sideOf(const Tree* t, Side& side, std::int32_t set, std::uint32_t part, std::unordered_set<const Tree*>& met,
                bool reads = true) {
        if (!met.insert(t).second) return false;
        const query::TiedMatches::Expansion* x = ties.find(t);
        if (!x) {
            if (query::isDeferredFailure(t) || (reads && !holdsQueryNumber(t, numbersRead))) return false;
            if (side.trees.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
            side.trees.push_back(t);
            side.setOf.push_back(set);
            side.partOf.push_back(part);
            return true;
        }
        if (x->kind == query::TiedMatches::Kind::Wrapped) return sideOf(x->parts.front(), side, set, part, met, reads);
        if (x->kind != query::TiedMatches::Kind::Alternatives) return false;
        if (side.sets.size() >= std::size_t(std::numeric_limits<std::int32_t>::max())) return false;
        const auto here = std::int32_t(side.sets.size());
        side.sets.push_back(Side::Set{t, set, part});
        for (std::size_t i = 0; i < x->parts.size(); ++i)
            if (!sideOf(x->parts[i], side, here, std::uint32_t(i), met, reads)) return false;
        return true;
    }

    // The query numbers read that the trees hold, sorted, each once.
    std::vector<std::int64_t> heldBy(const std::vector<const Tree*>& trees) const {
        std::vector<std::int64_t> held;
        std::vector<const Tree*> open(trees.begin(), trees.end());
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            if (const std::optional<std::int64_t> number = queryNumber(t); number && numbersRead.contains(*number))
                held.push_back(*number);
            for (const Tree* k : t->children()) open.push_back(k);
        }
        std::sort(held.begin(), held.end());
        held.erase(std::unique(held.begin(), held.end()), held.end());
        return held;
    }

    // The side that binds a name (the one that holds its nodes), or
    // nothing: none does, or several.
    std::optional<std::size_t> sideOfName(const std::vector<std::vector<std::int64_t>>& held, const std::string& name) const {
        auto n = numbersOf.find(name);
        if (n == numbersOf.end()) return std::nullopt;
        std::optional<std::size_t> slot;
        for (std::size_t s = 0; s < held.size(); ++s)
            for (std::int64_t number : n->second)
                if (std::binary_search(held[s].begin(), held[s].end(), number)) {
                    if (slot && *slot != s) return std::nullopt;
                    slot = s;
                }
        return slot;
    }

    // Under several comparisons, all of the same two sides, the split that
    // narrows the walk by all of them (severalSplit); null where there is
    // none.
    Split* severalSplitOf(const std::vector<std::vector<std::int64_t>>& held) {
        auto [at, fresh] = severalSplits.try_emplace(held);
        if (!fresh) return at->second.get();
        auto slotOf = [&](const std::string& name) { return sideOfName(at->first, name); };
        std::optional<ComparedConditions> pair =
            splitComparedConditions(conditions, held.size(), slotOf, SlotComparisons::OnePair);
        if (pair && pair->compares && pair->comparisons.size() > 1) at->second = severalSplit(std::move(*pair), held.size());
        return at->second.get();
    }

    // Where the conditions link three sides or more by comparisons `=` of
    // two names, into one tree, each side compared by one name, the other
    // conditions reading one side each: the split that keys each compared
    // side's trees by the classes of that name's values
    // (SlotCheck::SideBinding::EachAloneByClass). Null where there is none.
    Split* chainSplitOf(const std::vector<std::vector<std::int64_t>>& held) {
        auto [at, fresh] = chainSplits.try_emplace(held);
        if (!fresh) return at->second.get();
        auto slotOf = [&](const std::string& name) { return sideOfName(at->first, name); };
        std::optional<ComparedConditions> split = splitComparedConditions(conditions, held.size(), slotOf, SlotComparisons::Tree);
        if (!split || !split->compares || split->comparisons.size() < 2) return nullptr;
        auto made = std::make_unique<Split>();
        made->split = std::move(*split);
        made->chain = true;
        made->keyedBy.assign(held.size(), std::nullopt);
        std::vector<std::string> nameOf(held.size());
        std::size_t sides = 0;
        for (std::size_t k = 0; k < made->split.comparisons.size(); ++k) {
            const SlotPairComparison& c = made->split.comparisons[k];
            made->comparisons.push_back(std::make_unique<filter::ExpCondition>(c.text, c.names));
            const std::optional<filter::ExpComparison> shape = made->comparisons.back()->comparison();
            if (!shape || shape->op != filter::ExpTokenKind::TokenEq || !shape->textual) return nullptr;
            made->shapes.push_back(*shape);
            for (const auto& [slot, name] :
                 {std::pair{c.leftSlot, c.names[shape->left.front()]}, std::pair{c.rightSlot, c.names[shape->right.front()]}}) {
                if (!made->keyedBy[slot]) {
                    made->keyedBy[slot] = k;
                    nameOf[slot] = name;
                    ++sides;
                } else if (nameOf[slot] != name) {
                    return nullptr;
                }
            }
        }
        // A forest of comparisons is one tree where it joins one side more
        // than it has comparisons.
        if (sides != made->split.comparisons.size() + 1) return nullptr;
        std::vector<filter::ExpCondition*> comparisons;
        std::vector<const filter::ExpComparison*> shapes;
        for (std::size_t k = 0; k < made->shapes.size(); ++k) {
            comparisons.push_back(made->comparisons[k].get());
            shapes.push_back(&made->shapes[k]);
        }
        for (std::size_t slot = 0; slot < held.size(); ++slot)
            made->checks.emplace_back(made->split, slot, comparisons, shapes, declared, values, std::vector<std::string>{},
                                      SlotCheck::SideBinding::EachAloneByClass);
        at->second = std::move(made);
        return at->second.get();
    }

    // Where every condition reads the names of one side alone, the split
    // that checks each side by its own conditions; null where there is
    // none.
    Split* ownSplitOf(const std::vector<std::vector<std::int64_t>>& held) {
        auto [at, fresh] = ownSplits.try_emplace(held);
        if (!fresh) return at->second.get();
        auto slotOf = [&](const std::string& name) { return sideOfName(at->first, name); };
        std::optional<ComparedConditions> split =
            splitComparedConditions(conditions, held.size(), slotOf, SlotComparisons::AtMostOne);
        if (!split || split->compares) return nullptr;
        auto made = std::make_unique<Split>();
        made->split = std::move(*split);
        for (std::size_t slot = 0; slot < held.size(); ++slot)
            made->checks.emplace_back(made->split, slot, nullptr, made->shape, declared, values);
        at->second = std::move(made);
        return at->second.get();
    }

    Split* splitOf(std::vector<std::vector<std::int64_t>> heldBySide) {
        auto [at, fresh] = splits.try_emplace(std::move(heldBySide));
        if (!fresh) return at->second.get();
        const auto& held = at->first;
        // A name binds in the one side that holds its nodes.
        auto slotOf = [&](const std::string& name) { return sideOfName(held, name); };
        auto comparesTwo = [](const std::optional<ComparedConditions>& s) { return s && s->compares; };
        std::optional<ComparedConditions> split = splitComparedConditions(conditions, held.size(), slotOf);
        // Beside other comparisons of two sides, one of them may narrow the
        // walk alone: each match walked is still checked by every condition,
        // and a match they all accept holds for each of them (each name read
        // binds one value: see keyed).
        std::vector<std::size_t> comparing;
        for (std::size_t c = 0; c < conditions.expressionConditions.size() && !comparesTwo(split); ++c) {
            std::vector<std::size_t> slots;
            for (const std::string& name : filter::expressionVariables(conditions.expressionConditions[c].text))
                if (const std::optional<std::size_t> slot = slotOf(name)) slots.push_back(*slot);
            if (std::count(slots.begin(), slots.end(), slots.empty() ? 0 : slots.front()) != std::ptrdiff_t(slots.size()))
                comparing.push_back(c);
        }
        for (std::size_t kept = 0; comparing.size() > 1 && kept < comparing.size() && !comparesTwo(split); ++kept) {
            filter::RuleConditions fewer = conditions;
            fewer.expressionConditions.clear();
            for (std::size_t c = 0; c < conditions.expressionConditions.size(); ++c)
                if (c == comparing[kept] || std::find(comparing.begin(), comparing.end(), c) == comparing.end())
                    fewer.expressionConditions.push_back(conditions.expressionConditions[c]);
            split = splitComparedConditions(fewer, held.size(), slotOf);
        }
        if (!comparesTwo(split)) return nullptr;
        auto made = std::make_unique<Split>();
        made->split = std::move(*split);
        made->comparison = std::make_unique<filter::ExpCondition>(made->split.comparisonText, made->split.comparisonNames);
        const std::optional<filter::ExpComparison> shape = made->comparison->comparison();
        if (!shape) return nullptr;
        made->shape = *shape;
        // Several values of a tree under `=` are kept by class.
        const std::vector<filter::ExpCondition*> comparisons{made->comparison.get()};
        const std::vector<const filter::ExpComparison*> shapes{&made->shape};
        for (std::size_t slot = 0; slot < held.size(); ++slot)
            made->checks.emplace_back(made->split, slot, comparisons, shapes, declared, values);
        at->second = std::move(made);
        return at->second.get();
    }

    // The split of several comparisons of two sides, each side's keys read
    // by comparison, each name of a side at one node, its values kept by
    // their least or greatest (SlotCheck::SideBinding::EachAlone): keys
    // that a pair of trees may relate by, each match walked being checked
    // whole. Null where a comparison has no shape.
    std::unique_ptr<Split> severalSplit(ComparedConditions split, std::size_t sides) {
        auto made = std::make_unique<Split>();
        made->split = std::move(split);
        const std::size_t n = made->split.comparisons.size();
        made->shapes.reserve(n);
        for (const SlotPairComparison& c : made->split.comparisons) {
            made->comparisons.push_back(std::make_unique<filter::ExpCondition>(c.text, c.names));
            const std::optional<filter::ExpComparison> shape = made->comparisons.back()->comparison();
            if (!shape) return nullptr;
            made->shapes.push_back(*shape);
        }
        std::vector<filter::ExpCondition*> comparisons;
        std::vector<const filter::ExpComparison*> shapes;
        for (std::size_t k = 0; k < n; ++k) {
            comparisons.push_back(made->comparisons[k].get());
            shapes.push_back(&made->shapes[k]);
        }
        for (std::size_t slot = 0; slot < sides; ++slot)
            made->checks.emplace_back(made->split, slot, comparisons, shapes, declared, values, std::vector<std::string>{},
                                      SlotCheck::SideBinding::EachAlone);
        return made;
    }

    // Each tree of a side checked alone under the entry's root, the places
    // of those accepted noted in `accepted`: false where one leaves the
    // shape the keys take.
    // `Keys`: SideKeys, or a SideKeys by comparison of a split of several.
    template <class Keys>
    bool keyed(const Tree* entry, const std::vector<const Tree*>& parts, SlotCheck& check, Keys& keys,
               std::vector<std::uint32_t>& accepted) {
        if constexpr (std::is_same_v<Keys, SideKeys>) {
            keys.reserve(parts.size());
        } else {
            for (SideKeys& k : keys) k.reserve(parts.size());
        }
        skeleton.value = entry->value;
        EmbeddingEntry alone;
        alone.tree = &skeleton;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            skeleton.kids = &parts[i];
            skeleton.kidCount = 1;
            filter::Association a = binder.partBindings(alone);
            skeleton.kids = nullptr;
            skeleton.kidCount = 0;
            // A name read bound twice: the comparison may read either.
            for (std::size_t j = 0; j < a.size(); ++j)
                for (std::size_t k = 0; k < j; ++k)
                    if (a[j].name == a[k].name && std::find(read.begin(), read.end(), a[j].name) != read.end()) return false;
            const SlotCheck::Verdict verdict = check.check(std::move(a), 0, i, keys);
            if (verdict == SlotCheck::Verdict::Unkeyed) return false;
            if (verdict == SlotCheck::Verdict::Accepted) accepted.push_back(std::uint32_t(i));
        }
        if constexpr (std::is_same_v<Keys, SideKeys>) {
            return !keys.severalTriples;
        } else {
            return std::none_of(keys.begin(), keys.end(), [](const SideKeys& k) { return k.severalTriples; });
        }
    }

    // The units of t's matches in the order they vary, the first slowest:
    // below joins and wrapping nodes (nested), each set of alternatives and
    // each tree that stands for itself. Recursion over the query's size:
    // expansions nest as its nodes do.
    void unitsOf(const Tree* t, std::vector<const Tree*>& units) const {
        const query::TiedMatches::Expansion* x = ties.find(t);
        if (!x || x->kind == query::TiedMatches::Kind::Alternatives) {
            units.push_back(t);
            return;
        }
        for (const Tree* part : x->parts) unitsOf(part, units);
    }

    // The plan of an entry: where the conditions hold several comparisons
    // of the same two sides, or `=` comparisons that link three sides or
    // more, narrowed by all of them where each side's values take that
    // shape, else by one of them.
    std::unique_ptr<Plan> planOf(const Tree* entry) {
        bool bySeveral = false;
        if (std::unique_ptr<Plan> plan = planOf(entry, true, bySeveral)) return plan;
        return bySeveral ? planOf(entry, false, bySeveral) : nullptr;
    }

    // `trySeveral`: whether to narrow by several comparisons where the
    // conditions hold such a split; `bySeveral` tells whether it did.
    std::unique_ptr<Plan> planOf(const Tree* entry, bool trySeveral, bool& bySeveral) {
        bySeveral = false;
        if (!usable) return nullptr;
        std::vector<const Tree*> units;
        unitsOf(entry, units);
        std::vector<std::size_t> reading;
        for (std::size_t i = 0; i < units.size(); ++i)
            if (readsBelow(units[i])) reading.push_back(i);
        if (reading.size() < 2) return nullptr;
        auto plan = std::make_unique<Plan>();
        std::unordered_set<const Tree*> met;
        plan->sides.resize(reading.size());
        std::vector<std::vector<std::int64_t>> held;
        for (std::size_t s = 0; s < reading.size(); ++s) {
            if (!sideOf(units[reading[s]], plan->sides[s], -1, 0, met)) return nullptr;
            held.push_back(heldBy(plan->sides[s].trees));
        }
        Split* split = trySeveral ? chainSplitOf(held) : nullptr;
        if (split) {
            bySeveral = true;
            return chainPlan(entry, std::move(plan), *split, units, reading, met);
        }
        if (trySeveral) split = severalSplitOf(held);
        bySeveral = split != nullptr;
        if (!split) split = splitOf(held);
        if (!split) return ownPlan(entry, std::move(plan), held);
        plan->outer = std::min(split->split.leftSlot, split->split.rightSlot);
        plan->inner = std::max(split->split.leftSlot, split->split.rightSlot);
        // The units before the outer side vary slower than it: each one
        // that stands for several is walked tree by tree, over its trees
        // accepted (a side that reads nothing: every tree).
        std::vector<std::size_t> beforeOf(reading.size(), 0);  // by reading side before the outer one, its place in `before`
        for (std::size_t i = 0, s = 0; i < reading[plan->outer]; ++i) {
            const bool reads = i == reading[s];
            if (!reads && !ties.find(units[i])) continue;
            plan->before.emplace_back();
            if (reads) {
                plan->before.back() = std::move(plan->sides[s]);
                beforeOf[s++] = plan->before.size() - 1;
                continue;
            }
            if (!sideOf(units[i], plan->before.back(), -1, 0, met, false)) return nullptr;
        }
        plan->chosen.resize(plan->before.size());
        for (std::size_t b = 0; b < plan->before.size(); ++b)
            for (std::size_t k = 0; k < plan->before[b].trees.size(); ++k) plan->chosen[b].push_back(std::uint32_t(k));
        // The keys of the two compared sides, by comparison.
        const std::size_t comparisons = split->several() ? split->shapes.size() : 1;
        std::vector<SideKeys> outerKeys(comparisons), innerKeys(comparisons);
        std::vector<std::uint32_t> accepted, outerAccepted;
        for (std::size_t s = 0; s < reading.size(); ++s) {
            std::vector<SideKeys> unread(comparisons);
            std::vector<SideKeys>& keys = s == plan->outer ? outerKeys : s == plan->inner ? innerKeys : unread;
            accepted.clear();
            const Side& side = s < plan->outer ? plan->before[beforeOf[s]] : plan->sides[s];
            if (split->several() ? !keyed(entry, side.trees, split->checks[s], keys, accepted)
                                 : !keyed(entry, side.trees, split->checks[s], keys.front(), accepted))
                return nullptr;
            if (accepted.empty()) plan->acceptsNone = true;
            if (s == plan->outer) outerAccepted = accepted;
            if (s < plan->outer) {
                plan->chosen[beforeOf[s]] = accepted;
                continue;
            }
            // A side of neither: narrowed once to its trees accepted.
            if (s == plan->outer || s == plan->inner || accepted.size() == plan->sides[s].trees.size()) continue;
            narrowSide(ties, plan->sides[s], accepted, plan->fixed);
        }
        const std::size_t outerTrees = plan->sides[plan->outer].trees.size();
        if (split->several()) {
            // Each accepted outer tree is walked; one that relates to no
            // inner tree is passed over there.
            auto keys = std::make_unique<Plan::Keys>();
            std::vector<RelatedEntries::Compared> compared;
            for (std::size_t k = 0; k < comparisons; ++k) {
                const Relation r = relationOf(split->shapes[k].op);
                compared.push_back({split->split.comparisons[k].leftSlot == plan->outer ? r : mirrored(r),
                                    split->shapes[k].textual, &outerKeys[k], &innerKeys[k]});
            }
            const std::size_t innerTrees = plan->sides[plan->inner].trees.size();
            keys->several.emplace(compared, outerTrees, innerTrees, values);
            keys->marked.assign(innerTrees, false);
            plan->keys = std::move(keys);
            plan->relating = std::move(outerAccepted);
            if (plan->relating.empty()) plan->acceptsNone = true;
            return plan;
        }
        SideKeys& outer = outerKeys.front();
        SideKeys& inner = innerKeys.front();
        auto keys = std::make_unique<Plan::Keys>();
        const Relation r = relationOf(split->shape.op);
        keys->relation = split->split.leftSlot == plan->outer ? r : mirrored(r);
        keys->textual = split->shape.textual;
        keys->values = &values;
        keys->byClass = keys->relation == Relation::Equal && !(outer.equalClasses.empty() && inner.equalClasses.empty());
        if (keys->byClass) {
            // A word's class is its value's number, which tells apart texts
            // that differ only in the blanks around them (a pattern's kept
            // text ends in one): the words compared are those texts
            // trimmed, one class each.
            std::unordered_map<std::string_view, std::uint64_t> wordClass;
            auto canonical = [&](std::uint64_t c) {
                if (c >> 32) return c;
                return wordClass.try_emplace(values.value(int(c)).text, c).first->second;
            };
            std::vector<std::pair<std::uint32_t, std::uint64_t>> classes;
            keys->eachClass(outer, [&](std::uint32_t k, std::uint64_t c) { classes.emplace_back(k, canonical(c)); });
            std::sort(classes.begin(), classes.end());
            classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
            keys->outerClassFirst.assign(outerTrees + 1, 0);
            keys->outerClasses.reserve(classes.size());
            for (const auto& [k, c] : classes) {
                ++keys->outerClassFirst[k + 1];
                keys->outerClasses.push_back(c);
            }
            for (std::size_t k = 0; k < outerTrees; ++k) keys->outerClassFirst[k + 1] += keys->outerClassFirst[k];
            keys->eachClass(inner, [&](std::uint32_t k, std::uint64_t c) {
                std::vector<std::uint32_t>& trees = keys->innerByClass[canonical(c)];
                if (trees.empty() || trees.back() != k) trees.push_back(k);
            });
            // Each class's trees ascending, each once: an outer tree of one
            // class relates to them as they stand.
            for (auto& [c, trees] : keys->innerByClass) {
                std::sort(trees.begin(), trees.end());
                trees.erase(std::unique(trees.begin(), trees.end()), trees.end());
            }
        } else {
            keys->outerNumber.assign(outerTrees, std::numeric_limits<float>::quiet_NaN());
            keys->outerText.assign(outerTrees, -1);
            keys->outerWord.assign(outerTrees, false);
            for (const Keyed<float>& k : outer.numbers) keys->outerNumber[k.entry] = k.key;
            for (const auto* texts : {&outer.wordTexts, &outer.numberTexts})
                for (const Keyed<int>& k : *texts) keys->outerText[k.entry] = k.key;
            for (const Keyed<int>& k : outer.wordTexts) keys->outerWord[k.entry] = true;
            // A NaN relates to nothing.
            for (const Keyed<float>& k : inner.numbers)
                if (k.key == k.key) keys->innerNumbers.emplace_back(k.key, k.entry);
            for (const auto* texts : {&inner.wordTexts, &inner.numberTexts})
                for (const Keyed<int>& k : *texts) keys->innerTexts.emplace_back(k.key, k.entry);
            for (const Keyed<int>& k : inner.wordTexts) keys->innerWordTexts.emplace_back(k.key, k.entry);
            std::sort(keys->innerNumbers.begin(), keys->innerNumbers.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            const Plan::Keys& made = *keys;
            auto byText = [&made](const auto& a, const auto& b) { return made.textLess(a.first, b.first); };
            std::sort(keys->innerTexts.begin(), keys->innerTexts.end(), byText);
            std::sort(keys->innerWordTexts.begin(), keys->innerWordTexts.end(), byText);
        }
        plan->keys = std::move(keys);
        for (std::size_t k = 0; k < outerTrees; ++k)
            if (relatesToSome(*plan->keys, k)) plan->relating.push_back(std::uint32_t(k));
        if (plan->relating.empty()) plan->acceptsNone = true;
        return plan;
    }

    // The plan of an entry under a chain split (Plan::chained). Each
    // compared side after the first relates to exactly one before it (else
    // null), its parent. A tree of a compared side relates on where it is
    // accepted alone and shares a class with a tree that relates on of each
    // side whose parent it is (taken from the last side back): the walk
    // then meets no choice that leads to no match.
    std::unique_ptr<Plan> chainPlan(const Tree* entry, std::unique_ptr<Plan> plan, Split& split,
                                    const std::vector<const Tree*>& units, const std::vector<std::size_t>& reading,
                                    std::unordered_set<const Tree*>& met) {
        plan->chained = true;
        std::vector<std::size_t> compared;
        for (std::size_t s = 0; s < reading.size(); ++s)
            if (split.keyedBy[s]) compared.push_back(s);
        // By side, the sides it is compared with, before it and after it,
        // ascending.
        std::vector<std::vector<std::size_t>> before(reading.size()), after(reading.size());
        for (const SlotPairComparison& c : split.split.comparisons) {
            const std::size_t a = std::min(c.leftSlot, c.rightSlot), b = std::max(c.leftSlot, c.rightSlot);
            after[a].push_back(b);
            before[b].push_back(a);
        }
        for (std::vector<std::size_t>& sides : before) std::sort(sides.begin(), sides.end());
        const std::size_t last = compared.back();
        // Each side after the first is compared with one before it, its
        // parent; but the last may be compared with several, and a side
        // compared with the last alone with none, where the last is also
        // compared with one before that side (the one its walk goes
        // through, `throughLast`).
        std::vector<std::size_t> parentOf(reading.size(), 0);
        std::vector<std::optional<std::size_t>> throughLast(reading.size());
        for (std::size_t i = 1; i < compared.size(); ++i) {
            const std::size_t s = compared[i];
            if (before[s].size() == 1 || (s == last && !before[s].empty())) {
                parentOf[s] = before[s].front();
            } else if (before[s].empty() && after[s].size() == 1 && after[s].front() == last && before[last].front() < s) {
                throughLast[s] = before[last].front();
            } else {
                return nullptr;
            }
        }
        // Each side's trees checked alone, by their own conditions.
        const std::size_t comparisons = split.shapes.size();
        std::vector<std::vector<std::uint32_t>> accepted(reading.size());
        std::vector<std::vector<SideKeys>> keys(reading.size(), std::vector<SideKeys>(comparisons));
        std::vector<std::size_t> treeCount(reading.size());
        for (std::size_t s = 0; s < reading.size(); ++s) {
            treeCount[s] = plan->sides[s].trees.size();
            if (!keyed(entry, plan->sides[s].trees, split.checks[s], keys[s], accepted[s])) return nullptr;
            if (accepted[s].empty()) plan->acceptsNone = true;
        }
        if (plan->acceptsNone) return plan;
        auto made = std::make_unique<Plan::Keys>();
        made->textual = true;
        made->values = &values;
        made->byClass = true;
        std::unordered_map<std::string_view, std::uint64_t> wordClass;
        auto canonical = [&](std::uint64_t c) {
            if (c >> 32) return c;
            return wordClass.try_emplace(values.value(int(c)).text, c).first->second;
        };
        // By compared side, its trees' classes, by tree.
        std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> classes(reading.size());
        for (std::size_t s : compared) {
            made->eachClass(keys[s][*split.keyedBy[s]],
                            [&](std::uint32_t k, std::uint64_t c) { classes[s].emplace_back(k, canonical(c)); });
            std::sort(classes[s].begin(), classes[s].end());
            classes[s].erase(std::unique(classes[s].begin(), classes[s].end()), classes[s].end());
        }
        std::vector<std::vector<bool>> relatesOn(reading.size());
        std::vector<std::unordered_set<std::uint64_t>> classesOn(reading.size());
        std::vector<bool> meets;
        for (std::size_t i = compared.size(); i-- > 0;) {
            const std::size_t s = compared[i];
            std::vector<bool>& on = relatesOn[s];
            on.assign(treeCount[s], false);
            for (const auto& [k, c] : classes[s]) on[k] = true;
            // A tree of a side must share a class with a tree that relates
            // on of each later side it is compared with.
            for (const std::size_t later : after[s]) {
                meets.assign(treeCount[s], false);
                for (const auto& [k, c] : classes[s])
                    if (classesOn[later].count(c)) meets[k] = true;
                for (std::size_t k = 0; k < on.size(); ++k) on[k] = on[k] && meets[k];
            }
            for (const auto& [k, c] : classes[s])
                if (on[k]) classesOn[s].insert(c);
        }
        // The units up to the last compared side, as levels.
        constexpr std::size_t kNoLevel = std::numeric_limits<std::size_t>::max();
        std::vector<std::size_t> levelOf(reading.size(), kNoLevel);
        for (std::size_t i = 0, s = 0; i < reading[last]; ++i) {
            const bool reads = i == reading[s];
            if (!reads && !ties.find(units[i])) continue;
            std::vector<std::uint32_t> trees;
            if (reads) {
                levelOf[s] = plan->levelSides.size();
                plan->levelSides.push_back(std::move(plan->sides[s]));
                const bool parented = split.keyedBy[s] && s != compared.front() && !throughLast[s];
                plan->levelParent.push_back(parented ? std::optional(levelOf[parentOf[s]]) : std::nullopt);
                plan->levelThroughLast.push_back(throughLast[s] ? std::optional(levelOf[*throughLast[s]]) : std::nullopt);
                if (!split.keyedBy[s]) {
                    trees = accepted[s];
                } else {
                    for (std::uint32_t k = 0; k < treeCount[s]; ++k)
                        if (relatesOn[s][k]) trees.push_back(k);
                }
                ++s;
            } else {
                plan->levelSides.emplace_back();
                if (!sideOf(units[i], plan->levelSides.back(), -1, 0, met, false)) return nullptr;
                plan->levelParent.push_back(std::nullopt);
                plan->levelThroughLast.push_back(std::nullopt);
                for (std::uint32_t k = 0; k < plan->levelSides.back().trees.size(); ++k) trees.push_back(k);
            }
            if (trees.empty() && !plan->levelParent.back()) plan->acceptsNone = true;
            plan->levelTrees.push_back(std::move(trees));
        }
        plan->lastSide = last;
        plan->lastParent = levelOf[parentOf[last]];
        for (std::size_t k = 1; k < before[last].size(); ++k) plan->lastParentsAlso.push_back(levelOf[before[last][k]]);
        // The sides after it that read, narrowed once to their trees accepted.
        for (std::size_t s = last + 1; s < reading.size(); ++s)
            if (accepted[s].size() != treeCount[s]) narrowSide(ties, plan->sides[s], accepted[s], plan->fixed);
        const std::size_t levels = plan->levelSides.size();
        made->chainClassFirst.resize(levels + 1);
        made->chainClasses.resize(levels + 1);
        made->chainByClass.resize(levels + 1);
        for (std::size_t s : compared) {
            const std::size_t l = s == last ? levels : levelOf[s];
            std::vector<std::uint32_t>& first = made->chainClassFirst[l];
            first.assign(treeCount[s] + 1, 0);
            for (const auto& [k, c] : classes[s]) {
                if (!relatesOn[s][k]) continue;
                ++first[k + 1];
                made->chainClasses[l].push_back(c);
                if (s != compared.front()) made->chainByClass[l][c].push_back(k);
            }
            for (std::size_t k = 0; k < treeCount[s]; ++k) first[k + 1] += first[k];
        }
        plan->keys = std::move(made);
        return plan;
    }

    // The plan of an entry whose conditions each read one side alone:
    // every side narrowed once to its trees its own conditions accept (a
    // name read binds one value at one node, so a tree they refuse is
    // refused in every match that holds it); each match walked is still
    // checked whole. Null where the conditions do not split so.
    std::unique_ptr<Plan> ownPlan(const Tree* entry, std::unique_ptr<Plan> plan,
                                  const std::vector<std::vector<std::int64_t>>& held) {
        Split* own = ownSplitOf(held);
        if (!own) return nullptr;
        plan->ownOnly = true;
        std::vector<std::uint32_t> accepted;
        for (std::size_t s = 0; s < plan->sides.size(); ++s) {
            SideKeys keys;
            accepted.clear();
            if (!keyed(entry, plan->sides[s].trees, own->checks[s], keys, accepted)) return nullptr;
            if (accepted.empty()) plan->acceptsNone = true;
            if (accepted.empty() || accepted.size() == plan->sides[s].trees.size()) continue;
            narrowSide(ties, plan->sides[s], accepted, plan->fixed);
        }
        return plan;
    }

    // Whether the k-th outer tree may relate to some inner tree.
    static bool relatesToSome(const Plan::Keys& keys, std::size_t k) {
        if (keys.byClass) {
            for (std::uint32_t c = keys.outerClassFirst[k]; c < keys.outerClassFirst[k + 1]; ++c)
                if (keys.innerByClass.count(keys.outerClasses[c])) return true;
            return false;
        }
        const float number = keys.outerNumber[k];
        if (number == number && keys.any(keys.innerNumbers, number, std::less<float>())) return true;
        if (!keys.textual || keys.outerText[k] < 0) return false;
        auto less = [&keys](int x, int y) { return keys.textLess(x, y); };
        return keys.any(keys.outerWord[k] ? keys.innerTexts : keys.innerWordTexts, keys.outerText[k], less);
    }
};

ComparedTieSides::ComparedTieSides(const query::TiedMatches& ties, filter::ResultBinder& binder,
                                   const filter::RuleConditions& conditions, const query::VariableList& variables,
                                   const query::QueryNumberSet& numbersRead)
    : impl_(std::make_unique<Impl>(ties, binder, conditions, numbersRead)) {
    Impl& m = *impl_;
    m.read = filter::conditionVariables(conditions);
    std::unordered_map<std::int64_t, std::size_t> namesAt;
    for (const auto& [numberText, name] : variables) {
        const std::int64_t number = query::readLabelNumber(numberText);
        m.declared.push_back(filter::associationName(name));
        ++namesAt[number];
        if (std::find(m.read.begin(), m.read.end(), m.declared.back()) != m.read.end())
            m.numbersOf[m.declared.back()].push_back(number);
    }
    for (const auto& [name, numbers] : m.numbersOf)
        for (std::int64_t number : numbers) m.usable = m.usable && namesAt[number] == 1;
}

ComparedTieSides::~ComparedTieSides() = default;

const ComparedTieSides::Plan* ComparedTieSides::planFor(const Tree* entry) {
    auto [at, fresh] = impl_->plans.try_emplace(entry);
    if (fresh) {
        // Where binding a side alone fails, the entry is walked match by
        // match, which meets the failure where the list of every match does.
        try {
            at->second = impl_->planOf(entry);
        } catch (const Fatal&) {
            at->second = nullptr;
        } catch (const InternalError&) {
            at->second = nullptr;
        }
    }
    return at->second.get();
}

void ComparedTieSides::related(const Plan& plan, std::size_t k, std::vector<std::uint32_t>& out) const {
    const Plan::Keys& keys = *plan.keys;
    out.clear();
    if (keys.several) {
        keys.several->of(k, keys.found);
        // Few related trees are sorted; many are gathered in order by marks.
        if (keys.found.size() * 8 < keys.marked.size()) {
            out.assign(keys.found.begin(), keys.found.end());
            std::sort(out.begin(), out.end());
            return;
        }
        for (std::size_t i : keys.found) keys.marked[i] = true;
        for (std::size_t i = 0; i < keys.marked.size(); ++i)
            if (keys.marked[i]) {
                out.push_back(std::uint32_t(i));
                keys.marked[i] = false;
            }
        return;
    }
    if (keys.byClass) {
        std::size_t found = 0;
        for (std::uint32_t c = keys.outerClassFirst[k]; c < keys.outerClassFirst[k + 1]; ++c)
            if (auto at = keys.innerByClass.find(keys.outerClasses[c]); at != keys.innerByClass.end()) {
                out.insert(out.end(), at->second.begin(), at->second.end());
                ++found;
            }
        // One class's trees are ascending already.
        if (found < 2) return;
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return;
    }
    const float number = keys.outerNumber[k];
    if (number == number) keys.collect(keys.innerNumbers, number, std::less<float>(), out);
    if (keys.textual && keys.outerText[k] >= 0) {
        // A pair with a word is compared by text.
        auto less = [&keys](int x, int y) { return keys.textLess(x, y); };
        keys.collect(keys.outerWord[k] ? keys.innerTexts : keys.innerWordTexts, keys.outerText[k], less, out);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void ComparedTieSides::chainRelated(const Plan& plan, std::size_t level, std::uint32_t parentTree,
                                    std::vector<std::uint32_t>& out) const {
    const std::size_t parent = level < plan.levelParent.size() ? *plan.levelParent[level] : plan.lastParent;
    chainRelatedFrom(plan, level, parent, parentTree, out);
}

bool ComparedTieSides::chainMeets(const Plan& plan, std::size_t la, std::uint32_t a, std::size_t lb, std::uint32_t b) const {
    const Plan::Keys& keys = *plan.keys;
    const std::vector<std::uint32_t>& firstA = keys.chainClassFirst[la];
    const std::vector<std::uint32_t>& firstB = keys.chainClassFirst[lb];
    for (std::uint32_t x = firstA[a]; x < firstA[a + 1]; ++x)
        for (std::uint32_t y = firstB[b]; y < firstB[b + 1]; ++y)
            if (keys.chainClasses[la][x] == keys.chainClasses[lb][y]) return true;
    return false;
}

void ComparedTieSides::chainRelatedFrom(const Plan& plan, std::size_t level, std::size_t parent, std::uint32_t parentTree,
                                        std::vector<std::uint32_t>& out) const {
    const Plan::Keys& keys = *plan.keys;
    const std::vector<std::uint32_t>& first = keys.chainClassFirst[parent];
    const std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>& byClass = keys.chainByClass[level];
    out.clear();
    std::size_t found = 0;
    for (std::uint32_t c = first[parentTree]; c < first[parentTree + 1]; ++c)
        if (auto at = byClass.find(keys.chainClasses[parent][c]); at != byClass.end()) {
            out.insert(out.end(), at->second.begin(), at->second.end());
            ++found;
        }
    // One class's trees are ascending already.
    if (found < 2) return;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void ComparedTieSides::narrowing(const Side& side, std::span<const std::uint32_t> trees, Narrowing& out) const {
    narrowSide(impl_->ties, side, trees, out);
}

std::uint64_t ComparedTieSides::entriesWalked() { return comparedSideEntries; }

MatchChecks::MatchChecks(const query::TiedMatches& ties, filter::ResultBinder& binder, const query::QueryNumberSet& numbersRead,
                         ComparedTieSides* sides)
    : matches_(ties, numbersRead), binder_(binder), sides_(sides) {}

bool MatchChecks::start(const Tree* entry) {
    for (const Tree* t : narrowed_) matches_.cursor().widen(t);
    narrowed_.clear();
    entry_ = entry;
    followerStarts_ = true;
    followerEntryStarts_ = true;
    plan_ = sides_ ? sides_->planFor(entry) : nullptr;
    if (!plan_) return check(matches_.start(entry));
    ++comparedSideEntries;
    if (plan_->acceptsNone) return false;
    narrowTo(matches_.cursor(), plan_->fixed, narrowed_);
    if (plan_->ownOnly) {
        chosen_.clear();
        applied_.clear();
        followerDue_.clear();
        narrowing_.clear();
        return check(matches_.start(entry));
    }
    noteWalkedSets(narrowed_);
    if (plan_->chained) {
        const std::size_t levels = plan_->levelSides.size();
        chosen_.assign(levels, 0);
        applied_.assign(levels, std::numeric_limits<std::size_t>::max());
        followerDue_.assign(levels, false);
        if (beforeNarrowing_.size() < levels) beforeNarrowing_.resize(levels);
        levelTrees_.resize(levels);
        levelList_.assign(levels, nullptr);
        return nextChained(true);
    }
    const std::size_t before = plan_->before.size();
    chosen_.assign(before, 0);
    applied_.assign(before, std::numeric_limits<std::size_t>::max());
    followerDue_.assign(before, false);
    if (beforeNarrowing_.size() < before) beforeNarrowing_.resize(before);
    outer_ = std::numeric_limits<std::size_t>::max();
    return nextOuter();
}

bool MatchChecks::next() {
    if (!plan_ || plan_->ownOnly) return check(matches_.next());
    if (matches_.next()) return check(true);
    return plan_->chained ? nextChained(false) : nextOuter();
}

void MatchChecks::noteWalkedSets(std::unordered_set<const Tree*>& narrowed) const {
    if (plan_->ownOnly) return;
    if (plan_->chained) {
        for (const ComparedTieSides::Side& side : plan_->levelSides)
            for (const ComparedTieSides::Side::Set& set : side.sets) narrowed.insert(set.tree);
        for (const ComparedTieSides::Side::Set& set : plan_->sides[plan_->lastSide].sets) narrowed.insert(set.tree);
        return;
    }
    for (const ComparedTieSides::Side* side : {&plan_->sides[plan_->outer], &plan_->sides[plan_->inner]})
        for (const ComparedTieSides::Side::Set& set : side->sets) narrowed.insert(set.tree);
    for (const ComparedTieSides::Side& side : plan_->before)
        for (const ComparedTieSides::Side::Set& set : side.sets) narrowed.insert(set.tree);
}

bool MatchChecks::nextOuter() {
    for (;;) {
        if (++outer_ >= plan_->relating.size()) {
            // The next choice of the sides before the outer one, the last
            // changing fastest.
            std::size_t s = chosen_.size();
            while (s > 0 && ++chosen_[s - 1] == plan_->chosen[s - 1].size()) chosen_[--s] = 0;
            if (s == 0) return false;
            outer_ = 0;
        }
        const std::uint32_t k = plan_->relating[outer_];
        sides_->related(*plan_, k, picked_);
        if (picked_.empty()) continue;
        query::TiedMatchCursor& cursor = matches_.cursor();
        // A side before the outer one keeps its narrowing while its choice
        // stays: for each of its trees, the whole walk of the outer side.
        for (std::size_t s = 0; s < chosen_.size(); ++s) {
            if (applied_[s] == chosen_[s]) continue;
            applied_[s] = chosen_[s];
            ComparedTieSides::Narrowing& own = beforeNarrowing_[s];
            own.clear();
            sides_->narrowing(plan_->before[s], std::span<const std::uint32_t>(&plan_->chosen[s][chosen_[s]], 1), own);
            narrowTo(cursor, own);
            followerDue_[s] = true;
        }
        narrowing_.clear();
        sides_->narrowing(plan_->sides[plan_->inner], picked_, narrowing_);
        sides_->narrowing(plan_->sides[plan_->outer], std::span<const std::uint32_t>(&k, 1), narrowing_);
        narrowTo(cursor, narrowing_);
        followerStarts_ = true;
        if (matches_.start(entry_)) return check(true);
    }
}

bool MatchChecks::nextChained(bool fresh) {
    const std::size_t levels = plan_->levelSides.size();
    auto chosenTree = [&](std::size_t l) { return (*levelList_[l])[chosen_[l]]; };
    // The trees a level walks under the choices before it.
    auto fill = [&](std::size_t l) {
        chosen_[l] = 0;
        if (const std::optional<std::size_t>& parent = plan_->levelParent[l]) {
            sides_->chainRelated(*plan_, l, chosenTree(*parent), levelTrees_[l]);
            levelList_[l] = &levelTrees_[l];
        } else if (const std::optional<std::size_t>& through = plan_->levelThroughLast[l]) {
            // The trees that relate to a tree of the last compared side
            // that relates to the one chosen at `through`.
            std::vector<std::uint32_t>& trees = levelTrees_[l];
            trees.clear();
            sides_->chainRelatedFrom(*plan_, levels, *through, chosenTree(*through), lastTrees_);
            for (const std::uint32_t t : lastTrees_) {
                sides_->chainRelatedFrom(*plan_, l, levels, t, relatedTrees_);
                trees.insert(trees.end(), relatedTrees_.begin(), relatedTrees_.end());
            }
            std::sort(trees.begin(), trees.end());
            trees.erase(std::unique(trees.begin(), trees.end()), trees.end());
            levelList_[l] = &trees;
        } else {
            levelList_[l] = &plan_->levelTrees[l];
        }
    };
    std::size_t l = levels - 1;
    if (fresh) {
        l = 0;
        fill(0);
    } else {
        ++chosen_[l];
    }
    for (;;) {
        if (chosen_[l] >= levelList_[l]->size()) {
            if (l == 0) return false;
            ++chosen_[--l];
            continue;
        }
        if (l + 1 < levels) {
            fill(++l);
            continue;
        }
        // Every level chosen: each narrowed to its tree where that changed,
        // the last compared side to the trees that relate to its parent's.
        ++chainChoices;
        query::TiedMatchCursor& cursor = matches_.cursor();
        for (std::size_t s = 0; s < levels; ++s) {
            const std::uint32_t tree = chosenTree(s);
            if (applied_[s] == tree) continue;
            applied_[s] = tree;
            ComparedTieSides::Narrowing& own = beforeNarrowing_[s];
            own.clear();
            sides_->narrowing(plan_->levelSides[s], std::span<const std::uint32_t>(&tree, 1), own);
            narrowTo(cursor, own);
            followerDue_[s] = true;
        }
        sides_->chainRelated(*plan_, levels, chosenTree(plan_->lastParent), picked_);
        for (const std::size_t also : plan_->lastParentsAlso)
            std::erase_if(picked_,
                          [&](std::uint32_t t) { return !sides_->chainMeets(*plan_, levels, t, also, chosenTree(also)); });
        if (!plan_->lastParentsAlso.empty() && picked_.empty()) {
            ++chosen_[l];
            continue;
        }
        narrowing_.clear();
        sides_->narrowing(plan_->sides[plan_->lastSide], picked_, narrowing_);
        narrowTo(cursor, narrowing_);
        followerStarts_ = true;
        if (matches_.start(entry_)) return check(true);
        ++chosen_[l];
    }
}

void MatchChecks::narrowTo(query::TiedMatchCursor& c, const ComparedTieSides::Narrowing& narrowing,
                           std::unordered_set<const Tree*>& narrowed) {
    for (const auto& [set, parts] : narrowing) narrowed.insert(set);
    narrowTo(c, narrowing);
}

void MatchChecks::narrowTo(query::TiedMatchCursor& c, const ComparedTieSides::Narrowing& narrowing) {
    // A set narrowed for an earlier tree and not for this one lies out of
    // the way of every match now walked.
    for (const auto& [set, parts] : narrowing) c.narrow(set, parts);
}

const Tree* MatchChecks::follow(query::TiedMatchCursor& follower) {
    if (!followerStarts_) return follower.next();
    followerStarts_ = false;
    if (followerEntryStarts_) {
        followerEntryStarts_ = false;
        for (const Tree* t : followerNarrowed_) follower.widen(t);
        followerNarrowed_.clear();
        if (plan_) {
            narrowTo(follower, plan_->fixed, followerNarrowed_);
            noteWalkedSets(followerNarrowed_);
        }
    }
    if (plan_) {
        for (std::size_t s = 0; s < followerDue_.size(); ++s)
            if (followerDue_[s]) {
                followerDue_[s] = false;
                narrowTo(follower, beforeNarrowing_[s]);
            }
        narrowTo(follower, narrowing_);
    }
    return follower.start(entry_);
}

bool MatchChecks::nextNotRefused() {
    // A planned entry's walk holds only matches that may be accepted.
    if (plan_) return next();
    return check(matches_.nextNotRefused([this](const Key& run) {
        const auto* kept = verdicts_.find(run);
        return kept && !*kept;
    }));
}

std::uint64_t MatchChecks::matchesGiven() { return checkedMatches; }

std::uint64_t MatchChecks::chainedChoices() { return chainChoices; }

bool MatchChecks::check(bool found) {
    if (!found) return false;
    ++checkedMatches;
    const Key& run = matches_.run();
    if (const auto* kept = verdicts_.find(run)) {
        verdict_ = kept;
        return true;
    }
    // A match is made only where its run has no verdict kept.
    if (verdicts_.size() < kVerdictsKept) {
        verdict_ = &verdicts_.add(run, binder_.printedBindings(matches_.match()));
    } else {
        unkept_ = binder_.printedBindings(matches_.match());
        verdict_ = &unkept_;
    }
    return true;
}

bool patternsOverOneName(const filter::RuleConditions& conditions) {
    return !conditions.regexConditions.empty() && conditions.expressionConditions.empty() &&
           filter::conditionVariables(conditions).size() == 1 && filter::conditionsNeverFail(conditions);
}

TreeCheckedMatches::TreeCheckedMatches(const query::TiedMatches& ties, std::shared_ptr<filter::ResultBinder> checking,
                                       std::shared_ptr<filter::ResultBinder> plain, query::QueryNumberSet numbers)
    : ties_(ties),
      checking_(std::move(checking)),
      plain_(std::move(plain)),
      numbers_(std::move(numbers)),
      readsFn_([this](const Tree* t) { return reads(t); }),
      refusedFn_([this](const Tree* t) { return !verdictOf(t).keeps; }) {}

bool TreeCheckedMatches::reads(const Tree* t) {
    auto [at, fresh] = reads_.tryEmplace(t);
    if (fresh) *at = holdsQueryNumber(t, numbers_);
    return *at;
}

TreeCheckedMatches::Verdict& TreeCheckedMatches::verdictOf(const Tree* t) {
    // Nothing below adds to the table: the slot stays where it is.
    auto [at, fresh] = verdicts_.tryEmplace(t);
    if (fresh) {
        // Bound alone, the tree binds what it binds in any match that holds
        // it (a variable binds below its own node); the patterns keep or
        // drop its values whatever the other trees bind.
        ++checkedTrees;
        std::optional<std::vector<query::NodeBinding>> kept = checking_->printedBindings(t);
        at->keeps = kept.has_value();
        if (kept && plain_) at->printed = filter::ResultBinder::rebuiltPart(*kept, t);
    }
    return *at;
}

const Tree* TreeCheckedMatches::printed(const Tree* t) {
    Verdict& v = verdictOf(t);
    if (!v.printed) {
        if (!plain_) throw InternalError("TreeCheckedMatches::printed: no binder to print with");
        // Keeping no value, it binds the name to nothing, and the rest as
        // it stands.
        std::optional<std::vector<query::NodeBinding>> bound = plain_->printedBindings(t);
        if (!bound) throw InternalError("TreeCheckedMatches::printed: a binder without conditions refused a tree");
        std::erase_if(*bound, [this](const query::NodeBinding& b) { return numbers_.contains(b.number); });
        v.printed = filter::ResultBinder::rebuiltPart(*bound, t);
    }
    return v.printed;
}

std::uint64_t TreeCheckedMatches::treesChecked() { return checkedTrees; }

const Tree* TreeCheckedMatches::start(query::TiedMatchCursor& cursor, const Tree* entry) {
    const Tree* match = cursor.start(entry);
    if (!match) return nullptr;
    for (const Tree* t : cursor.readIn(readsFn_))
        if (verdictOf(t).keeps) return match;
    return next(cursor);
}

const Tree* TreeCheckedMatches::next(query::TiedMatchCursor& cursor) {
    // The verdicts never change: one generation for the run.
    return cursor.nextHoldingUnrefused(readsFn_, refusedFn_, 1);
}

bool TreeCheckedMatches::acceptsSome(const Tree* entry) {
    if (!probe_)
        probe_ = std::make_unique<query::TiedMatchCursor>(
            ties_, [](const Tree* t) { return t; }, [](const Tree* t) -> const xml::XMLNode& { return t->value; });
    return start(*probe_, entry) != nullptr;
}

const Tree* ReboundParts::get(const Tree* part, std::span<const query::NodeBinding> bindings) {
    // Nothing below adds to the table: the record stays where it is.
    auto [record, fresh] = parts_.tryEmplace(part);
    if (fresh) {
        std::vector<std::int64_t> numbers;
        std::vector<const Tree*> open{part};
        while (!open.empty()) {
            const Tree* t = open.back();
            open.pop_back();
            if (const std::optional<std::int64_t> number = queryNumber(t)) numbers.push_back(*number);
            for (const Tree* k : t->children()) open.push_back(k);
        }
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        if (numbers.size() > std::numeric_limits<std::uint32_t>::max() ||
            numbers_.size() > std::numeric_limits<std::uint32_t>::max() - numbers.size())
            throw std::length_error("ReboundParts::get: more query numbers than a record can hold");
        record->count = std::uint32_t(numbers.size());
        if (numbers.size() == 1) {
            record->number = numbers.front();
        } else {
            record->first = std::uint32_t(numbers_.size());
            numbers_.insert(numbers_.end(), numbers.begin(), numbers.end());
        }
    }
    const std::int64_t* first = record->count == 1 ? &record->number : numbers_.data() + record->first;
    const std::int64_t* last = first + record->count;
    key_.assign(1, reinterpret_cast<std::uintptr_t>(part));
    for (const query::NodeBinding& b : bindings) {
        if (!std::binary_search(first, last, b.number)) continue;
        key_.push_back(static_cast<std::uintptr_t>(b.number));
        key_.push_back(b.subtrees.size());
        for (const Tree* s : b.subtrees) key_.push_back(reinterpret_cast<std::uintptr_t>(s));
    }
    if (const Tree* const* made = made_.find(key_)) return *made;
    const Tree* rebuilt = filter::ResultBinder::rebuiltPart(bindings, part);
    made_.add(key_, rebuilt);
    return rebuilt;
}

std::optional<std::int64_t> queryNumber(const Tree* t) {
    const auto* e = std::get_if<ELNode>(&t->value);
    const auto* x = std::get_if<xml::TXNode>(&t->value);
    if (!e && !x) return std::nullopt;
    return query::readLabelNumber(query::getLabelComponent(e ? e->name : x->text, 2));
}

namespace {

template <class Numbers>
bool holdsNumberOf(const Tree* tree, const Numbers& numbers) {
    std::vector<const Tree*> open{tree};
    while (!open.empty()) {
        const Tree* t = open.back();
        open.pop_back();
        const std::optional<std::int64_t> number = queryNumber(t);
        if (number && numbers.contains(*number)) return true;
        for (const Tree* k : t->children()) open.push_back(k);
    }
    return false;
}

}  // namespace

bool holdsQueryNumber(const Tree* tree, const query::QueryNumberSet& numbers) { return holdsNumberOf(tree, numbers); }

bool holdsQueryNumber(const Tree* tree, const std::unordered_set<std::int64_t>& numbers) { return holdsNumberOf(tree, numbers); }

query::QueryNumberSet queryNumbersOf(const std::vector<std::string>& names, const query::VariableList& variables) {
    query::QueryNumberSet numbers;
    if (names.empty()) return numbers;
    // A run of copies stays a run: its numbers are looked up, not listed.
    const std::unordered_set<std::string> read(names.begin(), names.end());
    const query::VariableList kept =
        variables.narrowed([read](const std::string& variable) { return read.count(filter::associationName(variable)) != 0; });
    for (const query::VariableList::Segment& s : kept.segments()) {
        if (s.run) {
            numbers.insertRun(s.run);
            continue;
        }
        for (const auto& [number, variable] : *s.pairs) numbers.insert(query::readLabelNumber(number));
    }
    return numbers;
}

query::QueryNumberSet queryNumbersRead(const filter::RuleConditions& conditions, const query::VariableList& variables) {
    return queryNumbersOf(filter::conditionVariables(conditions), variables);
}

query::ResultSetPtr expandedLeaves(const query::ResultSet& product, const query::TiedMatches& ties) {
    if (!product.isProduct()) return query::ResultSet::plain(ties.expanded(product.entries()));
    // A leaf without tied entries is shared as it is.
    std::vector<query::ResultSetPtr> leaves = product.leafSets();
    for (query::ResultSetPtr& leaf : leaves) {
        const EntryList& entries = leaf->entries();
        if (std::any_of(entries.begin(), entries.end(), [&](const EmbeddingEntry& e) { return ties.find(e.tree); }))
            leaf = query::ResultSet::plain(ties.expanded(entries));
    }
    return product.withLeaves(leaves);
}

std::optional<query::TiedMatches> tiesNarrowedToReadParts(const query::ResultSet& product, const query::TiedMatches& ties,
                                                          const query::QueryNumberSet& numbersRead) {
    // Whether some match t stands for holds a tree read; recursion follows
    // the expansions, which nest as the query's nodes do.
    std::unordered_map<const Tree*, bool> holds;
    bool bindsAtJoin = false;
    std::function<bool(const Tree*)> holdsRead = [&](const Tree* t) {
        if (auto it = holds.find(t); it != holds.end()) return it->second;
        bool h = false;
        if (const query::TiedMatches::Expansion* x = ties.find(t)) {
            if (const std::optional<std::int64_t> n = queryNumber(t); n && numbersRead.contains(*n)) bindsAtJoin = true;
            for (const Tree* part : x->parts) h = holdsRead(part) || h;
        } else {
            h = holdsQueryNumber(t, numbersRead);
        }
        holds.emplace(t, h);
        return h;
    };
    std::vector<const Tree*> expansions;
    for (const query::ResultSet* l : product.leaves())
        for (const EmbeddingEntry& e : l->entries()) {
            if (query::isDeferredFailure(e.tree)) return std::nullopt;
            if (ties.find(e.tree)) {
                holdsRead(e.tree);
                expansions.push_back(e.tree);
            }
        }
    if (bindsAtJoin) return std::nullopt;
    query::TiedMatches narrowed = ties;
    bool any = false;
    std::unordered_set<const Tree*> seen;
    while (!expansions.empty()) {
        const Tree* t = expansions.back();
        expansions.pop_back();
        if (!seen.insert(t).second) continue;
        const query::TiedMatches::Expansion* x = ties.find(t);
        if (!x) continue;
        std::vector<const Tree*> kept;
        bool unreadKept = false;
        for (const Tree* part : x->parts) {
            if (x->kind == query::TiedMatches::Kind::Alternatives && !holds.at(part)) {
                if (unreadKept) continue;
                unreadKept = true;
            }
            kept.push_back(part);
            expansions.push_back(part);
        }
        if (kept.size() == x->parts.size()) continue;
        narrowed.record(t, x->kind, kept);
        any = true;
    }
    if (!any) return std::nullopt;
    return narrowed;
}

void TiedMatchList::clearPrepared() {
    printed.clear();
    roots.clear();
    partsRead.clear();
    boundParts.clear();
    compared = nullptr;
    checkEach = nullptr;
}

bool prepareTiedEntry(TiedMatchList& list, filter::ResultBinder& binder, const EmbeddingEntry& e) {
    const query::QueryNumberSet noneRead;
    return TiedPrinting(list, binder, noneRead, AttributesRestored::Alone).prepare(e);
}

bool prepareTiedLeafEntry(TiedMatchList& list, filter::ResultBinder& binder, const EmbeddingEntry& e) {
    return TiedPrinting(list, binder, list.numbersRead, AttributesRestored::ByTheList, TieChecks::PerEntry, true).prepare(e);
}

bool prepareCheckedLeafEntry(TiedMatchList& list, filter::ResultBinder& binder, const EmbeddingEntry& e) {
    return TiedPrinting(list, binder, list.numbersRead, AttributesRestored::ByTheList, TieChecks::PerMatch).prepare(e);
}

AcceptedLeafMatches::AcceptedLeafMatches(TiedMatchList& list, filter::ResultBinder& binder, const xml::XMLNode& aloneRoot)
    : list_(list), binder_(binder) {
    root_.value = aloneRoot;
}

// Recursion below here follows the expansions, which nest as the query's
// nodes do.
std::size_t AcceptedLeafMatches::readSlots(const Tree* t) {
    if (auto it = slots_.find(t); it != slots_.end()) return it->second;
    std::size_t n = 0;
    if (const query::TiedMatches::Expansion* x = list_.ties.find(t)) {
        for (const Tree* part : x->parts) {
            const std::size_t k = readSlots(part);
            n = x->kind == query::TiedMatches::Kind::Joined ? n + k : std::max(n, k);
        }
    } else {
        n = holdsQueryNumber(t, list_.numbersRead) ? 1 : 0;
    }
    slots_[t] = n;
    return n;
}

bool AcceptedLeafMatches::readInAlternatives(const Tree* t) {
    if (auto it = inAlternatives_.find(t); it != inAlternatives_.end()) return it->second;
    bool read = false;
    if (const query::TiedMatches::Expansion* x = list_.ties.find(t))
        for (const Tree* part : x->parts)
            if ((x->kind == query::TiedMatches::Kind::Alternatives && readSlots(part) != 0) || readInAlternatives(part)) {
                read = true;
                break;
            }
    inAlternatives_[t] = read;
    return read;
}

std::optional<bool> AcceptedLeafMatches::narrow(const Tree* entry) {
    if (readSlots(entry) > 1 || !restorable(entry)) return std::nullopt;
    const bool any = accepted(entry);
    if (unrestorable_) return std::nullopt;
    return any;
}

void AcceptedLeafMatches::apply() {
    for (const auto& [t, kept] : narrowed_) list_.ties.record(t, query::TiedMatches::Kind::Alternatives, kept);
    for (const auto& [t, printed] : printedFor_) list_.printed[t] = printed;
}

// The matches of t are read in a place where the matches around them hold
// no tree read (an entry, a part of a set of alternatives or of a wrapped
// tree, the one part of a join that holds trees read): a match's verdict is
// that of the one tree read it holds, or that of holding none.
bool AcceptedLeafMatches::accepted(const Tree* t) {
    if (auto it = accepted_.find(t); it != accepted_.end()) return it->second;
    bool any = false;
    const query::TiedMatches::Expansion* x = list_.ties.find(t);
    if (!x) {
        any = verdict(t);
    } else if (x->kind == query::TiedMatches::Kind::Alternatives) {
        std::vector<const Tree*> kept;
        for (const Tree* part : x->parts)
            if (accepted(part)) kept.push_back(part);
        any = !kept.empty();
        if (any && kept.size() != x->parts.size()) narrowed_[t] = std::move(kept);
    } else {
        // The parts of a join but the one that holds trees read read
        // nothing in any match: they stay as they are.
        const Tree* reading = nullptr;
        for (const Tree* part : x->parts)
            if (readSlots(part) != 0) reading = part;
        any = reading ? accepted(reading) : verdict(nullptr);
    }
    accepted_[t] = any;
    return any;
}

// The verdict on a match whose one tree read is `single` (nullptr: none, or
// a tree that binds nothing read).
bool AcceptedLeafMatches::verdict(const Tree* single) {
    if (!single || readSlots(single) == 0) {
        if (!noneRead_) {
            root_.kids = nullptr;
            root_.kidCount = 0;
            noneRead_ = binder_.printedBindings(&root_).has_value();
        }
        return *noneRead_;
    }
    const Tree* kids[] = {single};
    root_.kids = kids;
    root_.kidCount = 1;
    const std::optional<std::vector<query::NodeBinding>> bindings = binder_.printedBindings(&root_);
    root_.kids = nullptr;
    root_.kidCount = 0;
    if (!bindings) return false;
    const std::optional<const Tree*> printed = restoredInMatch(filter::ResultBinder::rebuiltPart(*bindings, single));
    if (printed)
        printedFor_[single] = *printed;
    else
        unrestorable_ = true;
    return true;
}

// Whether every tree of the entry's matches, as printed without conditions,
// can have its attributes restored alone (restoredInMatch); those that
// change are noted.
bool AcceptedLeafMatches::restorable(const Tree* entry) {
    std::vector<const Tree*> open{entry};
    while (!open.empty()) {
        const Tree* t = open.back();
        open.pop_back();
        if (!seen_.insert(t).second) continue;
        if (const query::TiedMatches::Expansion* x = list_.ties.find(t)) {
            open.insert(open.end(), x->parts.begin(), x->parts.end());
            continue;
        }
        const Tree* const* printed = list_.printed.find(t);
        if (!printed) return false;
        const std::optional<const Tree*> restored = restoredInMatch(*printed);
        if (!restored) return false;
        if (*restored != *printed) printedFor_[t] = *restored;
    }
    return true;
}

bool bindTiedLeafEntry(TiedMatchList& list, const Tree* entry, const std::vector<query::NodeBinding>& bindings) {
    std::vector<const Tree*> open{entry};
    std::unordered_set<const Tree*> seen;
    while (!open.empty()) {
        const Tree* t = open.back();
        open.pop_back();
        if (!seen.insert(t).second) continue;
        if (const query::TiedMatches::Expansion* x = list.ties.find(t)) {
            open.insert(open.end(), x->parts.begin(), x->parts.end());
            continue;
        }
        const Tree* const* printed = list.printed.find(t);
        if (!printed || touchesAttributes(*printed)) return false;
    }
    // The trees that bind what the conditions read lie outside every set of
    // alternatives (prepareTiedLeafEntry).
    TiedMatchList::BoundParts own;
    open.assign(1, entry);
    while (!open.empty()) {
        const Tree* t = open.back();
        open.pop_back();
        const query::TiedMatches::Expansion* x = list.ties.find(t);
        if (!x) {
            if (!list.partsRead.count(t)) continue;
            const Tree* rebuilt = filter::ResultBinder::rebuiltPart(bindings, t);
            if (touchesAttributes(rebuilt)) return false;
            own.emplace_back(t, rebuilt);
        } else if (x->kind != query::TiedMatches::Kind::Alternatives) {
            open.insert(open.end(), x->parts.begin(), x->parts.end());
        }
    }
    list.boundParts[entry] = std::move(own);
    return true;
}

EveryMatchAlone::EveryMatchAlone() : previous_(everyMatchAlone) { everyMatchAlone = true; }
EveryMatchAlone::~EveryMatchAlone() { everyMatchAlone = previous_; }
bool EveryMatchAlone::active() { return everyMatchAlone; }

bool listsTies(const filter::Rule& rule, const query::VariableList& variables) {
    return !everyMatchAlone && rule.polarity == Polarity::Positive && !rule.count.counts() &&
           (rule.kind == StatementKind::All || rule.kind == StatementKind::AllExact) &&
           (rule.conditions.empty() || variables.empty() || conditionsReadMergedTies(rule, variables) ||
            (filter::conditionsNeverFail(rule.conditions) && !variablesUndeclared(rule.conditions, variables).empty()));
}

TiedListingOutcome tiedMatchListing(Lazy<QueryResults>& results, StatementKind kind, MatchListing listing,
                                    const query::VariableList& variables, const filter::RuleConditions& conditions,
                                    const query::DocumentSource& source, TieChecks checks) {
    const TiedListingOutcome searchAgain{std::nullopt, true, nullptr};
    auto list = std::make_shared<TiedMatchList>();
    SearchResult found;
    {
        query::TieCountScope ties(list->ties);
        const QueryResults& searched = results.get();
        if (!list->ties.inListOrder()) return searchAgain;
        if (searched.product) {
            // A product is printed pair by pair from its leaves' entries,
            // each tied one expanded as it is printed (see productResult);
            // under conditions too where its entries allow it
            // (streamedTiedProduct), else from its leaves' every match.
            TiedListingOutcome outcome;
            outcome.productTies = std::move(list);
            return outcome;
        }
        found = results.take().list;
        results = {};
    }
    const MatchListing shown = isExact(kind) ? MatchListing::CostZeroTrees : listing;
    const filter::ResultTrees trees = isExact(kind) ? filter::ResultTrees::CostZero : filter::ResultTrees::All;
    // The trees of the matches as the binder gives them: the labels cut,
    // and below each node that binds a variable the subtree it binds. A
    // variable's node binds every son of its document node, whatever else
    // the match holds, so the parts of a match are bound one by one as the
    // whole would be. Conditions are checked on whole entries; the parts of
    // a match are printed by a binder without them, but for those that bind
    // what the conditions narrow, printed entry by entry.
    std::shared_ptr<filter::ResultBinder> binder = resultBinder(variables, source, conditions, trees);
    std::unique_ptr<filter::ResultBinder> partBinder;
    if (!conditions.empty()) partBinder = resultBinder(variables, source, {}, trees);
    const query::QueryNumberSet numbersRead = queryNumbersRead(conditions, variables);
    TiedPrinting printing(*list, partBinder ? *partBinder : *binder, numbersRead, AttributesRestored::ByTheList, checks);
    std::optional<MatchChecks> eachMatch;
    if (checks == TieChecks::PerMatch && !conditions.empty()) {
        list->numbersRead = numbersRead;
        list->comparedSides = std::make_shared<ComparedTieSides>(list->ties, *binder, conditions, variables, list->numbersRead);
        eachMatch.emplace(list->ties, *binder, list->numbersRead, list->comparedSides.get());
    }
    // A name the conditions read and the query lacks ends the run where the
    // first match is examined; the first entry's tree is that match.
    if (!found.entries.empty() && !conditions.empty()) binder->printedBindings(labelCombinedRoot(found.entries.front()).tree);
    if (eachMatch) RefusedAlternatives(list->ties, *binder, numbersRead).takeOut(found.entries);
    std::size_t kept = 0;
    try {
        for (EmbeddingEntry& e : found.entries) {
            const bool printed = !(shown == MatchListing::CostZeroTrees && e.cost != 0);
            bool accepted = true;
            if (list->ties.find(e.tree)) {
                // Checked per entry, every tie an entry stands for binds
                // alike what the conditions read: all of them are
                // accepted, or none.
                std::optional<std::vector<query::NodeBinding>> bindings;
                if (eachMatch) {
                    // The entry's ties bind apart what the conditions read:
                    // it stays where one of its matches is accepted, and
                    // each is checked as it is printed.
                    accepted = acceptsSomeMatch(*eachMatch, e.tree);
                } else if (!conditions.empty()) {
                    bindings = binder->printedBindings(labelCombinedRoot(e).tree);
                    accepted = bindings.has_value();
                }
                if (accepted && printed) {
                    if (!printing.prepare(e)) return searchAgain;
                    if (bindings) printing.bindParts(e.tree, *bindings);
                }
            } else if (printed || !conditions.empty()) {
                std::optional<EmbeddingEntry> made = binder->examine(labelCombinedRoot(e));
                accepted = made.has_value();
                if (accepted) e.tree = made->tree;
            }
            if (accepted) found.entries[kept++] = e;
        }
    } catch (const Fatal&) {
        // The list of every match raises it where it meets it.
        return searchAgain;
    }
    found.entries.resize(kept);
    ResultDocument doc = matchListDocument(std::move(found), shown);
    if (eachMatch) list->checkEach = std::move(binder);
    if (!doc.matches.empty()) doc.tied = std::move(list);
    return {std::move(doc), false, nullptr};
}

}  // namespace axf::app
