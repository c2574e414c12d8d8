// Internal: for this folder and its tests. One removal of a match from a
// built document tree in one call (a DocumentEditor that removes once).
#pragma once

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

}  // namespace axf::query
