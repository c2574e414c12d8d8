// Internal: for this folder and its tests. One removal of a match from a
// built document tree in one call (a DocumentEditor that removes once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "query/MatchRemoval.h"
#include "xml/XML.h"

namespace axf::query {

// The document without the embedding (and the bound subtrees); the text node
// "empty text" when nothing remains.
const xml::Tree* removeEmbeddingFromDocument(const xml::Tree* document, const xml::Tree* embedding,
                                             std::span<const NodeBinding> bindings);

// The document position a match tree's root names (component 3 of its
// label); throws as the removal does on a label it cannot read.
std::int64_t matchRootPosition(const xml::Tree* match);

// Whether the children of every node of the match stand one after the other
// inside that node's subtree of the document, each after the whole subtree
// of the one before. Removing such a match (without bindings) a second time
// right after the first takes nothing: no node it reaches later lies inside
// a node it has already left. False for a label it cannot read.
bool matchNodesStandApart(const xml::Tree* match, const index::DocumentTree& document);

// std::lower_bound over the sorted values, searched outward from the index
// `hint` in steps that double: a value near the hint's takes a few reads
// (the removals of a product, which come mostly in document order, each
// look up the match roots near the one before).
std::size_t lowerBoundNear(std::span<const std::int64_t> sorted, std::size_t hint, std::int64_t value);

}  // namespace axf::query
