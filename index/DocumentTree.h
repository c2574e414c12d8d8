// The document tree of an indexed document, built on request.
//
// The walk keeps, for every numbered node, one word of the mapping: its
// label and, for an element, the number of nodes of its subtree after it
// (index/Mapping.h). From these any subtree can be built: a node's first
// child is the next position, each next sibling follows the end of the
// subtree before it. A node is built at most once; a subtree asked for
// again, alone or inside a larger one, is shared. Most runs read only the
// few subtrees that variables bind, so most documents are never built whole.
//
// Node values are those of the document tree: an element without attributes
// labelled documentLabel(name, position) (attributes are "@" elements over
// their value text), a childless text labelled documentLabel(text, position).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/PageMemory.h"
#include "index/Mapping.h"
#include "xml/XML.h"

namespace axf::index {

class DocumentTree {
public:
    // No document: the tree "empty".
    DocumentTree();
    // A tree built elsewhere, handed out as it is.
    explicit DocumentTree(const xml::Tree* built);
    // The nodes of a walk: positions [1, size) of the mapping (shared, not
    // copied), slot 0 unused.
    explicit DocumentTree(Mapping nodes);

    // The first top-level tree (the subtree at position 1), or the tree
    // "empty" when the walk numbered no node.
    const xml::Tree* root() const;
    operator const xml::Tree*() const { return root(); }
    const xml::Tree* operator->() const { return root(); }

    // True when the nodes are kept by position (made by a walk that numbered
    // at least one node); sons() answers only then.
    bool byPosition() const;

    // The children of the node at the position inside root(): empty at a
    // text, at an element without children and at a position outside
    // root(). Needs byPosition().
    xml::TreeList sons(std::int64_t position) const;
    // The subtree at the position inside root(), made once and shared (as
    // sons() and root() hand it out). Needs byPosition() and a position
    // in [1, last(1)].
    const xml::Tree* subtree(std::int64_t position) const;

    // The nodes by position, [1, size()) (none for a tree built elsewhere):
    // the label, whether the node is a text, the last position of its
    // subtree.
    std::int64_t size() const;
    std::string_view label(std::int64_t position) const;
    // The same labels and shapes, read without a call each (a walk over
    // many nodes).
    Mapping::Reader labels() const;
    bool isText(std::int64_t position) const;
    std::int64_t last(std::int64_t position) const;

private:
    struct Nodes;
    std::shared_ptr<Nodes> nodes_;
};

}  // namespace axf::index
