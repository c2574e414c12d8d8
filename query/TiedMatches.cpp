#include "query/TiedMatches.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

#include "common/Fatal.h"

namespace axf::query {

using xml::Tree;

void TiedMatches::record(const Tree* t, Kind kind, std::span<const Tree* const> parts) {
    // The parts are copied first: they may be those of t's expansion.
    const Tree** copy = nullptr;
    if (!parts.empty()) {
        copy = static_cast<const Tree**>(xml::Arena::allocate(sizeof(const Tree*) * parts.size(), alignof(const Tree*)));
        std::copy(parts.begin(), parts.end(), copy);
    }
    const Expansion e{kind, std::span<const Tree* const>(copy, parts.size())};
    if (Slot& s = table_[slotOf(t)]; s.tree == t) {
        records_[s.index] = e;
        return;
    }
    if (records_.size() >= recordLimit_) {
        limitReached_ = true;
        throw RecordLimitReached{};
    }
    if ((records_.size() + 1) * 2 > table_.size()) growTable();
    if (records_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("TiedMatches::record: more expansions than a table can hold");
    table_[slotOf(t)] = Slot{t, std::uint32_t(records_.size())};
    records_.push_back(e);
}

void TiedMatches::growTable() {
    std::vector<Slot> old = std::move(table_);
    const std::size_t size = std::max<std::size_t>(1024, 2 * old.size());
    table_.assign(size, Slot{});
    shift_ = 64 - std::countr_zero(size);
    for (const Slot& s : old)
        if (s.tree) table_[slotOf(s.tree)] = s;
}

void TiedMatches::noteJoin(std::span<const Tree* const> operands) {
    if (!inOrder_) return;
    // Only the runs after a tree of several matches are numbered, from the
    // right, each from the one after it.
    std::size_t leftmost = operands.size();
    for (std::size_t i = 0; i + 1 < operands.size(); ++i)
        if (find(operands[i])) {
            leftmost = i;
            break;
        }
    std::uint64_t after = 0;  // the number of the operands after slot i - 1
    for (std::size_t i = operands.size(); i-- > leftmost + 1;) {
        after = runs_.try_emplace(RunKey{operands[i], after}, runs_.size() + 1).first->second;
        const Tree* left = operands[i - 1];
        if (!find(left)) continue;
        auto [it, fresh] = joinedBefore_.try_emplace(left, after);
        if (!fresh && it->second != after) {
            inOrder_ = false;
            return;
        }
    }
}

const Tree* TiedMatches::resolvedPart(const Tree* t, const std::function<const Tree*(const Tree*)>& resolve) {
    if (auto it = resolved_.find(t); it != resolved_.end()) return it->second;
    const Tree* r = resolve(t);
    resolved_.emplace(t, r);
    if (find(t)) recordResolved(t, r, resolve);
    return r;
}

void TiedMatches::recordResolved(const Tree* from, const Tree* to, const std::function<const Tree*(const Tree*)>& resolve) {
    const Expansion* e = find(from);
    if (!e) return;
    // The parts are read before anything is recorded: recording may add
    // entries, and `to` may be `from` itself.
    const Kind kind = e->kind;
    std::vector<const Tree*> parts(e->parts.begin(), e->parts.end());
    for (const Tree*& p : parts) p = resolvedPart(p, resolve);
    record(to, kind, parts);
}

// ---------------------------------------------------------------------------

index::EntryList TiedMatches::expanded(const index::EntryList& entries) const {
    TiedMatchCursor cursor(
        *this, [](const Tree* t) { return t; }, [](const Tree* t) -> const xml::XMLNode& { return t->value; },
        TiedMatchCursor::Nodes::Kept);
    index::EntryList out;
    out.reserve(entries.size());
    for (const index::EmbeddingEntry& e : entries) {
        if (!find(e.tree)) {
            out.push_back(e);
            continue;
        }
        for (const Tree* m = cursor.start(e.tree); m; m = cursor.next()) {
            out.push_back(e);
            out.back().tree = m;
        }
    }
    return out;
}

TiedMatchCursor::TiedMatchCursor(const TiedMatches& tied, Single single, Root root, Nodes nodes)
    : tied_(tied), single_(std::move(single)), root_(std::move(root)), made_(nodes) {}

void TiedMatchCursor::narrow(const Tree* t, std::span<const Tree* const> parts) {
    Narrowed& n = narrowed_[t];
    n.parts.assign(parts.begin(), parts.end());
    n.expansion = TiedMatches::Expansion{TiedMatches::Kind::Alternatives, n.parts};
    refusedTop_ = nullptr;
    forgetRefusedAlternatives();
    forgetClasses();
}

const TiedMatches::Expansion* TiedMatchCursor::expansionOf(const Tree* t) const {
    if (!narrowed_.empty())
        if (auto it = narrowed_.find(t); it != narrowed_.end()) return &it->second.expansion;
    return tied_.find(t);
}

void TiedMatchCursor::init(State& s, const Tree* t) {
    s.tree = t;
    s.expansion = expansionOf(t);
    s.alternative = 0;
    if (!s.expansion) {
        s.parts.clear();
        return;
    }
    const std::span<const Tree* const> parts = s.expansion->parts;
    const std::size_t n = s.expansion->kind == TiedMatches::Kind::Joined ? parts.size() : 1;
    s.parts.resize(n);
    for (std::size_t i = 0; i < n; ++i) init(s.parts[i], parts[i]);
}

bool TiedMatchCursor::advance(State& s) {
    if (!s.expansion) return false;
    const std::span<const Tree* const> parts = s.expansion->parts;
    switch (s.expansion->kind) {
        case TiedMatches::Kind::Alternatives:
            if (advance(s.parts[0])) return true;
            if (++s.alternative == parts.size()) return false;
            init(s.parts[0], parts[s.alternative]);
            return true;
        case TiedMatches::Kind::Wrapped: return advance(s.parts[0]);
        case TiedMatches::Kind::Joined:
            for (std::size_t i = s.parts.size(); i-- > 0;) {
                if (!advance(s.parts[i])) continue;
                for (std::size_t j = i + 1; j < s.parts.size(); ++j) init(s.parts[j], parts[j]);
                return true;
            }
            return false;
    }
    return false;
}

bool TiedMatchCursor::readsNothing(const Tree* t, const Reads& reads) {
    if (const bool* known = readsNothing_.find(t)) return *known;
    const TiedMatches::Expansion* e = tied_.find(t);
    bool nothing = true;
    if (!e)
        nothing = !reads(t);
    else
        for (const Tree* p : e->parts)
            if (!readsNothing(p, reads)) {
                nothing = false;
                break;
            }
    readsNothing_.insert(t, nothing);
    return nothing;
}

bool TiedMatchCursor::advancePastReads(State& s, const Reads& reads) {
    if (!s.expansion || readsNothing(s.tree, reads)) return false;
    const std::span<const Tree* const> parts = s.expansion->parts;
    switch (s.expansion->kind) {
        case TiedMatches::Kind::Alternatives: {
            if (advancePastReads(s.parts[0], reads)) return true;
            // Alternatives that read nothing after one that reads nothing
            // hold the same trees read: none.
            const bool none = readsNothing(parts[s.alternative], reads);
            do {
                if (++s.alternative == parts.size()) return false;
            } while (none && readsNothing(parts[s.alternative], reads));
            init(s.parts[0], parts[s.alternative]);
            return true;
        }
        case TiedMatches::Kind::Wrapped: return advancePastReads(s.parts[0], reads);
        case TiedMatches::Kind::Joined: {
            // The parts after the last one that reads something read nothing
            // in any state; that part's states up to its next other reads
            // are passed over with them. Before it, a part's next state
            // starts the parts after it anew, whose first states may read
            // other trees: those advance one state at a time.
            std::size_t last = s.parts.size();
            while (last > 0 && readsNothing(parts[last - 1], reads)) --last;
            if (last == 0) return false;
            std::size_t i = last - 1;
            if (!advancePastReads(s.parts[i], reads)) {
                for (;;) {
                    if (i == 0) return false;
                    if (advance(s.parts[--i])) break;
                }
            }
            for (std::size_t j = i + 1; j < s.parts.size(); ++j) init(s.parts[j], parts[j]);
            return true;
        }
    }
    return false;
}

void TiedMatchCursor::appendRead(const State& s, const Reads& reads, Run& out) {
    if (!s.expansion) {
        if (reads(s.tree)) out.push_back(s.tree);
        return;
    }
    if (readsNothing(s.tree, reads)) return;
    for (const State& p : s.parts) appendRead(p, reads, out);
}

bool TiedMatchCursor::settle(State& s, const Reads& reads, const RefusedRun& refused, Run& before) {
    // A state that reads nothing more holds the trees read before it alone.
    if (readsNothing(s.tree, reads)) return !refused(before);
    if (!s.expansion) {
        before.push_back(s.tree);
        const bool kept = !refused(before);
        before.pop_back();
        return kept;
    }
    const std::span<const Tree* const> parts = s.expansion->parts;
    switch (s.expansion->kind) {
        case TiedMatches::Kind::Alternatives: {
            if (settle(s.parts[0], reads, refused, before)) return true;
            // Each later alternative starts at its first state: one refused
            // in every state is so again in this generation. The record
            // stays where it is while the walk below adds others; it is
            // made at the first alternative refused.
            RefusedAlternatives* known = keepAlternatives_ ? knownRefusedAlternatives(s.tree, before) : nullptr;
            for (;;) {
                if (++s.alternative == parts.size()) return false;
                if (known && (s.alternative = known->firstFrom(s.alternative)) == parts.size()) return false;
                init(s.parts[0], parts[s.alternative]);
                if (settle(s.parts[0], reads, refused, before)) return true;
                if (!keepAlternatives_) continue;
                if (!known) known = &newRefusedAlternatives(s.tree, before);
                known->refuse(s.alternative, parts.size());
            }
        }
        case TiedMatches::Kind::Wrapped: return settle(s.parts[0], reads, refused, before);
        case TiedMatches::Kind::Joined: {
            // The last part that may hold trees read; the parts after it
            // read nothing.
            std::size_t last = parts.size();
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (!readsNothing(parts[i], reads)) last = i;
            // The parts from `fresh` on were started at their first states
            // with the parts before them as they stand.
            std::size_t fresh = last + 1;
            for (;;) {
                const std::size_t mark = before.size();
                for (std::size_t i = 0; i < last; ++i) appendRead(s.parts[i], reads, before);
                const bool kept = settle(s.parts[last], reads, refused, before);
                before.resize(mark);
                if (kept) return true;
                // While every state of the parts after i from their first
                // ones on is refused, so it is again after each later state
                // of part i that holds the same trees read: part i moves to
                // its next other trees read, or is spent at once where it
                // reads nothing.
                bool spentFromFirst = fresh <= last;
                std::size_t i = last;
                for (;;) {
                    if (i == 0) return false;
                    --i;
                    if (!spentFromFirst) {
                        if (advance(s.parts[i])) break;
                    } else if (!readsNothing(parts[i], reads) && advancePastReads(s.parts[i], reads)) {
                        break;
                    }
                    spentFromFirst = spentFromFirst && fresh <= i;
                }
                for (std::size_t j = i + 1; j < s.parts.size(); ++j) init(s.parts[j], parts[j]);
                fresh = std::min(fresh, i + 1);
            }
        }
    }
    return true;
}

Tree& TiedMatchCursor::freshNode() {
    if (usedNodes_ == nodes_.size()) {
        const std::size_t size = blocks_.empty() ? 8 : 2 * blocks_.back().size;
        blocks_.push_back(NodeBlock{std::make_unique<Tree[]>(size), size});
        for (std::size_t i = 0; i < size; ++i) nodes_.push_back(&blocks_.back().nodes[i]);
        kids_.resize(nodes_.size());
        rootOf_.resize(nodes_.size(), nullptr);
    }
    kids_[usedNodes_].clear();
    return *nodes_[usedNodes_++];
}

const Tree* TiedMatchCursor::build(const State& s) {
    if (!s.expansion) return single_(s.tree);
    if (s.expansion->kind == TiedMatches::Kind::Alternatives) return build(s.parts[0]);
    // The parts are made before this node's child list is taken: making them
    // may add lists. They wait on one stack shared by every level: each
    // level takes its own off the top before it returns.
    const std::size_t base = madeParts_.size();
    for (const State& p : s.parts) {
        const Tree* m = build(p);
        madeParts_.push_back(m);
    }
    const std::span<const Tree* const> made(madeParts_.data() + base, s.parts.size());
    auto gather = [&](std::vector<const Tree*>& kids) {
        if (s.expansion->kind == TiedMatches::Kind::Wrapped) {
            kids.push_back(made[0]);
            return;
        }
        for (const Tree* m : made) kids.insert(kids.end(), m->kids, m->kids + m->kidCount);
    };
    const Tree* out = nullptr;
    if (made_ == Nodes::Kept) {
        std::vector<const Tree*> kids;
        gather(kids);
        out = xml::makeTree(root_(s.tree), kids);
    } else {
        const std::size_t index = usedNodes_;
        Tree& node = freshNode();
        std::vector<const Tree*>& kids = kids_[index];
        gather(kids);
        // A node made for the same tree as in the last match keeps its root.
        if (rootOf_[index] != s.tree) {
            node.value = root_(s.tree);
            rootOf_[index] = s.tree;
        }
        node.kids = kids.data();
        node.kidCount = xml::childCount(kids.size());
        out = &node;
    }
    madeParts_.resize(base);
    return out;
}

const Tree* TiedMatchCursor::start(const Tree* t) {
    startUnmade(t);
    usedNodes_ = 0;
    return build(top_);
}

void TiedMatchCursor::startUnmade(const Tree* t) {
    ++starts_;
    init(top_, t);
    // A new entry's trees may have other roots than the last one's.
    std::fill(rootOf_.begin(), rootOf_.end(), nullptr);
}

const Tree* TiedMatchCursor::next() {
    if (!advance(top_)) return nullptr;
    usedNodes_ = 0;
    return build(top_);
}

const Tree* TiedMatchCursor::nextReadingOther(const Reads& reads) {
    if (!advancePastReads(top_, reads)) return nullptr;
    usedNodes_ = 0;
    return build(top_);
}

const Tree* TiedMatchCursor::nextNotRefused(const Reads& reads, const RefusedRun& refused) {
    Run before;
    if (!advancePastReads(top_, reads) || !settle(top_, reads, refused, before)) return nullptr;
    usedNodes_ = 0;
    return build(top_);
}

const Tree* TiedMatchCursor::nextNotRefused(const Reads& reads, const RefusedRun& refused, std::uint64_t generation) {
    if (generation != alternativesGeneration_) {
        forgetRefusedAlternatives();
        alternativesGeneration_ = generation;
    }
    keepAlternatives_ = true;
    const Tree* m = nullptr;
    try {
        m = nextNotRefused(reads, refused);
    } catch (...) {
        keepAlternatives_ = false;
        throw;
    }
    keepAlternatives_ = false;
    return m;
}

void TiedMatchCursor::forgetRefusedAlternatives() {
    // A map emptied often keeps the room it grew to: dropped where it is
    // mostly empty room.
    if (refusedAlternatives_.bucket_count() > 4 * refusedAlternatives_.size() + 64)
        refusedAlternatives_ = {};
    else
        refusedAlternatives_.clear();
}

TiedMatchCursor::RefusedAlternatives* TiedMatchCursor::knownRefusedAlternatives(const Tree* t, const Run& before) {
    const auto at = refusedAlternatives_.find(t);
    return at != refusedAlternatives_.end() && at->second.before == before ? &at->second : nullptr;
}

TiedMatchCursor::RefusedAlternatives& TiedMatchCursor::newRefusedAlternatives(const Tree* t, const Run& before) {
    RefusedAlternatives& known = refusedAlternatives_[t];
    known.before = before;
    known.next.clear();
    return known;
}

std::size_t TiedMatchCursor::RefusedAlternatives::firstFrom(std::size_t a) {
    if (next.empty()) return a;
    // The chain is shortened on the way, each pointer to the one after next.
    while (next[a] != a) {
        const std::uint32_t after = next[next[a]];
        next[a] = after;
        a = after;
    }
    return a;
}

void TiedMatchCursor::RefusedAlternatives::refuse(std::size_t a, std::size_t count) {
    if (next.empty()) {
        if (count >= std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("TiedMatchCursor: more alternatives than a chain can hold");
        next.resize(count + 1);
        for (std::size_t i = 0; i <= count; ++i) next[i] = std::uint32_t(i);
    }
    next[a] = std::uint32_t(a + 1);
}

bool TiedMatchCursor::holdsOnlyRefused(const Tree* t) {
    const TiedMatches::Expansion* e = expansionOf(t);
    if (!e) return !(*seekReads_)(t) || (*seekRefused_)(t);
    if (readsNothing(t, *seekReads_)) return true;
    // Kept apart while the parts are looked up below, which may move the
    // table's slots (t lies below none of them).
    RefusedFrom known = *refusedFrom_.tryEmplace(t).first;
    while (!known.every && known.from < e->parts.size() && holdsOnlyRefused(e->parts[known.from])) ++known.from;
    known.every = known.from == e->parts.size();
    *refusedFrom_.find(t) = known;
    return known.every;
}

bool TiedMatchCursor::holdsUnrefusedNow(const State& s) {
    if (holdsOnlyRefused(s.tree)) return false;
    if (!s.expansion) return true;
    for (const State& p : s.parts)
        if (holdsUnrefusedNow(p)) return true;
    return false;
}

bool TiedMatchCursor::advanceParts(State& s, std::size_t from, std::size_t to) {
    const std::span<const Tree* const> parts = s.expansion->parts;
    for (std::size_t i = to; i-- > from;) {
        if (!advance(s.parts[i])) continue;
        for (std::size_t j = i + 1; j < to; ++j) init(s.parts[j], parts[j]);
        return true;
    }
    return false;
}

bool TiedMatchCursor::seekUnrefused(State& s, bool after) {
    if (holdsOnlyRefused(s.tree)) return false;
    if (!s.expansion) return !after;
    const std::span<const Tree* const> parts = s.expansion->parts;
    switch (s.expansion->kind) {
        case TiedMatches::Kind::Alternatives:
            if (seekUnrefused(s.parts[0], after)) return true;
            for (;;) {
                if (++s.alternative == parts.size()) return false;
                if (holdsOnlyRefused(parts[s.alternative])) continue;
                init(s.parts[0], parts[s.alternative]);
                if (seekUnrefused(s.parts[0], false)) return true;
            }
        case TiedMatches::Kind::Wrapped: return seekUnrefused(s.parts[0], after);
        case TiedMatches::Kind::Joined: return seekUnrefusedJoined(s, s.parts.size(), after);
    }
    return false;
}

bool TiedMatchCursor::seekUnrefusedJoined(State& s, std::size_t end, bool after) {
    const std::span<const Tree* const> parts = s.expansion->parts;
    // The last part that holds a tree not refused in some state: the parts
    // after it hold none in any, and it holds one from its first state on.
    std::size_t last = end;
    while (last > 0 && holdsOnlyRefused(parts[last - 1])) --last;
    if (last == 0) return false;
    const std::size_t i = last - 1;
    for (;;) {
        bool before = false;
        for (std::size_t j = 0; j < i && !before; ++j) before = holdsUnrefusedNow(s.parts[j]);
        if (before) {
            // Every state holds it until the parts before i move.
            if (!after) return true;
            if (!advanceParts(s, 0, end)) return false;
            after = false;
            continue;
        }
        // The parts before i hold only trees refused: the state holds one
        // not refused exactly where part i does.
        const bool here = holdsUnrefusedNow(s.parts[i]);
        if (!after && here) return true;
        if (after && here && advanceParts(s, i + 1, end)) return true;
        if (seekUnrefused(s.parts[i], true)) {
            for (std::size_t j = i + 1; j < end; ++j) init(s.parts[j], parts[j]);
            return true;
        }
        // Part i is spent: the parts before it move on, and it starts again
        // at its first state, from which it holds one.
        if (i == 0 || !advanceParts(s, 0, i)) return false;
        for (std::size_t j = i; j < end; ++j) init(s.parts[j], parts[j]);
        after = false;
    }
}

const Tree* TiedMatchCursor::nextHoldingUnrefused(const Reads& reads, const RefusedAlone& refusedAlone,
                                                  std::uint64_t generation) {
    if (refusedSinceStart_ || generation != refusedGeneration_ || top_.tree != refusedTop_) {
        refusedFrom_.clear();
        refusedGeneration_ = generation;
        refusedTop_ = top_.tree;
        refusedSinceStart_ = false;
    }
    return seekHoldingUnrefused(reads, refusedAlone);
}

const Tree* TiedMatchCursor::nextNotRefusedTreeByTree(const Reads& reads, const RefusedRun& refused) {
    if (!refusedSinceStart_ || refusedStart_ != starts_ || top_.tree != refusedTop_) {
        refusedFrom_.clear();
        refusedStart_ = starts_;
        refusedTop_ = top_.tree;
        refusedSinceStart_ = true;
    }
    const RefusedAlone alone = [&](const Tree* t) {
        oneTree_.assign(1, t);
        return refused(oneTree_);
    };
    return seekHoldingUnrefused(reads, alone);
}

const Tree* TiedMatchCursor::seekHoldingUnrefused(const Reads& reads, const RefusedAlone& refusedAlone) {
    seekReads_ = &reads;
    seekRefused_ = &refusedAlone;
    const bool found = seekUnrefused(top_, true);
    seekReads_ = nullptr;
    seekRefused_ = nullptr;
    if (!found) return nullptr;
    usedNodes_ = 0;
    return build(top_);
}

namespace {

// The class of a match made of a match of class a and one of class b.
constexpr std::uint8_t sumClass(std::uint8_t a, std::uint8_t b) {
    if (a == TiedMatchCursor::kRefusesAll || b == TiedMatchCursor::kRefusesAll) return TiedMatchCursor::kRefusesAll;
    if (a == TiedMatchCursor::kCountsNothing) return b;
    if (b == TiedMatchCursor::kCountsNothing) return a;
    return TiedMatchCursor::kSeveral;
}

// The classes of the matches made of one of the classes x and one of y.
std::uint8_t sumClasses(std::uint8_t x, std::uint8_t y) {
    std::uint8_t out = 0;
    for (std::uint8_t a = 1; a <= TiedMatchCursor::kRefusesAll; a = std::uint8_t(a << 1))
        if (x & a)
            for (std::uint8_t b = 1; b <= TiedMatchCursor::kRefusesAll; b = std::uint8_t(b << 1))
                if (y & b) out |= sumClass(a, b);
    return out;
}

// The classes c such that a match of class `before`, then one of class c,
// then one of some class of `after` is of a class wanted.
std::uint8_t wantedBetween(std::uint8_t before, std::uint8_t after, std::uint8_t wanted) {
    std::uint8_t out = 0;
    for (std::uint8_t c = 1; c <= TiedMatchCursor::kRefusesAll; c = std::uint8_t(c << 1))
        if (sumClasses(sumClass(before, c), after) & wanted) out |= c;
    return out;
}

}  // namespace

std::uint8_t TiedMatchCursor::classesOf(const Tree* t) {
    if (const Classes* known = classes_.find(t)) return known->mask;
    const TiedMatches::Expansion* e = expansionOf(t);
    Classes c;
    if (!e) {
        c.mask = (*classify_)(t);
    } else {
        // The parts are looked up first: that may move the table's slots.
        const std::span<const Tree* const> parts = e->parts;
        switch (e->kind) {
            case TiedMatches::Kind::Alternatives:
                for (const Tree* p : parts) {
                    const std::uint8_t m = classesOf(p);
                    for (std::size_t b = 0; b < 5; ++b)
                        if (m >> b & 1) ++c.counts[b];
                    c.mask |= m;
                }
                break;
            case TiedMatches::Kind::Wrapped: c.mask = classesOf(parts[0]); break;
            case TiedMatches::Kind::Joined:
                c.mask = kCountsNothing;
                for (const Tree* p : parts) c.mask = sumClasses(c.mask, classesOf(p));
                break;
        }
        const std::size_t n = e->kind == TiedMatches::Kind::Wrapped ? 1 : parts.size();
        for (std::size_t i = 0; i < n; ++i) classParents_[parts[i]].push_back(t);
    }
    classes_.insert(t, c);
    return c.mask;
}

void TiedMatchCursor::classChanged(const Tree* t, std::uint8_t from, std::uint8_t to) {
    if (from == to) return;
    classes_.find(t)->mask = to;
    const std::vector<const Tree*>* above = classParents_.find(t);
    if (!above) return;
    // Copied: the trees above are changed while it is read.
    const std::vector<const Tree*> parents = *above;
    for (const Tree* p : parents) {
        const TiedMatches::Expansion* e = expansionOf(p);
        Classes& c = *classes_.find(p);
        const std::uint8_t was = c.mask;
        std::uint8_t now = 0;
        switch (e->kind) {
            case TiedMatches::Kind::Alternatives:
                for (std::size_t b = 0; b < 5; ++b) {
                    if (from >> b & 1) --c.counts[b];
                    if (to >> b & 1) ++c.counts[b];
                    if (c.counts[b] != 0) now |= std::uint8_t(1 << b);
                }
                break;
            case TiedMatches::Kind::Wrapped: now = to; break;
            case TiedMatches::Kind::Joined:
                now = kCountsNothing;
                for (const Tree* q : e->parts) now = sumClasses(now, classes_.find(q)->mask);
                break;
        }
        classChanged(p, was, now);
    }
}

std::uint8_t TiedMatchCursor::classNow(const State& s) {
    if (!s.expansion) return classesOf(s.tree);
    if (s.expansion->kind != TiedMatches::Kind::Joined) return classNow(s.parts[0]);
    std::uint8_t c = kCountsNothing;
    for (const State& p : s.parts) c = sumClass(c, classNow(p));
    return c;
}

bool TiedMatchCursor::seekClass(State& s, bool after, std::uint8_t wanted) {
    if ((classesOf(s.tree) & wanted) == 0) return false;
    if (!s.expansion) return !after;
    const std::span<const Tree* const> parts = s.expansion->parts;
    switch (s.expansion->kind) {
        case TiedMatches::Kind::Alternatives:
            if (seekClass(s.parts[0], after, wanted)) return true;
            for (;;) {
                if (++s.alternative == parts.size()) return false;
                if ((classesOf(parts[s.alternative]) & wanted) == 0) continue;
                init(s.parts[0], parts[s.alternative]);
                if (seekClass(s.parts[0], false, wanted)) return true;
            }
        case TiedMatches::Kind::Wrapped: return seekClass(s.parts[0], after, wanted);
        case TiedMatches::Kind::Joined: {
            if (!after && (classNow(s) & wanted) != 0) return true;
            // The classes of the parts from i on, each from its first
            // state; those of the parts before i as they stand.
            const std::size_t m = s.parts.size();
            std::vector<std::uint8_t> from(m + 1, kCountsNothing), before(m + 1, kCountsNothing);
            for (std::size_t i = m; i-- > 0;) from[i] = sumClasses(classesOf(parts[i]), from[i + 1]);
            for (std::size_t i = 0; i < m; ++i) before[i + 1] = sumClass(before[i], classNow(s.parts[i]));
            // The last part that can move to a state after which the parts
            // after it, started anew, complete a match of a class wanted;
            // those parts then each take their first state that still can.
            for (std::size_t i = m; i-- > 0;) {
                const std::uint8_t here = wantedBetween(before[i], from[i + 1], wanted);
                if (here == 0 || !seekClass(s.parts[i], true, here)) continue;
                std::uint8_t held = sumClass(before[i], classNow(s.parts[i]));
                for (std::size_t j = i + 1; j < m; ++j) {
                    init(s.parts[j], parts[j]);
                    if (!seekClass(s.parts[j], false, wantedBetween(held, from[j + 1], wanted)))
                        throw InternalError("TiedMatchCursor::nextOfClass: a class kept that no match has");
                    held = sumClass(held, classNow(s.parts[j]));
                }
                return true;
            }
            return false;
        }
    }
    return false;
}

const Tree* TiedMatchCursor::nextOfClass(const Classify& classify, std::uint8_t wanted, std::uint64_t generation) {
    if (generation != classGeneration_ || top_.tree != classTop_) {
        forgetClasses();
        classGeneration_ = generation;
        classTop_ = top_.tree;
    }
    classify_ = &classify;
    if (!seekClass(top_, true, wanted)) return nullptr;
    usedNodes_ = 0;
    return build(top_);
}

void TiedMatchCursor::reclassify(const Tree* t, const Classify& classify) {
    const Classes* known = classes_.find(t);
    if (!known || expansionOf(t)) return;
    classify_ = &classify;
    classChanged(t, known->mask, classify(t));
}

TiedMatchCursor::Run TiedMatchCursor::readIn(const Reads& reads) {
    Run run;
    appendRead(top_, reads, run);
    return run;
}

const Tree* TiedMatchCursor::again() {
    usedNodes_ = 0;
    return build(top_);
}

}  // namespace axf::query
