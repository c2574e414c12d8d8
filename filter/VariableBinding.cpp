#include "filter/VariableBinding.h"

#include "query/ExtendQuery.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "common/ByteClass.h"
#include "common/Fatal.h"
#include "common/MessageText.h"
#include "filter/ConditionCheckInternal.h"
#include "filter/VariableBindingInternal.h"
#include "index/DocumentLabel.h"
#include "query/AttributeElements.h"
#include "query/ChoiceRemoval.h"
#include "query/Combination.h"
#include "query/NodeLabel.h"

namespace axf::filter {

using index::EmbeddingEntry;
using index::EntryList;
using query::getLabelComponent;
using query::readLabelNumber;
using xml::ELNode;
using xml::Tree;
using xml::TreeList;
using xml::TXNode;

namespace {

enum class Shape { Element, Text };

Shape shapeOf(const Tree* t, const char* fn) {
    if (const auto* el = std::get_if<ELNode>(&t->value)) {
        if (!el->attributes.empty()) throw InternalError(std::string(fn) + ": element \"" + el->name + "\" has attributes");
        return Shape::Element;
    }
    if (const auto* tx = std::get_if<TXNode>(&t->value)) {
        if (!t->isLeaf()) throw InternalError(std::string(fn) + ": text \"" + tx->text + "\" has children");
        return Shape::Text;
    }
    xml::raiseIfFailure(t->value);
    throw InternalError(std::string(fn) + ": node is neither an element nor a text");
}

// The label of an element or a text; any other node is an internal error.
const std::string& labelOf(const Tree* t) {
    if (const auto* el = std::get_if<ELNode>(&t->value)) return el->name;
    if (const auto* tx = std::get_if<TXNode>(&t->value)) return tx->text;
    xml::raiseIfFailure(t->value);
    throw InternalError("labelOf: node is neither an element nor a text");
}

struct VariableEntry {
    std::int64_t number;
    std::string name;
};

// The variable list as the walk reads it: each list of pairs with its
// numbers read and its names as they bind, each run as it is (its entries
// are looked up as the walk reaches their numbers).
struct PreparedSegment {
    std::vector<VariableEntry> entries;
    std::shared_ptr<const query::VariableRun> run;  // kept: the list handed in may go
};
using PreparedVariables = std::vector<PreparedSegment>;

PreparedVariables prepare(const QueryVariables& variables) {
    PreparedVariables out;
    out.reserve(variables.segments().size());
    for (const QueryVariables::Segment& s : variables.segments()) {
        PreparedSegment p;
        if (s.run) {
            p.run = s.run;
        } else {
            p.entries.reserve(s.pairs->size());
            for (const auto& [number, name] : *s.pairs)
                p.entries.push_back(VariableEntry{readLabelNumber(number), associationName(name)});
        }
        out.push_back(std::move(p));
    }
    return out;
}

// A place in a prepared list: the segment, and the index in its entries
// or, in a run, the number from which its entries are read; `current` is
// the entry there.
class VariableCursor {
public:
    explicit VariableCursor(const PreparedVariables& vars) : vars_(vars) { settle(); }

    bool atEnd() const { return segment_ == vars_.size(); }
    // The index of the current entry in its list of pairs.
    std::size_t index() const { return index_; }
    const VariableEntry& current() const { return vars_[segment_].run ? runEntry_ : vars_[segment_].entries[index_]; }
    // Past the current entry.
    void next() {
        if (vars_[segment_].run)
            from_ = runEntry_.number + 1;
        else
            ++index_;
        settle();
    }
    // Past the current entry and those after it, in order, whose number is
    // below `number`: within a run, whose numbers ascend, in one lookup.
    void skipBelow(std::int64_t number) {
        while (!atEnd() && current().number < number) {
            if (vars_[segment_].run)
                from_ = number;
            else
                ++index_;
            settle();
        }
    }

private:
    void settle() {
        while (segment_ < vars_.size()) {
            const PreparedSegment& s = vars_[segment_];
            if (s.run) {
                if (std::optional<query::VariableRun::Entry> e = s.run->firstFrom(from_)) {
                    runEntry_ = VariableEntry{e->number, associationName(e->name)};
                    return;
                }
            } else if (index_ < s.entries.size()) {
                return;
            }
            ++segment_;
            index_ = 0;
            from_ = 0;
        }
    }

    const PreparedVariables& vars_;
    std::size_t segment_ = 0;
    std::size_t index_ = 0;
    std::int64_t from_ = 0;
    VariableEntry runEntry_;
};

using SonsFn = std::function<TreeList(std::int64_t)>;

// The walk of findVars: binds the variables from the cursor on in the tree
// t, leaving the cursor at the first variable left.
class VarWalk {
public:
    VarWalk(const SonsFn& sons, VariableCursor& at, Association& out) : sons_(sons), at_(at), out_(out) {}
    // The variables of `names` bind the children that `sons` gives them.
    VarWalk(const SonsFn& sons, VariableCursor& at, Association& out, const SonsFn& valueSons,
            const std::unordered_set<std::string>& names)
        : sons_(sons), at_(at), out_(out), valueSons_(&valueSons), valueNames_(&names) {}

    void walk(const Tree* t) {
        Shape shape = shapeOf(t, "findVars");
        if (at_.atEnd()) return;
        const std::int64_t q = query::labelNumber(t, 2);
        // A variable whose node was passed without a match is dropped.
        at_.skipBelow(q);
        if (at_.atEnd()) return;
        const VariableEntry& v = at_.current();
        if (q == v.number) {
            std::int64_t p = query::labelNumber(t, 3);
            TreeList sons = valueSons_ && valueNames_->count(v.name) ? (*valueSons_)(p) : sons_(p);
            if (shape == Shape::Element) {
                TreeList bound = unmatchedSons(sons, t->children());
                if (!bound.empty()) out_.push_back(AssocTriple{v.name, q, std::move(bound)});
                at_.next();
                walkChildren(t);
                return;
            }
            if (!sons.empty()) out_.push_back(AssocTriple{v.name, q, std::move(sons)});
            at_.next();
            return;
        }
        if (shape == Shape::Element) walkChildren(t);
    }

private:
    void walkChildren(const Tree* t) {
        for (const Tree* c : t->children()) {
            if (at_.atEnd()) break;
            walk(c);
        }
    }

    const SonsFn& sons_;
    VariableCursor& at_;
    Association& out_;
    const SonsFn* valueSons_ = nullptr;
    const std::unordered_set<std::string>* valueNames_ = nullptr;
};

Association findVarsWith(const SonsFn& sons, const PreparedVariables& vars, const Tree* t) {
    Association a;
    VariableCursor at(vars);
    VarWalk(sons, at, a).walk(t);
    return a;
}

template <class Make>
const Tree* cutLabelsWith(const Tree* t, const Make& make);

template <class Make>
const Tree* rebuild(const Tree* t, std::span<const query::NodeBinding> pairs, std::size_t& i, const Make& make) {
    if (i == pairs.size()) return cutLabelsWith(t, make);
    Shape shape = shapeOf(t, "rebuildWithBindings");
    const std::string& label = labelOf(t);
    std::string cut = getLabelComponent(label, 1);
    const std::int64_t n = pairs[i].number;
    std::int64_t m = query::labelNumber(t, 2);
    if (shape == Shape::Text) {
        if (m != n) return make(TXNode{std::move(cut)}, {});
        return make(ELNode{std::move(cut), {}}, pairs[i++].subtrees);
    }
    TreeList kids;
    if (m == n) {
        kids = pairs[i++].subtrees;
    } else if (m > n) {
        ++i;
    }
    kids.reserve(kids.size() + t->kidCount);
    for (const Tree* c : t->children()) kids.push_back(rebuild(c, pairs, i, make));
    return make(ELNode{std::move(cut), {}}, kids);
}

EmbeddingEntry documentEntry(const Tree* document) {
    EmbeddingEntry e;
    e.position = 1;
    e.tree = document;
    return e;
}

}  // namespace

std::string associationName(const std::string& name) {
    if (name.empty()) throw InternalError("associationName: empty variable name");
    // A copy's variable binds as the variable it copies.
    if (name.size() == 2 && name[0] == query::kCopyMark) return name.substr(1);
    return name;
}

std::pair<Association, QueryVariables> findVars(const Tree* document, const QueryVariables& variables, const Tree* result) {
    // Made whole, so that the variables left are counted by their index.
    std::vector<QueryVariables::Pair> pairs = variables.pairs();
    PreparedVariables vars = prepare(QueryVariables(pairs));
    SonsFn sons = [&](std::int64_t p) { return query::findSons(document, p); };
    Association a;
    VariableCursor at(vars);
    VarWalk(sons, at, a).walk(result);
    const std::size_t left = at.atEnd() ? pairs.size() : at.index();
    return {std::move(a), QueryVariables(std::vector<QueryVariables::Pair>(pairs.begin() + std::ptrdiff_t(left), pairs.end()))};
}

TreeList unmatchedSons(std::span<const Tree* const> sons, std::span<const Tree* const> resultChildren) {
    TreeList out;
    std::size_t y = 0;
    for (const Tree* x : sons) {
        if (y == resultChildren.size()) {
            out.push_back(x);
            continue;
        }
        std::int64_t px = query::labelNumber(x, 2);
        std::int64_t py = query::labelNumber(resultChildren[y], 3);
        if (px != py) out.push_back(x);
        if (px >= py) ++y;
    }
    return out;
}

namespace {

// Makes the nodes of rebuilt trees for the run.
struct RunNodes {
    const Tree* operator()(xml::XMLNode value, std::span<const Tree* const> children) const {
        return xml::makeTree(std::move(value), children);
    }
};

// Makes them in nodes reused by the next part (ReusedPartNodes).
struct PartNodes {
    ReusedPartNodes& nodes;
    const Tree* operator()(xml::XMLNode value, std::span<const Tree* const> children) const {
        return nodes.make(std::move(value), children);
    }
};

// cutLabels, its nodes made by `make`.
template <class Make>
const Tree* cutLabelsWith(const Tree* t, const Make& make) {
    // Nodes are met in preorder (the first that fails is the one a
    // recursive walk would meet first) and built bottom-up, with a stack of
    // open elements in place of recursion.
    if (shapeOf(t, "rebuildWithBindings") == Shape::Text) return make(TXNode{getLabelComponent(labelOf(t), 1)}, {});
    struct Open {
        const Tree* source;
        std::uint32_t next;
        std::size_t firstKid;
    };
    std::vector<Open> open{{t, 0, 0}};
    TreeList kids;  // cut children of the open elements
    for (;;) {
        Open& top = open.back();
        if (top.next < top.source->kidCount) {
            const Tree* c = top.source->kids[top.next++];
            if (shapeOf(c, "rebuildWithBindings") == Shape::Text)
                kids.push_back(make(TXNode{getLabelComponent(labelOf(c), 1)}, {}));
            else
                open.push_back({c, 0, kids.size()});
            continue;
        }
        std::span<const Tree* const> children(kids.data() + top.firstKid, kids.size() - top.firstKid);
        const Tree* cut = make(ELNode{getLabelComponent(labelOf(top.source), 1), {}}, children);
        kids.resize(top.firstKid);
        open.pop_back();
        if (open.empty()) return cut;
        kids.push_back(cut);
    }
}

}  // namespace

const Tree* cutLabels(const Tree* t) { return cutLabelsWith(t, RunNodes{}); }

namespace {

// The attribute that the cut child c becomes under restoreAttributes: an
// element whose cut name starts with '@', over nothing or over one text.
std::optional<xml::Attribute> cutAttribute(const Tree* c) {
    if (shapeOf(c, "rebuildWithBindings") != Shape::Element) return std::nullopt;
    const std::string& label = labelOf(c);
    std::string name;
    const Tree* value = nullptr;
    const bool attribute = query::standsForAttribute(label, [&] {
        if (c->kidCount > 1) return query::AttributeValueShape::Other;
        name = getLabelComponent(label, 1);
        if (c->kidCount == 0) return query::AttributeValueShape::Nothing;
        value = c->kids[0];
        return shapeOf(value, "rebuildWithBindings") == Shape::Text ? query::AttributeValueShape::OneText
                                                                    : query::AttributeValueShape::Other;
    });
    if (!attribute) return std::nullopt;
    name.erase(0, 1);
    if (!value) return xml::Attribute{std::move(name), std::string()};
    return xml::Attribute{std::move(name), getLabelComponent(labelOf(value), 1)};
}

}  // namespace

CutNode cutNode(const Tree* t) {
    CutNode n;
    n.text = shapeOf(t, "rebuildWithBindings") == Shape::Text;
    n.label = getLabelComponent(labelOf(t), 1);
    if (n.text) return n;
    n.kids.reserve(t->kidCount);
    for (const Tree* c : t->children()) {
        if (auto a = cutAttribute(c))
            n.attributes.push_back(std::move(*a));
        else
            n.kids.push_back(c);
    }
    return n;
}

void checkCutLabels(const Tree* t) {
    // Preorder, with a stack of open elements.
    if (shapeOf(t, "rebuildWithBindings") != Shape::Element) return;
    std::vector<std::pair<const Tree*, std::uint32_t>> open{{t, 0}};  // node, next child
    while (!open.empty()) {
        auto& [node, next] = open.back();
        if (next == node->kidCount) {
            open.pop_back();
            continue;
        }
        const Tree* c = node->kids[next++];
        if (shapeOf(c, "rebuildWithBindings") == Shape::Element && !c->isLeaf()) open.emplace_back(c, 0);
    }
}

namespace {

// Whether a text read piece after piece can no longer be a number
// (classifyValue) whatever follows: it holds a byte that no number holds,
// or white space between two other bytes (white space is trimmed only
// around the text).
class NumberWitness {
public:
    // True once the text read so far decides it.
    bool read(std::string_view piece) {
        for (const char ch : piece) {
            if (decided_) break;
            const auto c = static_cast<unsigned char>(ch);
            if (isSpaceByte(c)) {
                gap_ = seen_;
                continue;
            }
            decided_ = gap_ || (!isDigitByte(c) && c != '.');
            seen_ = true;
        }
        return decided_;
    }

private:
    bool seen_ = false, gap_ = false, decided_ = false;
};

// Cut text leaves by their text, a few of them: a document of many tiny
// texts repeats the same few (a text is cut at each reference, a CDATA
// section at each ']'), and each repeat takes the leaf made before in place
// of a node of its own. A text that finds its slot taken by another text
// gets a new leaf and the slot.
class CutTexts {
public:
    const Tree* get(std::string text) {
        const std::size_t slot = std::hash<std::string_view>()(text) & (kSlots - 1);
        const Tree*& at = slots_[slot];
        if (at && std::get<TXNode>(at->value).text == text) return at;
        at = xml::text(std::move(text));
        return at;
    }

private:
    static constexpr std::size_t kSlots = 1024;
    std::vector<const Tree*> slots_ = std::vector<const Tree*>(kSlots, nullptr);
};

// The cut copy of t (cutLabelsWithAttributes of a tree that passed
// checkCutLabels), built bottom-up with a stack of open elements. With a
// memo, an element cut before is taken from it and every element cut is
// kept in it, so that nested subtrees share their copies. With `texts`, a
// cut text shares the leaf of a text of the same value made before.
const Tree* buildCut(const Tree* s, SubtreeMemo<const Tree*>* memo, CutTexts* texts = nullptr) {
    auto cutText = [texts](const Tree* t) {
        std::string label = cutNode(t).label;
        return texts ? texts->get(std::move(label)) : xml::text(std::move(label));
    };
    if (memo)
        if (const Tree* const* c = memo->find(s)) return *c;
    if (std::holds_alternative<TXNode>(s->value)) {
        const Tree* c = cutText(s);
        if (memo) memo->insert(s, c);  // a text bound on its own
        return c;
    }
    // An open element keeps only its place: its cut name and attributes are
    // made when it is closed, so the stack holds a few words a level.
    struct Open {
        const Tree* source;
        std::uint32_t next;    // the next child to look at
        std::size_t firstKid;  // where its cut children begin in `kids`
    };
    std::vector<Open> open;
    std::vector<const Tree*> kids;  // cut children of the open elements
    auto take = [&](const Tree* t) {
        if (std::holds_alternative<TXNode>(t->value)) {
            // Texts inside an element are made with it.
            kids.push_back(cutText(t));
            return;
        }
        if (memo)
            if (const Tree* const* c = memo->find(t)) {
                kids.push_back(*c);
                return;
            }
        open.push_back(Open{t, 0, kids.size()});
    };
    take(s);
    for (;;) {
        Open& f = open.back();
        if (f.next < f.source->kidCount) {
            const Tree* c = f.source->kids[f.next++];
            if (!cutAttribute(c)) take(c);  // an attribute is made with its element
            continue;
        }
        CutNode n = cutNode(f.source);
        std::span<const Tree* const> children(kids.data() + f.firstKid, kids.size() - f.firstKid);
        const Tree* c = xml::makeTree(ELNode{std::move(n.label), std::move(n.attributes)}, children);
        if (memo) memo->insert(f.source, c);
        kids.resize(f.firstKid);
        open.pop_back();
        if (open.empty()) return c;
        kids.push_back(c);
    }
}

}  // namespace

namespace {

// Cut copies (cutLabelsWithAttributes) of the document subtrees that
// variables bind, made once for the run: every element is cut at most once,
// so a subtree bound again, alone or inside a larger bound subtree, is the
// copy made before. Built without recursion.
class CutCache {
public:
    const Tree* get(const Tree* s) { return buildCut(s, &memo_, &texts_); }

private:
    SubtreeMemo<const Tree*> memo_;
    CutTexts texts_;
};

}  // namespace

const Tree* cutLabelsWithAttributes(const Tree* t) {
    // A node's '@' children are read before its other subtrees: the check
    // first keeps the failure that of cutLabels, which meets nodes in preorder.
    checkCutLabels(t);
    return buildCut(t, nullptr);
}

std::pair<const Tree*, BindingPairs> rebuildWithBindings(const BindingPairs& pairs, const Tree* t) {
    std::size_t i = 0;
    const Tree* r = rebuild(t, pairs, i, RunNodes{});
    return {r, BindingPairs(pairs.begin() + std::ptrdiff_t(i), pairs.end())};
}

Association sortByNodeNumberDroppingRepeats(Association a) {
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    keys.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) keys.emplace_back(a[i].number, i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    Association out;
    out.reserve(a.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k > 0 && keys[k].first == keys[k - 1].first) continue;
        out.push_back(std::move(a[keys[k].second]));
    }
    return out;
}

BindingPairs bindingPairs(const Association& a) {
    BindingPairs out;
    out.reserve(a.size());
    for (const AssocTriple& t : a) out.push_back(query::NodeBinding{t.number, t.subtrees});
    return out;
}

bool isUnbound(const std::string& name, const Association& a) {
    for (const AssocTriple& t : a)
        if (t.name == name) return false;
    return true;
}

bool anyUnbound(const std::vector<std::string>& names, const Association& a) {
    for (const std::string& n : names)
        if (isUnbound(n, a)) return true;
    return false;
}

namespace {

// The text a node held by position fails with wherever it is read as a
// tree.
constexpr std::string_view kHeldByPositionRead = "held element";  // short: kept in the node

// The nodes that stand for bound elements held by position, for the run.
std::unordered_map<const Tree*, SubtreeByPosition>& subtreesHeldByPosition() {
    static std::unordered_map<const Tree*, SubtreeByPosition> held;
    return held;
}

// The text a node that holds a passing element's tested text fails with
// wherever it is read as a tree.
constexpr std::string_view kHeldTextRead = "held text";  // short: kept in the node

struct HeldText {
    std::shared_ptr<const std::string> owner;
    std::string_view text;  // in *owner
};

// The nodes that hold tested texts, for the run.
std::unordered_map<const Tree*, HeldText>& textsHeld() {
    static std::unordered_map<const Tree*, HeldText> held;
    return held;
}

}  // namespace

std::optional<std::string_view> heldTextOf(const Tree* t) {
    const auto* f = std::get_if<xml::FailureNode>(&t->value);
    if (!f || f->message != kHeldTextRead) return std::nullopt;
    const auto& held = textsHeld();
    const auto at = held.find(t);
    if (at == held.end()) return std::nullopt;
    return at->second.text;
}

const SubtreeByPosition* subtreeByPosition(const Tree* t) {
    const auto* f = std::get_if<xml::FailureNode>(&t->value);
    if (!f || f->message != kHeldByPositionRead) return nullptr;
    const auto& held = subtreesHeldByPosition();
    const auto at = held.find(t);
    return at == held.end() ? nullptr : &at->second;
}

struct ResultBinder::Impl {
    query::DocumentSource document;
    Polarity polarity = Polarity::Positive;
    bool noVariables;
    bool hasConditions;
    PreparedVariables vars;
    std::vector<std::string> declared;
    std::vector<std::string> needed;
    bool checkedDeclared = false;
    std::optional<ConditionChecker> checker;
    std::optional<query::DocumentEditor> editor;
    std::shared_ptr<query::RemovalOverlay> overlay;  // in place of the editor for a document by position
    SonsFn sons;
    // The sons as a negated rule's removal reads its bindings when no
    // condition reads them: only their positions and kinds matter, and the
    // overlay hands out the children as the document first had them rather
    // than rebuilding, for every result, those that lost nodes below them.
    SonsFn removalSons;
    // A negated rule over a document by position examines each result with
    // a checker of its own that reads the bound elements by position, as
    // the removals so far left them (ConditionChecker::readAfterRemovals),
    // bound as their nodes alone: nothing of the document is built for the
    // check, and a large element is read only as far as its conditions need
    // after each removal below it, not whole.
    std::optional<ConditionChecker> removalChecker;
    SonsFn nodesAlone;
    // The bindings partBindings hands out for such a rule: a child with
    // nodes left below it stands as an element read by position
    // (ElementsAtScope), made anew after each removal below it, so that
    // binding a part between removals never builds a large element's
    // subtree, whether removals changed it or not.
    std::optional<ElementsAtScope> elementsAt;
    struct ElementMade {
        const Tree* element;
        std::size_t removalsSeen;  // the overlay's removals when it was last found current
    };
    std::unordered_map<std::int64_t, ElementMade> elementsMade;  // by position
    SonsFn partSons;

    TreeList sonsAsElementsAt(std::int64_t p) {
        const index::DocumentTree& d = overlay->document();
        const std::span<const std::int64_t> removals = overlay->removedInOrder();
        TreeList out = overlay->remainingNodesAlone(p);
        for (const Tree*& c : out) {
            if (!std::holds_alternative<ELNode>(c->value)) continue;
            const std::int64_t q = query::labelNumber(c, 2);
            const std::int64_t last = d.last(q);
            if (last == q) continue;  // a childless element of the document, as it is
            if (overlay->skipRemoved(q + 1) > last) {
                // Left without children: a node of its name.
                c = overlay->currentSubtree(q);
                continue;
            }
            auto [at, fresh] = elementsMade.try_emplace(q, ElementMade{nullptr, 0});
            ElementMade& made = at->second;
            bool current = !fresh;
            for (; made.removalsSeen < removals.size(); ++made.removalsSeen)
                if (removals[made.removalsSeen] > q && removals[made.removalsSeen] <= last) current = false;
            if (!current) made.element = elementsAt->elementAt(q);
            made.removalsSeen = removals.size();
            c = made.element;
        }
        return out;
    }

    void remove(const Tree* match, std::span<const query::NodeBinding> bindings) {
        if (overlay)
            overlay->remove(match, bindings);
        else
            editor->remove(match, bindings);
    }
    ResultTrees trees = ResultTrees::All;
    // No pattern reads the values, nor any expression condition that has a
    // text reading: a value that is not a number makes each of them false
    // (or fails them as a parse error) whatever its text.
    bool readsNumbersOnly = false;
    CutCache cuts;
    bool valuesOnly = false;                                 // see bindValuesOnly
    std::unordered_map<std::int64_t, const Tree*> standIns;  // by position, made once

    // The children of the node at p as bindValuesOnly binds them.
    TreeList valueSons(std::int64_t p) {
        const index::DocumentTree& d = *document.byPosition;
        if (p < 1 || p > d.last(1) || d.isText(p)) return {};
        TreeList out;
        for (std::int64_t c = p + 1; c <= d.last(p); c = d.last(c) + 1) out.push_back(standIn(c));
        return out;
    }
    const Tree* standIn(std::int64_t c) {
        const index::DocumentTree& d = *document.byPosition;
        const std::int64_t last = d.last(c);
        if (last - c <= 1) return d.subtree(c);  // no larger than its stand-in
        auto [at, fresh] = standIns.try_emplace(c, nullptr);
        if (!fresh) return at->second;
        if (const Tree* t = standInInWindow(c, last)) {
            at->second = t;
            return t;
        }
        std::string joined;
        std::int64_t firstText = 0;
        NumberWitness witness;
        for (std::int64_t q = c + 1; q <= last; ++q) {
            if (!d.isText(q)) continue;
            if (firstText != 0) {
                joined += ' ';
                witness.read(" ");
            } else {
                firstText = q;
            }
            joined += d.label(q);
            // Conditions that read only numbers read no more of a text once
            // it cannot be one: the part joined so far is not one either.
            if (readsNumbersOnly && witness.read(d.label(q))) break;
        }
        at->second = standInOver(c, firstText != 0 ? xml::leafNode(TXNode{index::documentLabel(joined, firstText)})
                                                   : xml::leafNode(ELNode{index::documentLabel(d.label(c + 1), c + 1), {}}));
        return at->second;
    }
    const Tree* standInOver(std::int64_t c, const Tree* below) {
        return xml::makeTree(ELNode{index::documentLabel(document.byPosition->label(c), c), {}},
                             std::span<const Tree* const>(&below, 1));
    }

    // The texts below the elements that stand-ins are made for, read from
    // one text of an element read (a window): its texts in document order,
    // each followed by a blank, so that the texts below an element inside
    // it, joined by single blanks, are one range of it. Nested elements read
    // one after another (a chain of matches, outermost first) share it: a
    // stand-in holds no text of its own, and conditions read its range in
    // place (SharedTexts). Every window made stays, so that an element read
    // after one outside it (a large sibling read after a chain) is still
    // found in its window, not copied into a new one; windows never overlap,
    // as one made over others takes their place. Their texts are kept for
    // the run, as the values read stay views of them; their tables go once
    // no stand-in is made. Elements of few nodes outside them are walked.
    static constexpr std::int64_t kWalkedBelow = 64;
    struct WindowTextNode {
        std::uint32_t start, end;             // in the window's text
        std::uint64_t hashBefore, hashAfter;  // textHash of the window's text up to start, up to end
    };
    struct Window {
        std::int64_t to = 0;                     // the window is [its key, to]
        std::vector<std::uint32_t> textsBefore;  // [i]: the texts of the window before its start + i
        std::vector<WindowTextNode> textNodes;
        std::string_view text;  // one of windowTexts
    };
    std::map<std::int64_t, Window> windows;  // by first position
    // For the run; shared with the held texts that print pieces of them.
    std::shared_ptr<std::vector<std::unique_ptr<std::string>>> windowTexts =
        std::make_shared<std::vector<std::unique_ptr<std::string>>>();
    SharedTexts sharedTexts;
    std::optional<SharedTextScope> sharedScope;  // open while stand-ins are bound

    // The stand-in of the element [c, last] read in the window that holds
    // it (made over it when none does), or null where it is walked.
    const Tree* standInInWindow(std::int64_t c, std::int64_t last) {
        const index::DocumentTree& d = *document.byPosition;
        auto at = windows.upper_bound(c);
        const Window* w = at != windows.begin() && std::prev(at)->second.to >= last ? &std::prev(at)->second : nullptr;
        if (!w) {
            if (last - c < kWalkedBelow || last - c >= std::int64_t(std::numeric_limits<std::uint32_t>::max())) return nullptr;
            w = makeWindow(c, last);
            if (!w) return nullptr;
            at = windows.find(c);
        } else {
            --at;
        }
        const std::int64_t from = at->first;
        const std::uint32_t first = w->textsBefore[std::size_t(c + 1 - from)];
        const std::uint32_t end = w->textsBefore[std::size_t(last + 1 - from)];
        if (first == end) return standInOver(c, xml::leafNode(ELNode{index::documentLabel(d.label(c + 1), c + 1), {}}));
        const WindowTextNode& a = w->textNodes[first];
        const WindowTextNode& b = w->textNodes[end - 1];
        const std::string_view value = w->text.substr(a.start, b.end - a.start);
        // Nothing reads the label of the text below: conditions read the
        // stand-in's range.
        const Tree* t = standInOver(c, xml::leafNode(TXNode{index::documentLabel(std::string_view(), c + 1)}));
        sharedTexts.insert(t, SharedText{value, w->text.substr(a.start, b.end + 1 - a.start),
                                         rangeHash(b.hashAfter, a.hashBefore, value.size())});
        return t;
    }

    // A positive rule's pattern condition that passes an element stands, in
    // a rebuilt result, for the element's tested text (its texts, each
    // followed by a blank). Over a document by position the result holds a
    // node for it that shares the text of the window the element is read in
    // (a chain of nested elements shares one), made once for the element
    // (HeldText): nothing copies the text per element or per result.
    // Elements of few nodes are walked, their texts kept in a pool.
    std::unordered_map<std::int64_t, const Tree*> heldTexts;  // by the element's position
    // The texts of the elements read whole: each element [its key, to]
    // with the bytes of its text before each position of it (a position
    // inside is an element's first child, or the position after an
    // element's last), so that an element inside it finds its text as a
    // range. Windows never overlap, as one made over others takes their
    // place (the texts of those stay while their nodes do).
    struct HeldWindow {
        std::int64_t to = 0;
        std::vector<std::uint32_t> bytesBefore;
        std::shared_ptr<const std::string> text;
    };
    std::map<std::int64_t, HeldWindow> heldWindows;
    static constexpr std::size_t kTextPoolBytes = std::size_t(1) << 20;
    std::shared_ptr<std::string> textPool;

    // The window over the element [from, to], or heldWindows.end() where
    // its text is too long for one.
    std::map<std::int64_t, HeldWindow>::iterator makeHeldWindow(std::int64_t from, std::int64_t to) {
        const index::DocumentTree& d = *document.byPosition;
        std::size_t size = 0;
        for (std::int64_t q = from; q <= to; ++q)
            if (d.isText(q)) size += d.label(q).size() + 1;
        if (size >= std::numeric_limits<std::uint32_t>::max()) return heldWindows.end();
        heldWindows.erase(heldWindows.lower_bound(from), heldWindows.upper_bound(to));
        HeldWindow w;
        w.to = to;
        auto text = std::make_shared<std::string>();
        text->reserve(size);
        w.bytesBefore.reserve(std::size_t(to - from + 2));
        for (std::int64_t q = from; q <= to; ++q) {
            w.bytesBefore.push_back(std::uint32_t(text->size()));
            if (!d.isText(q)) continue;
            *text += d.label(q);
            *text += ' ';
        }
        w.bytesBefore.push_back(std::uint32_t(text->size()));
        w.text = std::move(text);
        return heldWindows.emplace(from, std::move(w)).first;
    }

    const Tree* heldTextOf(const Tree* element) {
        const index::DocumentTree& d = *document.byPosition;
        const std::int64_t c = query::labelNumber(element, 2);
        auto [at, fresh] = heldTexts.try_emplace(c, nullptr);
        if (!fresh) return at->second;
        const std::int64_t last = d.last(c);
        HeldText held;
        auto window = heldWindows.upper_bound(c);
        if (window != heldWindows.begin() && std::prev(window)->second.to >= last) {
            --window;
        } else if (last - c >= kWalkedBelow) {
            window = makeHeldWindow(c, last);
        } else {
            window = heldWindows.end();
        }
        if (window != heldWindows.end()) {
            const HeldWindow& w = window->second;
            const std::uint32_t start = w.bytesBefore[std::size_t(c + 1 - window->first)];
            const std::uint32_t end = w.bytesBefore[std::size_t(last + 1 - window->first)];
            held.owner = w.text;
            held.text = std::string_view(*w.text).substr(start, end - start);
        } else {
            // A small element's text goes into a pool of such texts, a
            // block at a time: a block is never grown, so its texts stay.
            std::size_t size = 0;
            for (std::int64_t q = c + 1; q <= last; ++q)
                if (d.isText(q)) size += d.label(q).size() + 1;
            if (!textPool || textPool->capacity() - textPool->size() < size) {
                textPool = std::make_shared<std::string>();
                textPool->reserve(std::max(size, kTextPoolBytes));
            }
            const std::size_t start = textPool->size();
            for (std::int64_t q = c + 1; q <= last; ++q)
                if (d.isText(q)) {
                    *textPool += d.label(q);
                    *textPool += ' ';
                }
            held.owner = textPool;
            held.text = std::string_view(*textPool).substr(start, size);
        }
        at->second = xml::leafNode(xml::FailureNode{std::string(kHeldTextRead)});
        textsHeld().insert_or_assign(at->second, std::move(held));
        return at->second;
    }

    // A positive rule with expression conditions over a document by
    // position, whose results are rebuilt, binds the variables that only
    // those conditions read (valueNames) as stand-ins read in windows, as
    // bindValuesOnly does, where the element has a window: the conditions
    // read each value as a piece of the window's text, hashed without
    // reading it, and a held value becomes a text leaf over that piece
    // (sharedTextLeaf), which the rebuilt result holds shared (HeldText)
    // rather than as a copy. So a chain of nested elements costs its texts
    // once, not once per element. An element is read in a window only
    // where one holds it or where it lies inside the element of
    // kWalkedBelow nodes or more bound last, over which the window is then
    // made (results come in document order, the outermost of a chain
    // first): an element bound alone is read as its subtree, as are a
    // smaller element and a text. The stand-ins are
    // never printed: a binding that a condition leaves as it is (a name
    // bound at several nodes, of which a condition reads one) is bound
    // again from the document's subtrees.
    std::unordered_set<std::string> valueNames;
    std::unordered_map<std::int64_t, const Tree*> valueStandIns;  // by position, made once
    std::unordered_set<const Tree*> valueStandInNodes;
    // The element of kWalkedBelow nodes or more bound last as its subtree,
    // [from, to] (none while from is 0).
    std::int64_t wholeFrom = 0, wholeTo = 0;
    SonsFn valueReadSons;

    // The stand-in of the element [c, last], or null where it is bound as
    // its subtree.
    const Tree* valueStandIn(std::int64_t c, std::int64_t last) {
        const auto window = windows.upper_bound(c);
        if (window == windows.begin() || std::prev(window)->second.to < last) {
            if (wholeFrom == 0 || c <= wholeFrom || last > wholeTo) {
                if (last - c >= kWalkedBelow) {
                    wholeFrom = c;
                    wholeTo = last;
                }
                return nullptr;
            }
            const std::int64_t from = wholeFrom;
            wholeFrom = 0;
            // Too long a text for a window leaves the element walked.
            if (!makeWindow(from, wholeTo)) return nullptr;
        }
        return standInInWindow(c, last);
    }

    // The children of the node at p in document order, each as `childAt`
    // gives it from the child's position.
    template <class ChildAt>
    TreeList childrenByPosition(std::int64_t p, ChildAt&& childAt) const {
        const index::DocumentTree& d = *document.byPosition;
        if (p < 1 || p > d.last(1) || d.isText(p)) return {};
        TreeList out;
        for (std::int64_t c = p + 1; c <= d.last(p); c = d.last(c) + 1) out.push_back(childAt(c));
        return out;
    }

    TreeList sonsReadAsValues(std::int64_t p) {
        const index::DocumentTree& d = *document.byPosition;
        return childrenByPosition(p, [&](std::int64_t c) -> const Tree* {
            const std::int64_t last = d.last(c);
            if (last - c <= 1) return d.subtree(c);  // a text, a childless element, one over a single node
            // Only the stand-ins are kept: an element bound as its subtree
            // is looked at again where it is bound again.
            if (const auto known = valueStandIns.find(c); known != valueStandIns.end()) return known->second;
            const Tree* standIn = valueStandIn(c, last);
            if (!standIn) return d.subtree(c);
            valueStandIns.emplace(c, standIn);
            valueStandInNodes.insert(standIn);
            return standIn;
        });
    }

    // The accepted result's binding pairs as bind(t, false) gives them, its
    // values read in place; a value held is a shared text leaf.
    std::optional<BindingPairs> bindValuesInPlace(const Tree* t) {
        Association a;
        VariableCursor at(vars);
        VarWalk(sons, at, a, valueReadSons, valueNames).walk(t);
        std::optional<BindingPairs> pairs = check(std::move(a), false);
        if (!pairs) return pairs;
        for (const query::NodeBinding& b : *pairs)
            for (const Tree* s : b.subtrees)
                if (valueStandInNodes.count(s)) return bind(t, false);
        return pairs;
    }

    // The node a rebuilt result holds for a shared text leaf.
    const Tree* heldSharedText(const SharedText& shared) {
        HeldText held;
        held.owner = std::shared_ptr<const std::string>(windowTexts, nullptr);  // keeps every window's text
        held.text = shared.value;
        const Tree* node = xml::leafNode(xml::FailureNode{std::string(kHeldTextRead)});
        textsHeld().insert_or_assign(node, std::move(held));
        return node;
    }

    // A window over the element [from, to], which no window holds; it takes
    // the place of the windows inside it.
    const Window* makeWindow(std::int64_t from, std::int64_t to) {
        const index::DocumentTree& d = *document.byPosition;
        std::size_t size = 0;
        for (std::int64_t q = from; q <= to; ++q)
            if (d.isText(q)) size += d.label(q).size() + 1;
        if (size >= std::numeric_limits<std::uint32_t>::max()) return nullptr;
        windows.erase(windows.lower_bound(from), windows.upper_bound(to));
        Window& w = windows[from];
        w.to = to;
        auto text = std::make_unique<std::string>();
        text->reserve(size);
        w.textsBefore.assign(std::size_t(to - from + 2), 0);
        std::uint64_t hash = 0;
        for (std::int64_t q = from; q <= to; ++q) {
            w.textsBefore[std::size_t(q - from)] = std::uint32_t(w.textNodes.size());
            if (!d.isText(q)) continue;
            const std::string_view label = d.label(q);
            WindowTextNode n{std::uint32_t(text->size()), 0, hash, 0};
            *text += label;
            hash = extendedHash(hash, label);
            n.end = std::uint32_t(text->size());
            n.hashAfter = hash;
            *text += ' ';
            hash = extendedHash(hash, " ");
            w.textNodes.push_back(n);
        }
        w.textsBefore.back() = std::uint32_t(w.textNodes.size());
        w.text = *text;
        windowTexts->push_back(std::move(text));
        return &w;
    }

    bool rebuilds(const EmbeddingEntry& e) const {
        return trees == ResultTrees::All || (trees == ResultTrees::CostZero && e.cost == 0);
    }

    // A positive rule without conditions over a document by position binds
    // each element with at least kHeldByPositionFrom nodes below it by its
    // position (SubtreeByPosition) where the result is rebuilt: nothing but
    // the printer reads the bindings then, and it writes the element from
    // the document's nodes. The walk that binds reads a childless node with
    // the element's document label in its place (made once for the run,
    // like the node the rebuilt result holds); an attribute element, a text
    // and a smaller element are bound as their subtrees, as before.
    static constexpr std::int64_t kHeldByPositionFrom = 8;
    std::unordered_map<std::int64_t, const Tree*> heldLabels;  // by position: the node the walk reads
    std::unordered_map<const Tree*, const Tree*> heldNodes;    // by that node: the node the result holds

    bool holdsByPosition(const EmbeddingEntry& e) const {
        return polarity == Polarity::Positive && !hasConditions && !valuesOnly && document.byPosition && rebuilds(e);
    }
    // The children of the node at p as document.sons gives them, the large
    // elements among them held by position.
    TreeList sonsHeldByPosition(std::int64_t p) {
        const index::DocumentTree& d = *document.byPosition;
        return childrenByPosition(p, [&](std::int64_t c) -> const Tree* {
            const std::string_view label = d.label(c);
            if (d.isText(c) || d.last(c) - c < kHeldByPositionFrom || (!label.empty() && label.front() == '@'))
                return d.subtree(c);
            auto [at, fresh] = heldLabels.try_emplace(c, nullptr);
            if (fresh) {
                at->second = xml::leafNode(ELNode{index::documentLabel(label, c), {}});
                const Tree* held = xml::leafNode(xml::FailureNode{std::string(kHeldByPositionRead)});
                subtreesHeldByPosition().insert_or_assign(held, SubtreeByPosition{d, c});
                heldNodes.emplace(at->second, held);
            }
            return at->second;
        });
    }
    SonsFn heldSons;

    // A condition variable the query lacks ends the run when the first result
    // is examined.
    void checkDeclared() {
        if (checkedDeclared) return;
        checkedDeclared = true;
        std::unordered_set<std::string> known(declared.begin(), declared.end());
        for (const std::string& name : needed)
            if (!known.count(name))
                throw Fatal("Attention: variable " + cutForMessage(name) + "doesn't exists.",
                            checker ? checker->unknownVariableNote(name) : std::string());
    }

    // The accepted result's binding pairs, or nothing.
    // `read`: whether anything reads the subtrees of the pairs (else only
    // the verdict and the numbers count: ConditionChecker::verifyUnread).
    std::optional<BindingPairs> bind(const Tree* t, bool read = true) { return check(findVarsWith(sons, vars, t), read); }
    // The binding pairs of an association the conditions accept, or nothing.
    std::optional<BindingPairs> check(Association a, bool read = true) { return checkWith(*checker, std::move(a), read); }
    std::optional<BindingPairs> checkWith(ConditionChecker& by, Association a, bool read = true) {
        const std::size_t n = needed.size();
        if (a.size() < n || anyUnbound(needed, a)) return std::nullopt;
        std::optional<Association> checked = read ? by.verify(std::move(a)) : by.verifyUnread(std::move(a));
        if (!checked) return std::nullopt;
        Association k = sortByNodeNumberDroppingRepeats(std::move(*checked));
        if (k.size() < n || anyUnbound(needed, k)) return std::nullopt;
        return bindingPairs(k);
    }
};

ResultBinder::ResultBinder(const QueryVariables& variables, const query::DocumentSource& document,
                           const RuleConditions& conditions, Polarity polarity, ResultTrees trees)
    : impl_(std::make_unique<Impl>(document)) {
    Impl& m = *impl_;
    m.polarity = polarity;
    m.trees = trees;
    m.noVariables = variables.empty();
    m.hasConditions = !conditions.empty();
    if (polarity == Polarity::Negated) {
        if (document.byPosition)
            m.overlay = std::make_shared<query::RemovalOverlay>(*document.byPosition);
        else
            m.editor.emplace(document.tree());
    }
    if (m.noVariables) return;
    m.vars = prepare(variables);
    for (const std::string& name : variables.distinctNames()) m.declared.push_back(associationName(name));
    m.needed = conditionVariables(conditions);
    m.checker.emplace(conditions, polarity, m.declared);
    // Without conditions a caller that binds values only compares them
    // itself, whole.
    m.readsNumbersOnly = !conditions.empty() && conditions.regexConditions.empty() &&
                         std::none_of(conditions.expressionConditions.begin(), conditions.expressionConditions.end(),
                                      [](const ExpressionCondition& ec) {
                                          return ExpCondition(ec.text, expressionVariables(ec.text)).readsTexts();
                                      });
    m.sons = [&m](std::int64_t p) {
        if (m.polarity == Polarity::Positive) return m.valuesOnly ? m.valueSons(p) : m.document.sons(p);
        return m.overlay ? m.overlay->findSons(p) : m.editor->findSons(p);
    };
    m.heldSons = [&m](std::int64_t p) { return m.sonsHeldByPosition(p); };
    if (polarity == Polarity::Positive && document.byPosition) {
        for (const ExpressionCondition& ec : conditions.expressionConditions)
            for (const std::string& name : expressionVariables(ec.text)) m.valueNames.insert(name);
        for (const RegexCondition& rc : conditions.regexConditions) m.valueNames.erase(rc.variable);
        m.valueReadSons = [&m](std::int64_t p) { return m.sonsReadAsValues(p); };
    }
    m.removalSons = m.overlay ? SonsFn([&m](std::int64_t p) { return m.overlay->remainingSons(p); }) : m.sons;
    if (m.overlay && m.hasConditions) {
        m.removalChecker.emplace(conditions, polarity, m.declared);
        m.removalChecker->readAfterRemovals(m.overlay.get());
        m.nodesAlone = [&m](std::int64_t p) { return m.overlay->remainingNodesAlone(p); };
        m.elementsAt.emplace(m.overlay.get());
        m.partSons = [&m](std::int64_t p) { return m.sonsAsElementsAt(p); };
    }
}

ResultBinder::~ResultBinder() = default;

std::optional<EmbeddingEntry> ResultBinder::examine(const EmbeddingEntry& result) {
    Impl& m = *impl_;
    // Conditions over a query without variables accept nothing.
    if (m.noVariables && m.hasConditions) return std::nullopt;
    // A failure tree fails where it is read: by the removal, the label cut
    // or the binding below, never for a result whose tree nothing reads.
    EmbeddingEntry e = result;
    if (m.noVariables) {
        if (m.polarity == Polarity::Negated)
            m.remove(result.tree, {});
        else
            e.tree = m.rebuilds(result) ? cutLabels(result.tree) : nullptr;
        return e;
    }
    m.checkDeclared();
    if (m.polarity == Polarity::Positive && !m.hasConditions && !m.rebuilds(result)) {
        // Without conditions every result is accepted, and nothing reads
        // this one's tree or bindings: nothing is bound. Binding reads only
        // labels that the search and the indexer write, which never fail.
        e.tree = nullptr;
        return e;
    }
    query::throwIfDeferredFailure(result.tree);
    // A passing element's tested text is held shared (heldTextOf) rather
    // than copied into a text leaf where the result is rebuilt over a
    // document by position.
    const bool holdsTexts =
        m.polarity == Polarity::Positive && m.hasConditions && !m.valuesOnly && m.document.byPosition && m.rebuilds(result);
    // Values read in place are read while their shared texts are in scope.
    const bool valuesInPlace = holdsTexts && !m.valueNames.empty();
    std::optional<SharedTextScope> inPlace;
    if (valuesInPlace) inPlace.emplace(&m.sharedTexts);
    std::optional<BindingPairs> pairs =
        m.polarity == Polarity::Negated && !m.hasConditions ? m.check(findVarsWith(m.removalSons, m.vars, result.tree))
        : m.removalChecker          ? m.checkWith(*m.removalChecker, findVarsWith(m.nodesAlone, m.vars, result.tree))
        : m.holdsByPosition(result) ? m.check(findVarsWith(m.heldSons, m.vars, result.tree))
        : valuesInPlace             ? m.bindValuesInPlace(result.tree)
                                    : m.bind(result.tree, m.polarity == Polarity::Negated || (m.rebuilds(result) && !holdsTexts));
    if (!pairs) return std::nullopt;
    if (m.polarity == Polarity::Negated) {
        m.remove(result.tree, *pairs);
        return e;
    }
    if (!m.rebuilds(result)) {
        // Nothing reads this tree. Rebuilding fails only on labels that the
        // search never writes, and cutting never fails on document subtrees,
        // so no failure is lost.
        e.tree = nullptr;
        return e;
    }
    for (query::NodeBinding& b : *pairs)
        for (const Tree*& s : b.subtrees) {
            const auto held = m.heldNodes.find(s);
            if (held != m.heldNodes.end())
                s = held->second;
            else if (const Tree* element = holdsTexts ? m.checker->keptElementOf(s) : nullptr)
                s = m.heldTextOf(element);
            else if (const SharedText* shared = valuesInPlace ? sharedTextOf(s) : nullptr)
                s = m.heldSharedText(*shared);
            else
                s = m.cuts.get(s);
        }
    e.tree = rebuildWithBindings(*pairs, result.tree).first;
    return e;
}

Association ResultBinder::partBindings(const EmbeddingEntry& part) {
    Impl& m = *impl_;
    if (m.noVariables) return {};
    m.checkDeclared();
    query::throwIfDeferredFailure(part.tree);
    return findVarsWith(m.partSons ? m.partSons : m.sons, m.vars, part.tree);
}

bool ResultBinder::accepts(Association whole) {
    Impl& m = *impl_;
    if (m.noVariables) return !m.hasConditions;
    m.checkDeclared();
    if (!m.hasConditions) return true;
    return m.check(std::move(whole), false).has_value();
}

std::optional<BindingPairs> ResultBinder::printedBindings(const Tree* result) {
    Impl& m = *impl_;
    if (m.noVariables) return m.hasConditions ? std::nullopt : std::optional<BindingPairs>(BindingPairs{});
    m.checkDeclared();
    query::throwIfDeferredFailure(result);
    std::optional<BindingPairs> pairs = m.bind(result);
    if (pairs)
        for (query::NodeBinding& b : *pairs)
            for (const Tree*& s : b.subtrees) s = m.cuts.get(s);
    return pairs;
}

std::optional<BindingPairs> ResultBinder::printedBindingsOf(Association whole) {
    Impl& m = *impl_;
    if (m.noVariables) return m.hasConditions ? std::nullopt : std::optional<BindingPairs>(BindingPairs{});
    m.checkDeclared();
    std::optional<BindingPairs> pairs = m.check(std::move(whole));
    if (pairs)
        for (query::NodeBinding& b : *pairs)
            for (const Tree*& s : b.subtrees) s = m.cuts.get(s);
    return pairs;
}

namespace {

// The bindings of the nodes the part holds, in their order: each query
// node stands at most once in a result.
BindingPairs bindingsHeld(std::span<const query::NodeBinding> bindings, const Tree* part) {
    std::unordered_set<std::int64_t> numbers;
    std::vector<const Tree*> open{part};
    while (!open.empty()) {
        const Tree* t = open.back();
        open.pop_back();
        numbers.insert(readLabelNumber(getLabelComponent(labelOf(t), 2)));
        for (const Tree* c : t->children()) open.push_back(c);
    }
    BindingPairs own;
    for (const query::NodeBinding& b : bindings)
        if (numbers.count(b.number)) own.push_back(b);
    return own;
}

}  // namespace

const Tree* ResultBinder::rebuiltPart(std::span<const query::NodeBinding> bindings, const Tree* part) {
    return rebuildWithBindings(bindingsHeld(bindings, part), part).first;
}

const Tree* ResultBinder::rebuiltPartIn(std::span<const query::NodeBinding> bindings, const Tree* part, ReusedPartNodes& nodes) {
    const BindingPairs own = bindingsHeld(bindings, part);
    nodes.clear();
    std::size_t i = 0;
    return rebuild(part, own, i, PartNodes{nodes});
}

const Tree* ReusedPartNodes::make(xml::XMLNode value, std::span<const Tree* const> children) {
    const std::uint32_t count = xml::childCount(children.size());
    if (used_ == kids_.size()) {
        // Every node in use: a new block, twice the last.
        const std::size_t size = blocks_.empty() ? 16 : blocks_.back().size * 2;
        blocks_.push_back(Block{std::make_unique<Tree[]>(size), size});
        kids_.resize(kids_.size() + size);
    }
    std::size_t at = used_;
    const Block* block = blocks_.data();
    while (at >= block->size) at -= (block++)->size;
    std::vector<const Tree*>& kids = kids_[used_++];
    kids.assign(children.begin(), children.end());
    Tree& node = block->nodes[at];
    node.value = std::move(value);
    node.kids = kids.data();
    node.kidCount = count;
    return &node;
}

void ResultBinder::bindValuesOnly(bool on) {
    Impl& m = *impl_;
    m.valuesOnly = on && m.polarity == Polarity::Positive && m.document.byPosition.has_value();
    if (m.valuesOnly) {
        if (!m.sharedScope) m.sharedScope.emplace(&m.sharedTexts);
        return;
    }
    m.sharedScope.reset();
    // Nothing reads the windows' tables until stand-ins are made again.
    m.windows.clear();
}

const Tree* ResultBinder::document() {
    Impl& m = *impl_;
    if (m.polarity == Polarity::Positive) return m.document.tree();
    return m.overlay ? m.overlay->current() : m.editor->current();
}

std::shared_ptr<const query::RemovalOverlay> ResultBinder::reduced() const { return impl_->overlay; }

query::RemovalOverlay::TiedMatchBindings ResultBinder::choiceBindings(std::size_t lists, const std::vector<bool>& binds,
                                                                      const std::vector<RuleConditions>& byLeaf) {
    Impl& m = *impl_;
    if (m.polarity != Polarity::Negated || !m.overlay || byLeaf.size() != lists || binds.size() != lists)
        throw InternalError("ResultBinder::choiceBindings: not a negated rule over a document by position");
    m.checkDeclared();
    // Each list's conditions, checked as check() checks the whole entry's.
    struct ListCheck {
        std::vector<std::string> needed;
        std::optional<ConditionChecker> checker;
        SonsFn nodesAlone;  // what the checker reads by position
    };
    auto checks = std::make_shared<std::vector<ListCheck>>(lists);
    for (std::size_t l = 0; l < lists; ++l) {
        if (byLeaf[l].empty()) continue;
        (*checks)[l].needed = conditionVariables(byLeaf[l]);
        (*checks)[l].checker.emplace(byLeaf[l], Polarity::Negated, m.declared);
        (*checks)[l].checker->readAfterRemovals(m.overlay.get());
        (*checks)[l].nodesAlone = [&m](std::int64_t p) { return m.overlay->remainingNodesAlone(p); };
    }
    return [&m, checks, binds](std::size_t list, const Tree* match) -> std::optional<BindingPairs> {
        ListCheck& c = (*checks)[list];
        // A list that binds nothing in an entry leaves its conditions'
        // names unbound.
        if (!binds[list]) return c.checker ? std::nullopt : std::optional<BindingPairs>(BindingPairs{});
        Association a = findVarsWith(c.checker ? c.nodesAlone : m.removalSons, m.vars, match);
        if (!c.checker) return bindingPairs(sortByNodeNumberDroppingRepeats(std::move(a)));
        const std::size_t n = c.needed.size();
        if (a.size() < n || anyUnbound(c.needed, a)) return std::nullopt;
        std::optional<Association> checked = c.checker->verify(std::move(a));
        if (!checked) return std::nullopt;
        Association k = sortByNodeNumberDroppingRepeats(std::move(*checked));
        if (k.size() < n || anyUnbound(c.needed, k)) return std::nullopt;
        return bindingPairs(k);
    };
}

void ResultBinder::removeEveryChoice(const std::vector<std::vector<const Tree*>>& lists, std::span<const std::size_t> joinedOrder,
                                     const std::vector<bool>& binds, const std::vector<RuleConditions>& byLeaf) {
    Impl& m = *impl_;
    if (m.polarity != Polarity::Negated || !m.overlay || byLeaf.size() != lists.size() || binds.size() != lists.size())
        throw InternalError("ResultBinder::removeEveryChoice: not a negated rule over a document by position");
    if (m.noVariables && !m.hasConditions) {
        m.overlay->removeEveryChoice(lists, joinedOrder);
        return;
    }
    // Conditions over a query without variables accept nothing.
    if (m.noVariables) return;
    const query::RemovalOverlay::TiedMatchBindings bindingsOf = choiceBindings(lists.size(), binds, byLeaf);
    m.overlay->removeEveryChoice(lists, joinedOrder,
                                 [&](std::size_t list, std::size_t index) { return bindingsOf(list, lists[list][index]); });
}

void ResultBinder::removeEveryTiedChoice(const std::vector<std::vector<const Tree*>>& lists, const query::TiedMatches& ties,
                                         std::span<const std::size_t> joinedOrder, const std::vector<bool>& binds,
                                         const std::vector<RuleConditions>& byLeaf,
                                         const query::RemovalOverlay::TreesRead& reads) {
    Impl& m = *impl_;
    if (m.polarity != Polarity::Negated || !m.overlay || m.noVariables || !m.hasConditions)
        throw InternalError(
            "ResultBinder::removeEveryTiedChoice: not a negated rule with conditions over a document by position");
    const query::RemovalOverlay::TiedMatchBindings bindingsOf = choiceBindings(lists.size(), binds, byLeaf);
    auto refusingTrees = [&]() -> query::RefusingTreeScope::Test {
        // By list: the names its conditions need that a pattern reads, each
        // with the query numbers that bind it within the list's leaf and the
        // checker of those patterns alone. A leaf's query nodes are numbered
        // from its root up to the root of the next leaf, and a match holds each
        // of them once: a tree that holds every number of such a name is the
        // one tree of any match that binds it. The patterns keep or drop each
        // value bound apart, and a match whose needed name keeps no value is
        // refused (choiceBindings), whatever the rest of its conditions do.
        struct PatternName {
            std::vector<std::int64_t> numbers;
            std::shared_ptr<const RuleConditions> conditions;  // what `patterns` reads
            std::shared_ptr<ConditionChecker> patterns;
        };
        auto byList = std::make_shared<std::vector<std::vector<PatternName>>>(lists.size());
        try {
            std::vector<std::int64_t> roots;
            for (const auto& l : lists) roots.push_back(l.empty() ? 0 : query::labelNumber(l.front(), 2));
            for (std::size_t l = 0; l < lists.size(); ++l) {
                if (lists[l].empty() || !binds[l] || byLeaf[l].empty() || !conditionsNeverFail(byLeaf[l])) continue;
                std::int64_t end = std::numeric_limits<std::int64_t>::max();
                for (const std::int64_t r : roots)
                    if (r > roots[l]) end = std::min(end, r);
                for (const std::string& name : conditionVariables(byLeaf[l])) {
                    auto patterns = std::make_shared<RuleConditions>();
                    for (const RegexCondition& c : byLeaf[l].regexConditions)
                        if (c.variable == name) patterns->regexConditions.push_back(c);
                    if (patterns->regexConditions.empty()) continue;
                    PatternName p;
                    VariableCursor at(m.vars);
                    at.skipBelow(roots[l]);
                    for (; !at.atEnd() && at.current().number < end; at.next())
                        if (at.current().name == name) p.numbers.push_back(at.current().number);
                    if (p.numbers.empty()) continue;
                    p.conditions = patterns;
                    p.patterns = std::make_shared<ConditionChecker>(*patterns, Polarity::Negated, m.declared);
                    p.patterns->readAfterRemovals(m.overlay.get());
                    (*byList)[l].push_back(std::move(p));
                }
            }
        } catch (const Fatal&) {
            return nullptr;
        }
        return [&m, byList](std::size_t list, const Tree* t) {
            if (list >= byList->size() || (*byList)[list].empty()) return false;
            try {
                std::unordered_set<std::int64_t> held;
                std::vector<const Tree*> open{t};
                while (!open.empty()) {
                    const Tree* n = open.back();
                    open.pop_back();
                    for (const Tree* c : n->children()) open.push_back(c);
                    held.insert(query::labelNumber(n, 2));
                }
                std::optional<Association> bound;
                for (const PatternName& p : (*byList)[list]) {
                    if (!std::all_of(p.numbers.begin(), p.numbers.end(), [&](std::int64_t q) { return held.count(q) != 0; }))
                        continue;
                    if (!bound)
                        bound = findVarsWith([&m](std::int64_t q) { return m.overlay->remainingNodesAlone(q); }, m.vars, t);
                    Association values;
                    for (const AssocTriple& a : *bound)
                        if (std::find(p.numbers.begin(), p.numbers.end(), a.number) != p.numbers.end()) values.push_back(a);
                    std::optional<Association> kept = p.patterns->verify(std::move(values));
                    if (kept && kept->empty()) return true;
                }
            } catch (...) {
                return false;
            }
            return false;
        };
    };
    const query::RefusingTreeScope refusing(refusingTrees());
    m.overlay->removeEveryTiedChoice(lists, ties, joinedOrder, bindingsOf, reads);
}

EntryList bindResults(const EntryList& results, const QueryVariables& variables, const query::DocumentSource& document,
                      const RuleConditions& conditions, Polarity polarity, ResultTrees trees) {
    ResultBinder binder(variables, document, conditions, polarity, trees);
    EntryList out;
    // Untouched room costs nothing: the list is never copied to grow.
    if (polarity == Polarity::Positive) out.reserve(results.size());
    for (const EmbeddingEntry& r : results)
        if (auto e = binder.examine(r); e && polarity == Polarity::Positive) out.push_back(*e);
    if (polarity == Polarity::Negated) return {documentEntry(binder.document())};
    return out;
}

bool bindingsTakeNothingMore(const std::vector<std::vector<const Tree*>>& lists, const QueryVariables& variables) {
    // By variable number: the list whose matches hold it, and the last match
    // (list, index) that held it.
    struct Holder {
        std::size_t list = 0;
        std::size_t match = 0;
        bool seen = false;
    };
    std::unordered_map<std::int64_t, Holder> holders;
    try {
        for (const auto& [number, name] : variables) {
            holders.try_emplace(readLabelNumber(number));
            associationName(name);  // an empty name is refused
        }
        std::vector<const Tree*> open;
        for (std::size_t l = 0; l < lists.size(); ++l)
            for (std::size_t j = 0; j < lists[l].size(); ++j) {
                open.assign(1, lists[l][j]);
                while (!open.empty()) {
                    const Tree* t = open.back();
                    open.pop_back();
                    for (const Tree* c : t->children()) open.push_back(c);
                    auto at = holders.find(query::labelNumber(t, 2));
                    if (at == holders.end()) continue;
                    Holder& h = at->second;
                    if (!t->isLeaf() || (h.seen && (h.list != l || h.match == j))) return false;
                    h = Holder{l, j, true};
                }
            }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool nodeNumberLess(const AssocTriple& a, const AssocTriple& b) { return a.number < b.number; }

void dumpAssociation(std::string_view name, const xml::TreeList& values, Sink& sink) {
    if (values.empty()) throw InternalError("dumpAssociation: no value for " + std::string(name));
    std::string shown;
    xml::showAt(0, values.front(), shown);
    sink.write("assoc:\n");
    sink.write(name);
    sink.write("\n");
    sink.write(shown);
    sink.write("\n\n");
}

void dumpAssociation(std::string_view name, const xml::TreeList& values) {
    StdoutSink sink;
    dumpAssociation(name, values, sink);
}

}  // namespace axf::filter
