#pragma once

// The Newton iteration's body, and the head of one iteration that the plain iteration and the switching
// cell's share. Internal to the solver.
// Threading: whoever steps the circuit.

#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/SolverResidual.h"

#include <cstdint>

namespace tr808::circuit::solver
{

/** CircuitCore::newton with N ports (0: any count) that also adds its Newton updates to `iterations`. */
template <int N>
bool newtonRun (CircuitCore& c, CircuitCore::Level& level, const double* open, double* v, double* i, int maxIterations,
                std::int64_t& iterations);

/** Where an iteration's residual leaves the iteration. */
enum class Verdict : unsigned char
{
    diverged,  // the residual is huge or not finite
    converged, // the residual is within the tolerance
    goOn,      // an update is due
};

/** The head of one Newton iteration: the device currents and their Jacobian at v (except in the first
    iteration when the caller's currents are fresh), then the residual r of the port equation, whose size
    (weighted by w) it returns. */
template <int N>
inline __attribute__ ((always_inline)) ResidualSize iterationHead (CircuitCore& c, const CircuitCore::Level& level,
                                                                   int n, int it, const double* open, const double* v,
                                                                   double* i, double* jac, const double* w, double* r)
{
    if (! (it == 0 && c.schedule.currentsFresh))
    {
        c.deviceCurrents (v, i, jac);
        c.stats.evaluations += 1;
    }
    c.schedule.currentsFresh = true;

    residual<N> (level, n, open, v, i, r);
    return measure (r, w, n);
}

/** What a residual's size decides: a huge or not finite one is divergence, one within the tolerance ends
    the iteration. */
inline __attribute__ ((always_inline)) Verdict judge (const ResidualSize& size, double tol)
{
    if (! (size.worst < kDivergent) || ! size.finite)
        return Verdict::diverged;
    if (size.worst < tol)
        return Verdict::converged;
    return Verdict::goOn;
}

} // namespace tr808::circuit::solver
