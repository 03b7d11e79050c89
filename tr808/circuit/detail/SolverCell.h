#pragma once

// The switching cell's own Newton solve: the junction ports with their exact slopes, an op-amp's ports
// folded into the linear part while they stay inside their windows, the update solved in admittance form
// without row exchanges where the pivots allow. Internal to the solver.
//
// Threads: whoever steps the circuit; it reads the circuit's shape and the level's fold, writes the step's
// port voltages and currents.

#include "tr808/circuit/detail/CircuitCore.h"

#include <cstdint>

namespace tr808::circuit::solver
{

/** Sets c.cell from the circuit's devices and ports (at load). */
void findCell (CircuitCore& c);

/** Folds the level's transfer onto the cell's junction ports (at each level build); leaves the fold not
    ready where the circuit is no cell or the fold is singular, and for a follower, whose fold waits for the
    slopes of the first step. */
void foldCell (const CircuitCore& c, CircuitCore::Level& level);

/** Folds the level's transfer with the folded ports' slopes g (row-major, folded x folded); leaves the fold
    not ready where it is singular. */
void foldWith (const CircuitCore& c, CircuitCore::Level& level, const double* g);

/** Whether the full step at `level` may take the cell's solve. */
inline bool cellApplies (const CircuitCore& c, const CircuitCore::Level& level)
{
    return c.devices.cell.junctions > 0 && (level.cell.ready || c.devices.cell.follower >= 0);
}

/** Whether every folded port of the cell lies inside its window at the port voltages v (a NaN does not); a
    follower's ports have no window. */
bool foldedInside (const CircuitCore& c, const double* v);

enum class CellResult : unsigned char
{
    converged, // v and i meet the tolerance as the plain iteration's accepted samples do
    handOver,  // a folded port left its window, a pivot failed or the iteration did not converge
};

/** The Newton iteration of the port equation v = open + P i(v) by the cell's solve, from v (with i its
    currents when c.currentsFresh); adds its updates to `iterations`. On handOver v and i hold wherever it
    stopped. */
CellResult cellNewton (CircuitCore& c, CircuitCore::Level& level, const double* open, double* v, double* i,
                       std::int64_t& iterations);

} // namespace tr808::circuit::solver
