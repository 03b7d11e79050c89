/*
 * Takes a step in smaller parts when a whole one fails or is not wanted. advanceSplit tries one
 * step and, on failure, makes four at the next depth, down to depth 3, where it retries with other
 * divisors. advanceFour ramps the inputs over four quarters, while advanceEdge holds them at their
 * new values for sixteen steps. Both use up schedule.edgeGroups to choose backward Euler.
 */
#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/CircuitSteps.h"

namespace tr808::circuit
{

namespace
{

/** Input entries of substep k of four between `from` and `to`; constant entries copied. */
void substepSources (const CircuitCore& c, const double* from, const double* to, int k, double* out)
{
    for (int s = 0; s < c.sizes.constantSourceCount; ++s)
        out[s] = from[s];
    // A ramp from 0 to 8 gives 2, 4, 6 and 8 for k = 1 to 4.
    for (int s = c.sizes.constantSourceCount; s < c.sizes.sourceCount; ++s)
        out[s] = from[s] + (to[s] - from[s]) * (double) k * 0.25;
}

void copySources (const CircuitCore& c, const double* from, double* to)
{
    for (int s = 0; s < c.sizes.sourceCount; ++s)
        to[s] = from[s];
}

} // namespace

bool CircuitCore::advanceSplit (int depth, const double* from, const double* to)
{
    if (advance (depth, to))
        return true;

    if (depth < 3)
    {
        // Each depth has its own pair of buffers, since the recursive call reads this pair while
        // it fills the next.
        double* start = scratch.splitFrom[static_cast<size_t> (depth)].data();
        double* end = scratch.splitTo[static_cast<size_t> (depth)].data();
        copySources (*this, from, start);
        copySources (*this, from, end);
        for (int k = 1; k <= 4; ++k)
        {
            substepSources (*this, from, to, k, end);
            if (! advanceSplit (depth + 1, start, end))
                return false;
            copySources (*this, end, start);
        }
        return true;
    }

    // Last rescue at the deepest level: widen the comparators' transitions.
    auto prepare = [this]
    {
        Level& level = matrix.levels[matrix.backwardEulerLevels ? 1 : 0][3];
        if (! level.built)
            (void) makeLevel (level, matrix.backwardEulerLevels); // when it fails, so does the step on it
        // The factors and currents were computed with another divisor and must not be reused. The
        // same applies when the divisor returns to 1, so prepare runs again after the loop.
        level.luValid = false;
        schedule.currentsFresh = false;
    };
    bool rescued = false;
    // The smallest divisor that works is kept, so the devices are altered no more than needed.
    for (double divisor : { 4.0, 16.0, 64.0 })
    {
        settings.stepDivisor = divisor;
        prepare();
        if (advance (3, to))
        {
            rescued = true;
            break;
        }
    }
    settings.stepDivisor = 1.0;
    prepare();
    if (rescued)
        stats.deepRescues += 1;
    return rescued;
}

bool solver::advanceFour (CircuitCore& c, int depth, const double* from, const double* to)
{
    double* start = c.scratch.quarterFrom.data();
    double* end = c.scratch.quarterTo.data();
    copySources (c, from, start);
    copySources (c, to, end);
    for (int k = 1; k <= 4; ++k)
    {
        substepSources (c, from, to, k, end);
        // Each Euler group covers one quarter: with 2 pending, the first two quarters use backward
        // Euler. The flag is cleared before the failure check so that it cannot leak into later
        // steps.
        if (c.schedule.edgeGroups > 0)
        {
            c.matrix.backwardEulerLevels = true;
            c.schedule.edgeGroups -= 1;
        }
        const bool ok = c.advanceSplit (depth, start, end);
        c.matrix.backwardEulerLevels = false;
        if (! ok)
            return false;
        copySources (c, end, start);
    }
    return true;
}

bool CircuitCore::advanceEdge (const double* sources)
{
    for (int group = 0; group < 4; ++group)
    {
        // A group is four sixteenths, the same quarter sample as in advanceFour. With 6 groups
        // pending, four are spent here and stepOnce sends the next sample through advanceFour for
        // the other two.
        const bool euler = schedule.edgeGroups > 0;
        if (euler)
            schedule.edgeGroups -= 1;
        for (int k = 0; k < 4; ++k)
        {
            matrix.backwardEulerLevels = euler;
            // Equal start and end values make the input jump at once, and deeper splits see it
            // constant.
            const bool ok = advanceSplit (2, sources, sources);
            matrix.backwardEulerLevels = false;
            if (! ok)
                return false;
        }
    }
    return true;
}

} // namespace tr808::circuit
