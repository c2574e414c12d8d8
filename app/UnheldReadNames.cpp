// Whether the conditions read a name that no leaf entry of a product holds
// a node of: every entry is then refused, whichever query declares the name.
#include <memory>
#include <string>
#include <vector>

#include "app/UnheldReadNames.h"

#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "filter/ConditionCheck.h"
#include "query/FailureTree.h"

namespace axf::app {

bool readsNameNoLeafEntryHolds(const query::ResultSet& product, const query::VariableList& variables,
                               const filter::RuleConditions& conditions) {
    if (variables.empty() || conditions.empty() || !filter::conditionsNeverFail(conditions) ||
        !variablesUndeclared(conditions, variables).empty())
        return false;
    const std::vector<const query::ResultSet*> leaves = product.leaves();
    for (const query::ResultSet* leaf : leaves)
        for (const EmbeddingEntry& e : leaf->entries())
            if (query::isDeferredFailure(e.tree)) return false;
    // A name is bound only at the nodes of its variables, which a match
    // holds where it binds them: one entry holding one of them ends the
    // walk for that name.
    for (const std::string& name : filter::conditionVariables(conditions)) {
        const query::QueryNumberSet numbers = queryNumbersOf({name}, variables);
        bool held = false;
        for (const query::ResultSet* leaf : leaves) {
            for (const EmbeddingEntry& e : leaf->entries())
                if (holdsQueryNumber(e.tree, numbers)) {
                    held = true;
                    break;
                }
            if (held) break;
        }
        if (!held) return true;
    }
    return false;
}

}  // namespace axf::app
