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

constexpr int kHoldAfterFailure = 32;

/** A full step of a circuit without ports whose ring is ready: one product into the next row. */
void directUpdate (CircuitCore& c)
{
    const CircuitCore::Level& level = c.levels[0][0];
    const int caps = c.capCount;
    const int inputs = c.sourceCount - c.constantSourceCount;
    const double* u = c.sourceValues.data() + c.constantSourceCount;
    const double* cur = c.capRing.data() + c.ringCurrent * c.ringStride;
    double* next = c.capRing.data() + c.ringNext * c.ringStride;
    solver::columnProduct (next, level.updateOffset.data(), level.updateColumns.data.data(), level.updateColumns.stride,
                           { cur, caps, u, inputs });
    for (int o = 0; o < c.outputCount; ++o)
        c.outputValues[static_cast<size_t> (o)] = next[caps + o];
    solver::rotateRing (c);
    c.capsStale = true;
    c.prevPortsValid = true;
}

int lowered (int hold)
{
    return hold >= 2 ? hold - 1 : 0;
}

} // namespace

void CircuitCore::markInputEdge (int holdSamples, int eulerGroups) noexcept
{
    edgePending = true;
    splitHold = std::max (splitHold, std::max (holdSamples, 0));
    edgeGroups = std::max (edgeGroups, std::max (eulerGroups, 0));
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
        backwardEulerLevels = false;
        stepDivisor = 1.0;
        dirty = true;
        return StepResult::notBuilt;
    }
}

StepResult CircuitCore::stepOnce()
{
    if (dirty)
    {
        if (! restamp())
            return StepResult::notBuilt;
        reserveLinear();
    }
    stepCount += 1;

    bool ok = true;
    bool edge = false;
    bool done = false;
    bool byModel = false;
    if (edgePending)
    {
        edgePending = false;
        edge = true;
        if (! solver::switches.noJump)
        {
            if (linear.active)
                leaveLinear();
            splitHold = lowered (splitHold);
            splitSteps += 1;
            ok = advanceEdge (sourceValues.data());
            done = true;
        }
    }
    if (! done && (splitHold > 0 || edgeGroups > 0))
    {
        if (linear.active)
            leaveLinear();
        splitHold = lowered (splitHold);
        splitSteps += 1;
        ok = solver::advanceFour (*this, 1, prevSourceValues.data(), sourceValues.data());
        done = true;
    }
    if (! done && linear.active)
    {
        if (linearStep (sourceValues.data()))
            done = byModel = true;
        else
            leaveLinear();
    }
    if (! done && portCount == 0 && ringFresh && ! edge)
    {
        directUpdate (*this);
        done = true;
    }
    if (! done)
    {
        if (advance (0, sourceValues.data()))
        {
            if (solver::linearAllowed() && portCount > 0)
            {
                const int before = linear.countdown;
                linear.countdown -= 1;
                if (before <= 1)
                    linearize();
            }
        }
        else
        {
            splitSteps += 1;
            splitHold = kHoldAfterFailure;
            ok = solver::advanceFour (*this, 1, prevSourceValues.data(), sourceValues.data());
        }
    }

    if (! ok)
    {
        failedSteps += 1;
        if (solver::switches.failDebug)
            std::fprintf (stderr, "%s: step %ld failed\n", name.c_str(), (long) stepCount);
    }

    solver::keepInputs (*this);
    return ! ok ? StepResult::failed : byModel ? StepResult::linear : StepResult::solved;
}

} // namespace tr808::circuit
