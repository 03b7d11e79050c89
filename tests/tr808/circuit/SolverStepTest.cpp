/*
 * Checks advance(), the single time step beneath the sample logic, on capacitors, failures, port
 * counts and the predictor. Linear circuits are compared with closed formulas, diode ladders
 * mostly with a second CircuitCore that took another route to the same state. A successful full
 * trapezoidal step keeps the capacitor state in a two-slot ring and records port history for the
 * predictor; a substep invalidates both. syncCaps() brings the cached capacitor values up to date,
 * so the tests call it before they read capHistory or capDelta.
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
using testing::stepWith;

// ---- capacitor integration against the recurrences ----

const char* kRcLowPass = "VS in 0 input s\nR1 in a 1k\nC1 a 0 1u\n.output out a\n";

// A slow sine with a 1 V jump from sample 41 on, so that the recurrences are followed through a
// discontinuity too; drive (41) is sin (2.05) + 1, about 1.89.
double drive (int n)
{
    return n == 0 ? 0.0 : std::sin (0.05 * n) + (n > 40 ? 1.0 : 0.0);
}

TEST (TimeStep, RcFollowsTheTrapezoidalAndBackwardEulerRecurrences)
{
    struct Case
    {
        const char* name;
        bool backwardEuler;
        int row;
    };
    const Case cases[] = { { "trapezoidal, full step", false, 0 }, { "trapezoidal, quarter step", false, 1 },
                           { "trapezoidal, 1/64 step", false, 3 }, { "backward Euler, full step", true, 0 },
                           { "backward Euler, 1/16 step", true, 2 } };
    const double rate = 48000.0, r = 1000.0, cap = 1e-6, leak = 1e-9;
    for (const Case& c : cases)
    {
        CircuitCore circuit = makeCircuit (kRcLowPass, rate);
        circuit.matrix.backwardEulerLevels = c.backwardEuler;
        // Each row quarters the step: row 2 at 48 kHz gives 1 / 48000 / 16, about 1.3
        // microseconds.
        const double h = 1.0 / rate / std::pow (4.0, c.row);
        double v = 0.0, i = 0.0; // capacitor voltage and current
        for (int n = 1; n <= 200; ++n)
        {
            const double u = drive (n);
            ASSERT_TRUE (stepWith (circuit, u, c.row));
            // C dv/dt = (u - v) / r - leak v
            const double g = 1.0 / r + leak;
            // Backward Euler solves cap * (next - v) / h = u / r - g * next for next. The
            // trapezoidal rule averages that right side with its old value i, which is why i has
            // to be carried along.
            double next;
            if (c.backwardEuler)
                next = (v + h / cap * u / r) / (1.0 + h / cap * g);
            else
                next = (v + h / (2.0 * cap) * (i + u / r)) / (1.0 + h / (2.0 * cap) * g);
            i = u / r - g * next;
            v = next;
            EXPECT_NEAR (circuit.history.outputValues[0], v, 1e-12) << c.name << " sample " << n;
        }
        // After full trapezoidal steps the cached voltage and current lag behind the ring until
        // they are synced.
        circuit.syncCaps();
        EXPECT_NEAR (circuit.history.capHistory[0], v, 1e-12) << c.name;
        EXPECT_NEAR (circuit.history.capDelta[0], i, 1e-12) << c.name;
    }
}

TEST (TimeStep, RingFastPathAgreesWithImmediateUpdate)
{
    // Full trapezoidal steps keep the state in the ring; alternating with a backward-Euler step
    // forces the cached state to be synced and used. Both must land on the same trajectory as
    // the plain recurrence, and syncCaps twice is syncCaps once.
    CircuitCore ring = makeCircuit (kRcLowPass);
    CircuitCore synced = makeCircuit (kRcLowPass);
    for (int n = 1; n <= 100; ++n)
    {
        ASSERT_TRUE (stepWith (ring, drive (n)));
        ASSERT_TRUE (stepWith (synced, drive (n)));
        synced.syncCaps();
        synced.history.ringFresh = false; // take the history from capHistory / capDelta
        EXPECT_NEAR (ring.history.outputValues[0], synced.history.outputValues[0], 1e-12) << n;
    }
    EXPECT_TRUE (ring.history.capsStale);
    ring.syncCaps();
    const std::vector<double> once = ring.history.capHistory;
    ring.syncCaps();
    // The second call must find nothing to do; applying the same update twice would move the
    // capacitor voltage.
    EXPECT_EQ (ring.history.capHistory, once);
}

TEST (TimeStep, CircuitWithoutPortsStillStepsItsRing)
{
    CircuitCore circuit = makeCircuit (kRcLowPass);
    ASSERT_EQ (circuit.sizes.portCount, 0);
    const int cur = circuit.history.ringCurrent, next = circuit.history.ringNext;
    EXPECT_TRUE (stepWith (circuit, 1.0));
    // The two slots trade places: the one just written becomes current and the old one is free for
    // the next step.
    EXPECT_EQ (circuit.history.ringCurrent, next);
    EXPECT_EQ (circuit.history.ringNext, cur);
    EXPECT_TRUE (circuit.history.ringFresh && circuit.history.capsStale && circuit.schedule.prevPortsValid);
    EXPECT_TRUE (stepWith (circuit, 1.0, 1)); // a substep: no ring, no predictor history
    EXPECT_FALSE (circuit.history.ringFresh || circuit.history.capsStale || circuit.schedule.prevPortsValid);
}

TEST (TimeStep, CircuitWithoutCapacitorsTakesItsOutputsFromTheSources)
{
    CircuitCore circuit = makeCircuit ("VS in 0 input s\nR1 in a 1k\nR2 a 0 1k\n.output out a\n");
    ASSERT_EQ (circuit.sizes.capCount, 0);
    for (double u : { 1.0, -3.0, 0.5 })
    {
        ASSERT_TRUE (stepWith (circuit, u));
        // The node sees 1e-3 S to the source and 1e-3 S to ground, plus the 1e-9 S leak. At 1 V
        // that gives 0.49999975 V; a plain 0.5 would miss the 1e-12 tolerance.
        EXPECT_NEAR (circuit.history.outputValues[0], u * 1e-3 / (2e-3 + 1e-9), 1e-12); // with the node leak
    }
}

// ---- failure leaves the circuit as it was ----

TEST (TimeStep, FailedStepLeavesEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        double input;
        double tolerance;
    };
    const Case cases[] = {
        { "divergent residual", std::numeric_limits<double>::quiet_NaN(), 1e-5 },
        { "iteration limit", 3.0, 0.0 }, // nothing converges at zero tolerance
    };
    for (const Case& c : cases)
    {
        for (int row : { 0, 2 })
        {
            CircuitCore circuit = makeCircuit (diodeLadder (3));
            circuit.schedule.extrapolate = true; // the predictor moves the port voltages before Newton
            // Twenty steps fill the port history, so that the predictor has something to
            // extrapolate from when the failing step runs.
            for (int n = 1; n <= 20; ++n)
                ASSERT_TRUE (stepWith (circuit, std::sin (0.3 * n)));
            const CircuitCore before = circuit;
            circuit.settings.tolerance = c.tolerance;
            EXPECT_FALSE (stepWith (circuit, c.input, row)) << c.name;
            EXPECT_EQ (circuit.history.portVoltages, before.history.portVoltages) << c.name;
            EXPECT_EQ (circuit.history.portCurrents, before.history.portCurrents) << c.name;
            EXPECT_EQ (circuit.history.outputValues, before.history.outputValues) << c.name;
            EXPECT_EQ (circuit.history.capRing, before.history.capRing) << c.name;
            EXPECT_EQ (circuit.history.ringCurrent, before.history.ringCurrent) << c.name;
            EXPECT_EQ (circuit.history.ringNext, before.history.ringNext) << c.name;
            EXPECT_FALSE (circuit.schedule.prevPortsValid) << c.name;
            EXPECT_FALSE (circuit.matrix.levels[0][static_cast<size_t> (row)].luValid) << c.name;
            // and it carries on as if the failed attempt had not happened
            circuit.settings.tolerance = before.settings.tolerance;
            CircuitCore again = before;
            // The failure cost the circuit its port history, so the reference copy gives up its
            // own; otherwise the two would start Newton from different guesses. They can still
            // hold different factorisations, hence a tolerance of 1e-9 and not exact equality.
            again.schedule.prevPortsValid = false;
            ASSERT_TRUE (stepWith (circuit, 0.25));
            ASSERT_TRUE (stepWith (again, 0.25));
            EXPECT_NEAR (circuit.history.outputValues[0], again.history.outputValues[0], 1e-9) << c.name;
        }
    }
}

// ---- fixed-size forms against the run-time form ----

TEST (TimeStep, EveryFixedSizeFormAgreesWithTheRunTimeForm)
{
    for (int ports : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 20 })
    {
        CircuitCore fixed = makeCircuit (diodeLadder (ports));
        ASSERT_EQ (fixed.sizes.portCount, ports);
        CircuitCore general = fixed;
        fixed.schedule.extrapolate = general.schedule.extrapolate = true; // exercise the predictor too
        for (int n = 1; n <= 60; ++n)
        {
            // Kicks of 3 V at n = 17, 34 and 51 give Newton harder starts, and a quarter step at
            // each seventh sample breaks the predictor history so that it has to build up again.
            const double u = 2.0 * std::sin (0.2 * n) + (n % 17 == 0 ? 3.0 : 0.0);
            fixed.history.sourceValues[0] = general.history.sourceValues[0] = u;
            const int row = n % 7 == 0 ? 1 : 0;
            const bool a = fixed.advance (row, fixed.history.sourceValues.data());
            // advance() picks a form by port count, while size 0 here means that the count is read
            // at run time. Success is compared, not required, and the values must match exactly,
            // so a change to the order of arithmetic in one form has to be made in the other.
            const bool b = solver::advanceT<0> (general, row, general.history.sourceValues.data());
            ASSERT_EQ (a, b) << ports << " ports, sample " << n;
            ASSERT_EQ (fixed.history.portVoltages, general.history.portVoltages) << ports << " ports, sample " << n;
            ASSERT_EQ (fixed.history.outputValues, general.history.outputValues) << ports << " ports, sample " << n;
        }
    }
}

TEST (TimeStep, PortCountsWithoutAFixedFormConverge)
{
    for (int ports : { 12, 14, 15, 17 })
    {
        CircuitCore circuit = makeCircuit (diodeLadder (ports));
        for (int n = 1; n <= 40; ++n)
            ASSERT_TRUE (stepWith (circuit, 2.0 * std::sin (0.2 * n))) << ports << " ports";
        // The range is a plausibility check on the solution, since there is no second form to
        // compare with here.
        for (double v : circuit.history.portVoltages)
            EXPECT_TRUE (v > -3.0 && v < 1.0);
    }
}

// ---- the predictor ----

TEST (TimeStep, PredictorHistoryIsDroppedOnRequest)
{
    CircuitCore circuit = makeCircuit (diodeLadder (2));
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE (stepWith (circuit, std::sin (0.3 * n)));
    EXPECT_TRUE (circuit.schedule.prevPortsValid);
    circuit.forgetPredictor();
    EXPECT_FALSE (circuit.schedule.prevPortsValid);
}

TEST (TimeStep, RestoredStateStepsLikeAFreshCircuitGivenIt)
{
    // With the predictor on, a stale port history would change the next step's start guess.
    CircuitCore stepped = makeCircuit (diodeLadder (2));
    stepped.schedule.extrapolate = true;
    CircuitCore::State saved;
    for (int n = 1; n <= 40; ++n)
    {
        ASSERT_TRUE (stepWith (stepped, 2.0 * std::sin (0.2 * n)));
        // Saved at step 10 of 40, so the stepped circuit has a port history 30 steps newer than
        // the state it returns to. setState() must not let that history through, or the first
        // prediction would differ from the fresh circuit's.
        if (n == 10)
            saved = stepped.state();
    }
    CircuitCore fresh = makeCircuit (diodeLadder (2));
    fresh.schedule.extrapolate = true;
    stepped.setState (saved);
    fresh.setState (saved);
    for (int n = 1; n <= 3; ++n)
    {
        ASSERT_TRUE (stepWith (stepped, 1.7 - 0.4 * n));
        ASSERT_TRUE (stepWith (fresh, 1.7 - 0.4 * n));
        EXPECT_EQ (stepped.history.portVoltages, fresh.history.portVoltages) << "step " << n;
        EXPECT_EQ (stepped.history.outputValues, fresh.history.outputValues) << "step " << n;
    }
}

TEST (TimeStep, PredictorIsTriedAfterTheFirstMeasuringWindow)
{
    CircuitCore circuit = makeCircuit (diodeLadder (1));
    // 16384 full steps complete the first measuring window. At its end the window count returns to
    // 0 and a trial of the predictor begins.
    for (int n = 1; n <= 16384; ++n)
        ASSERT_TRUE (stepWith (circuit, 2.0 * std::sin (0.01 * n)));
    EXPECT_TRUE (circuit.schedule.predictorTrial);
    EXPECT_LT (circuit.schedule.baselineIterations, 40.0);
    EXPECT_EQ (circuit.schedule.windowSteps, 0);
    // substeps and failures neither advance nor reset the window
    ASSERT_TRUE (stepWith (circuit, 0.5, 2));
    circuit.settings.tolerance = 0.0;
    ASSERT_FALSE (stepWith (circuit, 0.5));
    circuit.settings.tolerance = 1e-5;
    EXPECT_EQ (circuit.schedule.windowSteps, 0);
    // The trial is over after at most 1024 full steps. The flag tells that it has ended, not
    // whether the predictor was kept.
    for (int n = 1; n <= 1024; ++n)
        ASSERT_TRUE (stepWith (circuit, 2.0 * std::sin (0.01 * n)));
    EXPECT_FALSE (circuit.schedule.predictorTrial);
}

} // namespace
} // namespace tr808::circuit
