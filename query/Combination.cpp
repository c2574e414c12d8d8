/*
 * Settles the cases an empty list decides, then hands the rest to the pairwise workers for `and`,
 * `or` and `xor`. The `and` of mode all passes its lists on as they come; the other combinations
 * go through positionOrdered first, because their workers neither check nor restore the order. The
 * Lazy overloads evaluate the second list and forward to the span overloads, so both forms give
 * the same result.
 */
#include "query/Combination.h"

#include "query/CombinationSteps.h"

namespace axf::query {

EntryList combineAndAll(EntrySpan first, EntrySpan second, std::int64_t n, const LowestCosts& bound) {
    if (first.empty() || second.empty()) return {};
    // An empty bound holds no position, so no joined entry could be left out.
    if (bound.empty()) return andAllInListOrder(first, second, n);
    return andAllWithinBound(first, second, n, bound);
}

// ---------------------------------------------------------------------------
// Combination at query nodes.

EntryList combineAndAll(EntrySpan first, EntrySpan second, std::int64_t n) {
    if (first.empty() || second.empty()) return {};
    return andAllInListOrder(first, second, n);
}

EntryList combineAndAll(EntrySpan first, const Lazy<EntryList>& second, std::int64_t n) {
    if (first.empty()) return {};
    return combineAndAll(first, EntrySpan(second.get()), n);
}

EntryList combineAndBest(EntrySpan first, EntrySpan second, std::int64_t n) {
    if (first.empty() || second.empty()) return {};
    // The ordered temporaries last until the end of this full expression, so both views stay valid
    // throughout the worker's call.
    return andBestOrdered(positionOrdered(first).view(), positionOrdered(second).view(), n);
}

EntryList combineAndBest(EntrySpan first, const Lazy<EntryList>& second, std::int64_t n) {
    if (first.empty()) return {};
    return combineAndBest(first, EntrySpan(second.get()), n);
}

EntryList combineOrAll(EntrySpan first, EntrySpan second, std::int64_t n) {
    EntryList out;
    // At most one of the two appends adds anything, and the entries keep their incoming order:
    // with first empty, second costs 7 and 3 and n = 2, the result costs 9 and 5.
    if (first.empty() || second.empty()) {
        appendWithCost(first, n, out);
        appendWithCost(second, n, out);
        return out;
    }
    return orAllOrdered(positionOrdered(first).view(), positionOrdered(second).view(), n);
}

EntryList combineOrAll(EntrySpan first, EntrySpan second, std::int64_t n, const LowestCosts& bound) {
    if (first.empty() || second.empty() || bound.empty() || coveringJoinsActive()) return combineOrAll(first, second, n);
    return orAllWithinBound(positionOrdered(first).view(), positionOrdered(second).view(), n, bound);
}

EntryList combineOrBest(EntrySpan first, EntrySpan second, std::int64_t n) {
    // One empty list must not end the call here, unlike in `and`: the other list's entries still
    // pass.
    if (first.empty() && second.empty()) return {};
    return orBestOrdered(positionOrdered(first).view(), positionOrdered(second).view(), n);
}

EntryList combineXorAll(EntrySpan first, EntrySpan second, std::int64_t n) {
    if (first.empty() && second.empty()) return {};
    return xorAllOrdered(positionOrdered(first).view(), positionOrdered(second).view(), n);
}

EntryList combineXorBest(EntrySpan first, EntrySpan second, std::int64_t n) {
    if (first.empty() && second.empty()) return {};
    return xorBestOrdered(positionOrdered(first).view(), positionOrdered(second).view(), n);
}

EntryList combineOrAll(EntrySpan first, const Lazy<EntryList>& second, std::int64_t n) {
    return combineOrAll(first, EntrySpan(second.get()), n);
}
EntryList combineOrBest(EntrySpan first, const Lazy<EntryList>& second, std::int64_t n) {
    return combineOrBest(first, EntrySpan(second.get()), n);
}
EntryList combineXorAll(EntrySpan first, const Lazy<EntryList>& second, std::int64_t n) {
    return combineXorAll(first, EntrySpan(second.get()), n);
}
EntryList combineXorBest(EntrySpan first, const Lazy<EntryList>& second, std::int64_t n) {
    return combineXorBest(first, EntrySpan(second.get()), n);
}

}  // namespace axf::query
