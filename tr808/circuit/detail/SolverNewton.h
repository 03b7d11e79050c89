#pragma once

// The Newton iteration's body, and the head and the end of one iteration that the plain iteration and the
// switching cell's share. Internal to the solver.
// Threading: whoever steps the circuit.

#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/SolverResidual.h"

#include <algorithm>
#include <cmath>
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

/** What an update dv does to the iteration. */
enum class UpdateEnd : unsigned char
{
    notFinite, // divergence
    whole,     // a small fresh update: taken whole, it ends the iteration
    limited,   // taken port by port within the ports' limits
};

inline __attribute__ ((always_inline)) UpdateEnd updateEnd (const double* dv, const double* v, const double* w, int n,
                                                            double tol, bool fresh)
{
    double b = 0.0;
    bool finite = true;
    for (int l = 0; l < n; ++l)
    {
        finite = finite && std::isfinite (dv[l]);
        b = std::max (b, w[l] * std::fabs (dv[l]));
    }
    if (! finite)
        return UpdateEnd::notFinite;
    if (fresh && kSmallUpdate * tol * (voltageScale (v, w, n) + 1.0) > b)
        return UpdateEnd::whole;
    return UpdateEnd::limited;
}

/** v += dv whole, and the device currents and Jacobian at the result. */
inline __attribute__ ((always_inline)) void takeWhole (CircuitCore& c, int n, double* v, const double* dv, double* i,
                                                       double* jac)
{
    for (int l = 0; l < n; ++l)
        v[l] = v[l] + dv[l];
    c.deviceCurrents (v, i, jac);
    c.stats.evaluations += 1;
}

} // namespace tr808::circuit::solver
