// The count of a rule's accepted matches where the search kept one entry for
// the equally cheap matches below each parent match (every tie merged) and
// the conditions read variables that some of those ties bind apart.
//
// A match's verdict follows from the trees it holds that bind what the
// conditions read (a variable's node is a leaf of the query, so it lies in a
// tree that stands for itself; the rest binds nothing they read). Each run
// of such trees an entry's matches hold is checked once, with the number of
// matches that hold it: ties that bind nothing the conditions read are
// counted, not made, so the work grows with the runs, not with the matches.
//
// Where the entry's matches combine every run of several tied siblings,
// each binding names no other binds (or, a name bound in several that one
// comparison alone reads, the first's binding, which it reads; the later
// ones only multiply), and every condition reads one
// sibling's names but comparisons of two siblings' values that join the
// siblings in trees (a chain, a star; no pair compared twice, no cycle),
// each sibling's runs are checked once: the accepted matches are the pairs
// of the two compared siblings' accepted runs that the comparison accepts,
// counted from their values sorted (SlotComparison.h), times the accepted
// runs of each other sibling; along a tree of several comparisons each
// run weighs the accepted runs below it that it stands in relation to,
// summed from their values sorted (under `=`, runs of several values met
// by the values' classes). The work grows with the runs of each,
// not with their combinations. Other entries are counted by the states of
// their runs: the conditions read only the first few triples of each name,
// so runs that agree on those share their verdict, and each state is
// checked once, the states of joined parts combined state by state (see
// RunStates in the source). Where those states multiply, the entry is
// counted run by run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "filter/Rule.h"
#include "filter/VariableBinding.h"
#include "query/Embedding.h"
#include "query/QueryAnnotation.h"
#include "query/ResultSet.h"
#include "query/TiedMatches.h"

namespace axf::app {

struct CheckedTieCount {
    query::ResultCount counted = 0;  // the accepted matches within the count's cost bound
    bool anyAccepted = false;        // whether any match is accepted, within the bound or not
};

// The accepted matches of the search's entries, each tied one expanded in
// `ties` (read while the search's TieCountScope lives); `binder` checks the
// conditions over the query's `variables` (results need no tree), which
// cannot fail. Nothing where an entry stands for ties that cannot be told
// apart so (a tree that stands for several without its expansion, a failure
// in place of a match), or where more than `runLimit` runs in all would be
// checked one by one (that is known before any is): the caller counts
// another way.
std::optional<CheckedTieCount> countCheckedTies(const query::SearchResult& found, const query::TiedMatches& ties,
                                                filter::CountBound count, filter::ResultBinder& binder,
                                                const filter::RuleConditions& conditions, const query::VariableList& variables,
                                                std::size_t runLimit = std::numeric_limits<std::size_t>::max());

// Whether countCheckedTies, under that limit of runs checked one by one,
// may count the search's entries: where the states of their runs stay few
// however many runs there are (every name read is read by patterns and by
// a few conditions over it alone), or the runs of all entries are within
// the limit. The runs are counted, not made.
bool checkedTiesWithin(const query::SearchResult& found, const query::TiedMatches& ties, const filter::RuleConditions& conditions,
                       const query::VariableList& variables, std::size_t runLimit);

// How many entries so far (on this thread) had their matches counted from
// the runs of joined tied siblings, each run checked once and two
// siblings' runs paired by sorted values (for tests).
std::uint64_t entriesCountedByComparedTies();

// How many entries so far (on this thread) had their matches counted by the
// states of their runs, each state checked once (for tests).
std::uint64_t entriesCountedByRunStates();

}  // namespace axf::app
