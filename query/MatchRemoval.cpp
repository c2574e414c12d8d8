#include "query/MatchRemoval.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "common/Fatal.h"
#include "query/AsciiSpace.h"
#include "query/MatchRemovalInternal.h"
#include "query/NodeLabel.h"

namespace axf::query {

using xml::ELNode;
using xml::Tree;
using xml::TreeList;
using xml::TXNode;

namespace {

const char* const kBooleanRoots[] = {"and^1^0", "or^1^0", "xor^1^0"};

bool isBooleanRoot(const std::string& label) {
    for (const char* b : kBooleanRoots)
        if (label == b) return true;
    return false;
}

// A text of 1 to 18 decimal digits and nothing else, as readLabelNumber
// reads it; nothing for any other text (readLabelNumber then decides).
std::optional<std::int64_t> plainDecimal(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// Component k of a node's label read as a number. A label whose first k
// components hold no backslash is read where it stands (a caret then always
// separates components), plain decimal digits at once; any other label (and
// any label rootLabelComponent refuses) goes through rootLabelComponent.
std::int64_t labelNumber(const Tree* t, std::int64_t k) {
    std::string_view label;
    if (const auto* el = std::get_if<ELNode>(&t->value))
        label = el->name;
    else if (const auto* tx = std::get_if<TXNode>(&t->value); tx && t->isLeaf())
        label = tx->text;
    else
        return readLabelNumber(rootLabelComponent(t, k));
    const char* const begin = label.data();
    const char* const end = begin + label.size();
    const char* start = begin;
    for (std::int64_t c = 1;; ++c) {
        const char* stop = start;
        while (stop != end && *stop != '^' && *stop != '\\') ++stop;
        if (stop != end && *stop == '\\') return readLabelNumber(rootLabelComponent(t, k));
        if (c == k) {
            const std::string_view component(start, std::size_t(stop - start));
            if (const std::optional<std::int64_t> v = plainDecimal(component)) return *v;
            return readLabelNumber(component);
        }
        if (stop == end) return readLabelNumber(rootLabelComponent(t, k));
        start = stop + 1;
    }
}

namespace {

// Position of a document node: component 2 of its label.
std::int64_t documentPosition(const Tree* t) { return labelNumber(t, 2); }
// Position of an embedding node: component 3 of its label.
std::int64_t embeddingPosition(const Tree* t) { return labelNumber(t, 3); }

enum class Shape { Element, Text };

// The shape of a tree the removal covers: an element without attributes or a
// childless text. Anything else is a state no caller builds.
Shape shapeOf(const Tree* t, const char* role) {
    if (const auto* el = std::get_if<ELNode>(&t->value)) {
        if (!el->attributes.empty())
            throw InternalError(std::string("shapeOf: ") + role + " element \"" + el->name + "\" has attributes");
        return Shape::Element;
    }
    if (const auto* tx = std::get_if<TXNode>(&t->value)) {
        if (!t->isLeaf()) throw InternalError(std::string("shapeOf: ") + role + " text \"" + tx->text + "\" has children");
        return Shape::Text;
    }
    xml::raiseIfFailure(t->value);
    throw InternalError(std::string("shapeOf: ") + role + " node is neither an element nor a text");
}

const std::string& elementName(const Tree* t) { return std::get<ELNode>(t->value).name; }

// Among siblings in position order, the index of the one whose subtree can
// hold the position: the last sibling from the second on whose position is
// at most p, else the first. pos(i) reads the position of sibling i.
template <class PosFn>
std::size_t chooseSibling(std::size_t n, std::int64_t p, PosFn&& pos) {
    std::size_t lo = 1, hi = n;  // first index in [1, n) whose position exceeds p
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (pos(mid) <= p)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

const Tree* emptyText() {
    static const Tree* t = xml::text("empty text");
    return t;
}

// The binding of the embedding node e among bindings[next...]: bindings of
// query nodes numbered below e's are passed over, and the one of e's number,
// if next, is taken (next moves past it). Null when there is none.
const NodeBinding* takeBinding(std::span<const NodeBinding> bindings, std::size_t& next, const Tree* e) {
    while (next < bindings.size()) {
        const std::int64_t n = bindings[next].number;
        std::int64_t q = labelNumber(e, 2);
        if (n < q) {
            ++next;
            continue;
        }
        if (n == q) return &bindings[next++];
        break;
    }
    return nullptr;
}

}  // namespace

std::int64_t matchRootPosition(const Tree* match) { return embeddingPosition(match); }

bool matchNodesStandApart(const Tree* match, const index::DocumentTree& document) {
    const std::int64_t end = document.last(1);
    try {
        std::vector<const Tree*> todo{match};
        while (!todo.empty()) {
            const Tree* t = todo.back();
            todo.pop_back();
            if (t->isLeaf()) continue;
            const std::int64_t p = embeddingPosition(t);
            if (p < 1 || p > end) return false;
            std::int64_t after = p;  // the last position taken so far
            for (const Tree* c : t->children()) {
                const std::int64_t q = embeddingPosition(c);
                if (q <= after || q > document.last(p)) return false;
                after = document.last(q);
                todo.push_back(c);
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::int64_t readLabelNumber(std::string_view text) {
    std::size_t i = 0, n = text.size();
    while (i < n && isAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && text[i] == '-') {
        negative = true;
        ++i;
    }
    std::size_t digits = i;
    // Accumulate negatively so that the minimum value reads too.
    std::int64_t v = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        int d = text[i] - '0';
        if (v < (kMin + d) / 10) throw Fatal("Prelude.read: no parse");
        v = v * 10 - d;
        ++i;
    }
    if (i == digits) throw Fatal("Prelude.read: no parse");
    while (i < n && isAsciiSpace(text[i])) ++i;
    if (i != n) throw Fatal("Prelude.read: no parse");
    if (!negative) {
        if (v == kMin) throw Fatal("Prelude.read: no parse");
        v = -v;
    }
    return v;
}

TreeList findSons(const Tree* document, std::int64_t position) {
    const Tree* t = document;
    while (true) {
        if (shapeOf(t, "document") == Shape::Text) return {};
        if (documentPosition(t) == position) return TreeList(t->children().begin(), t->children().end());
        auto kids = t->children();
        if (kids.empty()) return {};
        t = kids[chooseSibling(kids.size(), position, [&](std::size_t i) { return documentPosition(kids[i]); })];
    }
}

DocumentSource::DocumentSource(const Tree* built)
    : tree([built] { return built; }), sons([built](std::int64_t p) { return findSons(built, p); }) {}

// ---------------------------------------------------------------------------
// The editable overlay. A Node stands for a document element whose children
// the removals have looked into; its children are the original trees, some of
// them with a Node of their own, and some removed. Removed children are
// skipped through a union-find of "nearest live child at or before".

struct DocumentEditor::Node {
    const Tree* orig;
    Node* parent;
    std::vector<const Tree*> kids;
    std::vector<std::unique_ptr<Node>> edited;
    std::vector<std::int64_t> pos;   // kNoPos until read
    std::vector<std::int64_t> left;  // left[i] == i: live
    std::size_t firstLive = 0;
    std::size_t alive;
    const Tree* frozen;  // the current tree; null when a removal below changed it

    static constexpr std::int64_t kNoPos = std::numeric_limits<std::int64_t>::min();

    Node(const Tree* t, Node* p)
        : orig(t),
          parent(p),
          kids(t->children().begin(), t->children().end()),
          edited(kids.size()),
          pos(kids.size(), kNoPos),
          left(kids.size()),
          alive(kids.size()),
          frozen(t) {
        for (std::size_t i = 0; i < kids.size(); ++i) left[i] = std::int64_t(i);
    }

    bool live(std::size_t i) const { return left[i] == std::int64_t(i); }

    std::int64_t position(std::size_t i) {
        if (pos[i] == kNoPos) pos[i] = documentPosition(kids[i]);
        return pos[i];
    }

    // Nearest live child at or before i, or -1.
    std::int64_t liveAtOrBefore(std::int64_t i) {
        std::int64_t r = i;
        while (r >= 0 && left[std::size_t(r)] != r) r = left[std::size_t(r)];
        while (i >= 0 && left[std::size_t(i)] != i) {
            std::int64_t next = left[std::size_t(i)];
            left[std::size_t(i)] = r;
            i = next;
        }
        return r;
    }

    // The live child whose subtree can hold position p (alive > 0).
    std::size_t choose(std::int64_t p) {
        if (alive == 1) return firstLive;
        std::size_t j = chooseSibling(kids.size(), p, [&](std::size_t i) { return position(i); });
        if (j == 0) return firstLive;
        std::int64_t k = liveAtOrBefore(std::int64_t(j));
        return k >= 0 ? std::size_t(k) : firstLive;
    }

    void invalidate() {
        for (Node* n = this; n && n->frozen; n = n->parent) n->frozen = nullptr;
    }

    void kill(std::size_t i) {
        left[i] = std::int64_t(i) - 1;
        edited[i].reset();
        --alive;
        if (i == firstLive)
            while (firstLive < kids.size() && !live(firstLive)) ++firstLive;
        invalidate();
    }

    Node* child(std::size_t i) {
        if (!edited[i]) edited[i] = std::make_unique<Node>(kids[i], this);
        return edited[i].get();
    }

    const Tree* current(std::size_t i) { return edited[i] ? edited[i]->freeze() : kids[i]; }

    const Tree* freeze() {
        if (frozen) return frozen;
        TreeList out;
        out.reserve(alive);
        for (std::size_t i = firstLive; i < kids.size(); ++i)
            if (live(i)) out.push_back(current(i));
        frozen = xml::makeTree(ELNode{elementName(orig), {}}, out);
        return frozen;
    }

    TreeList liveChildren() {
        TreeList out;
        out.reserve(alive);
        for (std::size_t i = firstLive; i < kids.size(); ++i)
            if (live(i)) out.push_back(current(i));
        return out;
    }
};

namespace {

using Node = DocumentEditor::Node;

// One removal: the embedding, the bindings and the index of the next binding.
class Removal {
public:
    Removal(std::span<const NodeBinding> bindings) : bindings_(bindings) {}

    // Removes the embedding from child i of `parent`; true when that whole
    // child must go. The caller removes it.
    bool removeFromChild(Node* parent, std::size_t i, const Tree* e) {
        return removeFrom(
            parent->kids[i], [&] { return parent->child(i); }, e);
    }

    template <class Materialize>
    bool removeFrom(const Tree* d, Materialize&& materialize, const Tree* e) {
        Shape ds = shapeOf(d, "document");
        Shape es = shapeOf(e, "embedding");
        if (ds == Shape::Text) {
            if (es == Shape::Element) return false;
            return documentPosition(d) == embeddingPosition(e);
        }
        std::int64_t dpos = documentPosition(d);
        std::int64_t epos = embeddingPosition(e);
        if (dpos == epos) {
            if (const NodeBinding* head = takeBinding(bindings_, next_, e)) {
                // The embedding's children, then the bound subtrees (which
                // consume no binding).
                Node* node = materialize();
                if (es == Shape::Element) reduce(node, e->children());
                removeBound(node, head->subtrees);
                return node->alive == 0;
            }
        }
        if (es == Shape::Element) {
            if (dpos == epos && e->isLeaf()) return true;
            if (dpos == epos || isBooleanRoot(elementName(e))) {
                Node* node = materialize();
                reduce(node, e->children());
                return node->alive == 0;
            }
        } else if (dpos == epos) {
            return true;
        }
        Node* node = materialize();
        search(node, e);
        return false;
    }

    // Removes the embedding children one after the other from the node's
    // children.
    void reduce(Node* node, std::span<const Tree* const> es) {
        for (const Tree* c : es) {
            if (node->alive == 0) return;
            search(node, c);
        }
    }

    // Removes the embedding from the one child that can hold its position.
    void search(Node* node, const Tree* e) {
        if (node->alive == 0) return;
        std::size_t i = node->alive == 1 ? node->firstLive : node->choose(embeddingPosition(e));
        if (removeFromChild(node, i, e)) node->kill(i);
    }

    // Removes, for each bound subtree, the node's child at its position.
    void removeBound(Node* node, const TreeList& subtrees) {
        for (const Tree* s : subtrees) {
            if (node->alive == 0) return;
            shapeOf(s, "bound");
            std::int64_t p = documentPosition(s);
            std::size_t i = node->choose(p);
            if (node->position(i) == p) node->kill(i);
        }
    }

private:
    std::span<const NodeBinding> bindings_;
    std::size_t next_ = 0;
};

}  // namespace

DocumentEditor::DocumentEditor(const Tree* document) {
    // The root is materialized from the start; a text root has no children.
    root_ = std::make_unique<Node>(document, nullptr);
}

DocumentEditor::~DocumentEditor() = default;

void DocumentEditor::remove(const Tree* embedding, std::span<const NodeBinding> bindings) {
    if (rootRemoved_) return;
    Removal r(bindings);
    Node* root = root_.get();
    if (r.removeFrom(
            root->orig, [&] { return root; }, embedding))
        rootRemoved_ = true;
}

TreeList DocumentEditor::findSons(std::int64_t position) {
    if (rootRemoved_) return {};
    Node* node = root_.get();
    while (true) {
        if (shapeOf(node->orig, "document") == Shape::Text) return {};
        if (documentPosition(node->orig) == position) return node->liveChildren();
        if (node->alive == 0) return {};
        std::size_t i = node->choose(position);
        if (!node->edited[i]) return query::findSons(node->kids[i], position);
        node = node->edited[i].get();
    }
}

const Tree* DocumentEditor::current() {
    if (rootRemoved_) return emptyText();
    if (shapeOf(root_->orig, "document") == Shape::Text) return root_->orig;
    return root_->freeze();
}

const Tree* removeEmbeddingFromDocument(const Tree* document, const Tree* embedding, std::span<const NodeBinding> bindings) {
    DocumentEditor editor(document);
    editor.remove(embedding, bindings);
    return editor.current();
}

}  // namespace axf::query

// ---------------------------------------------------------------------------
// Removals over positions.

namespace axf::query {

// ---------------------------------------------------------------------------
// The set of removed positions.

namespace {
constexpr std::uint64_t kAllBits = ~std::uint64_t(0);
// How many children of a node isChildLeft walks before it lists them.
constexpr std::int64_t kChildrenWalked = 16;
}  // namespace

void PositionSet::allocate() {
    // Level 0, then each summary level in two arrays (full, not empty), up
    // to a level of one word.
    std::size_t count = static_cast<std::size_t>((size_ + 63) / 64);
    levels_.push_back(Level{0, 0, count});
    std::size_t offset = count;
    while (count > 1) {
        const std::size_t above = (count + 63) / 64;
        levels_.push_back(Level{offset, offset + above, above});
        offset += 2 * above;
        count = above;
    }
    block_.resize(offset * sizeof(std::uint64_t));
    // The bits past the end read as full and never as present: the bits of
    // level 0 past size() are set (contains() and nextPresent() stop at
    // size()), and a summary's bits past the words below read as full words.
    for (std::size_t k = 1; k < levels_.size(); ++k) {
        const std::size_t below = levels_[k - 1].words;
        if (below % 64 != 0) words()[levels_[k].full + levels_[k].words - 1] = kAllBits << (below % 64);
    }
    if (size_ % 64 != 0) {
        const std::size_t last = levels_[0].words - 1;
        bits()[last] = kAllBits << (size_ % 64);
        markAny(last);
    }
}

void PositionSet::markAny(std::size_t w) {
    for (std::size_t k = 1; k < levels_.size(); ++k, w >>= 6) {
        std::uint64_t& s = words()[levels_[k].any + (w >> 6)];
        const bool was = s != 0;
        s |= std::uint64_t(1) << (w & 63);
        if (was) return;
    }
}

void PositionSet::markFull(std::size_t w) {
    for (std::size_t k = 1; k < levels_.size(); ++k, w >>= 6) {
        std::uint64_t& s = words()[levels_[k].full + (w >> 6)];
        s |= std::uint64_t(1) << (w & 63);
        if (s != kAllBits) return;
    }
}

std::size_t PositionSet::nextWord(std::size_t from, bool absent) const {
    const std::uint64_t* const all = words();
    const std::size_t none = levels_[0].words;
    if (from >= none) return none;
    if (absent ? bits()[from] != kAllBits : bits()[from] != 0) return from;
    std::size_t i = from + 1;  // a word index of level k - 1
    for (std::size_t k = 1; k < levels_.size(); ++k) {
        if (i >= levels_[k - 1].words) return none;
        const std::size_t at = (absent ? levels_[k].full : levels_[k].any) + (i >> 6);
        const std::uint64_t m = (absent ? ~all[at] : all[at]) & (kAllBits << (i & 63));
        if (m == 0) {
            i = (i >> 6) + 1;
            continue;
        }
        i = (i & ~std::size_t(63)) + std::size_t(std::countr_zero(m));
        // Down to level 0 through the words the summaries name.
        for (std::size_t j = k - 1; j >= 1; --j) {
            const std::uint64_t w = all[(absent ? levels_[j].full : levels_[j].any) + i];
            i = i * 64 + std::size_t(std::countr_zero(absent ? ~w : w));
        }
        return i;
    }
    return none;
}

std::int64_t PositionSet::nextAbsent(std::int64_t position) const {
    const auto p = static_cast<std::uint64_t>(position);
    if (p >= size_ || levels_.empty()) return position;
    const std::uint64_t* const b = bits();
    std::size_t w = static_cast<std::size_t>(p >> 6);
    if (const std::uint64_t m = ~b[w] & (kAllBits << (p & 63)))
        return static_cast<std::int64_t>(w * 64 + std::size_t(std::countr_zero(m)));
    w = nextWord(w + 1, true);
    if (w >= levels_[0].words) return size();
    return static_cast<std::int64_t>(w * 64 + std::size_t(std::countr_zero(~b[w])));
}

std::int64_t PositionSet::nextPresent(std::int64_t position) const {
    const auto p = static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0));
    if (p >= size_ || levels_.empty()) return size();
    const std::uint64_t* const b = bits();
    std::size_t w = static_cast<std::size_t>(p >> 6);
    std::uint64_t m = b[w] & (kAllBits << (p & 63));
    if (m == 0) {
        w = nextWord(w + 1, false);
        if (w >= levels_[0].words) return size();
        m = b[w];
    }
    return static_cast<std::int64_t>(std::min<std::uint64_t>(w * 64 + std::uint64_t(std::countr_zero(m)), size_));
}

void PositionSet::insertRange(std::int64_t first, std::int64_t last) {
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, size() - 1);
    if (first > last) return;
    if (levels_.empty()) allocate();
    // Word by word, passing over the full ones in a step.
    for (std::int64_t p = nextAbsent(first); p <= last; p = nextAbsent(p)) {
        const auto u = static_cast<std::uint64_t>(p);
        const std::size_t w = static_cast<std::size_t>(u >> 6);
        const std::uint64_t hi = std::min(static_cast<std::uint64_t>(last), u | 63);
        const std::uint64_t mask = (kAllBits << (u & 63)) & (kAllBits >> (63 - (hi & 63)));
        std::uint64_t& word = bits()[w];
        const bool wasEmpty = word == 0;
        word |= mask;
        if (wasEmpty) markAny(w);
        if (word == kAllBits) markFull(w);
        if (hi == static_cast<std::uint64_t>(last)) return;
        p = static_cast<std::int64_t>(hi + 1);
    }
}

// One removal over positions. It follows Removal step for step; where
// Removal descends from a node to the one child whose subtree can hold an
// embedding node's position, it goes straight to that position: the descent
// reaches it exactly when the node there remains and lies below, and the
// nodes passed on the way always stay.
class RemovalOverlay::Pass {
public:
    Pass(RemovalOverlay& overlay, std::span<const NodeBinding> bindings) : o_(overlay), bindings_(bindings) {}

    // The whole removal from the document root.
    void fromRoot(const Tree* e) {
        const index::DocumentTree& d = o_.document_;
        Shape es = shapeOf(e, "embedding");
        if (d.isText(1)) {
            if (es == Shape::Text && embeddingPosition(e) == 1) o_.rootRemoved_ = true;
            return;
        }
        std::int64_t epos = embeddingPosition(e);
        if (epos == 1) {
            if (atNode(1, e, es)) o_.rootRemoved_ = true;
            return;
        }
        if (es == Shape::Element && isBooleanRoot(elementName(e))) {
            reduce(1, e->children());
            if (o_.noChildLeft(1)) o_.rootRemoved_ = true;
            return;
        }
        search(1, e);
    }

    // One child of a joined root, as fromRoot's reduce removes it.
    void joinedPart(const Tree* e) { search(1, e); }

private:
    // The embedding node e met at the remaining node at its position; true
    // when that node must go.
    bool atNode(std::int64_t p, const Tree* e, Shape es) {
        if (o_.document_.isText(p)) return es == Shape::Text;
        if (const NodeBinding* head = takeBinding(bindings_, next_, e)) {
            if (es == Shape::Element) reduce(p, e->children());
            removeBound(p, head->subtrees);
            return o_.noChildLeft(p);
        }
        if (es == Shape::Text || e->isLeaf()) return true;
        reduce(p, e->children());
        return o_.noChildLeft(p);
    }

    void reduce(std::int64_t p, std::span<const Tree* const> es) {
        for (const Tree* c : es) {
            if (o_.noChildLeft(p)) return;
            search(p, c);
        }
    }

    // The embedding node e below the remaining element p.
    void search(std::int64_t p, const Tree* e) {
        if (o_.noChildLeft(p)) return;
        Shape es = shapeOf(e, "embedding");
        std::int64_t epos = embeddingPosition(e);
        if (epos <= p || epos > o_.document_.last(p) || !o_.kept(epos)) return;
        if (atNode(epos, e, es)) o_.removeNode(epos);
    }

    void removeBound(std::int64_t p, const TreeList& subtrees) {
        for (const Tree* s : subtrees) {
            if (o_.noChildLeft(p)) return;
            shapeOf(s, "bound");
            std::int64_t c = documentPosition(s);
            if (o_.isChildLeft(p, c)) o_.removeNode(c);
        }
    }

    RemovalOverlay& o_;
    std::span<const NodeBinding> bindings_;
    std::size_t next_ = 0;
};

RemovalOverlay::RemovalOverlay(index::DocumentTree document) : document_(std::move(document)) {
    if (!document_.byPosition()) throw InternalError("RemovalOverlay: a document without nodes by position");
    end_ = document_.last(1);
    removed_ = PositionSet(end_ + 2);
}

void RemovalOverlay::remove(const Tree* embedding, std::span<const NodeBinding> bindings) {
    if (rootRemoved_) return;
    ++removalsRun_;
    Pass(*this, bindings).fromRoot(embedding);
    if (rootRemoved_) ++changes_;
}

void RemovalOverlay::removeJoinedPart(const Tree* part, std::span<const NodeBinding> bindings) {
    ++removalsRun_;
    Pass(*this, bindings).joinedPart(part);
}

std::int64_t RemovalOverlay::skipRemoved(std::int64_t position) const {
    // end_ + 1 is never removed: a position of the document finds a remaining
    // one at most there.
    return removed_.nextAbsent(position);
}

bool RemovalOverlay::takenWhole() {
    if (!noChildLeft(1)) return false;
    rootRemoved_ = true;
    ++changes_;
    return true;
}

bool RemovalOverlay::noChildLeft(std::int64_t position) const {
    const std::int64_t last = document_.last(position);
    return last == position || skipRemoved(position + 1) > last;
}

bool RemovalOverlay::isChildLeft(std::int64_t node, std::int64_t position) {
    if (position <= node || position > document_.last(node) || !kept(position)) return false;
    // Among a node's first children the walk over them finds it; only a
    // node with more children than that has them listed (one list for each
    // such node, kept for the run).
    std::int64_t c = node + 1;
    for (std::int64_t walked = 0; walked < kChildrenWalked && c < position; ++walked) c = document_.last(c) + 1;
    if (c >= position) return c == position;
    auto [it, fresh] = children_.try_emplace(node);
    std::vector<std::int64_t>& kids = it->second;
    if (fresh)
        for (std::int64_t c = node + 1; c <= document_.last(node); c = document_.last(c) + 1) kids.push_back(c);
    return std::binary_search(kids.begin(), kids.end(), position);
}

bool RemovalOverlay::touchedBelow(std::int64_t position) const {
    const std::int64_t last = document_.last(position);
    return last > position && removed_.nextPresent(position + 1) <= last;
}

void RemovalOverlay::removeNode(std::int64_t position) {
    ++changes_;
    removed_.insertRange(position, document_.last(position));
    if (onRemoved_) onRemoved_(position);
    removals_.push_back(position);
}

const Tree* RemovalOverlay::builtAndCurrent(std::int64_t position) {
    auto it = built_.find(position);
    if (it == built_.end()) return nullptr;
    // Removals inside the subtree since it was built make it stale; the
    // log is read from where this subtree was last found current, so each
    // removal is read once for each subtree asked for after it.
    const std::int64_t last = document_.last(position);
    for (std::size_t i = it->second.current; i < removals_.size(); ++i)
        if (removals_[i] > position && removals_[i] <= last) return nullptr;
    it->second.current = removals_.size();
    return it->second.tree;
}

TreeList RemovalOverlay::findSons(std::int64_t position) { return sonsLeft(position, true); }

TreeList RemovalOverlay::remainingSons(std::int64_t position) { return sonsLeft(position, false); }

TreeList RemovalOverlay::remainingNodesAlone(std::int64_t position) {
    if (rootRemoved_ || position < 1 || position > end_ || !kept(position) || document_.isText(position)) return {};
    const std::int64_t last = document_.last(position);
    TreeList out;
    for (std::int64_t c = skipRemoved(position + 1); c <= last; c = skipRemoved(document_.last(c) + 1)) {
        if (document_.last(c) == c) {
            out.push_back(document_.subtree(c));
            continue;
        }
        const Tree*& alone = nodesAlone_[c];
        if (!alone) alone = xml::leafNode(ELNode{makeLabel(document_.label(c), c), {}});
        out.push_back(alone);
    }
    return out;
}

TreeList RemovalOverlay::sonsLeft(std::int64_t position, bool rebuildTouched) {
    if (rootRemoved_ || position < 1 || position > end_ || !kept(position) || document_.isText(position)) return {};
    const std::int64_t last = document_.last(position);
    if (last == position) return {};
    // Nothing removed below the node: its children are the document's own.
    if (!touchedBelow(position)) return document_.sons(position);
    // Otherwise only the children left are made: a removed child's subtree,
    // which nothing reads, is never built.
    TreeList out;
    for (std::int64_t c = skipRemoved(position + 1); c <= last; c = skipRemoved(document_.last(c) + 1))
        out.push_back(rebuildTouched && touchedBelow(c) ? build(c) : document_.subtree(c));
    return out;
}

const Tree* RemovalOverlay::build(std::int64_t position) {
    // A subtree that lost nothing is the document's own, shared: only the
    // nodes above a removal are made anew, and each is kept until a removal
    // below it, so that bindings asked for after each removal make only
    // the nodes above that removal.
    if (!touchedBelow(position)) return document_.subtree(position);
    if (const Tree* kept = builtAndCurrent(position)) return kept;
    struct Frame {
        std::int64_t position;
        std::int64_t next;  // the next child to look at
        std::size_t firstKid;
    };
    std::vector<Frame> open{Frame{position, position + 1, 0}};
    std::vector<const Tree*> kids;
    for (;;) {
        Frame& f = open.back();
        const std::int64_t last = document_.last(f.position);
        std::int64_t c = f.next <= last ? skipRemoved(f.next) : f.next;
        if (c <= last) {
            f.next = document_.last(c) + 1;
            if (!touchedBelow(c))
                kids.push_back(document_.subtree(c));
            else if (const Tree* kept = builtAndCurrent(c))
                kids.push_back(kept);
            else
                open.push_back(Frame{c, c + 1, kids.size()});
            continue;
        }
        const Frame done = f;
        open.pop_back();
        std::span<const Tree* const> children(kids.data() + done.firstKid, kids.size() - done.firstKid);
        const Tree* t = xml::makeTree(ELNode{makeLabel(document_.label(done.position), done.position), {}}, children);
        built_.insert_or_assign(done.position, BuiltSubtree{t, removals_.size()});
        kids.resize(done.firstKid);
        if (open.empty()) return t;
        kids.push_back(t);
    }
}

const Tree* RemovalOverlay::current() {
    if (rootRemoved_) return emptyText();
    if (!touchedBelow(1)) return document_.root();
    return build(1);
}

}  // namespace axf::query
