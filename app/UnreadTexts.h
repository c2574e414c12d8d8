// Whether a rule reads the labels of its document's texts: where it cannot,
// the document is indexed without filing them (index::TextLabels::Unread),
// each text still a node at its position.
#pragma once

#include "filter/Rule.h"
#include "index/SourcePosition.h"

namespace axf::app {

// TextLabels::Unread for a count of exact matches in a file, positive,
// without conditions, whose query is made of tag patterns and groups alone
// (no text leaf); TextLabels::Filed for any other rule. Such a count reads of a match its
// positions, costs and ties, and the query's own labels: a tag pattern
// finds elements (and attribute elements) by name, never a text; nothing
// binds a variable for a condition or a printed tree, and nothing is
// printed but the count.
index::TextLabels textLabelsRead(const filter::Rule& rule);

}  // namespace axf::app
