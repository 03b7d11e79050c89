#pragma once

// The Newton iteration's residual, its measures and the per-port limited update, shared by the plain
// iteration and the switching cell's. Internal to the solver.
// Threading: functions of their arguments alone, called by whoever steps the circuit.

#include "tr808/circuit/detail/CircuitLevel.h"
#include "tr808/circuit/detail/CircuitPorts.h"
#include "tr808/circuit/detail/SolverLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tr808::circuit::solver
{

/** v + dv, limited as port l's kind limits a Newton update. */
inline double limitPort (const CircuitPorts& ports, int l, double v, double dv)
{
    switch (ports.portKind[static_cast<size_t> (l)])
    {
        case PortKind::plain:
            return v + dv;
        case PortKind::sign:
            return solver::limitSign (v, dv);
        case PortKind::clamp:
            return solver::limitClamp (v, dv, ports.portCritical[static_cast<size_t> (l)]);
        case PortKind::junction:
        default:
        {
            const double s = ports.portSign[static_cast<size_t> (l)];
            const double x0 = s * v;
            return s
                   * solver::limitJunction (x0, s * dv + x0, ports.portLimit[static_cast<size_t> (l)],
                                            ports.portCritical[static_cast<size_t> (l)]);
        }
    }
}

/** Above this many ports the residual leaves out the columns of negligible currents. */
inline constexpr int kDenseResidualPorts = 16;
/** A current whose largest effect on any port voltage is at most this many volts is negligible. */
inline constexpr double kNegligibleVolts = 1e-10;
/** A residual this large (or not finite) is divergence. */
inline constexpr double kDivergent = 1e30;
/** A freshly factored update below this share of the tolerance, scaled by the voltages, ends the
    iteration without limiting. */
inline constexpr double kSmallUpdate = 0.01;

/** r = open - v + P i, column by column in port order over the padded transfer columns (the pad rows
    come out 0). */
template <int N>
inline void residual (const StepLevel& level, int n, const double* open, const double* v, const double* i, double* r)
{
    if constexpr (N > 0 && N <= kDenseResidualPorts)
    {
        // the sums kept in pairs of lanes (registers), not through r, which may alias the columns
        typedef double Pair __attribute__ ((vector_size (16)));
        constexpr int pairs = (N + 1) / 2;
        const double* columns = level.portByPortColumns.data.data();
        Pair sum[pairs];
        for (int q = 0; q < pairs; ++q)
        {
            const int l = 2 * q;
            sum[q] = Pair { open[l] - v[l], l + 1 < N ? open[l + 1] - v[l + 1] : 0.0 };
        }
        for (int k = 0; k < N; ++k)
        {
            const double ik = i[k];
            const Pair scale = { ik, ik };
            const double* col = columns + k * 2 * pairs;
            for (int q = 0; q < pairs; ++q)
            {
                Pair c;
                std::memcpy (&c, col + 2 * q, sizeof c);
                sum[q] = sum[q] + c * scale;
            }
        }
        std::memcpy (r, sum, sizeof sum);
        return;
    }
    const int stride = N > 0 ? N + N % 2 : level.portByPortColumns.stride;
    const double* columns = level.portByPortColumns.data.data();
    const double* scale = level.portScale.data();
    const bool significantOnly = n > kDenseResidualPorts;
    for (int l = 0; l < n; ++l)
        r[l] = open[l] - v[l];
    for (int l = n; l < stride; ++l)
        r[l] = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double ik = i[k];
        if (significantOnly && std::fabs (ik) * scale[k] <= kNegligibleVolts) // a NaN current enters
            continue;
        const double* col = columns + k * stride;
        for (int l = 0; l < stride; ++l)
            r[l] = r[l] + col[l] * ik;
    }
}

/** The weighted maximum of a residual, and whether every entry is finite. */
struct ResidualSize
{
    double worst = 0.0;
    bool finite = true;
};

inline ResidualSize measure (const double* r, const double* w, int n)
{
    ResidualSize m;
    for (int l = 0; l < n; ++l)
    {
        m.finite = m.finite && std::isfinite (r[l]);
        const double weighted = w[l] * std::fabs (r[l]);
        if (weighted > m.worst)
            m.worst = weighted;
    }
    return m;
}

/** The weighted maximum of the port voltages. */
inline double voltageScale (const double* v, const double* w, int n)
{
    double a = 0.0;
    for (int l = 0; l < n; ++l)
        a = std::max (a, w[l] * std::fabs (v[l]));
    return a;
}

} // namespace tr808::circuit::solver
