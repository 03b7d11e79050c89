#pragma once

// Pieces of a circuit's build and step that the solver's own sources, its tests and its benchmarks call
// directly. Internal to the solver.

#include "tr808/circuit/Circuit.h"

namespace tr808::circuit::solver
{

/** Condenses the linear circuit onto its ports for the level's step; throws a runtime_error when it is
    singular. */
void buildLevel (Circuit& c, Circuit::Level& level, bool backwardEuler);

/** Circuit::advance with N ports (1 to 11, 13, 16), or any count for N = 0. */
template <int N>
bool advanceT (Circuit& c, int row, const double* sources);

/** Four steps of a depth with the inputs ramping from `from` to `to`. */
bool advanceFour (Circuit& c, int depth, const double* from, const double* to);

} // namespace tr808::circuit::solver
