// A positive count over a product of whole queries whose conditions compare
// a value of one query's matches with a value of another's
// (`count (... and(open_auction(initial(X)), closed_auction(price(Y))) ...
// where &X < Y&)`): counted from each query's matches, sorted by the value
// they compare, in time with the matches rather than with their pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/QueryTreeEvaluation.h"
#include "app/RuleEvaluationInternal.h"
#include "app/SlotComparison.h"
#include "filter/Rule.h"
#include "query/Embedding.h"
#include "query/ResultSet.h"
#include "query/TiedMatches.h"

namespace axf::app {

// What the count of a product's accepted entries prints: whether any entry
// is accepted at all (none: the empty result), and how many are, of a cost
// within the bound under a bound.
struct ComparedCount {
    bool anyAccepted = false;
    query::ResultCount counted = 0;
};

// Which leaves a variable name may bind in for conditionsByLeaf: any leaf
// of the product, or only one that binds in a joined entry.
enum class NameLeaves : std::uint8_t { AnyLeaf, BindingLeaf };

// The conditions split over the leaves of a product (splitComparedConditions,
// one slot per leaf, as `comparisons` allows), where every node binds one
// name and each name binds within one leaf that `leaves` allows, as
// `binding` places the variables. Nothing for every other shape. `binding`
// has variables (firsts not empty).
struct ConditionsByLeaf {
    ComparedConditions split;
    std::unordered_map<std::string, std::size_t> leafOf;  // by association name
};
std::optional<ConditionsByLeaf> conditionsByLeaf(const filter::RuleConditions& conditions, const LeafBinding& binding,
                                                 const query::VariableList& variables, NameLeaves leaves,
                                                 SlotComparisons comparisons = SlotComparisons::ExactlyOne);

// The count of the entries of p's product that its conditions accept, as
// examining every entry would give it, taken without pairing the leaves'
// entries. It applies when the product is an `and` or an `or` of plain
// lists (an `or` joins its queries' tied cheapest runs as `and` joins every
// entry) whose leaves bind part by part (leafBinding), no condition can
// fail, every variable name stands once, and every condition reads the
// variables of one leaf but one: a comparison `E1 op E2` (op one of = < <= > >=) whose sides
// read two different leaves, and after which no condition reads its
// variables. Each leaf entry is checked once against its leaf's
// conditions; the comparison holds for a pair when it holds for some
// combination of the values its entries keep, which for < <= > >= is a
// comparison of their least and greatest values, read as numbers where
// every value is one and else (for `A op B`) as texts. Absent for every
// other shape, and where an entry's values are numbers and words at once or
// several under `=` (such products are examined entry by entry). The
// other leaves' choices are multiplied in only once some pair is accepted:
// a product of more entries than a count holds whose pairs all fail is
// empty, not too large to count.
std::optional<ComparedCount> countComparedPairs(const ProductListing& p, filter::CountBound count);

// Where countComparedPairs's shape holds (a count or not), or where several
// such comparisons all read the same two leaves (`&X < Y&, &X > Y&`):
// visits, in the order of ResultSet::forEachChoice, the choices of p's
// product whose entries its conditions may accept (each still to be
// examined whole), in time with those choices rather than with every pair
// (with the pairs that one comparison lets through where another reads its
// sides otherwise); stops when visit returns false. False, having visited
// nothing, for every other shape.
bool forEachComparedChoice(const ProductListing& p,
                           const std::function<bool(const query::ResultSet::Choice& picked, std::int64_t cost)>& visit);

// Where forEachComparedChoice applies, what a caller that tallies the
// product's accepted entries (a count, or whether a listing prints some
// entry) reads of them, `byChoice` examining each whole: how many are
// accepted, how many of a cost within the count's bound, how many of cost
// 0. Each pair of the two compared leaves' entries that relates is
// examined once, with one accepted entry of every other leaf (whose choice
// changes no verdict: each condition reads one leaf, or those two), and an
// accepted pair counts with every choice of the other leaves' accepted
// entries, taken from their totals and, under a bound, their costs: in
// time with those pairs and the other leaves' entries, not with the
// product's choices. A count ends with the overflow message exactly where
// the accepted entries are more than a count holds; without a count, the
// tally only tells whether some entry (of cost 0 for a listing of exact
// matches) is accepted, as 1 or 0, and stops at the first. Where ties are
// counted, an entry weighs the matches its leaf entries stand for. False,
// having tallied nothing, for every other shape; where a listing of exact
// matches meets a negative cost, the choices are visited as
// forEachComparedChoice visits them.
bool tallyComparedChoices(const ProductListing& p, ChoiceConditions& byChoice, filter::CountBound count,
                          const std::function<bool(const query::ResultSet::Choice& picked, std::int64_t cost)>& visit,
                          query::ResultCount& accepted, query::ResultCount& within, query::ResultCount& costZero);

// A count over a product whose conditions cannot fail and each read the
// variables of one leaf, the leaves searched with every tie merged and
// expanded in `ties` (read while the search's TieCountScope lives): the
// product over the leaf entries those conditions accept, each tied entry
// standing for the number of its matches they accept, so that its count
// (ResultSet::size, countWithin) is that of the accepted entries of the
// product of every match. A name that later leaves bind too is read where
// the first leaf that binds it does, when the one condition reads that
// leaf alone: each of its matches binds every such name, and one node of
// another name it reads. Under patterns alone, a match passes when each
// name they read keeps a bound subtree that passes that name's patterns,
// and what a tree standing for itself keeps depends on that tree alone:
// the matches of a tied entry are counted by the set of names they keep,
// summed over alternatives and united over joined parts, without making
// one of them. Under other conditions (an expression, more names than a
// set holds), and for an entry those names do not count, tied entries are
// counted by the runs of what they read (countCheckedTies), a few dozen
// of one cost at a time, each such group standing as one entry of its cost
// for the matches it accepts. A name standing in two leaves that no
// condition reads changes no verdict: each leaf binds by node number as it
// binds alone. Null where a leaf with conditions accepts nothing;
// absent where this does not apply (the caller counts another way).
std::optional<query::ResultSetPtr> acceptedTiedLeaves(const ProductListing& p, const query::TiedMatches& ties);

// A count over such a product (its leaves searched with every tie merged
// and counted in `ties`) whose conditions are patterns over a name that
// several leaves bind, and at most one expression that reads that name
// alone; beside them, patterns over names that one leaf alone holds and
// binds, which narrow that leaf's matches before anything else is counted
// (they keep or drop a match whatever the other leaves hold). The patterns
// read every value of the shared name in the joined entry and
// drop those they refuse; the expression reads the first value left and
// drops it where it refuses: so an entry is refused exactly where its
// leaves' matches keep no passing value, or keep one between them that the
// expression refuses. Counted as the product of every match (so narrowed) less the
// products of the refused ones, each leaf's matches counted by cost from
// those it accepts alone under the patterns and under every condition
// (acceptedTiedLeaves' counts). Absent where this does not apply, or where
// the whole product's count would overflow.
std::optional<ComparedCount> countSharedNameConditions(const ProductListing& p, const query::TiedMatches& ties,
                                                       filter::CountBound count);

// Whether some entry of such a product (its leaves searched with every tie
// merged and counted in `ties`, read while the search's TieCountScope
// lives) is accepted, where its one condition is read by the first leaf
// that binds its names and later leaves bind some of them too (as
// acceptedTiedLeaves reads it): an entry is then accepted where its match
// of that leaf is, whatever the other leaves hold, so only that leaf's
// matches are checked, up to the first entry that keeps one. Absent where
// this does not apply.
std::optional<bool> firstLeafAcceptsSome(const ProductListing& p, const query::TiedMatches& ties);

// For a listing of a rule whose query is an `and` of whole queries under
// one expression condition that cannot fail, a name it reads standing in
// two of them: whether some entry is accepted, where firstLeafAcceptsSome
// tells it of the query searched again with every tie merged and counted;
// elsewhere false where countComparedTiedLeaves counts no entry accepted.
// Absent where it does not apply (nothing raised by that search or count
// is kept: the listing's own search raises it).
std::optional<bool> listedProductAcceptsSome(const filter::Rule& rule, const EvalContext& ctx,
                                             const query::VariableList& variables, const index::IndexedDocument& doc);

// A count over such a product whose one condition compares a value of one
// leaf with a value of another (`A op B`, see ChoiceConditions::tally),
// tied entries counted by the keys of their matches (groupTiesBy): the
// count of the accepted entries of the product of every match, in time
// with those keys rather than with the matches. Where one of the compared
// names is bound by a query before the query that binds both (and no other
// query binds a variable), that query's entries are split: with one that
// binds the name, the comparison reads it there, and the later query's
// matches are keyed by the other name alone; with one that binds nothing,
// it reads the later query alone, whose entries are counted by the matches
// it accepts. Where a name the condition reads stands only in queries that
// bind nothing in a joined entry (their nodes numbered below a query the
// walk of the bindings meets before them), no entry is accepted. Absent
// where this does not apply (the caller counts another way).
std::optional<ComparedCount> countComparedTiedLeaves(const ProductListing& p, const query::TiedMatches& ties,
                                                     filter::CountBound count);

// The same count over the list of one query searched with every tie merged
// and expanded in `ties`, `binder` checking `conditions` (which cannot fail
// and read only names the query's `variables` declare) over whole entries;
// absent where it does not apply.
std::optional<ComparedCount> countKeptNames(const query::SearchResult& found, const query::TiedMatches& ties,
                                            filter::CountBound count, filter::ResultBinder& binder,
                                            const filter::RuleConditions& conditions, const query::VariableList& variables);

// How many products so far (on this thread) tallyComparedChoices tallied
// from their related pairs (for tests).
std::uint64_t productsTalliedByRelatedPairs();

// How many products so far (on this thread) forEachComparedChoice or
// tallyComparedChoices narrowed by `=` at the first triples of a name
// bound at several nodes (for tests).
std::uint64_t productsNarrowedAtFirstTriples();

// How many counts so far (on this thread) were split by countComparedTiedLeaves
// over a leaf that binds one compared name before the leaf that binds both,
// the entries that bind nothing there counted from the later leaf alone
// (for tests).
std::uint64_t productsSplitByBinding();

// How many counts so far (on this thread) countComparedTiedLeaves found
// empty because a name read stands only in queries that bind nothing (for
// tests).
std::uint64_t productsWithANameNeverBound();

// How many tied entries so far (on this thread) had their matches
// counted by the names they keep (for tests).
std::uint64_t entriesCountedByKeptNames();

// How many tied leaf entries of such products so far (on this thread) had
// their matches counted by the runs of what the conditions read (for tests).
std::uint64_t leafEntriesCountedByRuns();

// How many products so far (on this thread) were counted with their one
// condition read by the first leaf that binds its names, later leaves
// binding some of them too (see acceptedTiedLeaves; for tests).
std::uint64_t productsReadInFirstLeaf();

// How many products so far (on this thread) acceptedTiedLeaves counted
// leaf by leaf where a name no condition reads stands in two leaves (for
// tests).
std::uint64_t productsWithAnUnreadSharedName();

// How many counts so far (on this thread) countSharedNameConditions took
// (for tests).
std::uint64_t productsCountedByRefusedMatches();

// Of those, how many had an expression over the shared name beside its
// patterns (for tests).
std::uint64_t productsCountedUnderAnExpressionOverASharedName();

// How many listings so far (on this thread) were told by
// listedProductAcceptsSome whether some entry is accepted (for tests).
std::uint64_t listingsDecidedInFirstLeaf();

// How many listings so far (on this thread) listedProductAcceptsSome found
// empty from countComparedTiedLeaves (for tests).
std::uint64_t listingsFoundEmptyByCount();

}  // namespace axf::app
