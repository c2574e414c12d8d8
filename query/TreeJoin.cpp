#include "query/TreeJoin.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/Fatal.h"
#include "query/CoverVariants.h"
#include "query/FailureTree.h"

namespace axf::query {

using xml::ELNode;
using xml::Tree;

namespace {

// A word kept for each of a set of trees, in one open-addressed table keyed
// by the tree's address: two words a tree, grown by doublings.
template <class Value>
class TreeTable {
public:
    struct Slot {
        const Tree* tree = nullptr;
        Value value{};
    };

    // The slot of t, or nullptr where t (or a null t) has none.
    const Slot* find(const Tree* t) const {
        const Slot& s = table_[slotOf(t)];
        return t && s.tree == t ? &s : nullptr;
    }
    Slot* find(const Tree* t) { return const_cast<Slot*>(std::as_const(*this).find(t)); }
    // The slot of t, and whether it was made now (with a zero value).
    std::pair<Slot&, bool> insert(const Tree* t) {
        if ((count_ + 1) * 4 > table_.size() * 3) grow();
        Slot& s = table_[slotOf(t)];
        const bool fresh = s.tree != t;
        if (fresh) {
            s.tree = t;
            ++count_;
        }
        return {s, fresh};
    }

private:
    static constexpr std::size_t kFirstSize = 1024;

    // The slot that holds t, or the empty slot where it goes.
    std::size_t slotOf(const Tree* t) const {
        const std::size_t mask = table_.size() - 1;
        std::size_t i = std::size_t((reinterpret_cast<std::uintptr_t>(t) >> 3) * 0x9E3779B97F4A7C15ull) >> shift_ & mask;
        while (table_[i].tree && table_[i].tree != t) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        std::vector<Slot> old = std::move(table_);
        const std::size_t size = std::max<std::size_t>(kFirstSize, 2 * old.size());
        table_.assign(size, Slot{});
        shift_ = 64 - std::countr_zero(size);
        for (const Slot& s : old)
            if (s.tree) table_[slotOf(s.tree)] = s;
    }

    // Never empty, so that a lookup needs no test: one empty slot to start.
    std::vector<Slot> table_ = std::vector<Slot>(1);
    unsigned shift_ = 63;
    std::size_t count_ = 0;
};

// The trees of a JoinScope that hold a deferred join (the deferred joins
// themselves, and the trees built over one), each with whether it is a
// deferred join and, once resolve made it, its plain form. One open-addressed
// table of two words a tree: a search makes hundreds of thousands of joins,
// and a node-based hash set a tree (two of them, and a map) costs several
// times that in memory and in allocations.
class HoldingTrees {
public:
    // Whether t holds a deferred join.
    bool holds(const Tree* t) const { return table_.find(t) != nullptr; }
    // Whether t is a deferred join.
    bool isDeferred(const Tree* t) const {
        const Slot* s = table_.find(t);
        return s && (s->value & kDeferredBit) != 0;
    }
    // Records that t holds a deferred join (and, with `deferred`, is one).
    void add(const Tree* t, bool deferred) {
        Slot& s = table_.insert(t).first;
        if (deferred) s.value |= kDeferredBit;
    }
    // The plain form of a tree that holds a deferred join; nullptr while it
    // is not made.
    const Tree* plain(const Tree* t) const {
        const Slot* s = table_.find(t);
        return s ? reinterpret_cast<const Tree*>(s->value & ~kDeferredBit) : nullptr;
    }
    // Keeps p as the plain form of t (a tree that holds a deferred join),
    // unless it has one already.
    void setPlain(const Tree* t, const Tree* p) {
        Slot* s = table_.find(t);
        if (!s) throw InternalError("JoinScope::resolve: a tree to make plain holds no deferred join");
        if ((s->value & ~kDeferredBit) == 0) s->value |= reinterpret_cast<std::uintptr_t>(p);
    }

private:
    static_assert(alignof(Tree) >= 2, "the deferred mark takes the low bit of a tree's address");
    static constexpr std::uintptr_t kDeferredBit = 1;
    // By tree: the plain form's address, or 0; kDeferredBit marks a deferred join.
    using Slot = TreeTable<std::uintptr_t>::Slot;
    TreeTable<std::uintptr_t> table_;
};

// The post-order walk of JoinScope::resolve over the trees that hold a
// deferred join: a node's children (for a deferred join, the children of its
// parts, parts that are deferred joins expanded in place) are made plain
// first. One walk serves every resolve of a scope: its frames, with the room
// their child lists took, are kept from one resolved tree to the next.
class ResolveWalk {
public:
    explicit ResolveWalk(HoldingTrees& holding) : holding_(holding) {}

    void run(const Tree* t) {
        depth_ = 0;
        open(t);
        while (depth_ > 0) {
            Frame& f = stack_[depth_ - 1];
            if (f.next < f.kids.size()) {
                if (!settleChild(f)) open(f.kids[f.next]);
                continue;
            }
            const Tree* out = f.changed ? xml::makeTree(f.node->value, f.kids) : f.node;
            holding_.setPlain(f.node, out);
            --depth_;
        }
    }

private:
    struct Frame {
        const Tree* node = nullptr;
        std::vector<const Tree*> kids;
        std::size_t next = 0;
        bool changed = false;
    };

    void open(const Tree* n) {
        if (depth_ == stack_.size()) stack_.emplace_back();
        Frame& f = stack_[depth_++];
        f.node = n;
        f.kids.clear();
        f.next = 0;
        f.changed = holding_.isDeferred(n);
        if (f.changed) {
            parts_.assign(n->kids, n->kids + n->kidCount);
            std::reverse(parts_.begin(), parts_.end());
            while (!parts_.empty()) {
                const Tree* part = parts_.back();
                parts_.pop_back();
                if (holding_.isDeferred(part)) {
                    for (std::size_t i = part->kidCount; i-- > 0;) parts_.push_back(part->kids[i]);
                } else {
                    f.kids.insert(f.kids.end(), part->kids, part->kids + part->kidCount);
                }
            }
        } else {
            f.kids.assign(n->kids, n->kids + n->kidCount);
        }
    }

    // Puts the plain form of the frame's next child in its place and moves
    // on; false, with nothing done, when that child is still to be made plain.
    bool settleChild(Frame& f) {
        const Tree* c = f.kids[f.next];
        if (holding_.holds(c)) {
            const Tree* plain = holding_.plain(c);
            if (!plain) return false;
            if (plain != c) {
                f.kids[f.next] = plain;
                f.changed = true;
            }
        }
        ++f.next;
        return true;
    }

    HoldingTrees& holding_;
    std::vector<Frame> stack_;  // stack_[0, depth_) is the walk's path; frames past it wait for reuse
    std::size_t depth_ = 0;
    std::vector<const Tree*> parts_;
};

// The trees that stand for more than one match, each with how many: one
// open-addressed table of two words a tree, as a count may be recorded for
// every entry a search makes (a node-based map took three times the room,
// and an allocation a tree). A count past 64 bits is kept aside.
class TreeCounts {
public:
    // How many matches t stands for: 1 for a tree not recorded.
    ResultCount find(const Tree* t) const {
        const Slot* s = table_.find(t);
        if (!s) return 1;
        if (s->value != kWide) return s->value;
        return wide_.at(t);
    }
    // Records n for t, unless t has a count already.
    void add(const Tree* t, ResultCount n) {
        auto [s, fresh] = table_.insert(t);
        if (!fresh) return;
        if (n < kWide) {
            s.value = std::uint64_t(n);
        } else {
            s.value = kWide;
            wide_.emplace(t, n);
        }
    }

private:
    static constexpr std::uint64_t kWide = ~std::uint64_t(0);  // the count is in wide_
    using Slot = TreeTable<std::uint64_t>::Slot;
    TreeTable<std::uint64_t> table_;
    std::unordered_map<const Tree*, ResultCount> wide_;
};

}  // namespace

struct JoinScope::State {
    HoldingTrees holding;
    ResolveWalk walk{holding};
};

namespace {

thread_local JoinScope::State* activeJoins = nullptr;
thread_local TieCountScope::State* activeTieCounts = nullptr;
thread_local bool coveringJoins = false;                              // see CoverScope
thread_local const RootOpenerScope::Functions* rootOpener = nullptr;  // see RootOpenerScope
thread_local std::uint64_t coveringDrops = 0;                         // see coveringJoinsDropped
thread_local bool unboundCover = false;                               // see UnboundCoverScope

// A deferred join: the root over the children of every part, in order.
const Tree* deferJoin(ELNode root, std::span<const Tree* const> parts) {
    const Tree* t = xml::makeTree(std::move(root), parts);
    activeJoins->holding.add(t, true);
    return t;
}

// The most children a join inside a JoinScope copies to build its tree plain
// at once. A plain join of parts that hold no deferred join costs no more
// than deferring it (one node either way, of a few children), and leaves
// nothing for resolve to make: no deferred node, no record of it, no second
// copy of the root. Past this many children a join is deferred, so that a
// fold of many operands still copies each child a bounded number of times.
constexpr std::size_t kPlainJoinChildren = 8;

// Whether the join of these parts is built plain at once inside the active
// JoinScope: none of them holds a deferred join (so neither do their
// children), and together they have at most kPlainJoinChildren children.
bool joinsPlain(std::span<const Tree* const> parts) {
    std::size_t children = 0;
    for (const Tree* p : parts) {
        if (activeJoins->holding.holds(p)) return false;
        children += p->kidCount;
    }
    return children <= kPlainJoinChildren;
}

// Whether a join of many operands at once is built plain inside the active
// JoinScope: none of them holds a deferred join, and together they have at
// most twice as many children as there are operands (or a few). Deferring
// it would make a node of one child a part and then, in resolve, a second
// node over every part's children: building it plain makes that one node
// only, for at most twice the room of the deferred node, and leaves
// resolve nothing to copy (a product of many narrow operands: one position
// of a wide query's tied children, every entry of it as wide as the query).
bool joinsPlainAtOnce(std::span<const Tree* const> parts) {
    std::size_t children = 0;
    for (const Tree* p : parts) {
        if (activeJoins->holding.holds(p)) return false;
        children += p->kidCount;
    }
    return children <= std::max(kPlainJoinChildren, 2 * parts.size());
}

// The label and children of the root a pending tree stands for (see
// RootOpenerScope); nothing for any other tree.
std::optional<PendingRoot> pendingRootOf(const Tree* t) {
    if (!rootOpener || !t) return std::nullopt;
    return rootOpener->open(t);
}

// The root a pending tree stands for, made; any other tree itself.
const Tree* madeRoot(const Tree* t, std::optional<PendingRoot>& pending) {
    if (!pending) return t;
    const Tree* root = xml::makeTree(ELNode{pending->label, {}}, pending->kids);
    for (const Tree* kid : pending->kids) JoinScope::noteParent(root, kid);
    return root;
}

const Tree* joinTrees(const Tree* x, const Tree* y, std::string_view combination) {
    // Two pending roots joined plain stay pending, in one node.
    if (const Tree* const parts[2] = {x, y};
        rootOpener && x && y && tieCount(x) == 1 && tieCount(y) == 1 && (!activeJoins || joinsPlain(parts)))
        if (const Tree* joined = rootOpener->join(x, y)) return joined;
    // A pending root is an element root over its children: read so, not made.
    std::optional<PendingRoot> px = pendingRootOf(x), py = pendingRootOf(y);
    if (!px && x && isDeferredFailure(x)) return x;
    const ELNode* ex = px || !x ? nullptr : std::get_if<ELNode>(&x->value);
    if (!px && !ex) return makeDeferredFailure(std::string(combination) + ": first tree root is " + rootKindText(x));
    if (!py && y && isDeferredFailure(y)) return y;
    if (!py && (!y || !std::holds_alternative<ELNode>(y->value)))
        return makeDeferredFailure(std::string(combination) + ": second tree root is " + rootKindText(y));
    ELNode root = px ? ELNode{px->label, {}} : ELNode{ex->name, ex->attributes};
    if (const Tree* const parts[2] = {x, y}; activeJoins && !joinsPlain(parts)) {
        // A pending root holds no deferred join and has one child, as the
        // root it stands for: the test reads it as it is.
        const Tree* const made[2] = {madeRoot(x, px), madeRoot(y, py)};
        return deferJoin(std::move(root), made);
    }
    const std::span<const Tree* const> xKids = px ? std::span<const Tree* const>(px->kids) : x->children();
    const std::span<const Tree* const> yKids = py ? std::span<const Tree* const>(py->kids) : y->children();
    return concatUnder(std::move(root), xKids, yKids);
}

// The children gathered for a joined tree before makeTree copies them into
// the arena; reused from join to join.
std::vector<const Tree*>& childBuffer() {
    thread_local std::vector<const Tree*> buffer;
    buffer.clear();
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Deferred and covering joins.

JoinScope::JoinScope() : state_(std::make_unique<State>()), previous_(activeJoins) { activeJoins = state_.get(); }

JoinScope::~JoinScope() { activeJoins = previous_; }

struct TieCountScope::State {
    TreeCounts counts;              // the trees that stand for more than one match
    TiedMatches* listed = nullptr;  // where ties are listed
    bool stopped = false;
    int separated = 0;  // live SeparateTiesScopes
};

TieCountScope::TieCountScope() : state_(std::make_unique<State>()), previous_(activeTieCounts) { activeTieCounts = state_.get(); }

TieCountScope::TieCountScope(TiedMatches& listed) : TieCountScope() { state_->listed = &listed; }

TieCountScope::~TieCountScope() { activeTieCounts = previous_; }

bool tiesCounted() { return activeTieCounts && !activeTieCounts->stopped && activeTieCounts->separated == 0; }

SeparateTiesScope::SeparateTiesScope() : counts_(activeTieCounts) {
    if (counts_) ++counts_->separated;
}

SeparateTiesScope::~SeparateTiesScope() {
    if (counts_) --counts_->separated;
}

void stopCountingTies() {
    if (activeTieCounts) activeTieCounts->stopped = true;
}

ResultCount tieCount(const Tree* t) {
    if (!tiesCounted()) return 1;
    return activeTieCounts->counts.find(t);
}

TiedMatches* listedTies() { return tiesCounted() ? activeTieCounts->listed : nullptr; }

namespace {

// A tree the caller has just made, which nothing else holds yet, takes the
// count itself; any other tree is copied to carry it.
enum class Made : std::uint8_t { Shared, Fresh };

const Tree* copyWithTieCount(const Tree* t, ResultCount n, Made made = Made::Shared) {
    if (!tiesCounted()) return t;
    if (made == Made::Fresh) {
        // No count is recorded for a tree just made: it stands for one
        // match until it takes n, and nothing is looked up to learn so.
        if (n != 1) activeTieCounts->counts.add(t, n);
        return t;
    }
    if (tieCount(t) == n) return t;
    const Tree* copy = xml::makeTree(t->value, t->children());
    if (activeJoins) {
        // The copy holds what the tree holds.
        if (activeJoins->holding.holds(t)) activeJoins->holding.add(copy, activeJoins->holding.isDeferred(t));
    }
    if (n != 1) activeTieCounts->counts.add(copy, n);
    return copy;
}

}  // namespace

const Tree* withTieCount(const Tree* t, ResultCount n) {
    const Tree* r = copyWithTieCount(t, n);
    if (TiedMatches* listed = listedTies(); listed && n > 1 && r != t) listed->markOutOfOrder();
    return r;
}

const Tree* withTieCountOnly(const Tree* t, ResultCount n) { return copyWithTieCount(t, n); }

namespace {

const Tree* tiesOf(const Tree* t, ResultCount n, TiedMatches::Kind kind, std::span<const Tree* const> parts, Made made) {
    const Tree* r = copyWithTieCount(t, n, made);
    TiedMatches* listed = listedTies();
    if (!listed || n <= 1) return r;
    // A failure in place of a match is printed where it stands only in the
    // list of every match.
    bool failing = isDeferredFailure(r);
    for (const Tree* p : parts) failing = failing || !p || isDeferredFailure(p);
    if (failing || (r == t && made == Made::Shared)) {
        listed->markOutOfOrder();
        return r;
    }
    listed->record(r, kind, parts);
    return r;
}

}  // namespace

const Tree* withTies(const Tree* t, ResultCount n, TiedMatches::Kind kind, std::span<const Tree* const> parts) {
    return tiesOf(t, n, kind, parts, Made::Shared);
}

const Tree* freshWithTies(const Tree* t, ResultCount n, TiedMatches::Kind kind, std::span<const Tree* const> parts) {
    return tiesOf(t, n, kind, parts, Made::Fresh);
}

const Tree* freshWithTieCount(const Tree* t, ResultCount n) {
    const Tree* r = copyWithTieCount(t, n, Made::Fresh);
    if (TiedMatches* listed = listedTies(); listed && n > 1 && tiesCounted()) listed->markOutOfOrder();
    return r;
}

const Tree* freshWithTieCountOnly(const Tree* t, ResultCount n) { return copyWithTieCount(t, n, Made::Fresh); }

namespace {

// The tree shared by the matches nothing reads while an UnreadTreesScope
// lives (nullptr otherwise). Its name holds carets, as a match root's label
// does, so that no walk takes it for an index leaf left unstamped.
thread_local const Tree* sharedUnreadTree = nullptr;

}  // namespace

UnreadTreesScope::UnreadTreesScope() : previous_(sharedUnreadTree) { sharedUnreadTree = xml::leafNode(ELNode{"unread^0^0", {}}); }

UnreadTreesScope::~UnreadTreesScope() { sharedUnreadTree = previous_; }

ReadTreesScope::ReadTreesScope() : previous_(sharedUnreadTree) { sharedUnreadTree = nullptr; }

ReadTreesScope::~ReadTreesScope() { sharedUnreadTree = previous_; }

bool matchTreesUnread() { return sharedUnreadTree && !(activeTieCounts && activeTieCounts->listed); }

const Tree* unreadMatchTree(const Tree* chosen) {
    if (!sharedUnreadTree) throw InternalError("unreadMatchTree: no UnreadTreesScope lives");
    return isDeferredFailure(chosen) ? chosen : sharedUnreadTree;
}

CoverScope::CoverScope() : previous_(coveringJoins) { coveringJoins = true; }
CoverScope::~CoverScope() { coveringJoins = previous_; }

FullJoinScope::FullJoinScope() : previous_(coveringJoins) { coveringJoins = false; }
FullJoinScope::~FullJoinScope() { coveringJoins = previous_; }

UnboundCoverScope::UnboundCoverScope(bool unbound) : previous_(unboundCover) { unboundCover = unbound; }
UnboundCoverScope::~UnboundCoverScope() { unboundCover = previous_; }

bool coveringJoinsActive() { return coveringJoins; }

std::uint64_t coveringJoinsDropped() { return coveringDrops; }
void noteCoveringJoinDropped() { ++coveringDrops; }

void JoinScope::noteParent(const Tree* parent, const Tree* child) {
    if (activeJoins && activeJoins->holding.holds(child)) activeJoins->holding.add(parent, false);
}

bool JoinScope::holdsDeferred(const Tree* t) { return activeJoins && activeJoins->holding.holds(t); }

const Tree* JoinScope::resolve(const Tree* t) {
    State& st = *state_;
    if (!st.holding.holds(t)) return t;
    if (const Tree* plain = st.holding.plain(t)) return plain;
    st.walk.run(t);
    return st.holding.plain(t);
}

RootOpenerScope::RootOpenerScope(Opener open, Joiner join) : functions_{std::move(open), std::move(join)}, previous_(rootOpener) {
    rootOpener = &functions_;
}
RootOpenerScope::~RootOpenerScope() { rootOpener = previous_; }

// ---------------------------------------------------------------------------
// Joins.

const Tree* concatUnder(ELNode root, std::span<const Tree* const> first, std::span<const Tree* const> second) {
    if (second.empty()) return xml::makeTree(std::move(root), first);
    if (first.empty()) return xml::makeTree(std::move(root), second);
    std::vector<const Tree*>& kids = childBuffer();
    kids.insert(kids.end(), first.begin(), first.end());
    kids.insert(kids.end(), second.begin(), second.end());
    return xml::makeTree(std::move(root), kids);
}

namespace {

// Whether a join's tree was made by the join itself: neither one of its
// operands (a failure passed on) nor a failure.
bool madeHere(const Tree* joined, std::span<const Tree* const> operands) {
    if (!joined || isDeferredFailure(joined)) return false;
    for (const Tree* t : operands)
        if (t == joined) return false;
    return true;
}

}  // namespace

EmbeddingEntry joinEntries(const EmbeddingEntry& x, const EmbeddingEntry& y, std::int64_t n, std::string_view combination) {
    EmbeddingEntry r = x;
    r.cost = x.cost + y.cost + n;
    r.tree = joinTrees(x.tree, y.tree, combination);
    if (tiesCounted()) {
        const Tree* const operands[2] = {x.tree, y.tree};
        if (TiedMatches* listed = listedTies()) listed->noteJoin(operands);
        const ResultCount n = checkedMultiply(tieCount(x.tree), tieCount(y.tree));
        r.tree = madeHere(r.tree, operands) ? freshWithTies(r.tree, n, TiedMatches::Kind::Joined, operands)
                                            : withTies(r.tree, n, TiedMatches::Kind::Joined, operands);
    }
    return r;
}

namespace {

EmbeddingEntry joinedEntryList(std::span<const EmbeddingEntry* const> picked, std::int64_t n, std::string_view combination) {
    EmbeddingEntry r = *picked[0];
    for (std::size_t k = 1; k < picked.size(); ++k) r.cost += picked[k]->cost + n;
    const Tree* x = picked[0]->tree;
    if (x && isDeferredFailure(x)) return r;
    const ELNode* ex = x ? std::get_if<ELNode>(&x->value) : nullptr;
    if (!ex) {
        r.tree = makeDeferredFailure(std::string(combination) + ": first tree root is " + rootKindText(x));
        return r;
    }
    for (std::size_t k = 1; k < picked.size(); ++k) {
        const Tree* y = picked[k]->tree;
        if (y && isDeferredFailure(y)) {
            r.tree = y;
            return r;
        }
        if (!y || !std::holds_alternative<ELNode>(y->value)) {
            r.tree = makeDeferredFailure(std::string(combination) + ": second tree root is " + rootKindText(y));
            return r;
        }
    }
    std::vector<const Tree*>& parts = childBuffer();
    if (activeJoins) {
        for (const EmbeddingEntry* e : picked) parts.push_back(e->tree);
        if (!joinsPlainAtOnce(parts)) {
            r.tree = deferJoin(ELNode{ex->name, ex->attributes}, parts);
            return r;
        }
        parts.clear();
    }
    for (const EmbeddingEntry* e : picked) parts.insert(parts.end(), e->tree->kids, e->tree->kids + e->tree->kidCount);
    r.tree = xml::makeTree(ELNode{ex->name, ex->attributes}, parts);
    return r;
}

// The root and children of an operand as a join reads them, its root made
// where it is pending; nothing for a failure, a root that is no element, or
// a deferred join (whose children are its parts).
struct OpenedOperand {
    ELNode root;
    std::optional<PendingRoot> pending;
    std::span<const Tree* const> kids;
};
std::optional<OpenedOperand> openOperand(const Tree* t) {
    OpenedOperand out;
    out.pending = pendingRootOf(t);
    if (out.pending) {
        out.root = ELNode{out.pending->label, {}};
        out.kids = out.pending->kids;
        return out;
    }
    if (!t || isDeferredFailure(t) || (activeJoins && activeJoins->holding.isDeferred(t))) return std::nullopt;
    const auto* e = std::get_if<ELNode>(&t->value);
    if (!e) return std::nullopt;
    out.root = *e;
    out.kids = t->children();
    return out;
}

}  // namespace

CoverVariants::CoverVariants(std::span<const EmbeddingEntry* const> firsts, const EmbeddingEntry& joined)
    : firsts_(firsts), joined_(joined) {
    if (!unboundCover || !coveringJoins || tiesCounted() || !joined.tree || isDeferredFailure(joined.tree) ||
        !std::holds_alternative<ELNode>(joined.tree->value))
        return;
    innerFrom_.reserve(firsts.size() + 1);
    for (const EmbeddingEntry* e : firsts) {
        std::optional<OpenedOperand> o = openOperand(e->tree);
        if (!o) return;
        innerFrom_.push_back(inner_.size());
        // A failure below the root stays, as an inner child: whoever reads
        // it meets it where the full join has it.
        for (const Tree* kid : o->kids)
            if (!kid || !kid->isLeaf() || isDeferredFailure(kid)) inner_.push_back(kid);
    }
    innerFrom_.push_back(inner_.size());
    usable_ = true;
}

std::optional<EmbeddingEntry> CoverVariants::replacing(std::size_t i, const EmbeddingEntry& alt) {
    if (!usable_ || i >= firsts_.size() || alt.cost != firsts_[i]->cost) return std::nullopt;
    std::optional<OpenedOperand> o = openOperand(alt.tree);
    if (!o) return std::nullopt;
    kids_.assign(inner_.begin(), inner_.begin() + std::ptrdiff_t(innerFrom_[i]));
    kids_.insert(kids_.end(), o->kids.begin(), o->kids.end());
    kids_.insert(kids_.end(), inner_.begin() + std::ptrdiff_t(innerFrom_[i + 1]), inner_.end());
    if (kids_.empty()) return std::nullopt;
    // The full join's fields and root are those of its first operand.
    EmbeddingEntry r = i == 0 ? alt : joined_;
    r.cost = joined_.cost;
    ELNode root = i == 0 ? std::move(o->root) : std::get<ELNode>(joined_.tree->value);
    r.tree = xml::makeTree(std::move(root), kids_);
    for (const Tree* kid : kids_) JoinScope::noteParent(r.tree, kid);
    return r;
}

EmbeddingEntry joinEntryList(std::span<const EmbeddingEntry* const> pickedPending, std::int64_t n, std::string_view combination) {
    // The operands read with their roots made, in buffers kept from one
    // join to the next.
    thread_local std::vector<EmbeddingEntry> openedEntries;
    thread_local std::vector<const EmbeddingEntry*> openedPicked;
    std::span<const EmbeddingEntry* const> picked = pickedPending;
    if (rootOpener) {
        openedEntries.clear();
        openedPicked.clear();
        for (const EmbeddingEntry* e : pickedPending) {
            openedEntries.push_back(*e);
            std::optional<PendingRoot> pending = pendingRootOf(e->tree);
            openedEntries.back().tree = madeRoot(e->tree, pending);
        }
        for (const EmbeddingEntry& e : openedEntries) openedPicked.push_back(&e);
        picked = openedPicked;
    }
    EmbeddingEntry r = joinedEntryList(picked, n, combination);
    if (tiesCounted()) {
        ResultCount count = 1;
        for (const EmbeddingEntry* e : picked) count = checkedMultiply(count, tieCount(e->tree));
        if (TiedMatches* listed = listedTies()) {
            std::vector<const Tree*> operands;
            operands.reserve(picked.size());
            for (const EmbeddingEntry* e : picked) operands.push_back(e->tree);
            listed->noteJoin(operands);
            r.tree = madeHere(r.tree, operands) ? freshWithTies(r.tree, count, TiedMatches::Kind::Joined, operands)
                                                : withTies(r.tree, count, TiedMatches::Kind::Joined, operands);
        } else {
            bool made = r.tree && !isDeferredFailure(r.tree);
            for (const EmbeddingEntry* e : picked) made = made && e->tree != r.tree;
            r.tree = made ? freshWithTieCount(r.tree, count) : withTieCount(r.tree, count);
        }
    }
    return r;
}

}  // namespace axf::query
