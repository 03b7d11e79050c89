/*
 * Checks stepSample(), which carries a circuit through one sample and chooses how: a plain full
 * step, a split into quarter steps, sixteenth steps at a marked edge, or a linearised step.
 * Several tests copy a CircuitCore, let stepSample() drive one copy, repeat the expected steps on
 * the other with advance(), and compare outputs. Inputs are written to history.sourceValues before
 * a step. The counts in schedule carry over from sample to sample and steer the choice of path.
 */
#include "SolverFixtures.h"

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

/** Spoils the full-step Level so that every plain step diverges. */
void spoilFullStep (CircuitCore& c)
{
    // Set 0, row 0 is the trapezoidal full step. Row 1, the quarter step, stays usable, so a split
    // can still rescue the sample.
    c.matrix.levels[0][0].portOffset[0] = std::numeric_limits<double>::quiet_NaN();
}

TEST (PerSampleStep, PortFreeCircuitTakesDirectUpdatesEqualToPlainSteps)
{
    CircuitCore direct = makeCircuit ("VS in 0 input s\nR1 in a 1k\nC1 a 0 1u\nR2 a b 2k\nC2 b 0 470n\n.output out b\n");
    CircuitCore plain = direct;
    for (int n = 1; n <= 50; ++n)
    {
        direct.history.sourceValues[0] = plain.history.sourceValues[0] = std::sin (0.1 * n);
        ASSERT_EQ (direct.stepSample(), StepResult::solved);
        ASSERT_TRUE (plain.advance (0, plain.history.sourceValues.data()));
        ASSERT_EQ (direct.history.outputValues, plain.history.outputValues) << n;
        EXPECT_TRUE (direct.history.ringFresh && direct.history.capsStale && direct.schedule.prevPortsValid);
    }
    // Full steps leave the state in the ring and mark the cached capacitor values stale, so both
    // copies are synced before capHistory is compared.
    direct.syncCaps();
    plain.syncCaps();
    EXPECT_EQ (direct.history.capHistory, plain.history.capHistory);
}

TEST (PerSampleStep, EdgeThenSplitPathsConsumeHoldsAndGroups)
{
    CircuitCore c = makeCircuit (diodeLadder (2));
    c.history.sourceValues[0] = 1.0;
    ASSERT_TRUE (c.solveDc());
    // Copied after solveDc(), so both circuits leave the same operating point.
    CircuitCore manual = c;
    c.markInputEdge();
    c.history.sourceValues[0] = 2.0;
    EXPECT_EQ (c.stepSample(), StepResult::solved);
    EXPECT_FALSE (c.schedule.edgePending);
    EXPECT_EQ (c.schedule.splitHold, 7);
    // Eight groups were due and the edge spends four, one for each quarter of the sample.
    EXPECT_EQ (c.schedule.edgeGroups, 4);
    EXPECT_EQ (c.history.prevSourceValues[0], 2.0);
    // the same by hand: sixteen backward-Euler sixteenth steps at the new input
    manual.history.sourceValues[0] = 2.0;
    manual.matrix.backwardEulerLevels = true;
    for (int k = 0; k < 16; ++k)
        ASSERT_TRUE (manual.advance (2, manual.history.sourceValues.data()));
    manual.matrix.backwardEulerLevels = false;
    EXPECT_EQ (c.history.outputValues, manual.history.outputValues);

    // Without a new mark this sample takes the held path in quarter steps: one hold goes, 7 to 6,
    // and the four quarters use up the remaining four groups.
    c.history.sourceValues[0] = 2.5;
    EXPECT_EQ (c.stepSample(), StepResult::solved);
    EXPECT_EQ (c.schedule.splitHold, 6);
    EXPECT_EQ (c.schedule.edgeGroups, 0);

    c.schedule.splitHold = 1;
    EXPECT_EQ (c.stepSample(), StepResult::solved);
    EXPECT_EQ (c.schedule.splitHold, 0);
    // Substeps leave the ring alone, so a changed index shows that the hold has ended and a full
    // step ran.
    const int cur = c.history.ringCurrent;
    EXPECT_EQ (c.stepSample(), StepResult::solved); // plain again: a full step moves the ring
    EXPECT_NE (c.history.ringCurrent, cur);
}

// Hold and group counts are each raised to the larger of the present and the requested value,
// independently. With 20 holds and 2 groups due, a mark of 8 and 8 gives 20 and 8. Negative
// requests therefore change nothing, and edgePending is set even when both requests are zero.
TEST (PerSampleStep, InputEdgeMarksNeverShortenWhatIsDue)
{
    struct Case
    {
        const char* name;
        int holdBefore, groupsBefore, hold, groups, holdAfter, groupsAfter;
    };
    const Case cases[] = {
        { "fresh circuit, defaults", 0, 0, CircuitCore::kEdgeHoldSamples, CircuitCore::kEdgeEulerGroups,
          CircuitCore::kEdgeHoldSamples, CircuitCore::kEdgeEulerGroups },
        { "longer hold already due", 20, 2, 8, 8, 20, 8 },
        { "more groups already due", 3, 12, 8, 8, 8, 12 },
        { "rate factor of two", 5, 5, 16, 16, 16, 16 },
        { "negative counts", 4, 6, -3, -9, 4, 6 },
        { "edge alone", 0, 0, 0, 0, 0, 0 },
    };
    for (const Case& k : cases)
    {
        CircuitCore c = makeCircuit (diodeLadder (1));
        c.schedule.splitHold = k.holdBefore;
        c.schedule.edgeGroups = k.groupsBefore;
        c.markInputEdge (k.hold, k.groups);
        EXPECT_TRUE (c.schedule.edgePending) << k.name;
        EXPECT_EQ (c.schedule.splitHold, k.holdAfter) << k.name;
        EXPECT_EQ (c.schedule.edgeGroups, k.groupsAfter) << k.name;
    }
}

TEST (PerSampleStep, FailedPlainStepFallsBackAndHoldsTheSplitFor32Samples)
{
    CircuitCore c = makeCircuit (diodeLadder (1));
    CircuitCore manual = c;
    spoilFullStep (c);
    c.history.sourceValues[0] = 1.0;
    EXPECT_EQ (c.stepSample(), StepResult::solved); // rescued by the quarter steps
    // The failed sample does not use up a hold itself; the count starts at 32 for the samples
    // after it.
    EXPECT_EQ (c.schedule.splitHold, 32);
    manual.history.sourceValues[0] = 1.0;
    for (double u : { 0.25, 0.5, 0.75, 1.0 })
    {
        std::vector<double> s = manual.history.sourceValues;
        s[0] = u;
        ASSERT_TRUE (manual.advance (1, s.data()));
    }
    EXPECT_EQ (c.history.outputValues, manual.history.outputValues);
    // The full-step Level is still spoiled. Had one of these samples tried it, the hold would have
    // been set to 32 again instead of reaching 0.
    EXPECT_EQ (testing::stepSamples (c, 32), 0);
    EXPECT_EQ (c.schedule.splitHold, 0);
}

TEST (PerSampleStep, FailedSampleKeepsGoingFromWhereItGot)
{
    CircuitCore c = makeCircuit (diodeLadder (1));
    c.history.sourceValues[0] = 1.0;
    EXPECT_EQ (c.stepSample(), StepResult::solved);
    const std::vector<double> outputs = c.history.outputValues;
    const std::vector<double> ports = c.history.portVoltages;
    c.settings.tolerance = 0.0; // nothing converges
    c.history.sourceValues[0] = 2.0;
    EXPECT_EQ (c.stepSample(), StepResult::failed);
    EXPECT_EQ (c.history.outputValues, outputs);
    EXPECT_EQ (c.history.portVoltages, ports);
    // The input history moves on although the step failed, so the next sample starts from an input
    // of 2.0 and not 1.0.
    EXPECT_EQ (c.history.prevSourceValues[0], 2.0);
    EXPECT_EQ (c.settings.stepDivisor, 1.0);
    EXPECT_FALSE (c.matrix.backwardEulerLevels);
    c.settings.tolerance = 1e-5;
    EXPECT_EQ (c.stepSample(), StepResult::solved);
    EXPECT_NE (c.history.outputValues, outputs);
}

TEST (PerSampleStep, CountdownRunsOutIntoALinearisation)
{
    CircuitCore c = makeCircuit (diodeLadder (2));
    c.history.sourceValues[0] = 1.5;
    ASSERT_TRUE (c.solveDc());
    c.linear.countdown = 3;
    // The count falls from 3 to 1 with plain steps. The third sample is still solved and then
    // linearises, so the fourth is the first to return linear.
    EXPECT_EQ (testing::stepSamples (c, 2), 0);
    EXPECT_FALSE (c.linear.active);
    EXPECT_EQ (c.linear.countdown, 1);
    EXPECT_EQ (c.stepSample(), StepResult::solved);
    EXPECT_TRUE (c.linear.active);
    EXPECT_EQ (c.stepSample(), StepResult::linear);
    // a failing linear step hands the same sample to the plain step
    const std::int64_t count = c.stats.stepCount;
    c.history.sourceValues[0] = 4.0;
    EXPECT_EQ (c.stepSample(), StepResult::solved);
    EXPECT_FALSE (c.linear.active);
    EXPECT_EQ (c.stats.stepCount, count + 1);
    CircuitCore reference = makeCircuit (diodeLadder (2));
    reference.history.sourceValues[0] = 4.0;
    ASSERT_TRUE (reference.solveDc());
    EXPECT_EQ (testing::stepSamples (c, 200), 0);
    EXPECT_NEAR (c.history.outputValues[0], reference.history.outputValues[0], 1e-4);
}

TEST (PerSampleStep, CircuitThatCannotBeBuiltReportsItWithoutThrowing)
{
    CircuitCore c; // a loop of sources: its matrix is singular
    c.load (Netlist::parse ("V1 a 0 1\nV2 a 0 2\nVS in 0 input s\nR1 in a 1k\n.output out a\n", {}));
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ (c.stepSample(), StepResult::notBuilt) << n;
    EXPECT_EQ (c.stats.stepCount, 0);
    EXPECT_TRUE (c.settings.dirty);
    EXPECT_EQ (c.history.outputValues, std::vector<double> { 0.0 });
}

TEST (PerSampleStep, ConstantSourceHistoryIsNeverWritten)
{
    CircuitCore c = makeCircuit ("VB b 0 1\nVS in 0 input s\nR1 in a 1k\nR2 b a 1k\nD1 a 0 dm\nC1 a 0 1u\n"
                             ".model dm D(IS=1e-14)\n.output out a\n");
    // Constant sources come first in the source vectors, so index 0 is VB and index 1 the input.
    // 42 differs from VB's 1 V, which makes a write to the entry visible.
    c.history.prevSourceValues[0] = 42.0;
    for (int n = 0; n < 10; ++n)
    {
        c.history.sourceValues[1] = 0.1 * n;
        ASSERT_NE (c.stepSample(), StepResult::failed);
        EXPECT_EQ (c.history.prevSourceValues[0], 42.0);
        EXPECT_EQ (c.history.prevSourceValues[1], 0.1 * n);
    }
}

} // namespace
} // namespace tr808::circuit
