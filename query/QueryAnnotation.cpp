/*
 * Numbers a query tree in preorder and moves what its nodes held, their labels, variables and
 * search types, into lists keyed by the number text. One walk appends to three plain vectors,
 * which become indexed lists only once it is done. Variables get a list of their own kind, a chain
 * of segments that are either stored pairs or runs asked for entries on demand; its iterator hides
 * the difference, while the name and number lookups go segment by segment so that runs need not be
 * spelled out.
 */
#include "query/QueryAnnotation.h"

#include <limits>
#include <unordered_set>
#include <variant>

#include "common/Fatal.h"
#include "query/QueryAnnotationInternal.h"

namespace axf::query {

std::int64_t deletionCostOf(std::string_view numberText, const DeletionCostList& costs) {
    const std::int64_t* c = costs.find(numberText);
    return c ? *c : 0;
}

// The new pair goes in front because a lookup returns the first pair of a key, so it hides an
// older cost for the same number. A cost of 0 adds nothing and hides nothing: an older pair would
// still be found.
DeletionCostList withDeletionCost(std::int64_t number, std::int64_t cost, const DeletionCostList& costs) {
    if (cost == 0) return costs;
    std::vector<DeletionCostList::Pair> pairs;
    pairs.reserve(costs.size() + 1);
    pairs.emplace_back(std::to_string(number), cost);
    pairs.insert(pairs.end(), costs.begin(), costs.end());
    return DeletionCostList(std::move(pairs));
}

VariableList::VariableList(std::vector<Pair> pairs) {
    if (pairs.empty()) return;
    size_ = pairs.size();
    segments_.push_back(Segment{std::make_shared<const Pairs>(std::move(pairs)), nullptr});
}

VariableList::VariableList(std::shared_ptr<const VariableRun> run) {
    // A null or empty run adds no segment, so callers can pass on the result of narrowing a run
    // without checking it.
    if (!run || run->count() == 0) return;
    size_ = run->count();
    segments_.push_back(Segment{nullptr, std::move(run)});
}

// Works on a copy of `a`, which shares its pairs and runs by pointer, so the same list may stand
// on both sides.
VariableList VariableList::joined(const VariableList& a, const VariableList& b) { return joined(VariableList(a), b); }

VariableList VariableList::joined(VariableList&& a, const VariableList& b) {
    VariableList out = std::move(a);
    out.segments_.insert(out.segments_.end(), b.segments_.begin(), b.segments_.end());
    out.size_ += b.size_;
    return out;
}

std::vector<VariableList::Pair> VariableList::pairs() const {
    std::vector<Pair> out;
    out.reserve(size_);
    for (Pair p : *this) out.push_back(std::move(p));
    return out;
}

// Names come in order of first appearance across the segments. A run is asked for its own distinct
// names, so its cost here doesn't grow with its repeated entries.
std::vector<std::string> VariableList::distinctNames() const {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    auto add = [&](const std::string& name) {
        if (seen.insert(name).second) out.push_back(name);
    };
    for (const Segment& s : segments_) {
        if (s.run) {
            for (const std::string& name : s.run->distinctNames()) add(name);
            continue;
        }
        for (const Pair& p : *s.pairs) add(p.second);
    }
    return out;
}

VariableList VariableList::narrowed(const std::function<bool(const std::string&)>& keep) const {
    VariableList out;
    for (const Segment& s : segments_) {
        if (s.run) {
            // A narrowed run stays a run and isn't turned into pairs.
            out = joined(out, VariableList(s.run->narrowed(keep)));
            continue;
        }
        std::vector<Pair> kept;
        for (const Pair& p : *s.pairs)
            if (keep(p.second)) kept.push_back(p);
        out = joined(out, VariableList(std::move(kept)));
    }
    return out;
}

// Stored pairs are matched by their exact text, runs by value. A text such as "007" can therefore
// match a stored key but never a run's entry.
bool VariableList::holdsNumber(std::string_view number) const {
    for (const Segment& s : segments_) {
        if (!s.run) {
            if (s.pairs->find(number)) return true;
            continue;
        }
        // The result is -1 for a text that isn't canonical decimal, which the test below turns
        // into no match.
        const std::int64_t n = detail::canonicalNumber(number);
        if (n >= 0 && s.run->holds(n)) return true;
    }
    return false;
}

// An iterator built past the last segment keeps index and number at 0, the same state settle()
// leaves at the end, so the two compare equal.
VariableList::Iterator::Iterator(const VariableList* list, std::size_t segment) : list_(list), segment_(segment) {
    if (segment_ < list_->segments_.size()) {
        // The lowest possible number makes the first search in a run return its first entry.
        number_ = std::numeric_limits<std::int64_t>::min();
        settle();
    }
}

// Moves to the first pair at or after the place, over the segments.
void VariableList::Iterator::settle() {
    // Exhausted segments are passed over in a loop, since several in a row may have nothing left
    // to give.
    while (segment_ < list_->segments_.size()) {
        const Segment& s = list_->segments_[segment_];
        if (s.run) {
            if (std::optional<VariableRun::Entry> e = s.run->firstFrom(number_)) {
                number_ = e->number;
                name_ = std::move(e->name);
                return;
            }
        } else if (index_ < s.pairs->size()) {
            return;
        }
        ++segment_;
        index_ = 0;
        number_ = std::numeric_limits<std::int64_t>::min();
    }
    // Leaving the last segment set the number to the minimum. Without this reset the iterator
    // would never equal end() and a loop over the list would run past it.
    number_ = 0;
    name_.clear();
}

VariableList::Pair VariableList::Iterator::operator*() const {
    const Segment& s = list_->segments_[segment_];
    if (s.run) return Pair{std::to_string(number_), name_};
    return (*s.pairs)[index_];
}

VariableList::Iterator& VariableList::Iterator::operator++() {
    // In a run, the step is to the next number, and settle() then jumps over any gap: after entry
    // 4 it searches from 5 and may land on 9. This relies on the numbers of a run being distinct.
    const Segment& s = list_->segments_[segment_];
    if (s.run)
        ++number_;
    else
        ++index_;
    settle();
    return *this;
}

namespace detail {

bool isGroupName(std::string_view name) { return name == "and" || name == "or" || name == "xor"; }

namespace {

[[noreturn]] void multipleVariable(const std::string& numberText) {
    throw Fatal("Multiple variable at node \"" + numberText + "\"");
}

}  // namespace

// Both checks come before the first append, so a node with too many or unknown attributes leaves
// the lists untouched. With `marked` set, type="E" followed by var="X" at node 4 appends ("4",
// "~X") and ("4", "E").
void appendVariablesAndTypes(const std::string& numberText, const xml::AttList& attributes,
                             std::vector<VariableList::Pair>& variables, std::vector<SearchTypeList::Pair>& searchTypes,
                             bool marked, int count) {
    // The size test goes first, so three attributes are reported as a multiple variable whatever
    // their names. Two "type" attributes pass, and both give a pair.
    if (attributes.size() > 2) multipleVariable(numberText);
    for (const auto& [name, value] : attributes) {
        if (name == "var")
            ++count;
        else if (name != "type")
            throw InternalError("appendVariablesAndTypes: attribute \"" + name + "\" at node \"" + numberText + "\"");
    }
    if (count >= 2) multipleVariable(numberText);
    // The last attribute's pair stands first.
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
        if (it->first == "type")
            searchTypes.emplace_back(numberText, it->second);
        else if (!marked || it->second.size() > 1)
            variables.emplace_back(numberText, it->second);
        else if (it->second.size() == 1)
            variables.emplace_back(numberText, std::string(1, kCopyMark) + it->second);
        else
            throw InternalError("appendVariablesAndTypes: empty variable name at node \"" + numberText + "\"");
    }
}

}  // namespace detail

std::pair<VariableList, SearchTypeList> prependVariablesAndTypes(std::string_view numberText, const xml::AttList& attributes,
                                                                 const VariableList& variables, const SearchTypeList& searchTypes,
                                                                 int count) {
    std::string key(numberText);
    std::vector<VariableList::Pair> v;
    std::vector<SearchTypeList::Pair> s;
    detail::appendVariablesAndTypes(key, attributes, v, s, false, count);
    // With no pairs of its own, the node hands back the given lists as they are, runs included.
    if (v.empty() && s.empty()) return {variables, searchTypes};
    // Iterating spells out each run, so the joined list holds stored pairs only.
    v.insert(v.end(), variables.begin(), variables.end());
    s.insert(s.end(), searchTypes.begin(), searchTypes.end());
    return {VariableList(std::move(v)), SearchTypeList(std::move(s))};
}

// A childless element is grouped with the texts, even one named "and" or "or".
std::pair<xml::TreeList, xml::TreeList> splitInnerAndLeaves(const xml::TreeList& trees) {
    std::pair<xml::TreeList, xml::TreeList> out;
    for (const xml::Tree* t : trees) {
        if (std::holds_alternative<xml::ELNode>(t->value))
            (t->isLeaf() ? out.second : out.first).push_back(t);
        else if (std::holds_alternative<xml::TXNode>(t->value))
            out.second.push_back(t);
        else
            throw InternalError("splitInnerAndLeaves: root is neither an element nor a text");
    }
    return out;
}

namespace {

// Preorder walk: every list gets a node's pairs before its descendants'.
struct PlainWalk {
    std::vector<QueryMapping::Pair> mapping;
    std::vector<VariableList::Pair> variables;
    std::vector<SearchTypeList::Pair> searchTypes;

    // Annotates q from number n; returns the renumbered tree and sets `last`.
    const xml::Tree* plainAnnotation(const xml::Tree* q, std::int64_t n, std::int64_t& last) {
        std::string key = std::to_string(n);
        if (const auto* tx = std::get_if<xml::TXNode>(&q->value)) {
            if (!q->isLeaf()) throw InternalError("plainAnnotation: text node \"" + tx->text + "\" has children");
            // The key is copied here and moved only into the tree node, after its last use.
            mapping.emplace_back(key, tx->text);
            last = n;
            return xml::leafNode(xml::TXNode{std::move(key)});
        }
        const auto* el = std::get_if<xml::ELNode>(&q->value);
        if (!el) throw InternalError("plainAnnotation: root is neither an element nor a text");
        mapping.emplace_back(key, el->name);
        // A group name counts only without attributes; an element "or" that has a variable is
        // handled as an ordinary element below.
        if (el->attributes.empty() && detail::isGroupName(el->name)) {
            // visitMap: the operands in order, each from the number after
            // the previous one's last.
            xml::TreeList kids;
            kids.reserve(q->kidCount);
            // For a group at 1 whose operands are an element with one child and a leaf, the
            // operands start at 2 and 4, and `next` ends at 5.
            std::int64_t next = n + 1;
            for (const xml::Tree* c : q->children()) {
                std::int64_t l = 0;
                kids.push_back(plainAnnotation(c, next, l));
                next = l + 1;
            }
            // Gives 4 in that example, and n itself for a group without operands.
            last = next - 1;
            return xml::makeTree(xml::ELNode{std::move(key), {}}, kids);
        }
        // The attributes survive only in these lists, as the new node gets an empty attribute
        // list. Recording them before the descent keeps the lists in preorder.
        detail::appendVariablesAndTypes(key, el->attributes, variables, searchTypes, false, 0);
        if (q->isLeaf()) {
            last = n;
            return xml::leafNode(xml::ELNode{std::move(key), {}});
        }
        // Only the first child takes part.
        const xml::Tree* kid = plainAnnotation(q->children()[0], n + 1, last);
        // Further children get no number and no list entries, and they are not checked for
        // validity either.
        return xml::makeTree(xml::ELNode{std::move(key), {}}, {kid});
    }
};

}  // namespace

PlainAnnotation plainAnnotation(const xml::Tree* query, std::int64_t first) {
    PlainWalk w;
    PlainAnnotation out;
    // The walk must finish before its vectors are moved out below; it also sets lastNumber through
    // the reference.
    out.tree = w.plainAnnotation(query, first, out.lastNumber);
    out.mapping = QueryMapping(std::move(w.mapping));
    out.variables = VariableList(std::move(w.variables));
    out.searchTypes = SearchTypeList(std::move(w.searchTypes));
    return out;
}

}  // namespace axf::query
