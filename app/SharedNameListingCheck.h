// Whether a tied product's listing under two or more expressions over
// shared names has nothing to print, told by the grouped count of its
// leaves' every match where that count is cheap.
//
// The count follows the expressions one at a time over the queries' groups
// of values (ChoiceConditions::componentTally); where the prefixes it keeps
// hardly merge (values that are whole elements, all distinct), it can take
// far longer than the listing itself, which often finds its first accepted
// entry at once. So the leaves' matches are expanded only up to a number
// linear in the document's size, and the count runs under a bound on its
// checks of the same order: past either, or wherever the count does not
// apply, the answer is "not told", and the listing goes its usual way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace axf::query {
class TiedMatches;
}

namespace axf::app {

struct ProductListing;

// True only where the product of p's leaves' every match (ties expanded as
// `ties` says) has no entry the conditions accept (of cost 0, where only
// those are listed), as the bounded count tells it; false otherwise.
bool sharedNameExpressionsRefuseEveryMatch(const ProductListing& p, const query::TiedMatches& ties);

// The most matches expanded, and the most checks of the count, where the
// leaves hold `entries` entries in all over a document of `nodes` nodes.
std::size_t sharedNameMatchesExpandedMost(std::size_t entries, std::size_t nodes);
std::size_t sharedNameCountChecksMost(std::size_t entries);

}  // namespace axf::app
