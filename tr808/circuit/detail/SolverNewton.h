#pragma once

// The Newton iteration's body, shared by the solver's source files. Internal to the solver.

#include "tr808/circuit/Circuit.h"

#include <cstdint>

namespace tr808::circuit::solver
{

/** Circuit::newton with N ports (0: any count) that also adds its Newton updates to `iterations`. */
template <int N>
bool newtonRun (Circuit& c, Circuit::Level& level, const double* open, double* v, double* i, int maxIterations,
                std::int64_t& iterations);

} // namespace tr808::circuit::solver
