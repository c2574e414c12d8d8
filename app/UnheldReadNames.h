// Internal: for this folder and its tests. Whether the conditions of a rule
// over a product read a name that no leaf entry of it binds.
#pragma once

#include "filter/Rule.h"
#include "query/QueryAnnotation.h"
#include "query/ResultSet.h"

namespace axf::app {

// Whether the conditions, none of which can fail, read a name of which no
// entry of any of the product's leaves holds a node: such a name is never
// bound, so every entry is refused. Unlike readsNameNoEntryBinds (RuleEvaluationInternal.h), read from
// the entries, so that a name declared in a query the product left out
// counts wherever its numbers lie. False where some leaf entry is a failure.
bool readsNameNoLeafEntryHolds(const query::ResultSet& product, const query::VariableList& variables,
                               const filter::RuleConditions& conditions);

}  // namespace axf::app
