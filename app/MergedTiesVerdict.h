// Internal: for this folder and its tests. Whether some entry of a negated
// rule's product is accepted, told as the count of the same query tells it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/QueryTreeEvaluation.h"
#include "filter/Rule.h"
#include "index/DocumentIndexer.h"
#include "query/QueryAnnotation.h"

namespace axf::app {

// Whether some entry of the product that the rule's query makes over the
// document (searched in `ctx`, which merges every tie) is accepted by its
// conditions, none of which can fail: the query searched again with every
// tie merged and counted, and the leaves' tied entries read by the matches
// they accept, as a count of the rule reads them (acceptedTiedLeaves,
// countComparedTiedLeaves, countSharedNameConditions), no match made. A
// negated rule none of whose entries is accepted in the whole document
// removes nothing. Absent where none of those counts applies, a count does
// not fit, or the search or a count raises something (left to the caller's
// own steps, which raise it where they do).
std::optional<bool> mergedTiesAcceptSome(const filter::Rule& rule, const query::VariableList& variables, const EvalContext& ctx,
                                         const std::shared_ptr<index::IndexedDocument>& doc);

// How many times so far (on this thread) mergedTiesAcceptSome answered
// that some entry is accepted, and that none is (for tests).
struct MergedTiesVerdicts {
    std::uint64_t acceptedSome = 0;
    std::uint64_t acceptedNone = 0;
};
MergedTiesVerdicts mergedTiesVerdicts();

}  // namespace axf::app
