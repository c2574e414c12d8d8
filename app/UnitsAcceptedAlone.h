// Internal: for this folder and its tests. The units of one side of a
// product paired by a comparison of two of its queries (ComparedUnits)
// that the conditions over that side's own names accept, each unit checked
// alone before the units are paired, so that the pairing and the walk of
// whole matches pass over the units no match could be accepted with.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/TiedListing.h"
#include "filter/Rule.h"
#include "index/EmbeddingEntry.h"
#include "xml/XML.h"

namespace axf::app {

struct ProductListing;

// The conditions of `all` that read some name of `names` and no other.
filter::RuleConditions conditionsReadingOnly(const filter::RuleConditions& all, const std::unordered_set<std::string>& names);

// Which units of `side` the conditions `own`, over names of the side's own
// leaf alone, accept (by unit; `unitEntries` holds each unit as the
// pairing reads it, a part under its entry's root). A unit of an entry
// whose matches hold a part of each of several sets (`setsByEntry[j]`, in
// the order of the entry's units; empty for another entry) binds only what
// its own set binds: it is checked against the conditions of `own` whose
// names no other set of the entry binds (a name no set binds is unbound
// alike in the unit and in every match), and the conditions that read
// names of two sets are left to the check of each whole match. A unit of
// any other entry binds all that `own` reads, and is checked against all
// of it.
std::vector<bool> unitsAcceptedAlone(const ProductListing& p, const ComparedUnits::Side& side, const EntryList& unitEntries,
                                     const std::vector<std::vector<const xml::Tree*>>& setsByEntry,
                                     const filter::RuleConditions& own);

// Drops from `side` the units of its entries of several sets that `keep`
// does not hold (no match holding their part can be accepted), with their
// places in `keep` and `unitEntries`; the units of other entries stay (the
// walk reads them by entry), to be left out of the pairing by `keep`.
void dropUnitsOfSeveralSets(ComparedUnits::Side& side, std::vector<bool>& keep, EntryList& unitEntries);

}  // namespace axf::app
