/*
 * Checks how a failed step or an input edge is broken into shorter steps. The depth, or row, sets
 * the length: each is a quarter of the one above, from the full step at 0 to 1/64 at 3.
 * advanceSplit() goes one depth down when a step fails, advanceFour() takes four substeps along
 * the input ramp, and advanceEdge() takes sixteen sixteenths at the new input. Expected results
 * come from advance() calls on an unspoiled copy, or from an RC recurrence.
 */
#include "SolverFixtures.h"
#include "tr808/circuit/detail/CircuitSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tr808::circuit
{
namespace
{

using testing::diodeLadder;
using testing::makeCircuit;

const char* kRc = "VS in 0 input s\nR1 in a 1k\nC1 a 0 1u\n.output out a\n";

// Returns a copy of the source vector with the first input replaced; inputs follow the constant
// sources.
std::vector<double> sources (const CircuitCore& c, double input)
{
    std::vector<double> s = c.history.sourceValues;
    s[static_cast<size_t> (c.sizes.constantSourceCount)] = input;
    return s;
}

/** Spoils one Level so that every step on it diverges. */
void spoil (CircuitCore& c, int set, int row)
{
    CircuitCore::Level& level = c.matrix.levels[static_cast<size_t> (set)][static_cast<size_t> (row)];
    // A Level not yet built is built first, so that the NaN lands in finished data. Set 1 holds
    // the backward-Euler Levels, set 0 the trapezoidal ones.
    if (! level.built)
        solver::buildLevel (c, level, set == 1);
    level.portOffset[0] = std::numeric_limits<double>::quiet_NaN();
}

TEST (StepSplitting, FailedStepIsCoveredByFourRampedSubsteps)
{
    CircuitCore split = makeCircuit (diodeLadder (2));
    CircuitCore manual = split;
    spoil (split, 0, 0);
    const std::vector<double> from = sources (split, 0.0), to = sources (split, 1.0);
    ASSERT_TRUE (split.advanceSplit (0, from.data(), to.data()));
    for (double u : { 0.25, 0.5, 0.75, 1.0 })
    {
        const std::vector<double> s = sources (manual, u);
        ASSERT_TRUE (manual.advance (1, s.data()));
    }
    EXPECT_EQ (split.history.outputValues, manual.history.outputValues);
    EXPECT_EQ (split.history.portVoltages, manual.history.portVoltages);
}

TEST (StepSplitting, SplitsRecurseToTheDeepestLevel)
{
    // Rows 0 and 1 fail: a depth-0 step becomes sixteen depth-2 steps at the ramped inputs.
    CircuitCore split = makeCircuit (diodeLadder (1));
    CircuitCore manual = split;
    spoil (split, 0, 0);
    spoil (split, 0, 1);
    const std::vector<double> from = sources (split, -1.0), to = sources (split, 1.0);
    ASSERT_TRUE (split.advanceSplit (0, from.data(), to.data()));
    double start = -1.0;
    for (int k = 1; k <= 4; ++k)
    {
        // For k = 1 the ramp ends at -0.5, and its four substeps see -0.875, -0.75, -0.625 and
        // -0.5. Each later quarter starts where the last one ended.
        const double end = -1.0 + (1.0 - -1.0) * k * 0.25;
        for (int j = 1; j <= 4; ++j)
        {
            const std::vector<double> s = sources (manual, start + (end - start) * j * 0.25);
            ASSERT_TRUE (manual.advance (2, s.data()));
        }
        start = end;
    }
    EXPECT_NEAR (split.history.outputValues[0], manual.history.outputValues[0], 1e-12);
}

TEST (StepSplitting, DeepestRescueGivesUpWithTheDivisorRestored)
{
    CircuitCore c = makeCircuit (diodeLadder (1));
    // Row 3 is the deepest, so there is no shorter step to split into and the call must fail.
    spoil (c, 0, 3);
    const std::vector<double> before = c.history.portVoltages;
    const std::vector<double> s = sources (c, 0.5);
    EXPECT_FALSE (c.advanceSplit (3, s.data(), s.data()));
    EXPECT_EQ (c.settings.stepDivisor, 1.0);
    // The failed step drops its factorisation, so a later step cannot reuse it.
    EXPECT_FALSE (c.matrix.levels[0][3].luValid);
    EXPECT_FALSE (c.matrix.backwardEulerLevels);
    EXPECT_EQ (c.history.portVoltages, before);
}

TEST (StepSplitting, FourQuarterStepsUseBackwardEulerWhileEdgeGroupsLast)
{
    const double rate = 96000.0, h = 0.25 / rate, r = 1000.0, cap = 1e-6, g = 1.0 / r + 1e-9;
    for (int groups : { 0, 2, 5 })
    {
        CircuitCore c = makeCircuit (kRc, rate);
        c.schedule.edgeGroups = groups;
        const std::vector<double> from = sources (c, 0.0), to = sources (c, 2.0);
        ASSERT_TRUE (solver::advanceFour (c, 1, from.data(), to.data()));
        EXPECT_EQ (c.schedule.edgeGroups, std::max (0, groups - 4));
        EXPECT_FALSE (c.matrix.backwardEulerLevels);
        double v = 0.0, i = 0.0;
        for (int k = 1; k <= 4; ++k)
        {
            const double u = 2.0 * k * 0.25;
            // One edge group pays for one quarter step. With 2 groups, quarters 1 and 2 are
            // backward Euler and 3 and 4 trapezoidal; with 5, all four are backward Euler and one
            // group is left.
            const bool euler = k <= groups;
            const double next = euler ? (v + h / cap * u / r) / (1.0 + h / cap * g)
                                      : (v + h / (2.0 * cap) * (i + u / r)) / (1.0 + h / (2.0 * cap) * g);
            // The trapezoidal formula needs the last capacitor current, so it is updated after
            // backward-Euler steps too.
            i = u / r - g * next;
            v = next;
        }
        EXPECT_NEAR (c.history.outputValues[0], v, 1e-12) << groups << " edge groups";
    }
}

TEST (StepSplitting, EdgeStepsSixteenSixteenthsAtTheNewInputs)
{
    for (int groups : { 0, 2, 8 })
    {
        CircuitCore edge = makeCircuit (diodeLadder (2));
        CircuitCore manual = edge;
        edge.schedule.edgeGroups = groups;
        const std::vector<double> s = sources (edge, 1.5);
        ASSERT_TRUE (edge.advanceEdge (s.data()));
        EXPECT_EQ (edge.schedule.edgeGroups, std::max (0, groups - 4));
        for (int k = 0; k < 16; ++k)
        {
            // One group covers four sixteenths: with 2 groups k = 0 to 7 are backward Euler; with
            // 8 all sixteen are, and 4 groups remain.
            manual.matrix.backwardEulerLevels = k / 4 < groups;
            ASSERT_TRUE (manual.advance (2, s.data()));
            manual.matrix.backwardEulerLevels = false;
        }
        EXPECT_EQ (edge.history.outputValues, manual.history.outputValues) << groups;
        EXPECT_EQ (edge.history.portVoltages, manual.history.portVoltages) << groups;
    }
}

TEST (StepSplitting, FailedQuarterStepStopsPartWay)
{
    // Two backward-Euler quarter steps succeed; the third, trapezoidal, fails at every depth.
    CircuitCore c = makeCircuit (diodeLadder (1));
    CircuitCore manual = c;
    // Spoiling the 1/16 and 1/64 rows as well blocks the retries below the quarter step. The
    // backward-Euler set stays intact.
    for (int row = 1; row <= 3; ++row)
        spoil (c, 0, row);
    c.schedule.edgeGroups = 2;
    const std::vector<double> from = sources (c, 0.0), to = sources (c, 1.0);
    EXPECT_FALSE (solver::advanceFour (c, 1, from.data(), to.data()));
    EXPECT_EQ (c.schedule.edgeGroups, 0);
    EXPECT_EQ (c.settings.stepDivisor, 1.0);
    EXPECT_FALSE (c.matrix.backwardEulerLevels);
    manual.matrix.backwardEulerLevels = true;
    for (double u : { 0.25, 0.5 })
    {
        const std::vector<double> s = sources (manual, u);
        ASSERT_TRUE (manual.advance (1, s.data()));
    }
    // The two finished quarters are kept, not rolled back: the circuit stands at input 0.5,
    // halfway through the sample.
    EXPECT_EQ (c.history.outputValues, manual.history.outputValues);
    EXPECT_EQ (c.history.portVoltages, manual.history.portVoltages);
}

} // namespace
} // namespace tr808::circuit
