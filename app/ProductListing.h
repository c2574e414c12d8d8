// Internal: for this folder and its tests. The listing of a product of
// whole queries under conditions whose tied entries bind apart what the
// conditions read, where no other listing of ProductListing.cpp applies:
// each leaf entry's matches made, checked and printed as the listing
// reaches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/RuleEvaluationInternal.h"
#include "app/TiedListing.h"
#include "filter/VariableBinding.h"
#include "index/EmbeddingEntry.h"
#include "query/MatchRemoval.h"
#include "query/TiedMatches.h"
#include "xml/XML.h"

namespace axf::app {

struct ProductListing;

// A leaf's own conditions checked on its entries one by one, each bound
// alone under the product's root (LeafAloneProbe), as `binder` (which
// checks them) examines it. Its verdict follows from the names, query
// nodes and texts the entry binds: an entry whose every bound subtree is a
// text is checked once for what it binds, and an entry that binds the same
// is given that verdict unchecked.
class LeafEntryVerdicts {
public:
    LeafEntryVerdicts(const ProductListing& p, filter::ResultBinder& binder) : alone_(p), binder_(binder) {}

    bool accepts(const EmbeddingEntry& e);

private:
    LeafAloneProbe alone_;
    filter::ResultBinder& binder_;
    // By what the entry binds (see accepts); dropped for good where, after
    // kVerdictsTried entries, fewer than half were found in it.
    static constexpr std::uint64_t kVerdictsTried = 4096;
    std::unordered_map<std::string, bool> byBound_;
    std::uint64_t looked_ = 0, found_ = 0;
    bool keeps_ = true;
    std::string key_;
};

// A product under conditions that cannot fail, some of whose leaf entries
// stand for ties that bind apart what the conditions read (a set of
// alternatives holds it), where the conditions read several leaves in a way
// ComparedUnits does not pair (a name written in two queries, several
// comparisons, ...). A match's verdict follows from the trees that bind
// what the conditions read in each of its leaves' matches (its runs, see
// ReadRunCursor): where every tied entry's trees can be printed so
// (prepareCheckedLeafEntry) and no node made over several matches' parts
// binds what they read, prepares p to be listed by CheckedTiedWalk (marked
// by p.tied->checkEach, the binder that checks the conditions) and gives
// whether some entry listed is accepted; nothing otherwise.
std::optional<bool> checkedTiedProduct(ProductListing& p);

// The accepted entries of a product prepared by checkedTiedProduct, one at
// a time, in the order of the list of every match: each leaf's entry, then
// each match it stands for, the first leaf outermost. Each leaf's runs are
// bound once, and the conditions checked once for each combination of runs
// (up to a bound on the verdicts kept). A run after which nothing is
// accepted, where the choices before it and their cost are the same, is
// passed over with every match that holds it (TiedMatchCursor::nextNotRefused),
// so that the walk's time follows the entries it lists and the runs, and its
// memory the runs and their combinations, not the matches' pairs. Where a
// leaf before the last binds nothing and the last one ties, the last leaf's
// walk under a choice of the binding leaves is recorded once (its accepted
// matches and their verdicts) and visited from the record under each other
// choice of that leaf (up to a bound on what is recorded).
class CheckedTiedWalk : public TiedProductWalk {
public:
    explicit CheckedTiedWalk(const ProductListing& p);
    ~CheckedTiedWalk();

    // Visits each accepted entry with its cost and printed bindings, until
    // visit returns false.
    void run(const Visit& visit);
    // How many leaf matches and entries the walks so far (on this thread)
    // reached, the matches passed over not counted (for tests).
    static std::uint64_t reached();
    // How many walks of the last leaf (on this thread) were replayed from
    // the record of an earlier one under the same choices of the leaves
    // that bind (for tests).
    static std::uint64_t replayed();
    // How many distinct printed bindings the walks so far (on this thread)
    // kept for their verdicts, how many bindings of the verdicts kept share
    // one kept before, and how many verdicts were found kept where a choice
    // was met again (for tests).
    struct VerdictBindings {
        std::uint64_t kept = 0, shared = 0, found = 0;
    };
    static VerdictBindings verdictBindings();
    // Sets the bound, in bytes, on the verdicts a walk on this thread keeps
    // (past it, a verdict is checked anew each time); gives the one before
    // (for tests).
    static std::size_t boundVerdictBytes(std::size_t bytes);

private:
    struct Walk;
    std::unique_ptr<Walk> walk_;
};

}  // namespace axf::app
