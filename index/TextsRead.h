// Which texts of a document a run of a query may read, from the query alone:
// a run that prints its matches with their variables' content reads no text
// but those inside the nodes its variables are on.
#pragma once

#include "index/SourcePosition.h"
#include "xml/XML.h"

namespace axf::index {

// For a run that prints the exact matches of the query and the content of
// its variables, and reads nothing else of the document (no condition, no
// count, no removal): when the query is made of tag patterns and groups
// alone (no text, no attribute but a variable or a type), the origin files
// only the texts inside elements and attribute elements of the names of the
// nodes that carry a variable, and of their translations
// (TextLabels::BelowNames; each name without its selector). A tag pattern
// finds elements by name and never a text, and a matched node without a
// variable prints without its content. Any other query leaves the origin
// as it is.
void fileTextsBelowVariables(DocumentOrigin& origin, const xml::Tree* query);

// The origin's walk lists the elements and attribute elements of the names
// of the query's tag patterns (each without its selector) and of their
// translations as it meets them, so that the exact lists of these names
// need no pass over the document's nodes (DocumentOrigin::listed).
void listQueryNamesWhileWalking(DocumentOrigin& origin, const xml::Tree* query);

// Both of the above: the walk for a run that prints the exact matches of the
// query and the content of its variables, and reads nothing else.
void fitWalkToExactListing(DocumentOrigin& origin, const xml::Tree* query);

}  // namespace axf::index
