/*
 * Advances the circuit by one sample along the first path that applies. A marked input edge is
 * stepped in sixteenths, a pending hold or Euler group in ramped quarters, an active linear model
 * by linearStep, and a circuit without ports by one matrix product. Otherwise the full solve runs,
 * with quarters as its fallback. stepSample wraps stepOnce and turns exceptions into a result
 * code, while markInputEdge only leaves requests in schedule for the next sample.
 */
#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "tr808/circuit/detail/SolverColumns.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <algorithm>
#include <cstdio>

namespace tr808::circuit
{

namespace
{

// After a failed full solve the sample is redone in quarters, and the 32 samples after it are
// split as well.
constexpr int kHoldAfterFailure = 32;

/** A full step of a circuit without ports whose ring is ready: one product into the next row. */
void directUpdate (CircuitCore& c)
{
    const CircuitCore::Level& level = c.matrix.levels[0][0];
    const int caps = c.sizes.capCount;
    const int inputs = c.sizes.sourceCount - c.sizes.constantSourceCount;
    const double* u = c.history.sourceValues.data() + c.sizes.constantSourceCount;
    const double* cur = c.history.capRing.data() + c.history.ringCurrent * c.history.ringStride;
    double* next = c.history.capRing.data() + c.history.ringNext * c.history.ringStride;
    // The product yields the new capacitor entries and the outputs together, which is why the
    // outputs are read from behind the capacitors in the same row.
    solver::columnProduct (next, level.updateOffset.data(), level.updateColumns.data.data(), level.updateColumns.stride,
                           { cur, caps, u, inputs });
    for (int o = 0; o < c.sizes.outputCount; ++o)
        c.history.outputValues[static_cast<size_t> (o)] = next[caps + o];
    solver::rotateRing (c);
    c.history.capsStale = true;
    c.schedule.prevPortsValid = true;
}

int lowered (int hold)
{
    // Counts down to zero and stays there: 2 gives 1, while 1, 0 and negative values give 0.
    return hold >= 2 ? hold - 1 : 0;
}

} // namespace

void CircuitCore::markInputEdge (int holdSamples, int eulerGroups) noexcept
{
    // Requests made before the next sample merge by maximum instead of adding up: a hold of 4
    // after one of 10 leaves 10. Negative arguments count as zero.
    schedule.edgePending = true;
    schedule.splitHold = std::max (schedule.splitHold, std::max (holdSamples, 0));
    schedule.edgeGroups = std::max (schedule.edgeGroups, std::max (eulerGroups, 0));
}

StepResult CircuitCore::stepSample() noexcept
{
    try
    {
        return stepOnce();
    }
    catch (...)
    {
        // Only an allocation can throw here, and only in a circuit that was not prepared; drop the sample
        // and rebuild before the next one.
        matrix.backwardEulerLevels = false;
        // An exception can leave the split code halfway, with backward Euler or a widened divisor
        // still set, so both go back to their normal values.
        settings.stepDivisor = 1.0;
        settings.dirty = true;
        return StepResult::notBuilt;
    }
}

StepResult CircuitCore::stepOnce()
{
    if (settings.dirty)
    {
        if (! restamp())
            return StepResult::notBuilt;
        reserveLinear();
    }
    stats.stepCount += 1;

    bool ok = true;
    bool edge = false;
    bool done = false;
    bool byModel = false;
    if (schedule.edgePending)
    {
        schedule.edgePending = false;
        // When noJump is set the edge takes one of the ordinary paths below, and this flag then
        // only keeps it away from directUpdate.
        edge = true;
        if (! solver::switches.noJump)
        {
            if (linear.active)
                leaveLinear();
            schedule.splitHold = lowered (schedule.splitHold);
            stats.splitSteps += 1;
            ok = advanceEdge (history.sourceValues.data());
            done = true;
        }
    }
    if (! done && (schedule.splitHold > 0 || schedule.edgeGroups > 0))
    {
        if (linear.active)
            leaveLinear();
        schedule.splitHold = lowered (schedule.splitHold);
        stats.splitSteps += 1;
        ok = solver::advanceFour (*this, 1, history.prevSourceValues.data(), history.sourceValues.data());
        done = true;
    }
    if (! done && linear.active)
    {
        // If linearStep declines, the model is left and the same sample falls through to the full
        // solve.
        if (linearStep (history.sourceValues.data()))
            done = byModel = true;
        else
            leaveLinear();
    }
    if (! done && sizes.portCount == 0 && history.ringFresh && ! edge)
    {
        directUpdate (*this);
        done = true;
    }
    if (! done)
    {
        if (advance (0, history.sourceValues.data()))
        {
            if (solver::linearAllowed() && sizes.portCount > 0)
            {
                const int before = linear.countdown;
                // The result of linearize is not needed here, as a refusal sets its own longer
                // countdown.
                linear.countdown -= 1;
                if (before <= 1)
                    linearize();
            }
        }
        else
        {
            stats.splitSteps += 1;
            schedule.splitHold = kHoldAfterFailure;
            ok = solver::advanceFour (*this, 1, history.prevSourceValues.data(), history.sourceValues.data());
        }
    }

    if (! ok)
    {
        stats.failedSteps += 1;
        if (solver::switches.failDebug)
            std::fprintf (stderr, "%s: step %ld failed\n", settings.name.c_str(), (long) stats.stepCount);
    }

    // Must come after all stepping, because the quarter steps ramp from prevSourceValues, which
    // still has to hold the previous sample's inputs.
    solver::keepInputs (*this);
    return ! ok ? StepResult::failed : byModel ? StepResult::linear : StepResult::solved;
}

} // namespace tr808::circuit
