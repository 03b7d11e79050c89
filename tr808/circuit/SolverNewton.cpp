#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/Lu.h"
#include "tr808/circuit/detail/SolverLimits.h"
#include "tr808/circuit/detail/SolverNewton.h"
#include "tr808/circuit/detail/SolverPortCounts.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace tr808::circuit
{

namespace
{

void checkJacobian (const Circuit& c, const double* v)
{
    const int n = c.portCount;
    std::vector<double> i0 ((size_t) n), i1 ((size_t) n), j0 ((size_t) (n * n)), j1 ((size_t) (n * n));
    std::vector<double> probe (v, v + n);
    c.deviceCurrents (probe.data(), i0.data(), j0.data());
    for (int k = 0; k < n; ++k)
    {
        probe[(size_t) k] += 1e-7;
        c.deviceCurrents (probe.data(), i1.data(), j1.data());
        probe[(size_t) k] += -1e-7;
        for (int j = 0; j < n; ++j)
        {
            const double numeric = (i1[(size_t) j] - i0[(size_t) j]) / 1e-7;
            const double analytic = j0[(size_t) (j * n + k)];
            if (std::fabs (numeric - analytic) > (std::fabs (analytic) + std::fabs (numeric)) * 1e-4 + 1e-9)
                std::fprintf (stderr, "jacobian d i%d / d v%d: analytic %.6g numeric %.6g (v %.4g)\n", j, k, analytic,
                              numeric, probe[(size_t) k]);
        }
    }
}

inline double limitPort (const Circuit& c, int l, double v, double dv)
{
    switch (c.portKind[(size_t) l])
    {
        case PortKind::plain:
            return v + dv;
        case PortKind::sign:
            return solver::limitSign (v, dv);
        case PortKind::clamp:
            return solver::limitClamp (v, dv, c.portCritical[(size_t) l]);
        case PortKind::junction:
        default:
        {
            const double s = c.portSign[(size_t) l];
            const double x0 = s * v;
            return s * solver::limitJunction (x0, s * dv + x0, c.portLimit[(size_t) l], c.portCritical[(size_t) l]);
        }
    }
}

} // namespace

namespace solver
{

template <int N>
bool newtonRun (Circuit& c, Circuit::Level& level, const double* open, double* v, double* i, int maxIterations,
                std::int64_t& iterations)
{
    const int n = N > 0 ? N : c.portCount;
    if (switches.checkJac && c.portCount > 0)
        checkJacobian (c, v);
    if (N == 0 && n == 0)
        return true;
    double* jac = c.jacobian.data();
    if (maxIterations <= 0)
    {
        c.deviceCurrents (v, i, jac);
        return false;
    }

    const double tol = c.tolerance;
    const double* w = c.portWeight.data();
    double* base = c.residual.data();
    double* r = c.newtonStep.data();
    const bool trace = switches.trace == 0 || switches.trace == c.portCount;
    const double chordRatio = switches.chordRatio;
    const int plainUpTo = switches.plainPorts;
    // Above 16 ports the residual leaves out negligible currents, in the fixed forms too, so that every
    // form of one port count gives the same bits.
    const bool significantOnly = n > 16;
    // the transfer matrix's columns are padded to an even length
    const int stride = significantOnly ? 0 : N > 0 ? N + N % 2 : level.portByPortColumns.stride;
    const double* columns = level.portByPortColumns.data.data();
    bool fresh = false, forced = false;
    double prevWorst = 0.0;

    for (int it = 0;;)
    {
        if (! (it == 0 && c.currentsFresh))
            c.deviceCurrents (v, i, jac);
        c.currentsFresh = true;

        // residual r = open - v + P i
        bool finite = true;
        if (! significantOnly)
        {
            for (int l = 0; l < n; ++l)
                base[l] = open[l] - v[l];
            for (int l = n; l < stride; ++l)
                base[l] = 0.0;
            for (int l = 0; l < stride; ++l)
                r[l] = base[l];
            for (int k = 0; k < n; ++k)
            {
                const double ik = i[k];
                const double* col = columns + k * stride;
                for (int l = 0; l < stride; ++l)
                    r[l] = r[l] + col[l] * ik;
            }
        }
        else
        {
            const double* scale = level.portScale.data();
            int* listed = c.significantPorts.data();
            int count = 0;
            for (int k = 0; k < n; ++k)
                if (! (std::fabs (i[k]) * scale[k] <= 1e-10)) // a NaN current enters, so the residual is NaN
                    listed[count++] = k;
            const double* transfer = level.portByPort.data();
            for (int l = 0; l < n; ++l)
            {
                base[l] = open[l] - v[l];
                double s = base[l];
                const double* row = transfer + l * n;
                for (int m = 0; m < count; ++m)
                    s = s + row[listed[m]] * i[listed[m]];
                r[l] = s;
            }
        }

        double worst = 0.0, largest = 0.0;
        int at = 0;
        for (int l = 0; l < n; ++l)
        {
            const double e = std::fabs (r[l]);
            finite = finite && std::isfinite (r[l]);
            const double weighted = w[l] * e;
            if (weighted > worst)
                worst = weighted;
            if (e > largest)
            {
                largest = e;
                at = l;
            }
        }
        if (trace)
            std::fprintf (stderr, "  it %d worst %.3g at port %d (v %.6g, i %.4g) fresh %d active %d\n", it, worst, at,
                          v[at], i[at], fresh ? 1 : 0, level.activeCount);
        if (! (worst < 1e30) || ! finite) // a NaN or infinite residual is divergence
            return false;
        if (worst < tol)
            return true;
        ++iterations;
        c.newtonIterations += 1;

        bool refactor = true;
        if (it > 0 && ((! fresh && worst > chordRatio * prevWorst) || n <= plainUpTo))
            forced = true;
        else if (level.luValid && ! forced)
        {
            refactor = false;
            fresh = false;
        }
        if (refactor)
        {
            if (! c.factor<N> (level))
            {
                level.luValid = false;
                return false;
            }
            c.factorCount += 1;
            fresh = true;
        }

        if constexpr (N > 0)
            c.solveActive<N> (level, r);
        else if (level.activeCount > 0)
        {
            const int active = level.activeCount;
            double* x = c.activeRhs.data();
            const int* ports = level.activePorts.data();
            for (int k = 0; k < active; ++k)
                x[k] = r[ports[k]];
            luSolve (level.lu.data(), active, level.pivots.data(), x);
            for (int j = 0; j < n; ++j)
            {
                if (level.portSlot[(size_t) j] >= 0)
                    continue;
                double s = r[j];
                for (int k = 0; k < active; ++k)
                    s = s - level.coupling[(size_t) (ports[k] * n + j)] * x[k];
                r[j] = s;
            }
            for (int k = 0; k < active; ++k)
                r[ports[k]] = x[k];
        }

        double a = 0.0, b = 0.0;
        for (int l = 0; l < n; ++l)
        {
            finite = finite && std::isfinite (r[l]);
            const double va = w[l] * std::fabs (v[l]);
            const double vb = w[l] * std::fabs (r[l]);
            if (va > a)
                a = va;
            if (vb > b)
                b = vb;
        }
        if (! finite) // an update that is not finite is divergence too
            return false;
        if (fresh && 0.01 * tol * (a + 1.0) > b)
        {
            for (int l = 0; l < n; ++l)
                v[l] = v[l] + r[l];
            c.deviceCurrents (v, i, jac);
            return true;
        }

        if constexpr (N > 0)
        {
            for (int l = 0; l < n; ++l)
                v[l] = limitPort (c, l, v[l], r[l]);
        }
        else
        {
            for (const int l : c.plainPorts)
                v[l] = v[l] + r[l];
            for (const int l : c.comparatorPorts)
                v[l] = solver::limitSign (v[l], r[l]);
            for (const int l : c.tanhPorts)
                v[l] = solver::limitClamp (v[l], r[l], c.portCritical[(size_t) l]);
            for (const int l : c.junctionPorts)
                v[l] = limitPort (c, l, v[l], r[l]);
        }

        ++it;
        if (it == maxIterations)
        {
            c.deviceCurrents (v, i, jac);
            return false;
        }
        prevWorst = worst;
    }
}

#define TR808_NEWTON_RUN(N)                                                                                            \
    template bool newtonRun<N> (Circuit&, Circuit::Level&, const double*, double*, double*, int, std::int64_t&);
TR808_NEWTON_RUN (0)
TR808_FIXED_PORT_COUNTS (TR808_NEWTON_RUN)
#undef TR808_NEWTON_RUN

} // namespace solver

bool Circuit::newton (Level& level, const double* openVoltages, double* v, double* i, int maxIterations)
{
    std::int64_t iterations = 0;
    return solver::withPortCount (portCount, [&] (auto ports) {
        return solver::newtonRun<decltype (ports)::value> (*this, level, openVoltages, v, i, maxIterations, iterations);
    });
}

} // namespace tr808::circuit
