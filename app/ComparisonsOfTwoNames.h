// Internal: for this folder and its tests. Whether some choice of a
// product of whole queries passes two or more comparisons of the same two
// names, one of them `A = B`, and how many do, told from the values each
// leaf's matches read first, never from every pair of matches.
#pragma once

#include <cstdint>
#include <optional>

#include "app/PairCount.h"
#include "filter/Rule.h"
#include "query/TiedMatches.h"

namespace axf::app {

struct ProductListing;

// Whether some choice of one match of each of p's leaves (their entries
// expanded as `ties` says) is accepted by p's conditions. Applies where the
// conditions, none of which can fail, are expressions that each compare
// the same two names, one name alone on each side, one of them `A = B` of
// the two texts; where one of the names stands at one node of the query;
// and where no leaf's matches bind both names. Each expression then reads
// the first triple of each name (the one bound once, if gone, leaves the
// choice refused), so a choice's verdict follows from those two triples:
// each leaf's matches are read for the first triple of the names they bind
// (a tree that stands for several, through its expansion, in time with the
// first triples rather than with its matches), and only pairs of first
// triples that share a value's class under `=` are checked. Nothing where
// it does not apply, or where the triples or the pairs to check grow past
// a bound (the caller then checks another way).
std::optional<bool> someChoicePassesComparisons(const ProductListing& p, const query::TiedMatches& ties);

// The count of the choices of p's product (their entries expanded as
// `ties` says) that p's conditions accept, of a cost within the count's
// bound where it has one, for the conditions someChoicePassesComparisons
// reads, where each name is bound by the matches of one leaf alone: each
// accepted pair of first triples weighs the matches of the one leaf that
// read the one first times those of the other, times every match of the
// other leaves, in time with the first triples and the pairs that share a
// value's class rather than with the choices. Nothing where it does not
// apply (the caller counts another way).
std::optional<ComparedCount> countChoicesPassingComparisons(const ProductListing& p, const query::TiedMatches& ties,
                                                            filter::CountBound count);

// For tests: while one lives on a thread, someChoicePassesComparisons
// and countChoicesPassingComparisons give nothing, so that the caller's other ways are taken.
class FirstTriplePairingOff {
public:
    FirstTriplePairingOff();
    ~FirstTriplePairingOff();
    FirstTriplePairingOff(const FirstTriplePairingOff&) = delete;
    FirstTriplePairingOff& operator=(const FirstTriplePairingOff&) = delete;

private:
    bool before_;
};

// How many pairs of first triples someChoicePassesComparisons has checked
// so far on this thread (for tests).
std::uint64_t comparedFirstTriplePairs();

// How many times so far (on this thread) someChoicePassesComparisons or
// countChoicesPassingComparisons found that no choice passes (for tests).
std::uint64_t choicesFoundRefusedByFirstTriples();

// How many counts so far (on this thread) countChoicesPassingComparisons
// made (for tests).
std::uint64_t choicesCountedByFirstTriples();

}  // namespace axf::app
