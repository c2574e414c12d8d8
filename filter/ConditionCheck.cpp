#include "filter/ConditionCheck.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "common/ByteClass.h"
#include "common/Fatal.h"
#include "common/MessageText.h"
#include "filter/ConditionCheckInternal.h"
#include "filter/Exp.h"
#include "filter/HeldPairs.h"
#include "filter/RemainingValue.h"
#include "query/MatchRemoval.h"
#include "query/NodeLabel.h"
#include "regex/Regexp.h"
#include "regex/WholeTextMatch.h"

namespace axf::filter {

using xml::ELNode;
using xml::Tree;
using xml::TreeList;
using xml::TXNode;

namespace {

// The label of a bound subtree's root, checking the shapes conditions cover.
const std::string& checkedLabel(const Tree* t, const char* fn) {
    if (const auto* el = std::get_if<ELNode>(&t->value)) {
        if (!el->attributes.empty()) throw InternalError(std::string(fn) + ": element \"" + el->name + "\" has attributes");
        return el->name;
    }
    if (const auto* tx = std::get_if<TXNode>(&t->value)) {
        if (!t->isLeaf()) throw InternalError(std::string(fn) + ": text \"" + tx->text + "\" has children");
        return tx->text;
    }
    xml::raiseIfFailure(t->value);
    throw InternalError(std::string(fn) + ": node is neither an element nor a text");
}

const Tree* textLeaf(std::string_view value) { return xml::text(query::escapeLabelValue(value)); }

// The shared texts read on this thread (SharedTextScope).
thread_local SharedTexts* sharedTextsRead = nullptr;

// Arithmetic modulo the prime 2^61 - 1.
constexpr std::uint64_t kHashPrime = (std::uint64_t(1) << 61) - 1;
constexpr std::uint64_t kHashBase = 1000003;
std::uint64_t reduced(std::uint64_t x) {
    x = (x & kHashPrime) + (x >> 61);
    return x >= kHashPrime ? x - kHashPrime : x;
}
// a * b for a, b below the prime, in halves of 31 and 30 bits.
std::uint64_t mulMod(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kLow31 = (std::uint64_t(1) << 31) - 1, kLow30 = (std::uint64_t(1) << 30) - 1;
    const std::uint64_t ah = a >> 31, al = a & kLow31, bh = b >> 31, bl = b & kLow31;
    const std::uint64_t mid = al * bh + ah * bl;
    return reduced(2 * ah * bh + (mid >> 30) + ((mid & kLow30) << 31) + al * bl);
}
std::uint64_t powMod(std::uint64_t b, std::size_t e) {
    std::uint64_t r = 1;
    for (; e != 0; e >>= 1, b = mulMod(b, b))
        if (e & 1) r = mulMod(r, b);
    return r;
}

// The tested texts of elements (the text of every text node below, each
// followed by one blank), derived once for the run. The text of an element
// is the concatenation of its children's texts, so the text of a subtree
// bound inside one whose text was derived before is a piece of it: one
// buffer holds the texts derived so far, and each element that a walk
// passes is kept as its range in the buffer. Elements with few nodes below
// are cheaper to walk again than to keep, and are not kept. Subtrees tested
// outermost first (document order, as results come) are walked once in all;
// an element tested after one inside it copies that one's text, and is not
// kept, so that memory stays within the document's text. Walked with a stack
// of open elements, never by recursion (a bound subtree is as deep as the
// document).
class TextMemo {
public:
    // The text of the element t; valid until the next call. `fn` names the
    // caller in the message of a node that conditions do not cover.
    std::string_view textOf(const Tree* t, const char* fn) {
        buffer_.resize(kept_);  // what the last call left beyond the kept ranges
        const Range whole = walk(t, fn);
        return std::string_view(buffer_).substr(whole.start, whole.end - whole.start);
    }

private:
    struct Range {
        std::size_t start = 0, end = 0;
    };
    // Elements with fewer nodes below them are not kept.
    static constexpr std::size_t kKeptFromNodes = 16;

    void appendKept(const Range& r) {
        // Appending a piece of the buffer to itself is safe: the string
        // copies the piece before it lets go of its old storage.
        buffer_.append(buffer_, r.start, r.end - r.start);
    }

    Range walk(const Tree* t, const char* fn) {
        checkedLabel(t, fn);
        if (const Range* r = ranges_.find(t)) return *r;
        struct Open {
            const Tree* node;
            std::uint32_t next;
            std::size_t start;   // where its text begins in the buffer
            std::size_t walked;  // nodes walked before it
        };
        std::vector<Open> open{{t, 0, buffer_.size(), 0}};
        std::size_t walked = 1;
        // Where this walk first copied a kept text: the copy and what holds
        // it are not kept, so that the kept part of the buffer holds each
        // text of the document at most once.
        std::size_t copiedAt = std::string::npos;
        for (;;) {
            Open& top = open.back();
            if (top.next < top.node->kidCount) {
                const Tree* c = top.node->kids[top.next++];
                const std::string& label = checkedLabel(c, fn);
                ++walked;
                if (std::holds_alternative<TXNode>(c->value)) {
                    buffer_ += query::getLabelComponent(label, 1);
                    buffer_ += ' ';
                } else if (const Range* r = ranges_.find(c)) {
                    copiedAt = std::min(copiedAt, buffer_.size());
                    appendKept(*r);
                } else {
                    open.push_back({c, 0, buffer_.size(), walked});
                }
                continue;
            }
            const Range r{top.start, buffer_.size()};
            if (walked - top.walked >= kKeptFromNodes && r.end <= copiedAt) {
                ranges_.insert(top.node, r);
                kept_ = std::max(kept_, r.end);
            }
            open.pop_back();
            if (open.empty()) return r;
        }
    }

    std::string buffer_;
    std::size_t kept_ = 0;  // the buffer up to here holds kept ranges
    SubtreeMemo<Range> ranges_;
};

// The value a leaf's label holds (a text, or an element's name): read in
// place where nothing in it is escaped (the view then lives as long as the
// label, and `inLabel` is set), else unescaped into `unescaped`. A long text
// is neither copied nor unescaped byte by byte.
std::string_view leafValueOf(std::string_view label, std::string& unescaped, bool* inLabel = nullptr) {
    std::size_t end = query::findLabelCaret(label);
    if (end == std::string_view::npos) end = label.size();
    const std::string_view value = label.substr(0, end);
    const bool plain = value.find('\\') == std::string_view::npos;
    if (inLabel) *inLabel = plain;
    if (plain) return value;
    unescaped = query::getLabelComponent(label, 1);
    return unescaped;
}

// The value an expression condition reads: a text's text, an element's name
// when it has no children, else the texts below it joined by single blanks.
// Valid until the next call with `texts` or `scratch`, or, where `inLabel`
// is set, as long as t's label (the tree's own nodes live for the run).
std::string_view conditionValueView(const Tree* t, TextMemo& texts, std::string& scratch, bool* inLabel = nullptr) {
    if (inLabel) *inLabel = false;
    if (const SharedText* shared = sharedTextOf(t)) return shared->value;
    if (const query::RemovalOverlay* overlay = overlayOfElementAt(t)) {
        const std::int64_t p = query::labelNumber(t, 2);
        std::optional<std::string> value = remainingWholeValue(*overlay, p);
        scratch = value ? std::move(*value) : std::string(overlay->document().label(p));
        return scratch;
    }
    const std::string& label = checkedLabel(t, "conditionValue");
    if (std::holds_alternative<TXNode>(t->value) || t->isLeaf()) return leafValueOf(label, scratch, inLabel);
    std::string_view text = texts.textOf(t, "conditionValue");
    if (!text.empty()) text.remove_suffix(1);
    return text;
}

// Hands the texts below the element t to `read` in document order, with a
// stack of open elements, for as long as it returns true.
template <class Read>
void readTextsBelow(const Tree* t, Read read) {
    struct Open {
        const Tree* node;
        std::uint32_t next;
    };
    std::vector<Open> open{{t, 0}};
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.node->kidCount) {
            open.pop_back();
            continue;
        }
        const Tree* c = top.node->kids[top.next++];
        const std::string& label = checkedLabel(c, "conditionValue");
        if (!std::holds_alternative<TXNode>(c->value))
            open.push_back({c, 0});
        else if (!read(query::getLabelComponent(label, 1)))
            return;
    }
}

// The value of the element t, which has children, as ValueBeginning reads
// it (RemainingValue.h): only as far as the beginning stands for the value.
std::optional<std::string> beginningOf(const Tree* t, std::size_t enough, bool* cut) {
    ValueBeginning beginning(enough);
    readTextsBelow(t, [&](std::string_view text) { return beginning.read(text); });
    return beginning.value(cut);
}

std::string conditionValueWith(const Tree* t, TextMemo& texts) {
    std::string scratch;
    return std::string(conditionValueView(t, texts, scratch));
}

}  // namespace

std::uint64_t extendedHash(std::uint64_t hash, std::string_view more) {
    for (const char c : more) {
        hash = mulMod(hash, kHashBase) + static_cast<unsigned char>(c) + 1;
        if (hash >= kHashPrime) hash -= kHashPrime;
    }
    return hash;
}

std::uint64_t textHash(std::string_view text) { return extendedHash(0, text); }

std::uint64_t rangeHash(std::uint64_t toPrefix, std::uint64_t fromPrefix, std::size_t length) {
    const std::uint64_t shifted = mulMod(fromPrefix, powMod(kHashBase, length));
    return toPrefix >= shifted ? toPrefix - shifted : toPrefix + kHashPrime - shifted;
}

SharedTextScope::SharedTextScope(SharedTexts* texts) : previous_(sharedTextsRead) { sharedTextsRead = texts; }
SharedTextScope::~SharedTextScope() { sharedTextsRead = previous_; }

const SharedText* sharedTextOf(const Tree* t) { return sharedTextsRead ? sharedTextsRead->find(t) : nullptr; }

const Tree* sharedTextLeaf(std::string_view text, std::uint64_t hash, std::string_view tested) {
    if (!sharedTextsRead) return textLeaf(text);
    // The leaf's own label is never read while the scope is open.
    const Tree* leaf = xml::text(std::string());
    sharedTextsRead->insert(leaf, SharedText{text, tested, hash});
    return leaf;
}

namespace {
// The scopes open on this thread, the last opened last (they may close in
// any order).
thread_local std::vector<ElementsAtScope*> elementsAtRead;
}  // namespace

ElementsAtScope::ElementsAtScope(query::RemovalOverlay* overlay) : overlay_(overlay) { elementsAtRead.push_back(this); }
ElementsAtScope::~ElementsAtScope() { elementsAtRead.erase(std::find(elementsAtRead.begin(), elementsAtRead.end(), this)); }

const Tree* ElementsAtScope::elementAt(std::int64_t position) {
    const index::DocumentTree& d = overlay_->document();
    const Tree* below = xml::text(std::string());
    const Tree* t =
        xml::makeTree(ELNode{query::makeLabel(d.label(position), position), {}}, std::span<const Tree* const>(&below, 1));
    made_.insert(t, 1);
    return t;
}

query::RemovalOverlay* overlayOfElementAt(const Tree* t) {
    // An element of any open scope is read in its overlay.
    for (auto it = elementsAtRead.rbegin(); it != elementsAtRead.rend(); ++it)
        if ((*it)->made_.find(t)) return (*it)->overlay_;
    return nullptr;
}

std::string extractText(const Tree* t) {
    if (const SharedText* shared = sharedTextOf(t))
        if (shared->tested.data()) return std::string(shared->tested);
    const std::string& label = checkedLabel(t, "extractText");
    if (std::holds_alternative<TXNode>(t->value)) return query::getLabelComponent(label, 1) + ' ';
    TextMemo texts;
    return std::string(texts.textOf(t, "extractText"));
}

std::string conditionValue(const Tree* t) {
    TextMemo texts;
    return conditionValueWith(t, texts);
}

// ---------------------------------------------------------------------------

namespace {

struct CompiledRegex {
    const RegexCondition* condition;
    std::optional<regex::Regex> regex;  // compiled on first use
    // Of each subtree tested so far, what it stays as when it passes (the
    // subtree, or its replacement text), null when it fails.
    SubtreeMemo<const Tree*> kept;

    const regex::Regex& get() {
        if (!regex) {
            regex = regex::Regex::compile(condition->pattern);
            if (!regex)
                throw Fatal("Attention: the regular expression \"" + cutForMessage(condition->pattern) +
                            "\" of the condition on " + cutForMessage(condition->variable) + " is not valid");
        }
        return *regex;
    }

    // The match that the search chooses covers the whole text. A match that
    // starts after the first character never does, so later starts are not
    // searched.
    bool passes(std::string_view text) {
        auto m = get().findAtStart(text);
        if (!m) return text.empty();
        return m->end == text.size();
    }

    // Whether a text passes, read through the whole-text automaton where
    // the pattern has one (no match is searched for), else searched. A text
    // that `stays` where it lies for the run (a piece of a shared text) is
    // read by strides between places a multiple of kStride bytes apart in
    // memory, and the state at its end is kept by the state at each such
    // place: nested pieces of one shared text that end together (a chain
    // of matches) read their own beginning, up to a place where a piece
    // read before stood in the same state, and no further.
    bool passesInPlace(std::string_view text, bool stays) {
        if (!wholeChecked) {
            wholeChecked = true;
            whole = regex::WholeTextMatcher::of(get());
        }
        if (whole) {
            std::optional<regex::WholeTextMatcher::State> s =
                stays ? readByStrides(text) : whole->advance(regex::WholeTextMatcher::kStart, text);
            if (s) return whole->coversWhole(*s);
            whole.reset();
            after.clear();
            afterStride.clear();
        }
        return passes(text);
    }

    static constexpr std::uintptr_t kStride = 256;
    struct StrideKey {
        const char* at;
        const char* end;
        regex::WholeTextMatcher::State before;
        bool operator==(const StrideKey&) const = default;
    };
    struct StrideHash {
        std::size_t operator()(const StrideKey& k) const {
            const std::uint64_t h = (std::uint64_t(reinterpret_cast<std::uintptr_t>(k.at)) * 0x9E3779B97F4A7C15ull) ^
                                    std::uint64_t(reinterpret_cast<std::uintptr_t>(k.end)) ^ (std::uint64_t(k.before) << 40);
            return std::size_t(h * 0xC2B2AE3D27D4EB4Full >> 16);
        }
    };

    std::optional<regex::WholeTextMatcher::State> readByStrides(std::string_view text) {
        const char* at = text.data();
        const char* const end = at + text.size();
        State s = regex::WholeTextMatcher::kStart;
        strideStates.clear();
        while (at != end && !whole->isDead(s)) {
            if (reinterpret_cast<std::uintptr_t>(at) % kStride == 0) {
                if (auto it = afterStride.find(StrideKey{at, end, s}); it != afterStride.end()) {
                    s = it->second;
                    break;
                }
                strideStates.emplace_back(at, s);
            }
            const std::uintptr_t next = (reinterpret_cast<std::uintptr_t>(at) / kStride + 1) * kStride;
            const std::size_t length = std::min(std::size_t(next - reinterpret_cast<std::uintptr_t>(at)), std::size_t(end - at));
            std::optional<State> n = whole->advance(s, std::string_view(at, length));
            if (!n) return std::nullopt;
            s = *n;
            at += length;
        }
        // (A dead state stays dead whatever follows.)
        for (const auto& [place, before] : strideStates) afterStride.emplace(StrideKey{place, end, before}, s);
        return s;
    }

    // Whether the element's tested text passes, read node by node through
    // the pattern's whole-text automaton without writing the text out; absent
    // when the pattern has none (or it grew past its limit), and the text is
    // searched. A subtree bound again after a change somewhere else in it (a
    // removal) shares its unchanged pieces with the one tested before, and
    // the state after each large piece is kept by the state before it: the
    // pieces are read once, not once per subtree that holds them.
    std::optional<bool> passesByPieces(const Tree* t) {
        if (!wholeChecked) {
            wholeChecked = true;
            whole = regex::WholeTextMatcher::of(get());
        }
        if (!whole) return std::nullopt;
        std::optional<State> s = readPieces(t);
        if (!s) {
            whole.reset();
            after.clear();
            afterStride.clear();
            return std::nullopt;
        }
        return whole->coversWhole(*s);
    }

    using State = regex::WholeTextMatcher::State;
    // Pieces with fewer nodes in them are read again rather than kept.
    static constexpr std::size_t kKeptFromNodes = 16;

    struct PieceKey {
        State before;
        const Tree* piece;
        bool operator==(const PieceKey&) const = default;
    };
    struct PieceHash {
        std::size_t operator()(const PieceKey& k) const {
            return std::size_t((std::uint64_t(reinterpret_cast<std::uintptr_t>(k.piece)) ^ (std::uint64_t(k.before) << 48)) *
                                   0x9E3779B97F4A7C15ull >>
                               16);
        }
    };

    // The state after the tested text of t (each text node's text and a
    // blank, in document order), walked with a stack of open elements.
    std::optional<State> readPieces(const Tree* t) {
        checkedLabel(t, "keepMatchingSubtrees");
        struct Open {
            const Tree* node;
            std::uint32_t next;
            State before;
            std::size_t walked;  // nodes walked before it
        };
        State s = regex::WholeTextMatcher::kStart;
        std::vector<Open> open{{t, 0, s, 0}};
        std::size_t walked = 1;
        for (;;) {
            if (whole->isDead(s)) {
                // Nothing read later revives the state: every open piece
                // ends dead too, and is kept so (a piece read again, from
                // a subtree that holds it, is then not walked again).
                for (const Open& o : open)
                    if (walked - o.walked >= kKeptFromNodes) after.emplace(PieceKey{o.before, o.node}, s);
                return s;
            }
            Open& top = open.back();
            if (top.next < top.node->kidCount) {
                const Tree* c = top.node->kids[top.next++];
                const std::string& label = checkedLabel(c, "keepMatchingSubtrees");
                ++walked;
                if (std::holds_alternative<TXNode>(c->value)) {
                    std::optional<State> n = whole->advance(s, query::getLabelComponent(label, 1));
                    if (n) n = whole->advance(*n, " ");
                    if (!n) return std::nullopt;
                    s = *n;
                } else if (auto it = after.find(PieceKey{s, c}); it != after.end()) {
                    s = it->second;
                } else {
                    open.push_back({c, 0, s, walked});
                }
                continue;
            }
            if (walked - top.walked >= kKeptFromNodes) after.emplace(PieceKey{top.before, top.node}, s);
            open.pop_back();
            if (open.empty()) return s;
        }
    }

    // Whether the tested text of the remaining element at the position, as
    // the removals so far left it, passes; read by position through the
    // whole-text automaton, absent where there is none (the caller then
    // searches the current subtree's text). A check after a removal reads
    // again only what the removal changed: the remaining nodes are read in
    // document order, each untouched element of kKeptFromNodes nodes or more
    // as one step (the state after it kept by the state before it), and
    // each changed element of many nodes through its children's pieces
    // (RemainingChildren), of which only those that changed are read again.
    std::optional<bool> passesAfterRemovals(query::RemovalOverlay& overlay, std::int64_t position) {
        if (!wholeChecked) {
            wholeChecked = true;
            whole = regex::WholeTextMatcher::of(get());
        }
        if (!whole) return std::nullopt;
        const std::int64_t last = overlay.document().last(position);
        const State start = regex::WholeTextMatcher::kStart;
        std::optional<State> s = last - position >= kChildPiecesFromNodes ? readByChildren(overlay, position, start, 1)
                                                                          : readRemaining(overlay, position + 1, last, start, 0);
        if (!s) {
            whole.reset();
            after.clear();
            afterStride.clear();
            afterAt.clear();
            remaining.clear();
            return std::nullopt;
        }
        return whole->coversWhole(*s);
    }

    // Changed elements of fewer nodes are read node by node.
    static constexpr std::int64_t kChildPiecesFromNodes = 256;
    // Changed elements read through their children's pieces inside one
    // another, at most: deeper ones are read node by node.
    static constexpr int kMostNestedPieces = 8;
    static constexpr State kNoState = 0xffffffffu;

    // The state after the remaining nodes of [from, to] (whole subtrees of
    // one parent, or all that lies below one node), read from s, with a
    // stack of the open untouched elements whose state after is kept.
    std::optional<State> readRemaining(query::RemovalOverlay& overlay, std::int64_t from, std::int64_t to, State s, int nested) {
        const index::DocumentTree& d = overlay.document();
        struct Open {
            std::int64_t position, last;
            State before;
        };
        std::vector<Open> open;
        for (std::int64_t q = from;;) {
            q = overlay.skipRemoved(q);
            for (; !open.empty() && open.back().last < q; open.pop_back())
                afterAt.emplace(PositionKey{open.back().before, open.back().position}, s);
            if (whole->isDead(s)) {
                // Every open element ends dead too (see readPieces).
                for (const Open& o : open) afterAt.emplace(PositionKey{o.before, o.position}, s);
                return s;
            }
            if (q > to) return s;
            if (d.isText(q)) {
                std::optional<State> n = whole->advance(s, d.label(q));
                if (n) n = whole->advance(*n, " ");
                if (!n) return std::nullopt;
                s = *n;
                ++q;
                continue;
            }
            const std::int64_t last = d.last(q);
            if (last - q >= std::int64_t(kKeptFromNodes) && !overlay.changedBelow(q)) {
                if (auto it = afterAt.find(PositionKey{s, q}); it != afterAt.end()) {
                    s = it->second;
                    q = last + 1;
                    continue;
                }
                open.push_back({q, last, s});
            } else if (last - q >= kChildPiecesFromNodes && nested < kMostNestedPieces && d.last(q + 1) != last &&
                       overlay.changedBelow(q)) {
                // (An element whose first child holds all below it is
                // stepped into, so that a chain of single children does not
                // use up the nesting.)
                std::optional<State> n = readByChildren(overlay, q, s, nested + 1);
                if (!n) return std::nullopt;
                s = *n;
                q = last + 1;
                continue;
            }
            ++q;
        }
    }

    // A changed element of many nodes, read as the sequence of its
    // children's pieces: a tree of segments over the children, each segment
    // keeping the state after it for the last two states before it. A
    // removal below a child makes the segments above that child unknown;
    // reading the element again reads those segments again, each from its
    // two halves, and the changed children themselves.
    struct SegmentStates {
        State before[2] = {kNoState, kNoState};
        State after[2] = {kNoState, kNoState};
    };
    struct RemainingChildren {
        std::vector<std::int64_t> children;   // positions, as the document has them
        std::size_t leaves = 1;               // a power of two, at least children.size()
        std::vector<SegmentStates> segments;  // 1 the whole, 2k and 2k + 1 the halves of k
        std::size_t removalsRead = 0;
    };

    std::optional<State> readByChildren(query::RemovalOverlay& overlay, std::int64_t position, State s, int nested) {
        const index::DocumentTree& d = overlay.document();
        const std::span<const std::int64_t> removals = overlay.removedInOrder();
        auto [it, fresh] = remaining.try_emplace(position);
        RemainingChildren& r = it->second;
        if (fresh) {
            for (std::int64_t c = position + 1, end = d.last(position); c <= end; c = d.last(c) + 1) r.children.push_back(c);
            while (r.leaves < r.children.size()) r.leaves *= 2;
            r.segments.resize(2 * r.leaves);
            r.removalsRead = removals.size();
        }
        // What the removals since the last reading changed.
        const std::int64_t last = d.last(position);
        for (; r.removalsRead < removals.size(); ++r.removalsRead) {
            const std::int64_t taken = removals[r.removalsRead];
            if (taken <= position || taken > last) continue;
            const auto child = std::upper_bound(r.children.begin(), r.children.end(), taken) - 1;
            for (std::size_t k = r.leaves + std::size_t(child - r.children.begin()); k >= 1; k /= 2) r.segments[k] = {};
        }
        return readSegment(overlay, r, 1, 0, r.leaves, s, nested);
    }

    // Segment k, over the children [lo, hi), read from s. Recursion over the
    // segments' levels alone (at most 64).
    std::optional<State> readSegment(query::RemovalOverlay& overlay, RemainingChildren& r, std::size_t k, std::size_t lo,
                                     std::size_t hi, State s, int nested) {
        if (lo >= r.children.size() || whole->isDead(s)) return s;
        SegmentStates& known = r.segments[k];
        for (int i = 0; i < 2; ++i)
            if (known.before[i] == s) return known.after[i];
        std::optional<State> n;
        if (hi - lo == 1) {
            const std::int64_t c = r.children[lo];
            n = readRemaining(overlay, c, overlay.document().last(c), s, nested);
        } else {
            const std::size_t mid = lo + (hi - lo) / 2;
            n = readSegment(overlay, r, 2 * k, lo, mid, s, nested);
            if (n) n = readSegment(overlay, r, 2 * k + 1, mid, hi, *n, nested);
        }
        if (!n) return std::nullopt;
        // The segments vector never moves while it is read: `known` holds.
        known.before[1] = known.before[0];
        known.after[1] = known.after[0];
        known.before[0] = s;
        known.after[0] = *n;
        return n;
    }

    struct PositionKey {
        State before;
        std::int64_t position;
        bool operator==(const PositionKey&) const = default;
    };
    struct PositionHash {
        std::size_t operator()(const PositionKey& k) const {
            return std::size_t((std::uint64_t(k.position) ^ (std::uint64_t(k.before) << 40)) * 0x9E3779B97F4A7C15ull >> 16);
        }
    };

    bool wholeChecked = false;
    std::optional<regex::WholeTextMatcher> whole;
    // The state after a piece, by the state before it and the piece.
    std::unordered_map<PieceKey, State, PieceHash> after;
    // The state at the end of a text that stays, by a place of it (a
    // multiple of kStride), the text's end and the state at the place; and
    // the places a reading passed.
    std::unordered_map<StrideKey, State, StrideHash> afterStride;
    std::vector<std::pair<const char*, State>> strideStates;
    // Read after removals: the state after an untouched element, by the state
    // before it and its position; and the changed elements read through
    // their children, by position.
    std::unordered_map<PositionKey, State, PositionHash> afterAt;
    std::unordered_map<std::int64_t, RemainingChildren> remaining;
};

struct CompiledExpression {
    ExpCondition condition;
    // Of a condition over one variable, the outcome for each value id
    // evaluated so far (kNotEvaluated, kFails, kHolds), indexed by the id.
    std::vector<std::uint8_t> verdictOf;
    // Outcome of each combination of value ids evaluated so far, for a
    // condition over two or more variables. The values
    // of one variable are at most the document's distinct texts, but the
    // combinations of two or more grow with their product (a condition over
    // the variables of two parts of a product meets each pair once): past
    // kCombinationMemoLimit, such combinations are evaluated without being kept.
    std::unordered_map<std::string, bool> memo;
    // Of a comparison of two names (heldByComparison), the value of each
    // name's side for each value id computed so far, indexed by the id.
    std::vector<float> sideOf[2];
    std::vector<std::uint8_t> sideKnown[2];
    // Of a comparison of two names, by name: the last list of subtrees
    // bound to it (where it is long), their value numbers, and, once the
    // same list came again, its values sorted for heldByComparison. A name
    // bound to the same many subtrees in result after result (every child
    // of one element) is read and sorted once, and each result compares
    // its other name's values with them by bisection.
    struct BoundList {
        TreeList subtrees;
        std::vector<int> ids;
        bool again = false;  // the list came again in this check
        std::optional<std::size_t> firstNumber;
        std::optional<SortedPairKeys> sorted;
        bool sortedWithSides = false;  // the numbers sorted by their side values
    };
    std::vector<BoundList> bound;
    // Of a comparison of two names under a negated rule (placesByComparison),
    // by name: the value numbers of the last list met and that list sorted,
    // with the numbers' side values where both names had numbers; and the
    // places that held with the last two lists. A check after a removal
    // that left both names' values as they were reads the places found
    // before, and one that left one name's values sorts only the other's.
    struct SortedPlaces {
        std::vector<int> ids;
        bool withSides = false;
        std::optional<LeastHoldingPlaces> sorted;
    };
    SortedPlaces placesOf[2];
    std::optional<HeldPlaces> lastPlaces;
    // The condition's shape (ExpCondition::comparison), once read.
    std::optional<std::optional<ExpComparison>> shape;
};
// The length from which a name's list of subtrees is kept (BoundList).
constexpr std::size_t kBoundListKept = 32;
constexpr std::size_t kCombinationMemoLimit = std::size_t(1) << 16;
// The number of combinations of two names' values from which a comparison
// of the two sorts their values (heldByComparison, placesByComparison):
// fewer are evaluated one by one under a negated rule, each verdict kept.
constexpr std::size_t kSortedComparisonFrom = 16;
// A cut value that does not decide a comparison is read again this many
// times as far.
constexpr std::size_t kLongerReading = 8;
constexpr std::uint8_t kNotEvaluated = 0, kFails = 1, kHolds = 2;

// The values that expression conditions read, each distinct text once, and
// the value of each subtree read so far. The texts lie one after another in
// blocks, found by an open table of their numbers keyed by their hashes: no
// node, and one copy of a text, per value.
struct ValueTable {
    // By id: each value's text, the value (which reads the text where it
    // lies), and the text leaf of the value, made when first needed. None
    // of them is copied as it grows, and no text moves.
    PageArray<std::string_view> texts;
    std::deque<ExpValue> values;
    PageArray<const Tree*> leaves;
    // By id: the text's hash (textHash), and whether the text is a piece of
    // a shared text (read in place, not copied) or a beginning of a value
    // (ExpValue::cut; never the same value as a whole text of its bytes).
    PageArray<std::uint64_t> hashes;
    PageArray<std::uint8_t> flags;
    static constexpr std::uint8_t kInPlace = 1, kCut = 2;
    // The distinct texts, one after another in blocks that never move.
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t blockLeft = 0;
    char* blockEnd = nullptr;
    // Of each slot: empty (0), or the high half of a text's hash over its
    // id plus one.
    LargeVector<std::uint64_t> slots;
    SubtreeMemo<int> ofSubtree;
    // Of each value whose text has a blank at an end: the number of the
    // text without them (comparedTextId).
    std::unordered_map<int, int> comparedIds;
    std::string scratch;  // a text's unescaped value while it is looked up

    std::string_view textOf(std::size_t id) const { return texts[id]; }

    int idOf(const Tree* s, TextMemo& subtreeTexts) {
        if (const int* id = ofSubtree.find(s)) return *id;
        int id;
        if (const SharedText* t = sharedTextOf(s))
            id = idOfText(t->value, t->hash, true);
        else {
            // A leaf's value read in its label is kept where it lies.
            bool inLabel = false;
            const std::string_view value = conditionValueView(s, subtreeTexts, scratch, &inLabel);
            id = idOfText(value, textHash(value), false, false, !inLabel);
        }
        ofSubtree.insert(s, id);
        return id;
    }

    // `inPlace`: the value is a piece of a shared text, which outlives the
    // table, and is kept as it lies. `cut`: the text is a beginning of the
    // value (RemainingValue.h). Not `copied`: the value lies where it stays
    // for the run, and is kept there.
    int idOfText(std::string_view value, bool cut = false) { return idOfText(value, textHash(value), false, cut); }
    int idOfText(std::string_view value, std::uint64_t hash, bool inPlace, bool cut = false, bool copied = true) {
        if (2 * (texts.size() + 1) > slots.size()) grow();
        const std::uint64_t tag = hash & ~std::uint64_t(0xFFFFFFFF);
        std::size_t i = slotOf(hash);
        for (;; i = (i + 1) & (slots.size() - 1)) {
            const std::uint64_t slot = slots[i];
            if (slot == 0) break;
            const std::size_t id = std::size_t(slot & 0xFFFFFFFF) - 1;
            if ((slot & ~std::uint64_t(0xFFFFFFFF)) != tag || bool(flags[id] & kCut) != cut) continue;
            // The same piece of a shared text is the same text, unread.
            const std::string_view known = textOf(id);
            if ((known.data() == value.data() && known.size() == value.size()) || known == value) return int(id);
        }
        if (texts.size() >= std::size_t(std::numeric_limits<int>::max())) throw std::bad_alloc();
        const std::size_t id = texts.size();
        texts.push_back(inPlace || !copied ? value : kept(value));
        values.push_back(classifyValue(texts.back()));
        values.back().cut = cut;
        leaves.push_back(nullptr);
        hashes.push_back(hash);
        flags.push_back(std::uint8_t((inPlace ? kInPlace : 0) | (cut ? kCut : 0)));
        slots[i] = tag | std::uint64_t(id + 1);
        return int(id);
    }

    // The trimmed text is a piece of the value's text, which stays where it
    // lies for the run: it is numbered as it lies, not copied.
    int comparedTextId(int id) {
        const std::size_t at = std::size_t(id);
        const std::string_view compared = values[at].text;
        if ((flags[at] & kCut) || compared.size() == texts[at].size()) return id;
        if (const auto known = comparedIds.find(id); known != comparedIds.end()) return known->second;
        const int trimmed = idOfText(compared, textHash(compared), false, false, false);
        comparedIds.emplace(id, trimmed);
        return trimmed;
    }

    const Tree* leaf(int id) {
        // A piece of a shared text read while its scope is open becomes a
        // leaf that reads it in place (it is not kept: once the scope is
        // closed, a leaf must hold its text).
        if ((flags[std::size_t(id)] & kInPlace) && sharedTextsRead)
            return sharedTextLeaf(textOf(std::size_t(id)), hashes[std::size_t(id)], {});
        const Tree*& l = leaves[std::size_t(id)];
        if (!l) l = textLeaf(textOf(std::size_t(id)));
        return l;
    }

private:
    static constexpr std::size_t kTextBlock = std::size_t(1) << 16;

    // The text copied into the blocks, for the run.
    std::string_view kept(std::string_view value) {
        if (value.size() > blockLeft) {
            const std::size_t size = std::max(kTextBlock, value.size());
            blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
            blockEnd = blocks.back().get();
            blockLeft = size;
        }
        char* at = blockEnd;
        std::copy(value.begin(), value.end(), at);
        blockEnd += value.size();
        blockLeft -= value.size();
        return std::string_view(at, value.size());
    }

    std::size_t slotOf(std::uint64_t hash) const { return std::size_t(hash * 0x9E3779B97F4A7C15ull >> 20) & (slots.size() - 1); }
    void grow() {
        slots.assign(slots.empty() ? 1024 : 2 * slots.size(), 0);
        for (std::size_t id = 0; id < texts.size(); ++id) {
            const std::uint64_t hash = hashes[id];
            std::size_t i = slotOf(hash);
            while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
            slots[i] = (hash & ~std::uint64_t(0xFFFFFFFF)) | std::uint64_t(id + 1);
        }
    }
};

}  // namespace

struct ConditionValues::Impl {
    ValueTable table;
    TextMemo texts;
};

ConditionValues::ConditionValues() : impl_(std::make_unique<Impl>()) {}
ConditionValues::ConditionValues(ConditionValues&&) noexcept = default;
ConditionValues::~ConditionValues() = default;

int ConditionValues::idOf(const Tree* subtree) { return impl_->table.idOf(subtree, impl_->texts); }

ExpValue ConditionValues::valueUnkept(const Tree* subtree) {
    ValueTable& t = impl_->table;
    if (const int* id = t.ofSubtree.find(subtree)) return t.values.at(std::size_t(*id));
    if (const SharedText* shared = sharedTextOf(subtree)) return classifyValue(shared->value);
    return classifyValue(conditionValueView(subtree, impl_->texts, t.scratch));
}

ExpValue ConditionValues::numberOrWord(const Tree* subtree, std::size_t enough) {
    ValueTable& t = impl_->table;
    if (const int* id = t.ofSubtree.find(subtree)) return t.values.at(std::size_t(*id));
    if (sharedTextOf(subtree) || !std::holds_alternative<ELNode>(subtree->value) || subtree->isLeaf())
        return valueUnkept(subtree);
    // An element's texts joined by single blanks are a number only where
    // they are one text of digits with an optional point and digits: they
    // are read up to the first byte that rules that out.
    std::string& read = t.scratch;
    read.clear();
    bool seen = false, gap = false;
    auto noNumber = [&](std::string_view piece) {
        for (const char ch : piece) {
            const auto c = static_cast<unsigned char>(ch);
            if (isSpaceByte(c)) {
                gap = seen;
            } else if (gap || (!isDigitByte(c) && c != '.')) {
                return true;
            } else {
                seen = true;
            }
        }
        return false;
    };
    bool first = true, number = true, truncated = false;
    auto leadingBlanks = [](std::string_view text) {
        std::size_t lead = 0;
        while (lead < text.size() && isSpaceByte(static_cast<unsigned char>(text[lead]))) ++lead;
        return lead;
    };
    // The bytes of the value read past its leading blanks.
    auto begun = [&] { return read.size() - leadingBlanks(read); };
    auto endsInBlank = [&] { return !read.empty() && isSpaceByte(static_cast<unsigned char>(read.back())); };
    // Takes the next text node's text; false once nothing more is read:
    // once the value is no number, and its beginning holds `enough` bytes
    // and ends in a byte that is no blank, so that it is the beginning of
    // the value's text too (a text read only as far as that is
    // `truncated`).
    auto take = [&](std::string_view text) {
        if (!first) {
            noNumber(" ");
            read += ' ';
        }
        first = false;
        if (number && noNumber(text)) {
            number = false;
            if (enough == 0) return false;
        }
        if (!number) {
            const std::size_t has = begun();
            std::size_t room = (has == 0 ? leadingBlanks(text) : 0) + (has >= enough ? 0 : enough - has);
            while (room < text.size() && (room > 0 ? isSpaceByte(static_cast<unsigned char>(text[room - 1])) : endsInBlank()))
                ++room;
            truncated = room < text.size();
            text = text.substr(0, std::min(room, text.size()));
        }
        read += text;
        return number || begun() < enough || endsInBlank();
    };
    bool more = true;  // the last text taken asked for more
    if (const query::RemovalOverlay* overlay = overlayOfElementAt(subtree)) {
        const index::DocumentTree& d = overlay->document();
        const std::int64_t p = query::labelNumber(subtree, 2), last = d.last(p);
        std::int64_t q = overlay->skipRemoved(p + 1);
        if (q > last) return classifyValue(d.label(p));
        for (; more && q <= last; q = overlay->skipRemoved(q + 1))
            if (d.isText(q)) more = take(d.label(q));
        // Stopped at the last node, read whole: nothing is left unread.
        if (!more && q > last && !truncated) more = true;
    } else {
        readTextsBelow(subtree, [&](std::string_view text) {
            more = take(text);
            return more;
        });
    }
    // Read whole: a number, or (read on) a word.
    if (number || (more && enough > 0)) return classifyValue(read);
    ExpValue v;
    v.text = classifyValue(read).text;
    v.cut = true;
    return v;
}

const ExpValue& ConditionValues::value(int id) const { return impl_->table.values.at(std::size_t(id)); }

int ConditionValues::comparedTextId(int id) { return impl_->table.comparedTextId(id); }

std::vector<std::string> conditionVariables(const RuleConditions& conditions) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    auto add = [&](const std::string& n) {
        if (seen.insert(n).second) out.push_back(n);
    };
    // Both lists hold the condition written last first.
    for (auto it = conditions.regexConditions.rbegin(); it != conditions.regexConditions.rend(); ++it) add(it->variable);
    for (auto it = conditions.expressionConditions.rbegin(); it != conditions.expressionConditions.rend(); ++it)
        for (const std::string& n : expressionVariables(it->text)) add(n);
    return out;
}

struct ConditionChecker::Impl {
    Polarity polarity = Polarity::Positive;
    std::unordered_set<std::string> declared;
    std::vector<CompiledRegex> regexes;
    std::vector<CompiledExpression> expressions;
    std::vector<RegexCondition> regexConditions;
    ValueTable values;
    TextMemo subtreeTexts;
    // The numbers of the beginnings read of bound subtrees (valueIdRead), by
    // subtree and length read (twice the length, plus one where the value
    // stands for a longer one: a condition over one name).
    std::map<std::pair<const Tree*, std::size_t>, int> beginningIds;
    query::RemovalOverlay* overlay = nullptr;  // see readAfterRemovals

    // The elements a positive rule's regular-expression conditions passed,
    // as kept within a check: a node of its own for each element, read by
    // the conditions after as the element's tested text (a text leaf's
    // value), and copied into a text leaf, once, only where an association
    // is handed back to be read. Elements bound inside one another read
    // their texts from the one text TextMemo keeps of the outermost, so
    // that a chain of nested elements costs its texts once, not once per
    // element. The node is a failure node, so that whatever reads it
    // outside the check fails rather than reading an empty text.
    struct KeptText {
        const Tree* element = nullptr;
        const Tree* leaf = nullptr;  // its text leaf, once made
    };
    SubtreeMemo<KeptText> keptTexts;
    bool anyKeptText = false;

    const Tree* keptTextOf(const Tree* element) {
        const Tree* k = xml::leafNode(xml::FailureNode{"verifyUnread"});
        keptTexts.insert(k, KeptText{element, nullptr});
        anyKeptText = true;
        return k;
    }
    // The text of a kept text; valid until the next text is read.
    std::string_view textOfKept(const KeptText& k) { return subtreeTexts.textOf(k.element, "keepMatchingSubtrees"); }
    // The text leaf that a kept text stands for (any other tree as it is).
    const Tree* leafOf(const Tree* s) {
        const KeptText* k = keptTexts.find(s);
        if (!k) return s;
        if (k->leaf) return k->leaf;
        const Tree* element = k->element;
        const Tree* leaf = textLeaf(subtreeTexts.textOf(element, "keepMatchingSubtrees"));
        keptTexts.insert(s, KeptText{element, leaf});
        return leaf;
    }

    std::string unknownVariableNote(const std::string& name) const {
        std::string condition;
        // Both lists hold the condition written last first.
        for (auto it = regexConditions.rbegin(); condition.empty() && it != regexConditions.rend(); ++it)
            if (it->variable == name)
                condition = !it->written.empty() ? it->written
                            : name.empty()       ? (it->pattern.empty() ? "match" : "match " + it->pattern)
                                                 : it->variable + " match " + it->pattern;
        for (auto it = expressions.rbegin(); condition.empty() && it != expressions.rend(); ++it) {
            const std::vector<std::string>& names = it->condition.names();
            if (std::find(names.begin(), names.end(), name) != names.end()) condition = it->condition.text();
        }
        if (condition.empty()) return "axfilter: the query has no variable of that name";
        std::string note = "axfilter: the variable comes from the condition &" + cutForMessage(condition) +
                           "&; the query has no variable of that name";
        if (name.empty()) note += "\naxfilter: hint: a match condition begins with the variable it tests: &X match [A-Z].*&";
        // The name of a match condition runs up to the first blank: a tab or
        // a line break written in its place stays in the name.
        if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
            note += "\naxfilter: hint: a variable name ends at the first blank, and " + cutForMessage(name) +
                    " holds a control character: write a blank between the variable and match";
        return note;
    }

    // Where the checker reads the document as removals leave it: the
    // position of a bound element that has children in the document, read
    // there by position; nothing for a text or a childless element (read as
    // they are).
    // An element that stands for one at its position (ElementsAtScope) is
    // read there too, in its own overlay.
    std::optional<std::int64_t> positionRead(const Tree* s) const {
        query::RemovalOverlay* o = readIn(s);
        if (!o || !std::holds_alternative<ELNode>(s->value)) return std::nullopt;
        const std::int64_t p = query::labelNumber(s, 2);
        if (o->document().last(p) == p) return std::nullopt;
        return p;
    }
    // The overlay a bound element is read in by position, or null.
    query::RemovalOverlay* readIn(const Tree* s) const { return overlay ? overlay : overlayOfElementAt(s); }
    // The subtree as it stands now, built where it is read by position.
    const Tree* currentOf(const Tree* s) const {
        const std::optional<std::int64_t> p = positionRead(s);
        return p ? readIn(s)->currentSubtree(*p) : s;
    }

    TreeList keepMatchingSubtrees(CompiledRegex& re, const TreeList& subtrees) {
        TreeList out;
        for (const Tree* s : subtrees) {
            // Read by position: the verdict is kept only while nothing below
            // the element was removed.
            if (const std::optional<std::int64_t> p = positionRead(s)) {
                query::RemovalOverlay* overlay = readIn(s);
                const bool changed = overlay->changedBelow(*p);
                if (const Tree* const* k = changed ? nullptr : re.kept.find(s)) {
                    if (*k) out.push_back(*k);
                    continue;
                }
                std::optional<bool> passes = re.passesAfterRemovals(*overlay, *p);
                if (!passes) passes = re.passes(subtreeTexts.textOf(overlay->currentSubtree(*p), "keepMatchingSubtrees"));
                if (!changed) re.kept.insert(s, *passes ? s : nullptr);
                if (*passes) out.push_back(s);
                continue;
            }
            if (const Tree* const* k = re.kept.find(s)) {
                if (*k) out.push_back(*k);
                continue;
            }
            const Tree* k = nullptr;
            if (const KeptText* t = keptTexts.find(s)) {
                // A text leaf's text, tested whole; it stays as it is.
                if (re.passesInPlace(textOfKept(*t), false)) k = s;
                re.kept.insert(s, k);
                if (k) out.push_back(k);
                continue;
            }
            if (const SharedText* t = sharedTextOf(s)) {
                // Read in place: its text is a piece of a shared text.
                if (std::holds_alternative<TXNode>(s->value)) {
                    // A text leaf kept of a stand-in: its text tested as it
                    // is, as a text leaf's is.
                    if (re.passesInPlace(t->value, true)) k = s;
                    re.kept.insert(s, k);
                    if (k) out.push_back(k);
                    continue;
                }
                std::string copied;
                std::string_view tested = t->tested;
                if (!tested.data()) tested = copied = std::string(t->value) + ' ';
                if (re.passesInPlace(tested, copied.empty()))
                    k = polarity == Polarity::Positive
                            ? (copied.empty() ? sharedTextLeaf(tested, extendedHash(t->hash, " "), {}) : textLeaf(tested))
                            : s;
                re.kept.insert(s, k);
                if (k) out.push_back(k);
                continue;
            }
            const std::string& label = checkedLabel(s, "keepMatchingSubtrees");
            if (std::holds_alternative<TXNode>(s->value)) {
                std::string unescaped;
                if (re.passesInPlace(leafValueOf(label, unescaped), false)) k = s;
            } else if (std::optional<bool> byPieces = re.passesByPieces(s)) {
                if (*byPieces) k = polarity == Polarity::Positive ? keptTextOf(s) : s;
            } else {
                std::string_view tested = subtreeTexts.textOf(s, "keepMatchingSubtrees");
                if (re.passes(tested)) k = polarity == Polarity::Positive ? keptTextOf(s) : s;
            }
            re.kept.insert(s, k);
            if (k) out.push_back(k);
        }
        return out;
    }

    void applyRegexConditions(Association& a) {
        for (CompiledRegex& re : regexes) {
            Association out;
            out.reserve(a.size());
            for (AssocTriple& t : a) {
                if (t.name != re.condition->variable) {
                    out.push_back(std::move(t));
                    continue;
                }
                TreeList kept = keepMatchingSubtrees(re, t.subtrees);
                if (!kept.empty()) out.push_back(AssocTriple{std::move(t.name), std::move(t.number), std::move(kept)});
            }
            a = std::move(out);
        }
    }

    // The triple each of the condition's names reads: for each name in turn,
    // the first triple of that name not taken by a name before it (marked in
    // `taken`). False when a name finds no triple left; a name the query
    // does not declare at all ends the run.
    bool selectTriples(const std::vector<std::string>& names, const Association& a, std::vector<std::size_t>& selected,
                       std::vector<bool>& taken) const {
        for (const std::string& name : names) {
            std::size_t i = 0;
            while (i < a.size() && (taken[i] || a[i].name != name)) ++i;
            if (i == a.size()) {
                if (!declared.count(name))
                    throw Fatal("Attention: variable " + cutForMessage(name) + "doesn't exists.", unknownVariableNote(name));
                return false;
            }
            taken[i] = true;
            selected.push_back(i);
        }
        return true;
    }

    // Evaluates the condition for every combination of one value per
    // variable (`ids[v]`: the value numbers of variable v), the last variable
    // varying fastest. Returns, per variable, the places in `ids[v]` of the
    // values of the combinations that held, one per combination. Where cut
    // values (ExpValue::cut) do not decide a combination, `readMore(v, j)`
    // gives the number of a longer reading of the value at ids[v][j], which
    // takes its place.
    using LongerReading = std::function<int(std::size_t v, std::size_t j)>;
    std::vector<std::vector<std::size_t>> heldCombinations(CompiledExpression& ce, std::vector<std::vector<int>>& ids,
                                                           const LongerReading& readMore) {
        const std::size_t k = ids.size();
        std::vector<std::vector<std::size_t>> kept(k);
        std::vector<const ExpValue*> vals(k);
        if (k == 1) {  // one value a combination: its outcome kept by the value's id
            for (std::size_t j = 0; j < ids[0].size(); ++j) {
                const std::size_t id = std::size_t(ids[0][j]);
                if (ce.verdictOf.size() <= id) ce.verdictOf.resize(values.values.size(), kNotEvaluated);
                if (ce.verdictOf[id] == kNotEvaluated) {
                    vals[0] = &values.values[id];
                    ce.verdictOf[id] = ce.condition.holds(vals) ? kHolds : kFails;
                }
                if (ce.verdictOf[id] == kHolds) kept[0].push_back(j);
            }
            return kept;
        }
        // A positive rule sorts whatever the number: its checks meet new
        // lists, which a kept verdict per combination would only hold on to.
        const bool sorted = k == 2 && (polarity != Polarity::Negated || ids[0].size() * ids[1].size() >= kSortedComparisonFrom);
        if (sorted && polarity == Polarity::Negated)
            if (std::optional<std::vector<std::vector<std::size_t>>> held = placesByComparison(ce, ids, readMore))
                return std::move(*held);
        if (sorted)
            if (std::optional<std::vector<std::vector<std::size_t>>> held = heldByComparison(ce, ids)) return std::move(*held);
        std::vector<std::size_t> at(k, 0);
        bool any = true;
        for (std::size_t v = 0; v < k; ++v) any = any && !ids[v].empty();
        std::string key(k * sizeof(int), '\0');  // the combination's value numbers, the memo's key
        while (any) {
            for (std::size_t v = 0; v < k; ++v) {
                int id = ids[v][at[v]];
                std::memcpy(key.data() + v * sizeof(int), &id, sizeof(int));
            }
            auto it = ce.memo.find(key);
            bool holds;
            if (it != ce.memo.end()) {
                holds = it->second;
            } else {
                std::optional<bool> verdict;
                for (;;) {
                    for (std::size_t v = 0; v < k; ++v) vals[v] = &values.values[std::size_t(ids[v][at[v]])];
                    verdict = ce.condition.holdsOnBeginnings(vals);
                    if (verdict) break;
                    // The beginnings read do not tell: read more of each.
                    bool longer = false;
                    for (std::size_t v = 0; v < k; ++v)
                        if (vals[v]->cut) {
                            ids[v][at[v]] = readMore(v, at[v]);
                            longer = true;
                        }
                    if (!longer) throw InternalError("heldCombinations: whole values do not decide");
                    for (std::size_t v = 0; v < k; ++v) {
                        int id = ids[v][at[v]];
                        std::memcpy(key.data() + v * sizeof(int), &id, sizeof(int));
                    }
                }
                holds = *verdict;
                // A verdict of beginnings holds for every value they begin.
                if (ce.memo.size() < kCombinationMemoLimit) ce.memo.emplace(key, holds);
            }
            if (holds)
                for (std::size_t v = 0; v < k; ++v) kept[v].push_back(at[v]);
            std::size_t v = k;
            while (v > 0) {
                --v;
                if (++at[v] < ids[v].size()) break;
                at[v] = 0;
                if (v == 0) any = false;
            }
        }
        return kept;
    }

    // heldCombinations for a comparison of one name on each side (`X < Y`,
    // `X + 1 = Y * 2`), none of whose values is cut: one list of values
    // sorted and bisected for each value of the other (HeldPairs.h), so that
    // the work grows with the values and the combinations that hold, not
    // with every combination. Absent for any other condition.
    std::optional<std::vector<std::vector<std::size_t>>> heldByComparison(CompiledExpression& ce,
                                                                          const std::vector<std::vector<int>>& ids) {
        if (ids[0].empty() || ids[1].empty()) return std::nullopt;
        const std::optional<ExpComparison>& shape = twoNameComparison(ce);
        if (!shape) return std::nullopt;
        for (std::size_t v = 0; v < 2; ++v)
            if (ce.bound.size() == 2 && ce.bound[v].again && ids[v].size() >= ids[1 - v].size())
                return heldBySortedList(ce, ids, *shape, v);
        std::vector<PairKey> keys[2];
        std::optional<std::size_t> firstNumber[2];
        for (std::size_t v = 0; v < 2; ++v) {
            keys[v].reserve(ids[v].size());
            for (std::size_t j = 0; j < ids[v].size(); ++j) {
                const ExpValue& x = values.values[std::size_t(ids[v][j])];
                if (x.cut) return std::nullopt;
                keys[v].push_back(PairKey{x.text, x.isNumber, 0});
                if (x.isNumber && !firstNumber[v]) firstNumber[v] = j;
            }
        }
        if (firstNumbersCompared(ce, ids, firstNumber))
            for (std::size_t v = 0; v < 2; ++v) giveSides(ce, *shape, v, ids[v], keys[v]);
        const ExpTokenKind op = shape->left[0] == 0 ? shape->op : mirroredComparison(shape->op);
        HeldPairs held = heldPairs(keys[0], keys[1], op, shape->textual);
        std::vector<std::vector<std::size_t>> kept(2);
        kept[0] = std::move(held.firsts);
        kept[1] = std::move(held.seconds);
        return kept;
    }

    // heldCombinations for a comparison of one name on each side under a
    // negated rule, which keeps each subtree of the combinations that hold
    // once (keptSubtrees): the places that stand in some combination, in the
    // order the enumeration first meets them (HeldPlaces), found without
    // listing the combinations. A cut value is first read longer until its
    // beginning decides its comparisons with the other name's values
    // (undecidedBeginnings). Absent for any other condition.
    std::optional<std::vector<std::vector<std::size_t>>> placesByComparison(CompiledExpression& ce,
                                                                            std::vector<std::vector<int>>& ids,
                                                                            const LongerReading& readMore) {
        if (ids[0].empty() || ids[1].empty()) return std::nullopt;
        const std::optional<ExpComparison>& shape = twoNameComparison(ce);
        if (!shape) return std::nullopt;
        const auto keyOf = [&](int id) {
            const ExpValue& x = values.values[std::size_t(id)];
            return PairKey{x.text, x.isNumber, 0, x.cut};
        };
        const auto anyCut = [&](const std::vector<int>& list) {
            return std::any_of(list.begin(), list.end(), [&](int id) { return values.values[std::size_t(id)].cut; });
        };
        if (anyCut(ids[0]) || anyCut(ids[1])) {
            std::vector<PairKey> keys[2];
            for (std::size_t v = 0; v < 2; ++v)
                for (int id : ids[v]) keys[v].push_back(keyOf(id));
            for (auto undecided = undecidedBeginnings(keys[0], keys[1], shape->textual); !undecided.empty();
                 undecided = undecidedBeginnings(keys[0], keys[1], shape->textual))
                for (const auto& [v, j] : undecided) keys[v][j] = keyOf(ids[v][j] = readMore(v, j));
        }
        std::optional<std::size_t> firstNumber[2];
        for (std::size_t v = 0; v < 2; ++v)
            for (std::size_t j = 0; j < ids[v].size() && !firstNumber[v]; ++j)
                if (values.values[std::size_t(ids[v][j])].isNumber) firstNumber[v] = j;
        const bool sides = firstNumbersCompared(ce, ids, firstNumber);
        // Each name's list is sorted again only where it changed.
        bool same = ce.lastPlaces.has_value();
        for (std::size_t v = 0; v < 2; ++v) {
            CompiledExpression::SortedPlaces& list = ce.placesOf[v];
            if (list.sorted && list.withSides == sides && list.ids == ids[v]) continue;
            same = false;
            list.sorted.reset();
            std::vector<PairKey> keys;
            keys.reserve(ids[v].size());
            for (int id : ids[v]) keys.push_back(keyOf(id));
            if (sides) giveSides(ce, *shape, v, ids[v], keys);
            list.sorted.emplace(std::move(keys), shape->textual);
            list.ids = ids[v];
            list.withSides = sides;
        }
        if (!same) {
            const ExpTokenKind op = shape->left[0] == 0 ? shape->op : mirroredComparison(shape->op);
            ce.lastPlaces = heldPlaces(*ce.placesOf[0].sorted, *ce.placesOf[1].sorted, op);
        }
        return std::vector<std::vector<std::size_t>>{ce.lastPlaces->firsts, ce.lastPlaces->seconds};
    }

    // The condition's shape where it compares one name on each side, read
    // once; absent for any other condition.
    const std::optional<ExpComparison>& twoNameComparison(CompiledExpression& ce) {
        if (!ce.shape) {
            ce.shape = ce.condition.comparison();
            const std::optional<ExpComparison>& c = *ce.shape;
            if (c && (c->left.size() != 1 || c->right.size() != 1 || c->left[0] == c->right[0])) ce.shape->reset();
        }
        return *ce.shape;
    }

    // Where both names' values hold a number (firstNumber: the place of the
    // first of each), evaluates the first combination of two numbers as the
    // enumeration evaluates it: where the text holds a number that does not
    // convert, the check fails there as it would. True where it was
    // evaluated: the numbers' side values are then compared.
    bool firstNumbersCompared(CompiledExpression& ce, const std::vector<std::vector<int>>& ids,
                              const std::optional<std::size_t> (&firstNumber)[2]) {
        if (!firstNumber[0] || !firstNumber[1]) return false;
        const ExpValue* firstPair[2] = {&values.values[std::size_t(ids[0][*firstNumber[0]])],
                                        &values.values[std::size_t(ids[1][*firstNumber[1]])]};
        ce.condition.holds(firstPair);
        return true;
    }

    // Gives the keys of name v's numbers (value numbers `ids`) their side values.
    void giveSides(CompiledExpression& ce, const ExpComparison& shape, std::size_t v, const std::vector<int>& ids,
                   std::vector<PairKey>& keys) {
        for (std::size_t j = 0; j < ids.size(); ++j)
            if (keys[j].isNumber) keys[j].side = sideValueOf(ce, v, std::size_t(ids[j]), shape.left[0] == v);
    }

    // heldByComparison where name v's values are a list kept from an
    // earlier check (CompiledExpression::BoundList): sorted once, and each
    // value of the other name finds its partners in it by bisection.
    std::optional<std::vector<std::vector<std::size_t>>> heldBySortedList(CompiledExpression& ce,
                                                                          const std::vector<std::vector<int>>& ids,
                                                                          const ExpComparison& shape, std::size_t v) {
        CompiledExpression::BoundList& list = ce.bound[v];
        const std::size_t w = 1 - v;
        std::vector<PairKey> keys;
        keys.reserve(ids[w].size());
        std::optional<std::size_t> firstNumber;
        for (std::size_t j = 0; j < ids[w].size(); ++j) {
            const ExpValue& x = values.values[std::size_t(ids[w][j])];
            if (x.cut) return std::nullopt;
            keys.push_back(PairKey{x.text, x.isNumber, 0});
            if (x.isNumber && !firstNumber) firstNumber = j;
        }
        const bool sides = firstNumber && list.firstNumber;
        if (sides) {
            // As heldByComparison evaluates the first combination of two numbers.
            const ExpValue* firstPair[2];
            firstPair[v] = &values.values[std::size_t(list.ids[*list.firstNumber])];
            firstPair[w] = &values.values[std::size_t(ids[w][*firstNumber])];
            ce.condition.holds(firstPair);
            for (std::size_t j = 0; j < ids[w].size(); ++j)
                if (keys[j].isNumber) keys[j].side = sideValueOf(ce, w, std::size_t(ids[w][j]), shape.left[0] == w);
        }
        if (!list.sorted || (sides && !list.sortedWithSides)) {
            std::vector<PairKey> own;
            own.reserve(list.ids.size());
            for (int id : list.ids) {
                const ExpValue& x = values.values[std::size_t(id)];
                own.push_back(PairKey{x.text, x.isNumber, 0});
                if (sides && x.isNumber) own.back().side = sideValueOf(ce, v, std::size_t(id), shape.left[0] == v);
            }
            list.sorted.emplace(std::move(own), shape.textual);
            list.sortedWithSides = sides;
        }
        const ExpTokenKind op = shape.left[0] == 0 ? shape.op : mirroredComparison(shape.op);
        HeldPairs held = v == 1 ? heldPairsWithSorted(keys, *list.sorted, op) : heldPairsWithSorted(*list.sorted, keys, op);
        std::vector<std::vector<std::size_t>> kept(2);
        kept[0] = std::move(held.firsts);
        kept[1] = std::move(held.seconds);
        return kept;
    }

    // The value of the side of the comparison that name v stands on (the
    // left one or the right one) for the number of value id `id`.
    float sideValueOf(CompiledExpression& ce, std::size_t v, std::size_t id, bool left) {
        if (ce.sideKnown[v].size() <= id) {
            ce.sideKnown[v].resize(values.values.size(), 0);
            ce.sideOf[v].resize(values.values.size(), 0);
        }
        if (!ce.sideKnown[v][id]) {
            const ExpValue* one = &values.values[id];
            ce.sideOf[v][id] = ce.condition.sideValue(left, std::span<const ExpValue* const>(&one, 1));
            ce.sideKnown[v][id] = 1;
        }
        return ce.sideOf[v][id];
    }

    // The subtrees a selected triple keeps: text leaves of the held values
    // (positive rule), or its own subtrees of those values, each once.
    TreeList keptSubtrees(const AssocTriple& t, const std::vector<int>& ids, const std::vector<std::size_t>& kept) {
        TreeList subs;
        if (polarity == Polarity::Positive) {
            subs.reserve(kept.size());
            for (std::size_t j : kept) subs.push_back(values.leaf(ids[j]));
            return subs;
        }
        std::vector<bool> seen(t.subtrees.size(), false);
        for (std::size_t j : kept)
            if (!seen[j]) {
                seen[j] = true;
                subs.push_back(t.subtrees[j]);
            }
        return subs;
    }

    // The number of the value a condition reads of a bound subtree. Of an
    // element read by position, the value is read there without building
    // the current subtree: under a condition over one name its beginning
    // stands for a long one (RemainingValue.h); under one over several, the
    // beginning of `enough` bytes is read as a cut value, which the
    // comparisons of the condition read as far as it goes, and a longer
    // one is read where it does not tell (heldCombinations), so that a
    // check reads each value about as far as it differs from the others.
    //
    // A negated rule keeps the subtrees themselves, never a text of their
    // values, so an element bound as a subtree with children (a subtree of
    // the document as the removals left it, made anew after each removal
    // below it) is read the same way, only as far as its beginning stands
    // for it: a check after each removal then reads the beginning of a large
    // element again, not its whole text.
    int valueIdRead(const CompiledExpression& ce, const Tree* s, std::size_t enough) {
        if (const KeptText* t = keptTexts.find(s)) {
            // Read as the text leaf it stands for.
            if (const int* id = values.ofSubtree.find(s)) return *id;
            const int id = values.idOfText(textOfKept(*t));
            values.ofSubtree.insert(s, id);
            return id;
        }
        const bool one = ce.condition.names().size() == 1;
        if (one) enough = ce.condition.text().size() + 2;
        bool cut = false;
        if (const std::optional<std::int64_t> p = positionRead(s)) {
            if (std::optional<std::string> value = remainingValue(*readIn(s), *p, enough, &cut))
                return values.idOfText(*value, cut && !one);
        } else if (polarity == Polarity::Negated && std::holds_alternative<ELNode>(s->value) && !s->isLeaf() &&
                   !sharedTextOf(s) && !values.ofSubtree.find(s)) {
            // The subtree stays as it is: its beginning of each length is
            // read once, and keeps its number, however many results bind it.
            const auto key = std::make_pair(s, enough * 2 + (one ? 1 : 0));
            if (const auto known = beginningIds.find(key); known != beginningIds.end()) return known->second;
            if (std::optional<std::string> value = beginningOf(s, enough, &cut)) {
                const int id = values.idOfText(*value, cut && !one);
                beginningIds.emplace(key, id);
                return id;
            }
        }
        return values.idOf(currentOf(s), subtreeTexts);
    }

    // One expression condition; false when it needs a variable the
    // association does not bind.
    bool applyExpressionCondition(CompiledExpression& ce, Association& a) {
        const std::vector<std::string>& names = ce.condition.names();
        if (a.empty() || names.empty()) return true;
        std::vector<std::size_t> selected;
        std::vector<bool> taken(a.size(), false);
        if (!selectTriples(names, a, selected, taken)) return false;
        // Values of the selected triples.
        std::size_t k = selected.size();
        std::vector<std::vector<int>> ids(k);
        const std::size_t firstRead = ce.condition.text().size() + 2;
        // A positive rule's bound subtrees keep their values: a long list
        // bound again is not read again (CompiledExpression::BoundList).
        const bool keepLists = polarity == Polarity::Positive && k == 2;
        if (keepLists) ce.bound.resize(2);
        for (std::size_t v = 0; v < k; ++v) {
            const TreeList& subtrees = a[selected[v]].subtrees;
            if (keepLists) {
                CompiledExpression::BoundList& list = ce.bound[v];
                list.again = !list.ids.empty() && list.subtrees == subtrees;
                if (list.again) {
                    ids[v] = list.ids;
                    continue;
                }
            }
            for (const Tree* s : subtrees) ids[v].push_back(valueIdRead(ce, s, firstRead));
            if (!keepLists || subtrees.size() < kBoundListKept) continue;
            CompiledExpression::BoundList& list = ce.bound[v];
            list = CompiledExpression::BoundList{};
            // A cut value may be read again longer: such a list is not kept.
            if (std::any_of(ids[v].begin(), ids[v].end(), [&](int id) { return values.values[std::size_t(id)].cut; })) continue;
            list.subtrees = subtrees;
            list.ids = ids[v];
            for (std::size_t j = 0; j < ids[v].size() && !list.firstNumber; ++j)
                if (values.values[std::size_t(ids[v][j])].isNumber) list.firstNumber = j;
        }
        // The length read of each cut value so far, where one was read longer.
        std::vector<std::vector<std::size_t>> readTo;
        const LongerReading readMore = [&](std::size_t v, std::size_t j) {
            if (readTo.empty()) {
                readTo.resize(k);
                for (std::size_t w = 0; w < k; ++w) readTo[w].assign(ids[w].size(), firstRead);
            }
            // (Past any text's length long before it could overflow.)
            std::size_t& enough = readTo[v][j];
            enough = std::min(enough, std::numeric_limits<std::size_t>::max() / (2 * kLongerReading)) * kLongerReading;
            return valueIdRead(ce, a[selected[v]].subtrees[j], enough);
        };
        std::vector<std::vector<std::size_t>> kept = heldCombinations(ce, ids, readMore);
        // Rebuild: the condition's variables first, then the other triples.
        Association out;
        out.reserve(a.size());
        if (!kept[0].empty()) {
            for (std::size_t v = 0; v < k; ++v) {
                const AssocTriple& t = a[selected[v]];
                out.push_back(AssocTriple{t.name, t.number, keptSubtrees(t, ids[v], kept[v])});
            }
        }
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!taken[i]) out.push_back(std::move(a[i]));
        a = std::move(out);
        return true;
    }
};

ConditionChecker::ConditionChecker(const RuleConditions& conditions, Polarity polarity, std::vector<std::string> declared)
    : impl_(std::make_unique<Impl>()) {
    impl_->polarity = polarity;
    impl_->declared.insert(declared.begin(), declared.end());
    impl_->regexConditions = conditions.regexConditions;
    for (const RegexCondition& rc : impl_->regexConditions)
        impl_->regexes.push_back(CompiledRegex{&rc, std::nullopt, {}, false, std::nullopt, {}, {}, {}, {}, {}});
    for (const ExpressionCondition& ec : conditions.expressionConditions)
        impl_->expressions.push_back(
            CompiledExpression{ExpCondition(ec.text, expressionVariables(ec.text)), {}, {}, {}, {}, {}, {}, {}, {}});
}

ConditionChecker::ConditionChecker(ConditionChecker&&) noexcept = default;
ConditionChecker::~ConditionChecker() = default;

std::string ConditionChecker::unknownVariableNote(const std::string& name) const { return impl_->unknownVariableNote(name); }

void ConditionChecker::readAfterRemovals(query::RemovalOverlay* overlay) {
    if (impl_->polarity != Polarity::Negated)
        throw InternalError("ConditionChecker::readAfterRemovals: the subtrees of a positive rule are never read after removals");
    impl_->overlay = overlay;
}

std::optional<Association> ConditionChecker::verify(Association a) {
    std::optional<Association> checked = verifyUnread(std::move(a));
    if (checked && impl_->anyKeptText)
        for (AssocTriple& t : *checked)
            for (const Tree*& s : t.subtrees) s = impl_->leafOf(s);
    return checked;
}

const Tree* ConditionChecker::keptElementOf(const Tree* kept) const {
    const Impl::KeptText* k = impl_->anyKeptText ? impl_->keptTexts.find(kept) : nullptr;
    return k ? k->element : nullptr;
}

std::optional<Association> ConditionChecker::verifyUnread(Association a) {
    if (a.empty()) return a;
    if (impl_->regexes.empty() && impl_->expressions.empty()) return a;
    impl_->applyRegexConditions(a);
    for (CompiledExpression& ce : impl_->expressions) {
        if (a.empty()) break;
        if (!impl_->applyExpressionCondition(ce, a)) return std::nullopt;
    }
    return a;
}

bool conditionsNeverFail(const RuleConditions& conditions) {
    for (const RegexCondition& rc : conditions.regexConditions)
        if (!regex::Regex::compile(rc.pattern)) return false;
    for (const ExpressionCondition& ec : conditions.expressionConditions) {
        std::vector<std::string> names = expressionVariables(ec.text);
        const std::size_t k = names.size();
        ExpCondition condition(ec.text, std::move(names));
        try {
            // A condition reads its text once, then the same two readings
            // whatever the values: a number for every name, and a text.
            for (std::string_view raw : {"1", "a"}) {
                const ExpValue value = classifyValue(raw);
                std::vector<const ExpValue*> values(k, &value);
                condition.holds(values);
            }
        } catch (const Fatal&) {
            return false;
        }
    }
    return true;
}

std::optional<Association> verifyConditions(const Association& a, const RuleConditions& conditions, Polarity polarity,
                                            const std::vector<std::string>& declared) {
    ConditionChecker checker(conditions, polarity, declared);
    return checker.verify(a);
}

}  // namespace axf::filter
