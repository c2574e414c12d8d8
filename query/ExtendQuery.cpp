#include "query/ExtendQuery.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/Fatal.h"
#include "query/Costs.h"
#include "query/QueryAnnotationInternal.h"
#include "query/SelectorReader.h"

namespace axf::query {
namespace {

// The label of an alternative node.
const std::string kOr = "or";

// Number of nodes of the extended subtree, saturating at kNoSize.
constexpr std::int64_t kNoSize = std::int64_t(1) << 40;

// The largest extended query built. Every element with a child doubles the
// size of what lies below it, so a chain of k nested elements takes
// 3*2^k - 2 nodes; past this bound (a chain of 23 elements) the extended
// query would exhaust memory, and the run stops with a message instead.
constexpr std::int64_t kMaxExtendedNodes = std::int64_t(1) << 24;

std::int64_t extendedSize(const xml::Tree* node) {
    const auto* el = std::get_if<xml::ELNode>(&node->value);
    if (!el || node->isLeaf()) return 1;
    if (detail::isGroupName(el->name)) {
        std::int64_t s = 1;
        for (const xml::Tree* c : node->children()) s = std::min(kNoSize, s + extendedSize(c));
        return s;
    }
    return std::min(kNoSize, 2 + 2 * extendedSize(node->children()[0]));
}

// One extension walk. The threaded lists (mapping, costs) are built back to
// front: a node puts its own pairs after its subtrees' into the reversed
// list. The mapping, which has one pair per node, is filled from its end
// when the size is known; the costs are reversed at the end. The collected
// lists (variables, types) are appended in preorder. `marked` is set inside
// a copy: markCopyVariables is idempotent, so marking each name once where it is
// collected equals marking the copy's list at every enclosing copy.
struct ExtendWalk {
    std::vector<QueryMapping::Pair> mappingRev;
    std::vector<QueryMapping::Pair> mapping;  // when presized: filled from the end
    std::size_t mappingLeft = 0;
    std::vector<DeletionCostList::Pair> costsRev;
    std::vector<VariableList::Pair> variables;
    std::vector<SearchTypeList::Pair> searchTypes;

    struct Result {
        const xml::Tree* tree;
        std::int64_t last;
    };

    explicit ExtendWalk(std::int64_t size) {
        if (size > kMaxExtendedNodes)
            throw Fatal(
                "Attention: the query is too deep for an approximate search: its extended form would have "
                "more than " +
                std::to_string(kMaxExtendedNodes) + " nodes");
        if (size < kNoSize) {
            mapping.resize(std::size_t(size));
            mappingLeft = std::size_t(size);
        }
    }

    void map(std::string key, const std::string& label) {
        if (mappingLeft > 0) {
            QueryMapping::Pair& p = mapping[--mappingLeft];
            p.first = std::move(key);
            p.second = label;
        } else {
            mappingRev.emplace_back(std::move(key), label);
        }
    }

    void withDeletionCost(const std::string& key, std::int64_t cost) {
        if (cost != 0) costsRev.emplace_back(key, cost);
    }

    Result extendSubtree(const xml::Tree* node, std::int64_t n, std::int64_t d, bool marked) {
        std::string key = std::to_string(n);
        if (const auto* tx = std::get_if<xml::TXNode>(&node->value)) {
            if (!node->isLeaf()) throw InternalError("extendSubtree: text node \"" + tx->text + "\" has children");
            map(key, tx->text);
            withDeletionCost(key, d);
            return {xml::leafNode(xml::TXNode{std::move(key)}), n};
        }
        const auto* el = std::get_if<xml::ELNode>(&node->value);
        if (!el) throw InternalError("extendSubtree: node is neither an element nor a text");

        if (detail::isGroupName(el->name)) {
            auto [kids, next] = extendMap(node->children(), n + 1, d, marked);
            map(key, el->name);
            withDeletionCost(key, d);
            return {xml::makeTree(xml::ELNode{std::move(key), {}}, kids), next - 1};
        }
        if (node->isLeaf()) {
            detail::appendVariablesAndTypes(key, el->attributes, variables, searchTypes, marked, 0);
            map(key, el->name);
            withDeletionCost(key, d);
            return {xml::leafNode(xml::ELNode{std::move(key), {}}), n};
        }

        // Element with a child: node n ("or") over [element n+1 over the
        // child, the copy of the child charged at kDeletionCost].
        std::string own = std::to_string(n + 1);
        detail::appendVariablesAndTypes(own, el->attributes, variables, searchTypes, marked, 0);
        const xml::Tree* c = node->children()[0];
        Result kept = verifyDepth(c, n + 2, marked);
        Result copy = extendSubtree(c, kept.last + 1, kDeletionCost, true);
        map(own, el->name);
        map(key, kOr);
        withDeletionCost(key, d);
        const xml::Tree* element = xml::makeTree(xml::ELNode{std::move(own), {}}, {kept.tree});
        return {xml::makeTree(xml::ELNode{std::move(key), {}}, {element, copy.tree}), copy.last};
    }

    // The operands of a group, each from the number after the previous
    // one's last; returns the trees and the number after the last used.
    std::pair<xml::TreeList, std::int64_t> extendMap(std::span<const xml::Tree* const> children, std::int64_t f, std::int64_t d,
                                                     bool marked) {
        xml::TreeList trees;
        trees.reserve(children.size());
        for (const xml::Tree* x : children) {
            Result r = extendSubtree(x, f, d, marked);
            trees.push_back(r.tree);
            f = r.last + 1;
        }
        return {std::move(trees), f};
    }

    // The single child of an element that keeps its place: an element goes
    // to extendSubtree with cost 0, a text is numbered here without cost.
    Result verifyDepth(const xml::Tree* c, std::int64_t k, bool marked) {
        if (std::holds_alternative<xml::ELNode>(c->value)) return extendSubtree(c, k, 0, marked);
        const auto* tx = std::get_if<xml::TXNode>(&c->value);
        if (!tx) throw InternalError("verifyDepth: child is neither an element nor a text");
        if (!c->isLeaf()) throw InternalError("verifyDepth: text node \"" + tx->text + "\" has children");
        std::string key = std::to_string(k);
        map(key, tx->text);
        return {xml::leafNode(xml::TXNode{std::move(key)}), k};
    }

    QueryAnnotation finish(const xml::Tree* tree, std::int64_t last) {
        if (mappingLeft > 0 || (!mapping.empty() && !mappingRev.empty()))
            throw InternalError("extendQuery: extended size mismatch");
        if (mapping.empty()) {
            std::reverse(mappingRev.begin(), mappingRev.end());
            mapping = std::move(mappingRev);
        }
        std::reverse(costsRev.begin(), costsRev.end());
        QueryAnnotation out;
        out.tree = tree;
        out.mapping = QueryMapping(std::move(mapping));
        out.deletionCosts = DeletionCostList(std::move(costsRev));
        out.variables = VariableList(std::move(variables));
        out.searchTypes = SearchTypeList(std::move(searchTypes));
        out.lastNumber = last;
        return out;
    }
};

}  // namespace

QueryAnnotation extendQuery(const xml::Tree* query, std::int64_t first) {
    // The root is never wrapped: its size is 1 plus its first child's.
    std::int64_t size = 1;
    if (std::holds_alternative<xml::ELNode>(query->value) && !query->isLeaf())
        size = std::min(kNoSize, 1 + extendedSize(query->children()[0]));
    ExtendWalk w(size);
    std::string key = std::to_string(first);
    if (const auto* tx = std::get_if<xml::TXNode>(&query->value)) {
        if (!query->isLeaf()) throw InternalError("extendQuery: text node \"" + tx->text + "\" has children");
        w.map(key, tx->text);
        return w.finish(xml::leafNode(xml::TXNode{std::move(key)}), first);
    }
    const auto* el = std::get_if<xml::ELNode>(&query->value);
    if (!el) throw InternalError("extendQuery: root is neither an element nor a text");
    // The root's own variable and type stand before everything below it.
    detail::appendVariablesAndTypes(key, el->attributes, w.variables, w.searchTypes, false, 0);
    if (query->isLeaf()) {
        w.map(key, el->name);
        return w.finish(xml::leafNode(xml::ELNode{std::move(key), {}}), first);
    }
    ExtendWalk::Result r = w.verifyDepth(query->children()[0], first + 1, false);
    w.map(key, el->name);
    return w.finish(xml::makeTree(xml::ELNode{std::move(key), {}}, {r.tree}), r.last);
}

QueryAnnotation extendSubtree(const xml::Tree* node, std::int64_t number, std::int64_t cost) {
    ExtendWalk w(extendedSize(node));
    ExtendWalk::Result r = w.extendSubtree(node, number, cost, false);
    return w.finish(r.tree, r.last);
}

VariableList markCopyVariables(const VariableList& variables) {
    std::vector<VariableList::Pair> out;
    out.reserve(variables.size());
    for (const auto& [key, name] : variables) {
        if (name.empty()) throw InternalError("markCopyVariables: empty variable name at node \"" + key + "\"");
        out.emplace_back(key, name.size() == 1 ? std::string(1, kCopyMark) + name : name);
    }
    return VariableList(std::move(out));
}

// ---------------------------------------------------------------------------
// The extension made on demand.

namespace {

bool hasAttribute(const xml::Tree* original, std::string_view name) {
    const auto* el = std::get_if<xml::ELNode>(&original->value);
    if (!el) return false;
    for (const auto& [key, value] : el->attributes)
        if (key == name) return true;
    return false;
}

// Whether extendQuery makes the query's extension without a failure and the
// search reads no selector of it that may fail: every node an element or a
// text leaf, every attribute list one it accepts, no such selector. Sets
// `typed` when some node has a type mark. Recursion over the query's size.
bool extendsOnDemand(const xml::Tree* t, bool& typed) {
    if (std::holds_alternative<xml::TXNode>(t->value)) return t->isLeaf();
    const auto* el = std::get_if<xml::ELNode>(&t->value);
    if (!el) return false;
    if (!detail::isGroupName(el->name)) {
        if (selectorCanFail(el->name)) return false;
        std::vector<VariableList::Pair> variables;
        std::vector<SearchTypeList::Pair> types;
        try {
            detail::appendVariablesAndTypes("0", el->attributes, variables, types, false, 0);
        } catch (const Fatal&) {
            return false;
        } catch (const InternalError&) {
            return false;
        }
        typed = typed || !types.empty();
    } else if (t->isLeaf()) {
        return false;
    }
    for (const xml::Tree* c : t->children())
        if (!extendsOnDemand(c, typed)) return false;
    return true;
}

// The facts of every node of the query subtree. Recursion over the query's
// size; the sizes as extendedSize counts them.
ExtendedNodes::NodeFacts measure(const xml::Tree* t, ExtendedNodes::QueryFacts& facts) {
    ExtendedNodes::NodeFacts own{1, hasAttribute(t, "var")};
    std::int64_t below = 0;
    for (const xml::Tree* c : t->children()) {
        const ExtendedNodes::NodeFacts f = measure(c, facts);
        own.holdsVariable = own.holdsVariable || f.holdsVariable;
        if (below == 0) below = f.size;  // an element reads its first child only
        if (const auto* el = std::get_if<xml::ELNode>(&t->value); el && detail::isGroupName(el->name))
            own.size = std::min(kNoSize, own.size + f.size);
    }
    if (const auto* el = std::get_if<xml::ELNode>(&t->value); el && !t->isLeaf() && !detail::isGroupName(el->name))
        own.size = std::min(kNoSize, 2 + 2 * below);
    facts[t] = own;
    return own;
}

// The variables of the extended subtree of `original` numbered from n, in
// the order of extendQuery, appended to out; subtrees without a variable are
// passed over by their size.
void appendExtendedVariables(const ExtendedNodes::QueryFacts& facts, const xml::Tree* original, std::int64_t n, bool marked,
                             std::vector<VariableList::Pair>& out) {
    if (!facts.at(original).holdsVariable) return;
    const auto* el = std::get_if<xml::ELNode>(&original->value);
    if (!el) return;
    std::vector<SearchTypeList::Pair> types;
    if (detail::isGroupName(el->name)) {
        std::int64_t f = n + 1;
        for (const xml::Tree* c : original->children()) {
            appendExtendedVariables(facts, c, f, marked, out);
            f += facts.at(c).size;
        }
        return;
    }
    if (original->isLeaf()) {
        detail::appendVariablesAndTypes(std::to_string(n), el->attributes, out, types, marked, 0);
        return;
    }
    const xml::Tree* c = original->children()[0];
    detail::appendVariablesAndTypes(std::to_string(n + 1), el->attributes, out, types, marked, 0);
    appendExtendedVariables(facts, c, n + 2, marked, out);
    appendExtendedVariables(facts, c, n + 2 + facts.at(c).size, true, out);
}

// The variables of the extended subtree of a query node numbered from
// `first`, in the order appendExtendedVariables lists them, as a run: each
// node of the query holds its variable's name, whether each of its two
// spellings is kept (a copy's one-letter name carries the copy mark), and
// how many entries its extended subtree holds in place and inside a copy.
// A lookup walks down from the top over the query's depth, passing over
// the subtrees that hold no entry or end below the number asked for.
class ExtendedVariableRun final : public VariableRun {
public:
    using Keep = std::function<bool(const std::string&)>;

    ExtendedVariableRun(const xml::Tree* top, std::int64_t first, Keep keep) : top_(top), first_(first), keep_(std::move(keep)) {
        measure(top, keep_);
    }

    std::size_t count() const override { return std::size_t(info(top_).count[0]); }

    std::optional<Entry> firstFrom(std::int64_t number) const override { return firstIn(top_, first_, false, number); }

    // Down from the top to the node numbered `number`, over the query's
    // depth, without making the entry.
    bool holds(std::int64_t number) const override {
        const xml::Tree* t = top_;
        std::int64_t n = first_;
        int m = 0;  // inside a copy
        for (;;) {
            const NodeInfo& i = info(t);
            if (i.count[m] == 0 || number < n || n + i.size - 1 < number) return false;
            const auto& el = std::get<xml::ELNode>(t->value);
            if (detail::isGroupName(el.name)) {
                std::int64_t f = n + 1;
                const xml::Tree* next = nullptr;
                for (const xml::Tree* c : t->children()) {
                    if (number < f + info(c).size) {
                        next = c;
                        break;
                    }
                    f += info(c).size;
                }
                if (!next) return false;
                t = next;
                n = f;
                continue;
            }
            if (t->isLeaf()) return number == n;
            if (number <= n + 1) return number == n + 1 && i.kept[m];
            const xml::Tree* c = t->children()[0];
            if (number >= n + 2 + info(c).size) {
                n += 2 + info(c).size;
                m = 1;
            } else {
                n += 2;
            }
            t = c;
        }
    }

    std::vector<std::string> distinctNames() const override {
        std::vector<std::string> names;
        std::unordered_set<std::string> seen;
        eachListed([&](const xml::Tree* t, bool marked) {
            std::string name = spelled(*info(t).name, marked);
            if (seen.insert(name).second) names.push_back(std::move(name));
        });
        return names;
    }

    std::shared_ptr<const VariableRun> narrowed(const Keep& keep) const override {
        Keep both = [before = keep_, keep](const std::string& name) { return before(name) && keep(name); };
        return std::make_shared<const ExtendedVariableRun>(top_, first_, std::move(both));
    }

    std::vector<const xml::Tree*> queryNodes() const override {
        std::vector<const xml::Tree*> out;
        std::unordered_set<const xml::Tree*> seen;
        eachListed([&](const xml::Tree* t, bool) {
            if (seen.insert(t).second) out.push_back(t);
        });
        return out;
    }

    // Whether every variable name of the query can be listed by the run
    // (an empty name fails where a copy lists it; the whole list says how).
    static bool listsEveryName(const xml::Tree* t) {
        if (const auto* el = std::get_if<xml::ELNode>(&t->value))
            for (const auto& [key, value] : el->attributes)
                if (key == "var" && value.empty()) return false;
        for (const xml::Tree* c : t->children())
            if (!listsEveryName(c)) return false;
        return true;
    }

private:
    struct NodeInfo {
        std::int64_t size = 1;
        std::int64_t count[2] = {0, 0};  // entries in place, inside a copy
        const std::string* name = nullptr;
        bool kept[2] = {false, false};  // the name in place, inside a copy, is listed
    };

    static std::string spelled(const std::string& name, bool marked) {
        return marked && name.size() == 1 ? std::string(1, kCopyMark) + name : name;
    }

    const NodeInfo& info(const xml::Tree* t) const { return info_.at(t); }

    // Recursion over the query's size.
    void measure(const xml::Tree* t, const Keep& keep) {
        NodeInfo i;
        const auto* el = std::get_if<xml::ELNode>(&t->value);
        if (el && !detail::isGroupName(el->name)) {
            for (const auto& [key, value] : el->attributes)
                if (key == "var") i.name = &value;
            if (i.name) {
                i.kept[0] = keep(spelled(*i.name, false));
                i.kept[1] = keep(spelled(*i.name, true));
            }
        }
        if (el && detail::isGroupName(el->name)) {
            for (const xml::Tree* c : t->children()) {
                measure(c, keep);
                const NodeInfo& k = info(c);
                i.size += k.size;
                for (int m = 0; m < 2; ++m) i.count[m] += k.count[m];
            }
        } else if (el && !t->isLeaf()) {
            const xml::Tree* c = t->children()[0];
            measure(c, keep);
            const NodeInfo& k = info(c);
            i.size = 2 + 2 * k.size;
            for (int m = 0; m < 2; ++m) i.count[m] = (i.kept[m] ? 1 : 0) + k.count[m] + k.count[1];
        } else if (el) {
            for (int m = 0; m < 2; ++m) i.count[m] = i.kept[m] ? 1 : 0;
        }
        info_[t] = i;
    }

    // The first entry from `number` on in the extended subtree of t
    // numbered from n, inside a copy when `marked`.
    std::optional<Entry> firstIn(const xml::Tree* t, std::int64_t n, bool marked, std::int64_t number) const {
        const NodeInfo& i = info(t);
        const int m = marked ? 1 : 0;
        if (i.count[m] == 0 || n + i.size - 1 < number) return std::nullopt;
        const auto& el = std::get<xml::ELNode>(t->value);
        if (detail::isGroupName(el.name)) {
            std::int64_t f = n + 1;
            for (const xml::Tree* c : t->children()) {
                if (std::optional<Entry> e = firstIn(c, f, marked, number)) return e;
                f += info(c).size;
            }
            return std::nullopt;
        }
        if (t->isLeaf()) return Entry{n, spelled(*i.name, marked)};
        if (i.kept[m] && n + 1 >= number) return Entry{n + 1, spelled(*i.name, marked)};
        const xml::Tree* c = t->children()[0];
        if (std::optional<Entry> e = firstIn(c, n + 2, marked, number)) return e;
        return firstIn(c, n + 2 + info(c).size, true, number);
    }

    // Calls f(node, marked) for each node of the query whose variable the
    // run lists in place (marked false) or inside a copy (true), once for
    // each, in the order of their first entries.
    template <class F>
    void eachListed(F f) const {
        std::unordered_set<const xml::Tree*> visited[2];
        eachListedFrom(top_, false, f, visited);
    }
    template <class F>
    void eachListedFrom(const xml::Tree* t, bool marked, F& f, std::unordered_set<const xml::Tree*> (&visited)[2]) const {
        const NodeInfo& i = info(t);
        const int m = marked ? 1 : 0;
        if (i.count[m] == 0 || !visited[m].insert(t).second) return;
        if (i.kept[m]) f(t, marked);
        const auto& el = std::get<xml::ELNode>(t->value);
        for (const xml::Tree* c : t->children()) {
            eachListedFrom(c, marked, f, visited);
            if (detail::isGroupName(el.name)) continue;
            eachListedFrom(c, true, f, visited);
            break;
        }
    }

    const xml::Tree* top_;
    std::int64_t first_;
    Keep keep_;
    std::unordered_map<const xml::Tree*, NodeInfo> info_;
};

}  // namespace

ExtendedNodes::ExtendedNodes(const xml::Tree* query, std::int64_t first) : query_(query) {
    extendsOnDemand(query, anyTyped_);
    measure(query, facts_);
    root_ = make(query, first, 0, false, Role::Kept);
}

const xml::Tree* ExtendedNodes::make(const xml::Tree* original, std::int64_t number, std::int64_t cost, bool marked,
                                     Role role) const {
    std::string key = std::to_string(number);
    const xml::Tree* t =
        role == Role::Text ? xml::leafNode(xml::TXNode{std::move(key)}) : xml::leafNode(xml::ELNode{std::move(key), {}});
    nodes_.emplace(t, Node{original, number, cost, marked, role, false, {}});
    byNumber_.emplace(number, t);
    return t;
}

// As ExtendWalk::extendSubtree, one level.
const xml::Tree* ExtendedNodes::makeSubtree(const xml::Tree* original, std::int64_t number, std::int64_t cost,
                                            bool marked) const {
    if (std::holds_alternative<xml::TXNode>(original->value)) return make(original, number, cost, marked, Role::Text);
    const auto& el = std::get<xml::ELNode>(original->value);
    if (detail::isGroupName(el.name)) return make(original, number, cost, marked, Role::Group);
    if (original->isLeaf()) return make(original, number, cost, marked, Role::Leaf);
    return make(original, number, cost, marked, Role::Alternative);
}

const ExtendedNodes::Node& ExtendedNodes::node(const xml::Tree* t) const {
    auto it = nodes_.find(t);
    if (it == nodes_.end()) throw InternalError("ExtendedNodes: a node not of this query");
    return it->second;
}

std::span<const xml::Tree* const> ExtendedNodes::children(const xml::Tree* t) const {
    const Node& n = node(t);
    if (n.made) return n.kids;
    xml::TreeList kids;
    switch (n.role) {
        case Role::Text:
        case Role::Leaf: break;
        case Role::Group: {
            std::int64_t f = n.number + 1;
            for (const xml::Tree* c : n.original->children()) {
                kids.push_back(makeSubtree(c, f, n.cost, n.marked));
                f += sizeOf(c);
            }
            break;
        }
        case Role::Alternative: {
            const xml::Tree* c = n.original->children()[0];
            kids.push_back(make(n.original, n.number + 1, 0, n.marked, Role::Kept));
            kids.push_back(makeSubtree(c, n.number + 2 + sizeOf(c), kDeletionCost, true));
            break;
        }
        case Role::Kept: {
            const xml::Tree* c = n.original->children()[0];
            kids.push_back(makeSubtree(c, n.number + 1, 0, n.marked));
            break;
        }
    }
    Node& m = nodes_.find(t)->second;
    m.kids = std::move(kids);
    m.made = true;
    return m.kids;
}

std::size_t ExtendedNodes::kidCount(const xml::Tree* t) const {
    const Node& n = node(t);
    switch (n.role) {
        case Role::Text:
        case Role::Leaf: return 0;
        case Role::Group: return n.original->kidCount;
        case Role::Alternative: return 2;
        case Role::Kept: return 1;
    }
    return 0;
}

const ExtendedNodes::Node* ExtendedNodes::find(std::string_view number) const {
    const std::int64_t k = detail::canonicalNumber(number);
    if (k < 0) return nullptr;
    auto it = byNumber_.find(k);
    return it == byNumber_.end() ? nullptr : &nodes_.find(it->second)->second;
}

const std::string* ExtendedNodes::label(std::string_view number) const {
    const Node* n = find(number);
    if (!n) return nullptr;
    if (n->role == Role::Alternative) return &kOr;
    if (n->role == Role::Text) return &std::get<xml::TXNode>(n->original->value).text;
    return &std::get<xml::ELNode>(n->original->value).name;
}

std::int64_t ExtendedNodes::deletionCost(std::string_view number) const {
    const Node* n = find(number);
    return n ? n->cost : 0;
}

bool ExtendedNodes::typed(std::string_view number) const {
    const Node* n = find(number);
    return n && (n->role == Role::Leaf || n->role == Role::Kept) && hasAttribute(n->original, "type");
}

bool ExtendedNodes::holdsBoolean(const xml::Tree* t) const {
    const Node& n = node(t);
    switch (n.role) {
        case Role::Text:
        case Role::Leaf: return false;
        case Role::Group:
        case Role::Alternative: return true;
        case Role::Kept: {
            // Its child is an alternative, a group, or a leaf.
            const xml::Tree* c = n.original->children()[0];
            return std::holds_alternative<xml::ELNode>(c->value) && !c->isLeaf();
        }
    }
    return false;
}

const xml::Tree* ExtendedNodes::originalNumbered(std::int64_t number) const {
    // Down from the root: the node numbered n over `original`, in the role
    // its place gives it.
    const xml::Tree* original = query_;
    std::int64_t n = number - node(root_).number;
    Role role = Role::Kept;
    for (;;) {
        if (n == 0) return original;
        if (n < 0) return nullptr;
        switch (role) {
            case Role::Text:
            case Role::Leaf: return nullptr;
            case Role::Group: {
                n -= 1;
                const xml::Tree* next = nullptr;
                for (const xml::Tree* c : original->children()) {
                    const std::int64_t s = sizeOf(c);
                    if (n < s) {
                        next = c;
                        break;
                    }
                    n -= s;
                }
                if (!next) return nullptr;
                original = next;
                break;
            }
            case Role::Alternative: {
                if (n == 1) return original;
                const xml::Tree* c = original->children()[0];
                const std::int64_t s = sizeOf(c);
                original = c;
                if (n - 2 < s) {
                    n -= 2;
                } else {
                    n -= 2 + s;
                }
                break;
            }
            case Role::Kept: {
                original = original->children()[0];
                n -= 1;
                break;
            }
        }
        if (std::holds_alternative<xml::TXNode>(original->value))
            role = Role::Text;
        else if (detail::isGroupName(std::get<xml::ELNode>(original->value).name))
            role = Role::Group;
        else
            role = original->isLeaf() ? Role::Leaf : Role::Alternative;
    }
}

std::unordered_map<const xml::Tree*, bool> ExtendedNodes::subtreesNumbered(const std::unordered_set<std::string>& numbers) const {
    std::unordered_set<const xml::Tree*> numbered;
    for (const std::string& k : numbers) {
        const std::int64_t v = detail::canonicalNumber(k);
        if (v < 0) continue;
        if (const xml::Tree* o = originalNumbered(v)) numbered.insert(o);
    }
    return subtreesHolding(numbered);
}

std::unordered_map<const xml::Tree*, bool> ExtendedNodes::subtreesNumbered(const VariableList& variables) const {
    std::unordered_set<const xml::Tree*> numbered;
    for (const VariableList::Segment& s : variables.segments()) {
        if (s.run) {
            for (const xml::Tree* o : s.run->queryNodes()) numbered.insert(o);
            continue;
        }
        for (const auto& [k, name] : *s.pairs) {
            const std::int64_t v = detail::canonicalNumber(k);
            if (v < 0) continue;
            if (const xml::Tree* o = originalNumbered(v)) numbered.insert(o);
        }
    }
    return subtreesHolding(numbered);
}

std::unordered_map<const xml::Tree*, bool> ExtendedNodes::subtreesHolding(
    const std::unordered_set<const xml::Tree*>& numbered) const {
    std::unordered_map<const xml::Tree*, bool> out;
    struct Walk {
        const std::unordered_set<const xml::Tree*>& numbered;
        std::unordered_map<const xml::Tree*, bool>& out;
        bool operator()(const xml::Tree* o) {
            bool holds = numbered.count(o) != 0;
            for (const xml::Tree* c : o->children())
                if ((*this)(c)) holds = true;
            out[o] = holds;
            return holds;
        }
    };
    Walk{numbered, out}(query_);
    return out;
}

namespace {

// Whether `found` holds for the name of some element of the query (walked
// depth first, a node's children in turn, until it holds).
template <class Found>
bool anyElementName(const xml::Tree* query, Found found) {
    std::vector<const xml::Tree*> todo{query};
    while (!todo.empty()) {
        const xml::Tree* t = todo.back();
        todo.pop_back();
        const auto* e = std::get_if<xml::ELNode>(&t->value);
        if (!e) continue;
        if (found(e->name)) return true;
        for (const xml::Tree* c : t->children()) todo.push_back(c);
    }
    return false;
}

}  // namespace

std::vector<std::string> ExtendedNodes::elementNames() const {
    std::vector<std::string> names;
    anyElementName(query_, [&](const std::string& name) {
        if (!detail::isGroupName(name)) {
            try {
                names.push_back(nameAndBranch(name).first);
            } catch (const Fatal&) {
            }
        }
        return false;
    });
    return names;
}

bool ExtendedNodes::holdsSelector() const {
    return anyElementName(query_, [](const std::string& name) { return name.find('[') != std::string::npos; });
}

ExtendedNodes::Place ExtendedNodes::placeOf(const xml::Tree* t) const {
    const Node& n = node(t);
    std::int64_t size = 1;
    switch (n.role) {
        case Role::Text:
        case Role::Leaf: break;
        case Role::Group:
        case Role::Alternative: size = sizeOf(n.original); break;
        case Role::Kept: size = std::min(kNoSize, 1 + sizeOf(n.original->children()[0])); break;
    }
    return Place{n.original, n.number, size, static_cast<std::uint8_t>(n.role), n.cost};
}

QueryAnnotation extendQueryOnDemand(const xml::Tree* query, std::int64_t first) {
    const auto* el = std::get_if<xml::ELNode>(&query->value);
    bool typed = false;
    if (!el || query->isLeaf() || !extendsOnDemand(query, typed)) return extendQuery(query, first);
    const std::int64_t size = std::min(kNoSize, 1 + extendedSize(query->children()[0]));
    if (size > kMaxExtendedNodes) return extendQuery(query, first);
    QueryAnnotation out;
    auto nodes = std::make_shared<ExtendedNodes>(query, first);
    out.tree = nodes->root();
    std::vector<VariableList::Pair> variables;
    std::vector<SearchTypeList::Pair> types;
    detail::appendVariablesAndTypes(std::to_string(first), el->attributes, variables, types, false, 0);
    if (ExtendedVariableRun::listsEveryName(query->children()[0])) {
        // The copies' variables as a run: one record a node of the query.
        out.variables = VariableList::joined(VariableList(std::move(variables)),
                                             VariableList(std::make_shared<const ExtendedVariableRun>(
                                                 query->children()[0], first + 1, [](const std::string&) { return true; })));
    } else {
        appendExtendedVariables(nodes->facts(), query->children()[0], first + 1, false, variables);
        out.variables = VariableList(std::move(variables));
    }
    out.lastNumber = first + size - 1;
    out.nodes = std::move(nodes);
    return out;
}

}  // namespace axf::query
