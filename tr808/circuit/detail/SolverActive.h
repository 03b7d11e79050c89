#pragma once

// The Newton matrix on its active ports: which ports couple at all, the factors of I + coupling on those,
// and the solve with them. Internal to the solver.
// Threading: whoever steps the circuit; writes the level's factors and the caller's scratch.

#include "tr808/circuit/detail/CircuitDevices.h"
#include "tr808/circuit/detail/CircuitLevel.h"

namespace tr808::circuit::solver
{

/** Chooses the active ports of the Newton matrix from the device Jacobian `jacobian` (rows of portCount)
    and factorises it into the level. N is the port count (1 to 11, 13, 16, 20), or 0 to read it from
    portCount. */
template <int N>
bool factorActive (StepLevel& level, const CircuitDevices& devices, const double* jacobian, int portCount);

/** Turns a residual x into the Newton step of every port with the level's factorisation; `scratch` holds
    the active ports' values on the way. */
template <int N>
void solveActive (const StepLevel& level, double* scratch, double* x);

} // namespace tr808::circuit::solver
