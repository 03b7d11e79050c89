/*
 * Finds the port voltages at which the devices and the linear network agree, by Newton's method
 * with reuse of old factorisations. newton picks a newtonRun instance for the port count, with N =
 * 0 for the sizes without a fixed instance. Each round evaluates the residual, lets judge decide
 * whether to stop, refactors or reuses the matrix, turns the residual into an update in place and
 * applies it with a limit per port. The factorisation lives in the level and can outlast a call
 * while its luValid stays set.
 */
#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Lu.h"
#include "tr808/circuit/detail/SolverLimits.h"
#include "tr808/circuit/detail/SolverNewton.h"
#include "tr808/circuit/detail/SolverPortCounts.h"
#include "tr808/circuit/detail/SolverResidual.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tr808::circuit
{

namespace
{

using solver::kSmallUpdate;
using solver::limitPort;
using solver::ResidualSize;
using solver::voltageScale;

// Compares each column of the analytic Jacobian with a forward difference of step 1e-7, on a copy
// of v. For 0.02 against 0.021 the gap of 1e-3 exceeds the allowance of about 4.1e-6 and is
// printed. The 1e-9 term keeps rounding noise on nearly zero entries quiet.
void checkJacobian (const CircuitCore& c, const double* v)
{
    const int n = c.sizes.portCount;
    std::vector<double> i0 (static_cast<size_t> (n)), i1 (static_cast<size_t> (n)), j0 (static_cast<size_t> (n * n)), j1 (static_cast<size_t> (n * n));
    std::vector<double> probe (v, v + n);
    c.deviceCurrents (probe.data(), i0.data(), j0.data());
    for (int k = 0; k < n; ++k)
    {
        probe[static_cast<size_t> (k)] += 1e-7;
        c.deviceCurrents (probe.data(), i1.data(), j1.data());
        probe[static_cast<size_t> (k)] += -1e-7;
        for (int j = 0; j < n; ++j)
        {
            const double numeric = (i1[static_cast<size_t> (j)] - i0[static_cast<size_t> (j)]) / 1e-7;
            const double analytic = j0[static_cast<size_t> (j * n + k)];
            if (std::fabs (numeric - analytic) > (std::fabs (analytic) + std::fabs (numeric)) * 1e-4 + 1e-9)
                std::fprintf (stderr, "jacobian d i%d / d v%d: analytic %.6g numeric %.6g (v %.4g)\n", j, k, analytic,
                              numeric, probe[static_cast<size_t> (k)]);
        }
    }
}

/** The port of the largest plain residual entry, the lowest among equals. */
int largestAt (const double* r, int n)
{
    // If the entries are all zero or NaN the result is port 0, so it can be used as an index
    // whenever n is at least one.
    int at = 0;
    double largest = 0.0;
    for (int l = 0; l < n; ++l)
        if (std::fabs (r[l]) > largest)
        {
            largest = std::fabs (r[l]);
            at = l;
        }
    return at;
}

/** Where the Newton matrix comes from in one iteration. */
struct Chord
{
    // Starts false, so a factorisation carried over from an earlier call counts as old from the
    // first iteration.
    bool fresh = false;  // this iteration's update uses a factorisation made in it
    bool forced = false; // a refactorisation was forced earlier in this call
};

/** Refactors unless the level's factorisation may be reused (a chord step); false when factoring failed. */
template <int N>
bool factorOrReuse (CircuitCore& c, CircuitCore::Level& level, int n, int it, double worst, double prevWorst, Chord& chord)
{
    // The first iteration may reuse whatever valid factorisation the level holds. Later, a reused
    // matrix that shrinks the residual too little forces a new one: with chordRatio 0.5, going
    // from 1.0 to 0.8 is too slow. Once forced, every further iteration of the call refactors.
    // Circuits with at most plainPorts ports do so from the second iteration on, where reuse is
    // not tried.
    bool refactor = true;
    if (it > 0 && ((! chord.fresh && worst > solver::switches.chordRatio * prevWorst) || n <= solver::switches.plainPorts))
        chord.forced = true;
    else if (level.luValid && ! chord.forced)
    {
        refactor = false;
        chord.fresh = false;
    }
    if (! refactor)
        return true;
    if (! c.factor<N> (level))
    {
        // Without this a later call could reuse factors that a failed attempt left half written.
        level.luValid = false;
        return false;
    }
    c.stats.factorCount += 1;
    chord.fresh = true;
    return true;
}

/** Turns the residual r into the update in place with the level's factorisation. */
template <int N>
void solveUpdate (CircuitCore& c, const CircuitCore::Level& level, int n, double* r)
{
    // The general case solves a small system for the active ports only and then corrects the
    // others from that solution. With no active port the residual already is the update and r
    // stays as it is.
    if constexpr (N > 0)
        c.solveActive<N> (level, r);
    else if (level.activeCount > 0)
    {
        const int active = level.activeCount;
        double* x = c.scratch.activeRhs.data();
        const int* ports = level.activePorts.data();
        for (int k = 0; k < active; ++k)
            x[k] = r[ports[k]];
        luSolve (level.lu.data(), active, level.pivots.data(), x);
        for (int j = 0; j < n; ++j)
        {
            if (level.portSlot[static_cast<size_t> (j)] >= 0)
                continue;
            // An inactive port needs no solve of its own. With r = 1.0, coupling 0.5 and one
            // active update of 0.2, its update is 1.0 - 0.1 = 0.9.
            double s = r[j];
            for (int k = 0; k < active; ++k)
                s = s - level.coupling[static_cast<size_t> (ports[k] * n + j)] * x[k];
            r[j] = s;
        }
        for (int k = 0; k < active; ++k)
            r[ports[k]] = x[k];
    }
}

/** v += dv, each port limited by its kind. */
template <int N>
void limitedUpdate (const CircuitCore& c, int n, double* v, const double* dv)
{
    if constexpr (N > 0)
    {
        for (int l = 0; l < n; ++l)
            v[l] = limitPort (c.ports, l, v[l], dv[l]);
    }
    else
    {
        // The lists split the ports by kind, which avoids a choice per port. Each port has to be
        // in exactly one list: in none it would never move, in two it would move twice.
        for (const int l : c.ports.plainPorts)
            v[l] = v[l] + dv[l];
        for (const int l : c.ports.comparatorPorts)
            v[l] = solver::limitSign (v[l], dv[l]);
        for (const int l : c.ports.tanhPorts)
            v[l] = solver::limitClamp (v[l], dv[l], c.ports.portCritical[static_cast<size_t> (l)]);
        for (const int l : c.ports.junctionPorts)
            v[l] = limitPort (c.ports, l, v[l], dv[l]);
    }
}

} // namespace

namespace solver
{

template <int N>
bool newtonRun (CircuitCore& c, CircuitCore::Level& level, const double* open, double* v, double* i, int maxIterations,
                std::int64_t& iterations)
{
    const int n = N > 0 ? N : c.sizes.portCount;
    if (switches.checkJac && c.sizes.portCount > 0)
        checkJacobian (c, v);
    // Without ports there is nothing to solve, and success is reported without evaluating the
    // devices.
    if (N == 0 && n == 0)
        return true;
    double* jac = c.scratch.jacobian.data();
    // With no iterations allowed, i is still evaluated at the given v, but the point is not
    // reported as converged.
    if (maxIterations <= 0)
    {
        c.deviceCurrents (v, i, jac);
        c.stats.evaluations += 1;
        return false;
    }

    const double tol = c.settings.tolerance;
    const double* w = c.ports.portWeight.data();
    double* r = c.scratch.newtonStep.data();
    const bool trace = switches.trace == 0 || switches.trace == c.sizes.portCount;
    Chord chord;
    double prevWorst = 0.0;

    for (int it = 0;;)
    {
        const ResidualSize size = iterationHead<N> (c, level, n, it, open, v, i, jac, w, r);
        if (trace)
        {
            const int at = largestAt (r, n);
            std::fprintf (stderr, "  it %d worst %.3g at port %d (v %.6g, i %.4g) fresh %d active %d\n", it, size.worst,
                          at, v[at], i[at], chord.fresh ? 1 : 0, level.activeCount);
        }
        const Verdict verdict = judge (size, tol);
        if (verdict != Verdict::goOn)
            return verdict == Verdict::converged;
        ++iterations;
        c.stats.newtonIterations += 1;

        if (! factorOrReuse<N> (c, level, n, it, size.worst, prevWorst, chord))
            return false;
        solveUpdate<N> (c, level, n, r);

        // an update that is not finite is divergence too; a small fresh one is taken whole and ends
        double b = 0.0;
        bool finite = true;
        for (int l = 0; l < n; ++l)
        {
            // Finiteness needs its own flag because std::max (b, NaN) keeps b, so a NaN would not
            // show in the largest weighted update.
            finite = finite && std::isfinite (r[l]);
            b = std::max (b, w[l] * std::fabs (r[l]));
        }
        // Returns before the update is added, so the bad values do not get into v.
        if (! finite)
            return false;
        // Only a fresh matrix may end the run this way, since a small step from an old one says
        // little about the distance to the solution. The currents are evaluated once more so that
        // i belongs to the moved v.
        if (chord.fresh && kSmallUpdate * tol * (voltageScale (v, w, n) + 1.0) > b)
        {
            for (int l = 0; l < n; ++l)
                v[l] = v[l] + r[l];
            c.deviceCurrents (v, i, jac);
            c.stats.evaluations += 1;
            return true;
        }
        limitedUpdate<N> (c, n, v, r);

        ++it;
        // The iteration limit is reported as failure even if the last update was good, because the
        // new point has not been judged. i is brought up to date with v all the same.
        if (it == maxIterations)
        {
            c.deviceCurrents (v, i, jac);
            c.stats.evaluations += 1;
            return false;
        }
        prevWorst = size.worst;
    }
}

// The template body is only in this source file, so every port count that withPortCount can select
// needs an instance here.
#define TR808_NEWTON_RUN(N)                                                                                            \
    template bool newtonRun<N> (CircuitCore&, CircuitCore::Level&, const double*, double*, double*, int, std::int64_t&);
TR808_NEWTON_RUN (0)
TR808_FIXED_PORT_COUNTS (TR808_NEWTON_RUN)
#undef TR808_NEWTON_RUN

} // namespace solver

bool CircuitCore::newton (Level& level, const double* openVoltages, double* v, double* i, int maxIterations)
{
    // This count ends with the call; the running total is kept in stats.newtonIterations.
    std::int64_t iterations = 0;
    return solver::withPortCount (sizes.portCount,
                                  [&] (auto ports) {
                                      return solver::newtonRun<decltype (ports)::value> (*this, level, openVoltages, v,
                                                                                         i, maxIterations, iterations);
                                  });
}

} // namespace tr808::circuit
