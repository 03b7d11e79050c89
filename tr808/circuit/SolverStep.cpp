#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "tr808/circuit/detail/SolverColumns.h"
#include "tr808/circuit/detail/SolverLimits.h"
#include "tr808/circuit/detail/SolverNewton.h"
#include "tr808/circuit/detail/SolverPortCounts.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <cmath>
#include <cstdint>

namespace tr808::circuit
{

namespace
{

constexpr int kStepIterations = 40;

template <int N>
bool stepRun (Circuit& c, int row, const double* sources)
{
    const int n = N > 0 ? N : c.portCount;
    Circuit::Level& level = c.levels[c.backwardEulerLevels ? 1 : 0][(size_t) row];
    if (! level.built && ! c.makeLevel (level, c.backwardEulerLevels))
        return false;

    const bool full = row == 0 && ! c.backwardEulerLevels;
    const int caps = c.capCount;
    const int inputs = c.sourceCount - c.constantSourceCount;
    const double* u = sources + c.constantSourceCount;

    // history input of the capacitors
    const bool fromRing = full && c.ringFresh;
    const double* history = c.stepDrive.data();
    if (fromRing)
        history = c.capRing.data() + c.ringCurrent * c.ringStride;
    else
    {
        if (c.capsStale)
            c.syncCaps();
        if (! full)
            c.ringFresh = false;
        double* drive = c.stepDrive.data();
        for (int k = 0; k < caps; ++k)
            drive[k] = c.capHistory[(size_t) k] * level.capConductance[(size_t) k]
                       + (level.capEuler[(size_t) k] ? 0.0 : c.capDelta[(size_t) k]);
    }

    // open-circuit port voltages
    double* open = c.linearPorts.data();
    if (n > 0)
    {
        solver::columnProduct (open, level.portOffset.data(), level.portDriveColumns.data.data(),
                               level.portDriveColumns.stride, { history, caps, u, inputs });
    }

    double* v = c.portVoltages.data();
    double* i = c.portCurrents.data();
    double* savedV = c.savedPortVoltages.data();
    double* savedI = c.savedPortCurrents.data();
    for (int p = 0; p < n; ++p)
    {
        savedV[p] = v[p];
        savedI[p] = i[p];
    }

    if (full && c.prevPortsValid && c.extrapolate != c.predictorTrial)
    {
        const double* older = c.prevPortVoltages.data();
        for (int p = 0; p < n; ++p)
            v[p] = solver::predictPort (c.portKind[(size_t) p], v[p], older[p], c.portLimit[(size_t) p], c.portCritical[(size_t) p],
                                        c.portSign[(size_t) p]);
        c.currentsFresh = false;
    }

    std::int64_t iterations = 0;
    if (n > 0 && ! solver::newtonRun<N> (c, level, open, v, i, kStepIterations, iterations))
    {
        c.prevPortsValid = false;
        for (int p = 0; p < n; ++p)
        {
            v[p] = savedV[p];
            i[p] = savedI[p];
        }
        level.luValid = false;
        c.currentsFresh = false;
        return false;
    }

    // the next ring row: history currents, then outputs
    double* next = c.capRing.data() + c.ringNext * c.ringStride;
    solver::columnProduct (next, level.updateOffset.data(), level.updateColumns.data.data(), level.updateColumns.stride,
                           { history, caps, u, inputs, i, n });
    for (int j = 0; j < c.outputCount; ++j)
        c.outputValues[(size_t) j] = next[caps + j];

    if (full)
    {
        const int cur = c.ringCurrent, nxt = c.ringNext, prev = c.ringPrevious;
        if (fromRing)
        {
            c.ringPrevious = cur;
            c.ringCurrent = nxt;
            c.ringNext = prev;
        }
        else
        {
            double* keep = c.capRing.data() + prev * c.ringStride;
            for (int k = 0; k < caps; ++k)
                keep[k] = history[k];
            c.ringCurrent = nxt;
            c.ringNext = cur;
        }
        c.ringFresh = true;
        c.capsStale = true;
    }
    else
    {
        for (int k = 0; k < caps; ++k)
        {
            const double x = next[k], a = history[k], f = level.capVoltageFactor[(size_t) k];
            if (level.capEuler[(size_t) k])
            {
                c.capHistory[(size_t) k] = f * x;
                c.capDelta[(size_t) k] = x - a;
            }
            else
            {
                c.capHistory[(size_t) k] = (x + a) * f;
                c.capDelta[(size_t) k] = (x - a) * 0.5;
            }
        }
        c.prevPortsValid = false;
        return true;
    }

    // start-guess statistics: measure the standing choice, then try the other one
    c.windowSteps += 1;
    c.windowIterations += iterations;
    if (c.windowSteps >= (c.predictorTrial ? 1024 : 16384))
    {
        const double mean = (double) c.windowIterations / (double) c.windowSteps;
        if (c.predictorTrial)
        {
            if (mean < 0.95 * c.baselineIterations)
                c.extrapolate = ! c.extrapolate;
            c.predictorTrial = false;
        }
        else
        {
            c.baselineIterations = mean;
            c.predictorTrial = true;
        }
        c.windowSteps = 0;
        c.windowIterations = 0;
    }

    double* older = c.prevPortVoltages.data();
    if (solver::switches.nyquist && n > 0 && c.prevPortsValid)
    {
        for (int p = 0; p < n; ++p)
        {
            const double d1 = savedV[p] - older[p];
            const double d2 = v[p] - savedV[p];
            if (std::fabs (d1) > 1e-4 && std::fabs (d2) > 1e-4 && d1 * d2 < 0.0)
            {
                c.reversalCount += 1;
                break;
            }
        }
    }
    for (int p = 0; p < n; ++p)
        older[p] = savedV[p];
    c.prevPortsValid = true;
    return true;
}

} // namespace

template <int N>
bool solver::advanceT (Circuit& c, int row, const double* sources)
{
    return stepRun<N> (c, row, sources);
}

template bool solver::advanceT<0> (Circuit&, int, const double*);
#define TR808_ADVANCE_T(N) template bool solver::advanceT<N> (Circuit&, int, const double*);
TR808_FIXED_PORT_COUNTS (TR808_ADVANCE_T)
#undef TR808_ADVANCE_T

bool Circuit::advance (int row, const double* sources)
{
    return solver::withPortCount (portCount, [&] (auto ports) { return stepRun<decltype (ports)::value> (*this, row, sources); });
}

void Circuit::forgetPredictor()
{
    prevPortsValid = false;
}

} // namespace tr808::circuit
