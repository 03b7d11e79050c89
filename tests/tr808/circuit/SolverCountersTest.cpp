// The circuit's statistics: which paths of the per-sample step count what.

#include "SolverFixtures.h"
#include "tr808/circuit/detail/CircuitSteps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace tr808::circuit
{
namespace
{

using testing::diodeLadder;
using testing::makeCircuit;

struct Counts
{
    std::int64_t steps, split, failed, linearSteps, linearizations;
};

Counts countsOf (const CircuitCore& c)
{
    return { c.stats.stepCount, c.stats.splitSteps, c.stats.failedSteps, c.stats.linearSteps, c.stats.linearizations };
}

/** A two-diode ladder at its operating point with the input at 1.5 V. */
CircuitCore settled()
{
    CircuitCore c = makeCircuit (diodeLadder (2));
    c.history.sourceValues[0] = 1.5;
    EXPECT_TRUE (c.solveDc());
    c.linear.countdown = 1000; // keep linear mode out unless a case asks for it
    return c;
}

TEST (SolverCounters, EachPathCountsItsSamples)
{
    struct Case
    {
        const char* name;
        std::function<void (CircuitCore&)> run;
        Counts change; // expected increase
    };
    const Case cases[] = {
        { "plain steps",
          [] (CircuitCore& c)
          {
              for (int n = 0; n < 3; ++n)
                  (void) c.stepSample();
          },
          { 3, 0, 0, 0, 0 } },
        { "edge sample",
          [] (CircuitCore& c)
          {
              c.markInputEdge (0, 0);
              c.history.sourceValues[0] = 2.0;
              (void) c.stepSample();
          },
          { 1, 1, 0, 0, 0 } },
        { "split hold of two, then plain",
          [] (CircuitCore& c)
          {
              c.schedule.splitHold = 2;
              for (int n = 0; n < 3; ++n)
                  (void) c.stepSample();
          },
          { 3, 2, 0, 0, 0 } },
        { "failed plain step rescued by quarter steps",
          [] (CircuitCore& c)
          {
              c.matrix.levels[0][0].portOffset[0] = std::numeric_limits<double>::quiet_NaN();
              (void) c.stepSample();
          },
          { 1, 1, 0, 0, 0 } },
        { "sample that cannot be stepped",
          [] (CircuitCore& c)
          {
              c.settings.tolerance = 0.0;
              c.history.sourceValues[0] = 2.0;
              (void) c.stepSample();
              (void) c.stepSample(); // held in quarter steps, fails again
          },
          { 2, 2, 2, 0, 0 } },
        { "linearisation, linear steps and a window exit",
          [] (CircuitCore& c)
          {
              c.linear.countdown = 1;
              (void) c.stepSample(); // plain, then linearize
              (void) c.stepSample();
              (void) c.stepSample();
              c.history.sourceValues[0] = 4.0;
              (void) c.stepSample(); // leaves the window: taken by the plain step
          },
          { 4, 0, 0, 2, 1 } },
        { "refused linearisation",
          [] (CircuitCore& c)
          {
              c.linear.countdown = 1;
              c.settings.tolerance = 1e-5;
              c.history.portVoltages[0] = std::numeric_limits<double>::quiet_NaN();
              EXPECT_FALSE (c.linearize());
          },
          { 0, 0, 0, 0, 0 } },
    };
    for (const Case& k : cases)
    {
        CircuitCore c = settled();
        const Counts before = countsOf (c);
        k.run (c);
        const Counts after = countsOf (c);
        EXPECT_EQ (after.steps - before.steps, k.change.steps) << k.name;
        EXPECT_EQ (after.split - before.split, k.change.split) << k.name;
        EXPECT_EQ (after.failed - before.failed, k.change.failed) << k.name;
        EXPECT_EQ (after.linearSteps - before.linearSteps, k.change.linearSteps) << k.name;
        EXPECT_EQ (after.linearizations - before.linearizations, k.change.linearizations) << k.name;
    }
}

TEST (SolverCounters, NewtonCountsUpdatesAndFactorisations)
{
    CircuitCore c = makeCircuit (diodeLadder (2));
    EXPECT_EQ (c.stats.newtonIterations, 0);
    EXPECT_EQ (c.stats.factorCount, 0);
    c.history.sourceValues[0] = 3.0;
    ASSERT_TRUE (c.advance (0, c.history.sourceValues.data()));
    // two ports are refactored at every update: one factorisation per update
    EXPECT_GT (c.stats.newtonIterations, 1);
    EXPECT_EQ (c.stats.factorCount, c.stats.newtonIterations);
    // one device evaluation after each update, and one at the start whose currents were not known
    EXPECT_EQ (c.stats.evaluations, c.stats.newtonIterations + 1);

    // a step that already meets the tolerance takes no update and factors nothing
    CircuitCore quiet = makeCircuit (diodeLadder (2));
    ASSERT_TRUE (quiet.advance (0, quiet.history.sourceValues.data()));
    const std::int64_t iterations = quiet.stats.newtonIterations, factors = quiet.stats.factorCount;
    const std::int64_t evaluations = quiet.stats.evaluations;
    ASSERT_TRUE (quiet.advance (0, quiet.history.sourceValues.data()));
    EXPECT_EQ (quiet.stats.newtonIterations, iterations);
    EXPECT_EQ (quiet.stats.factorCount, factors);
    EXPECT_EQ (quiet.stats.evaluations, evaluations); // the currents of the last update serve

    // failed steps still count the work they did
    CircuitCore failing = makeCircuit (diodeLadder (2));
    failing.settings.tolerance = 0.0;
    failing.history.sourceValues[0] = 3.0;
    ASSERT_FALSE (failing.advance (0, failing.history.sourceValues.data()));
    EXPECT_EQ (failing.stats.newtonIterations, 40);
    EXPECT_EQ (failing.stats.evaluations, 41);
}

TEST (SolverCounters, DeepRescueCountsOnlyWhenItSaves)
{
    // The deepest level fails whatever the comparators do: nothing is counted.
    CircuitCore c = makeCircuit (diodeLadder (1));
    solver::buildLevel (c, c.matrix.levels[0][3], false);
    c.matrix.levels[0][3].portOffset[0] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> s = c.history.sourceValues;
    EXPECT_FALSE (c.advanceSplit (3, s.data(), s.data()));
    EXPECT_EQ (c.stats.deepRescues, 0);
    // a depth-3 step that converges at once needs no rescue either
    CircuitCore fine = makeCircuit (diodeLadder (1));
    EXPECT_TRUE (fine.advanceSplit (3, s.data(), s.data()));
    EXPECT_EQ (fine.stats.deepRescues, 0);

    // A comparator in negative feedback without capacitors, from rest: Newton cycles between the
    // flat sides of its transition; the widened transition converges and is counted once.
    CircuitCore loop = makeCircuit ("VP vp 0 15\nVS r 0 input s\nB1 r m k 0 comparator vg=1e-2\nR3 vp k 1k\nR4 k m 10k\n"
                                "R5 m 0 10k\n.output k k\n");
    std::vector<double> one = loop.history.sourceValues;
    one[static_cast<size_t> (loop.sizes.constantSourceCount)] = 1.0;
    CircuitCore narrow = loop;
    ASSERT_FALSE (narrow.advance (3, one.data()));
    EXPECT_TRUE (loop.advanceSplit (3, one.data(), one.data()));
    EXPECT_EQ (loop.stats.deepRescues, 1);
    EXPECT_EQ (loop.settings.stepDivisor, 1.0);
    EXPECT_FALSE (loop.matrix.levels[0][3].luValid);
}

} // namespace
} // namespace tr808::circuit
