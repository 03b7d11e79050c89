#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "tr808/circuit/detail/SolverCell.h"
#include "tr808/circuit/detail/SolverColumns.h"
#include "tr808/circuit/detail/SolverLimits.h"
#include "tr808/circuit/detail/SolverNewton.h"
#include "tr808/circuit/detail/SolverPortCounts.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tr808::circuit
{

namespace
{

constexpr int kStepIterations = 40;

// The start guess is chosen by measurement. The mean cost per full step is taken over kBaselineSteps steps (about 0.17 s at 96 kHz) under the standing choice, then over kTrialSteps steps
// (about 11 ms) under the other one; the other one becomes the standing choice only when its mean is below
// kTrialGain times the baseline, so that noise in the means cannot flip the choice back and forth. A step
// costs two units per Newton update and one for the device evaluation at a predicted start (without the
// predictor the step starts from the currents its last update left).
constexpr std::int64_t kBaselineSteps = 16384;
constexpr std::int64_t kTrialSteps = 1024;
constexpr double kTrialGain = 0.95;

/** A port voltage change of at most this many volts is no change of direction (the reversal count). */
constexpr double kReversalVolts = 1e-4;

/** The capacitors' history input of the step: the ring's current row on a full step that follows another
    one, else computed from capHistory and capDelta into stepDrive. */
const double* historyInput (CircuitCore& c, const CircuitCore::Level& level, bool full, bool fromRing)
{
    if (fromRing)
        return c.history.capRing.data() + c.history.ringCurrent * c.history.ringStride;
    if (c.history.capsStale)
        c.syncCaps();
    if (! full)
        c.history.ringFresh = false;
    solver::capacitorDrive (c, level, c.scratch.stepDrive.data());
    return c.scratch.stepDrive.data();
}

/** Replaces the port voltages by their extrapolation from the last two full steps. */
void predictPorts (CircuitCore& c, int n)
{
    double* v = c.history.portVoltages.data();
    const double* older = c.schedule.prevPortVoltages.data();
    for (int p = 0; p < n; ++p)
        v[p] = solver::predictPort (
            c.ports.portKind[static_cast<size_t> (p)], v[p], older[p], c.ports.portLimit[static_cast<size_t> (p)],
            c.ports.portCritical[static_cast<size_t> (p)], c.ports.portSign[static_cast<size_t> (p)]);
    c.schedule.currentsFresh = false;
}

/** A failed step: the port voltages and currents it started from, a fresh factorisation next time. */
void undoStep (CircuitCore& c, CircuitCore::Level& level, int n)
{
    c.schedule.prevPortsValid = false;
    for (int p = 0; p < n; ++p)
    {
        c.history.portVoltages[static_cast<size_t> (p)] = c.scratch.savedPortVoltages[static_cast<size_t> (p)];
        c.history.portCurrents[static_cast<size_t> (p)] = c.scratch.savedPortCurrents[static_cast<size_t> (p)];
    }
    level.luValid = false;
    c.schedule.currentsFresh = false;
}

/** After a full step: the new row becomes the ring's current one; the row the history came from, or a
    copy of the computed history, its previous one. */
void advanceRing (CircuitCore& c, bool fromRing, const double* history)
{
    if (fromRing)
        solver::rotateRing (c);
    else
    {
        const int cur = c.history.ringCurrent, nxt = c.history.ringNext, prev = c.history.ringPrevious;
        std::copy (history, history + c.sizes.capCount, c.history.capRing.data() + prev * c.history.ringStride);
        c.history.ringCurrent = nxt;
        c.history.ringNext = cur;
    }
    c.history.ringFresh = true;
    c.history.capsStale = true;
}

/** After a shorter or backward-Euler step: capHistory and capDelta from the new history currents. */
void updateCaps (CircuitCore& c, const CircuitCore::Level& level, const double* next, const double* history)
{
    for (int k = 0; k < c.sizes.capCount; ++k)
    {
        const double x = next[k], a = history[k], f = level.capVoltageFactor[static_cast<size_t> (k)];
        if (level.capEuler[static_cast<size_t> (k)])
        {
            c.history.capHistory[static_cast<size_t> (k)] = f * x;
            c.history.capDelta[static_cast<size_t> (k)] = x - a;
        }
        else
        {
            c.history.capHistory[static_cast<size_t> (k)] = (x + a) * f;
            c.history.capDelta[static_cast<size_t> (k)] = (x - a) * 0.5;
        }
    }
}

/** Counts a full step's cost towards the start-guess measurement, and decides at the end of a window. */
void tallyStartGuess (CircuitCore& c, std::int64_t iterations, bool predicted)
{
    c.schedule.windowSteps += 1;
    c.schedule.windowIterations += 2 * iterations + (predicted ? 1 : 0);
    if (c.schedule.windowSteps < (c.schedule.predictorTrial ? kTrialSteps : kBaselineSteps))
        return;
    const double mean = (double) c.schedule.windowIterations / (double) c.schedule.windowSteps;
    if (c.schedule.predictorTrial)
    {
        if (mean < kTrialGain * c.schedule.baselineIterations)
            c.schedule.extrapolate = ! c.schedule.extrapolate;
        c.schedule.predictorTrial = false;
    }
    else
    {
        c.schedule.baselineIterations = mean;
        c.schedule.predictorTrial = true;
    }
    c.schedule.windowSteps = 0;
    c.schedule.windowIterations = 0;
}

/** Counts a step at which a port reversed its direction of change (a diagnostic). */
void countReversal (CircuitCore& c, int n)
{
    const double* older = c.schedule.prevPortVoltages.data();
    const double* saved = c.scratch.savedPortVoltages.data();
    const double* v = c.history.portVoltages.data();
    for (int p = 0; p < n; ++p)
    {
        const double d1 = saved[p] - older[p];
        const double d2 = v[p] - saved[p];
        if (std::fabs (d1) > kReversalVolts && std::fabs (d2) > kReversalVolts && d1 * d2 < 0.0)
        {
            c.stats.reversalCount += 1;
            return;
        }
    }
}

/** The step's Newton solve: a full step of a switching cell takes the cell's solve, which hands the step
    back to the plain iteration from the step's start where it does not converge. */
template <int N>
bool solvePorts (CircuitCore& c, CircuitCore::Level& level, bool full, const double* open, double* v, double* i,
                 std::int64_t& iterations)
{
    if (full && solver::cellApplies (c, level) && solver::cellAllowed())
    {
        if (solver::cellNewton (c, level, open, v, i, iterations) == solver::CellResult::converged)
        {
            c.stats.cellSteps += 1;
            return true;
        }
        c.stats.cellFallbacks += 1;
        const int n = N > 0 ? N : c.sizes.portCount;
        std::copy (c.scratch.savedPortVoltages.data(), c.scratch.savedPortVoltages.data() + n, v);
        std::copy (c.scratch.savedPortCurrents.data(), c.scratch.savedPortCurrents.data() + n, i);
        c.schedule.currentsFresh = false;
        level.luValid = false; // factored before the cell's samples
        level.cell.factored = false;
    }
    return solver::newtonRun<N> (c, level, open, v, i, kStepIterations, iterations);
}

template <int N>
bool stepRun (CircuitCore& c, int row, const double* sources)
{
    const int n = N > 0 ? N : c.sizes.portCount;
    CircuitCore::Level& level = c.matrix.levels[c.matrix.backwardEulerLevels ? 1 : 0][static_cast<size_t> (row)];
    if (! level.built && ! c.makeLevel (level, c.matrix.backwardEulerLevels))
        return false;

    const bool full = row == 0 && ! c.matrix.backwardEulerLevels;
    const bool fromRing = full && c.history.ringFresh;
    const int caps = c.sizes.capCount;
    const int inputs = c.sizes.sourceCount - c.sizes.constantSourceCount;
    const double* u = sources + c.sizes.constantSourceCount;
    const double* history = historyInput (c, level, full, fromRing);

    // open-circuit port voltages
    double* open = c.scratch.linearPorts.data();
    if (n > 0)
        solver::columnProduct (open, level.portOffset.data(), level.portDriveColumns.data.data(),
                               level.portDriveColumns.stride, { history, caps, u, inputs });

    double* v = c.history.portVoltages.data();
    double* i = c.history.portCurrents.data();
    std::copy (v, v + n, c.scratch.savedPortVoltages.data());
    std::copy (i, i + n, c.scratch.savedPortCurrents.data());
    const bool predicted = full && c.schedule.prevPortsValid && c.schedule.extrapolate != c.schedule.predictorTrial;
    if (predicted)
        predictPorts (c, n);

    std::int64_t iterations = 0;
    if (n > 0 && ! solvePorts<N> (c, level, full, open, v, i, iterations))
    {
        undoStep (c, level, n);
        return false;
    }

    // the next ring row: history currents, then outputs
    double* next = c.history.capRing.data() + c.history.ringNext * c.history.ringStride;
    solver::columnProduct (next, level.updateOffset.data(), level.updateColumns.data.data(), level.updateColumns.stride,
                           { history, caps, u, inputs, i, n });
    for (int o = 0; o < c.sizes.outputCount; ++o)
        c.history.outputValues[static_cast<size_t> (o)] = next[caps + o];

    if (! full)
    {
        updateCaps (c, level, next, history);
        c.schedule.prevPortsValid = false;
        return true;
    }
    advanceRing (c, fromRing, history);
    tallyStartGuess (c, iterations, predicted);
    if (solver::switches.nyquist && n > 0 && c.schedule.prevPortsValid)
        countReversal (c, n);
    std::copy (c.scratch.savedPortVoltages.data(), c.scratch.savedPortVoltages.data() + n,
               c.schedule.prevPortVoltages.data());
    c.schedule.prevPortsValid = true;
    return true;
}

} // namespace

template <int N>
bool solver::advanceT (CircuitCore& c, int row, const double* sources)
{
    return stepRun<N> (c, row, sources);
}

template bool solver::advanceT<0> (CircuitCore&, int, const double*);
#define TR808_ADVANCE_T(N) template bool solver::advanceT<N> (CircuitCore&, int, const double*);
TR808_FIXED_PORT_COUNTS (TR808_ADVANCE_T)
#undef TR808_ADVANCE_T

bool CircuitCore::advance (int row, const double* sources)
{
    return solver::withPortCount (sizes.portCount,
                                  [&] (auto ports) { return stepRun<decltype (ports)::value> (*this, row, sources); });
}

void CircuitCore::forgetPredictor()
{
    schedule.prevPortsValid = false;
}

} // namespace tr808::circuit
