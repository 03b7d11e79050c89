#pragma once

// The Newton iteration's body, shared by the solver's source files. Internal to the solver.

#include "tr808/circuit/detail/CircuitCore.h"

#include <cstdint>

namespace tr808::circuit::solver
{

/** CircuitCore::newton with N ports (0: any count) that also adds its Newton updates to `iterations`. */
template <int N>
bool newtonRun (CircuitCore& c, CircuitCore::Level& level, const double* open, double* v, double* i, int maxIterations,
                std::int64_t& iterations);

} // namespace tr808::circuit::solver
