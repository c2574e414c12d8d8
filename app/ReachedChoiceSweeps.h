// The sweeps of a split product's later side, through a run of settled
// choices that a removal reached, that met only the choices holding a match
// it reached (see the part-by-part walk of a negated product in
// RuleEvaluation.cpp).
#pragma once

#include <cstdint>

namespace axf::app {

// How many such sweeps so far, on this thread (for tests).
std::uint64_t sweepsByReachedMatches();

// How many times, so far on this thread, the part-by-part walk of a
// negated product passed over choices whose matches were all known to take
// nothing (each an entry that would change nothing, whatever its verdict).
std::uint64_t choicesPassedOverSpent();
// How many entries the part-by-part walk of a negated product examined so
// far, on this thread.
std::uint64_t choicesExaminedPartByPart();

}  // namespace axf::app
