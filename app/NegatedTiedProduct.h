// Internal: for this folder and its tests. The conditions of a negated
// product split over the leaves that bind in a joined entry.
#pragma once

#include <optional>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "filter/Rule.h"
#include "query/QueryAnnotation.h"

namespace axf::app {

// The conditions of a product's negated rule split by leaf, where a name
// read also stands in leaves that bind nothing in a joined entry (a query
// listed after one written later): there it is never bound, so each name
// read binds in the one leaf that binds it, and each leaf's matches are
// checked alone against the conditions over its names, as the whole
// entry's bindings put together would check them. Null where no condition
// reads such a name (conditionsByLeaf splits those), where a name read binds
// in no leaf or in two, where a condition reads the names of two leaves, or
// where a condition can fail or reads an undeclared name.
std::optional<std::vector<filter::RuleConditions>> conditionsByBindingLeaf(const filter::RuleConditions& conditions,
                                                                           const LeafBinding& binding,
                                                                           const query::VariableList& variables);

// The conditions of a negated rule over p's product split by leaf, for its
// removal tie by tie: conditionsByLeaf (SharedNames::Allowed), else
// conditionsByBindingLeaf with `binding` (the product's leafBinding).
std::optional<std::vector<filter::RuleConditions>> negatedConditionsByLeaf(const ProductListing& p, const LeafBinding& binding);

}  // namespace axf::app
