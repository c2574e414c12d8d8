// Listings of two whole queries under one comparison `&X = Y&` where the
// first query binds X in two or more alternatives of a `|` list: with the
// ties kept apart for the condition, the search makes an entry per
// combination of those alternatives' trees (a `people(person(X) |
// persona(X))` holds one per pair of a person and a persona), so that its
// memory grows with the square of the document whatever is printed.
// Searched with every tie merged instead, the two queries' entries are
// paired by the classes of the values they compare (RelatedEntries), the
// first query's tied entries walked match by match as they are printed.
// The second query comes after the first in the product: the walk of the
// first query's tied matches is made once, not once per match of the
// other.
#pragma once

#include "filter/Rule.h"

namespace axf::app {

// Whether the rule is such a listing: two whole queries under an `and` or
// `or`, a single condition, an expression `A = B` of two names, the first
// name bound by the first query in two or more alternatives of a `|` list
// and by no node of the second, the second name bound by the second query
// alone, which holds no `|` list. Linear in the query.
bool alternativesComparedWithLaterQuery(const filter::Rule& rule);

}  // namespace axf::app
