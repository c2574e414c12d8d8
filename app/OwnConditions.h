// Internal: for this folder and its tests. The conditions of a product's
// listing that read only names one of its queries binds, and that share no
// name with the other conditions: that query's matches each pass or fail
// them alone, whatever the other queries' matches joined with them.
#pragma once

#include <cstdint>

namespace axf::app {

struct ProductListing;

// For a product of whole queries under conditions that cannot fail, its
// tied leaf entries prepared to be walked match by match (p.tied, its ties
// and the query numbers the conditions read): narrows each leaf that binds
// in a joined entry and has conditions of its own (conditions reading only
// names no other leaf binds, which no other condition reads) to its entries
// some of whose matches those conditions accept, each entry's matches
// checked run by run (the trees that bind what they read), the runs
// refused passed over. False where some such leaf keeps no entry: no entry
// of the product is then accepted. p.product is left as it is where
// nothing is dropped, or where the leaf's matches hold more refused runs
// than a bound (their walk could take longer than the listing it spares).
bool narrowedByOwnConditions(ProductListing& p);

// How many leaves of products (on this thread) were narrowed so, and how
// many found to keep no entry (for tests).
struct OwnConditionsNarrowing {
    std::uint64_t leaves = 0, emptied = 0;
};
OwnConditionsNarrowing ownConditionsNarrowing();

}  // namespace axf::app
