// Listings of two whole queries under one comparison `&X = Y&` where one
// query binds X in two or more alternatives of a `|` list: with the ties
// kept apart for the condition, the search makes an entry per combination
// of those alternatives' trees (a `people(person(X) | persona(X))` holds one
// per pair of a person and a persona), so that its memory grows with the
// square of the document whatever is printed. Searched with every tie
// merged instead, the two queries' entries are paired by the classes of the
// values they compare (RelatedEntries), the tied entries walked match by
// match as they are printed. Where the tied query comes second, its walk is
// made again for each related match of the other, and passes over the
// matches none of whose trees relates tree by tree
// (TiedMatchCursor::nextNotRefusedTreeByTree): a join of a set of persons
// and one of personae costs its trees and the matches printed, not every
// pair of them.
#pragma once

#include <string>
#include <vector>

#include "filter/Rule.h"

namespace axf::app {

// Whether the rule is such a listing: two whole queries under an `and` or
// `or`, in either order, a single condition, an expression `A = B` of two
// names, one name bound by one query in two or more alternatives of a `|`
// list and by no node of the other, the other name bound by the other query
// alone, which holds no `|` list. Linear in the query.
bool alternativesComparedWithOtherQuery(const filter::Rule& rule);

// The names read by conditions that link three names or more by `=`, each
// comparison `&X = Y&` of two names, into one chain or tree (`&X = Y&,
// &Y = Z&`; `&X = Y&, &X = Z&`), the other conditions reading one name
// each, none of them one that a comparison reads before it; empty where the
// conditions do not take that shape. A `|` list whose alternatives bind
// them joins as many trees as it has alternatives in a match, each pair of
// which the ties kept apart would tell apart.
std::vector<std::string> namesLinkedByEquality(const filter::RuleConditions& conditions);

}  // namespace axf::app
