// The extended query annotation of the approximate statements.
//
// It numbers a query like the plain annotation (QueryAnnotation.h) and adds,
// below the root, for every element that has a child and is not an "and",
// "or" or "xor" group, the alternative in which the element is deleted: the
// element n+1 is put under a new node n, which the mapping lists as "or",
// whose second operand is a copy of the element's child with numbers of its
// own, charged at the deletion cost 5 on its top node. A chain of k nested
// elements below the root thus becomes 3*2^k - 2 nodes; each node costs
// constant work.
//
// List orders (the search and the variable binding rely on them):
//  - mapping and deletion costs are threaded: read from the front, a node's
//    own pairs (for an element with a child: its "or" node's, then its
//    own), then those of its subtrees in the reverse of the order walked
//    (the copy's before the child's, a later operand's before an earlier
//    one's), each in this same order;
//  - variables and search types are collected in preorder of the extended
//    tree: a node's own pairs (reverse attribute order), then its child's,
//    then the copy's; one-letter variable names inside a copy are marked
//    with a leading kCopyMark (markCopyVariables).
//
// The search reaches few of those nodes: below an element without candidates
// inside a parent match nothing is searched. extendQueryOnDemand gives the
// same numbers, labels, costs and variables with the tree made as the search
// reaches it (ExtendedNodes): the work and memory of the extension follow the
// nodes searched, not the 3*2^k nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "query/QueryAnnotation.h"
#include "xml/XML.h"

namespace axf::query {

// The nodes of an extended query made on demand. Each node handed out is a
// tree without children (an element or a text labelled with its number);
// children() makes its children, once, and the lookups by number read the
// label, the deletion cost and the search type that extendQuery lists for
// it. Only numbers of nodes handed out are looked up. Not thread-safe: one
// search at a time.
class ExtendedNodes {
public:
    // What the extension reads of each node of the query: the size of its
    // extended subtree (saturating as extendQuery counts it) and whether a
    // node of its subtree has a variable.
    struct NodeFacts {
        std::int64_t size;
        bool holdsVariable;
    };
    using QueryFacts = std::unordered_map<const xml::Tree*, NodeFacts>;

    // The extended form of `query` (an element with a child) from `first`.
    ExtendedNodes(const xml::Tree* query, std::int64_t first);

    const xml::Tree* root() const { return root_; }
    std::span<const xml::Tree* const> children(const xml::Tree* t) const;
    std::size_t kidCount(const xml::Tree* t) const;
    // The label of the node (as the mapping of extendQuery), nullptr for a
    // number not handed out.
    const std::string* label(std::string_view number) const;
    std::int64_t deletionCost(std::string_view number) const;
    // Whether the node carries a type mark (a pair of the search-type list).
    bool typed(std::string_view number) const;
    bool anyTyped() const { return anyTyped_; }
    // Whether a node of t's subtree is an "and", "or" or "xor" node.
    bool holdsBoolean(const xml::Tree* t) const;
    // The query node a node stands for (itself, its alternative, or a copy).
    const xml::Tree* originalOf(const xml::Tree* t) const { return node(t).original; }
    // For every node of the query, whether its subtree holds a node that has
    // an instance numbered in `numbers`. Where every instance of a node is in
    // `numbers` or none is (the numbers of the variables of some names: a
    // copy binds as the node it copies), a node's extended subtree holds a
    // number of `numbers` exactly when its query node's subtree holds such
    // a node.
    std::unordered_map<const xml::Tree*, bool> subtreesNumbered(const std::unordered_set<std::string>& numbers) const;
    // The same for the numbers of a variable list, its runs read by the
    // query nodes they list (VariableRun::queryNodes).
    std::unordered_map<const xml::Tree*, bool> subtreesNumbered(const VariableList& variables) const;
    const QueryFacts& facts() const { return facts_; }
    // The element names of the query (not its boolean nodes), leaving out
    // a label whose selector does not read.
    std::vector<std::string> elementNames() const;
    // Whether a label of the query holds a selector.
    bool holdsSelector() const;

    // Where a node stands in the extension: the query node it stands for,
    // its number, the number of nodes of its extended subtree, and the kind
    // of node it is there with the deletion cost of its top. Two nodes of
    // one query node, kind and cost (an element and the copies of it) are
    // the same subtree numbered from two places: a search below them differs
    // only by that offset.
    struct Place {
        const xml::Tree* original;
        std::int64_t number;
        std::int64_t size;
        std::uint8_t kind;
        std::int64_t cost;
    };
    Place placeOf(const xml::Tree* t) const;
    // Whether the place's cost is read only as a cost added to every match
    // of it: an alternative's (its "or"), a leaf's or a text's.
    static bool costAddsToAll(const Place& p) {
        return p.kind == static_cast<std::uint8_t>(Role::Alternative) || p.kind == static_cast<std::uint8_t>(Role::Leaf) ||
               p.kind == static_cast<std::uint8_t>(Role::Text);
    }
    static bool isAlternative(const Place& p) { return p.kind == static_cast<std::uint8_t>(Role::Alternative); }

private:
    enum class Role : std::uint8_t { Text, Group, Leaf, Alternative, Kept };
    struct Node {
        const xml::Tree* original;
        std::int64_t number;
        std::int64_t cost;
        bool marked;
        Role role;
        mutable bool made = false;
        mutable xml::TreeList kids;
    };
    const Node& node(const xml::Tree* t) const;
    std::int64_t sizeOf(const xml::Tree* original) const { return facts_.at(original).size; }
    const Node* find(std::string_view number) const;
    const xml::Tree* make(const xml::Tree* original, std::int64_t number, std::int64_t cost, bool marked, Role role) const;
    const xml::Tree* makeSubtree(const xml::Tree* original, std::int64_t number, std::int64_t cost, bool marked) const;
    // The query node that the node numbered `number` stands for; nullptr
    // when no node has the number.
    const xml::Tree* originalNumbered(std::int64_t number) const;
    // For every node of the query, whether its subtree holds a node of `numbered`.
    std::unordered_map<const xml::Tree*, bool> subtreesHolding(const std::unordered_set<const xml::Tree*>& numbered) const;

    const xml::Tree* query_;
    QueryFacts facts_;
    const xml::Tree* root_ = nullptr;
    bool anyTyped_ = false;
    mutable std::unordered_map<const xml::Tree*, Node> nodes_;
    mutable std::unordered_map<std::int64_t, const xml::Tree*> byNumber_;
};

// The extended annotation of a query whose root takes `first`. The root gets
// no alternative and no cost; only the first child of an element counts.
// Throws Fatal "Multiple variable at node ..." for an invalid attribute list,
// Fatal "Attention: the query is too deep for an approximate search: ..." when
// the extended query would pass 2^24 nodes (a chain of 23 nested elements),
// and InternalError for node kinds a query never holds.
QueryAnnotation extendQuery(const xml::Tree* query, std::int64_t first);

// The annotation of extendQuery, with the tree made on demand where it can
// be: then `nodes` is set, `tree` is its root, the mapping, the deletion
// costs and the search types are left empty (the nodes answer for them), and
// the variables and the last number are those of extendQuery: the
// variables below the root stand as a run (VariableRun) that makes a copy's
// pair only when it is looked up, a record for each query node rather than
// a pair for each copy. It is made whole as extendQuery makes it (and fails
// as it fails) for a query that is a leaf, holds a selector that may fail,
// an attribute list extendQuery refuses, or passes its size bound.
QueryAnnotation extendQueryOnDemand(const xml::Tree* query, std::int64_t first);

// One-letter variable names become "C" and the letter; longer names stay.
// Order and number texts are kept. An empty name is an InternalError.
VariableList markCopyVariables(const VariableList& variables);

}  // namespace axf::query
