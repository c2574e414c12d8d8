// The sweeps of a split product's later side, through a run of settled
// choices that a removal reached, that met only the choices holding a match
// it reached (see the part-by-part walk of a negated product in
// RuleEvaluation.cpp).
#pragma once

#include <cstdint>

namespace axf::app {

// How many such sweeps so far, on this thread (for tests).
std::uint64_t sweepsByReachedMatches();

}  // namespace axf::app
