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
        circuit.backwardEulerLevels = c.backwardEuler;
        const double h = 1.0 / rate / std::pow (4.0, c.row);
        double v = 0.0, i = 0.0; // capacitor voltage and current
        for (int n = 1; n <= 200; ++n)
        {
            const double u = drive (n);
            ASSERT_TRUE (stepWith (circuit, u, c.row));
            // C dv/dt = (u - v) / r - leak v
            const double g = 1.0 / r + leak;
            double next;
            if (c.backwardEuler)
                next = (v + h / cap * u / r) / (1.0 + h / cap * g);
            else
                next = (v + h / (2.0 * cap) * (i + u / r)) / (1.0 + h / (2.0 * cap) * g);
            i = u / r - g * next;
            v = next;
            EXPECT_NEAR (circuit.outputValues[0], v, 1e-12) << c.name << " sample " << n;
        }
        circuit.syncCaps();
        EXPECT_NEAR (circuit.capHistory[0], v, 1e-12) << c.name;
        EXPECT_NEAR (circuit.capDelta[0], i, 1e-12) << c.name;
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
        synced.ringFresh = false; // take the history from capHistory / capDelta
        EXPECT_NEAR (ring.outputValues[0], synced.outputValues[0], 1e-12) << n;
    }
    EXPECT_TRUE (ring.capsStale);
    ring.syncCaps();
    const std::vector<double> once = ring.capHistory;
    ring.syncCaps();
    EXPECT_EQ (ring.capHistory, once);
}

TEST (TimeStep, CircuitWithoutPortsStillStepsItsRing)
{
    CircuitCore circuit = makeCircuit (kRcLowPass);
    ASSERT_EQ (circuit.portCount, 0);
    const int cur = circuit.ringCurrent, next = circuit.ringNext;
    EXPECT_TRUE (stepWith (circuit, 1.0));
    EXPECT_EQ (circuit.ringCurrent, next);
    EXPECT_EQ (circuit.ringNext, cur);
    EXPECT_TRUE (circuit.ringFresh && circuit.capsStale && circuit.prevPortsValid);
    EXPECT_TRUE (stepWith (circuit, 1.0, 1)); // a substep: no ring, no predictor history
    EXPECT_FALSE (circuit.ringFresh || circuit.capsStale || circuit.prevPortsValid);
}

TEST (TimeStep, CircuitWithoutCapacitorsTakesItsOutputsFromTheSources)
{
    CircuitCore circuit = makeCircuit ("VS in 0 input s\nR1 in a 1k\nR2 a 0 1k\n.output out a\n");
    ASSERT_EQ (circuit.capCount, 0);
    for (double u : { 1.0, -3.0, 0.5 })
    {
        ASSERT_TRUE (stepWith (circuit, u));
        EXPECT_NEAR (circuit.outputValues[0], u * 1e-3 / (2e-3 + 1e-9), 1e-12); // with the node leak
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
            circuit.extrapolate = true; // the predictor moves the port voltages before Newton
            for (int n = 1; n <= 20; ++n)
                ASSERT_TRUE (stepWith (circuit, std::sin (0.3 * n)));
            const CircuitCore before = circuit;
            circuit.tolerance = c.tolerance;
            EXPECT_FALSE (stepWith (circuit, c.input, row)) << c.name;
            EXPECT_EQ (circuit.portVoltages, before.portVoltages) << c.name;
            EXPECT_EQ (circuit.portCurrents, before.portCurrents) << c.name;
            EXPECT_EQ (circuit.outputValues, before.outputValues) << c.name;
            EXPECT_EQ (circuit.capRing, before.capRing) << c.name;
            EXPECT_EQ (circuit.ringCurrent, before.ringCurrent) << c.name;
            EXPECT_EQ (circuit.ringNext, before.ringNext) << c.name;
            EXPECT_FALSE (circuit.prevPortsValid) << c.name;
            EXPECT_FALSE (circuit.levels[0][static_cast<size_t> (row)].luValid) << c.name;
            // and it carries on as if the failed attempt had not happened
            circuit.tolerance = before.tolerance;
            CircuitCore again = before;
            again.prevPortsValid = false;
            ASSERT_TRUE (stepWith (circuit, 0.25));
            ASSERT_TRUE (stepWith (again, 0.25));
            EXPECT_NEAR (circuit.outputValues[0], again.outputValues[0], 1e-9) << c.name;
        }
    }
}

// ---- fixed-size forms against the run-time form ----

TEST (TimeStep, EveryFixedSizeFormAgreesWithTheRunTimeForm)
{
    for (int ports : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 20 })
    {
        CircuitCore fixed = makeCircuit (diodeLadder (ports));
        ASSERT_EQ (fixed.portCount, ports);
        CircuitCore general = fixed;
        fixed.extrapolate = general.extrapolate = true; // exercise the predictor too
        for (int n = 1; n <= 60; ++n)
        {
            const double u = 2.0 * std::sin (0.2 * n) + (n % 17 == 0 ? 3.0 : 0.0);
            fixed.sourceValues[0] = general.sourceValues[0] = u;
            const int row = n % 7 == 0 ? 1 : 0;
            const bool a = fixed.advance (row, fixed.sourceValues.data());
            const bool b = solver::advanceT<0> (general, row, general.sourceValues.data());
            ASSERT_EQ (a, b) << ports << " ports, sample " << n;
            ASSERT_EQ (fixed.portVoltages, general.portVoltages) << ports << " ports, sample " << n;
            ASSERT_EQ (fixed.outputValues, general.outputValues) << ports << " ports, sample " << n;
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
        for (double v : circuit.portVoltages)
            EXPECT_TRUE (v > -3.0 && v < 1.0);
    }
}

// ---- the predictor ----

TEST (TimeStep, PredictorHistoryIsDroppedOnRequest)
{
    CircuitCore circuit = makeCircuit (diodeLadder (2));
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE (stepWith (circuit, std::sin (0.3 * n)));
    EXPECT_TRUE (circuit.prevPortsValid);
    circuit.forgetPredictor();
    EXPECT_FALSE (circuit.prevPortsValid);
}

TEST (TimeStep, RestoredStateStepsLikeAFreshCircuitGivenIt)
{
    // With the predictor on, a stale port history would change the next step's start guess.
    CircuitCore stepped = makeCircuit (diodeLadder (2));
    stepped.extrapolate = true;
    CircuitCore::State saved;
    for (int n = 1; n <= 40; ++n)
    {
        ASSERT_TRUE (stepWith (stepped, 2.0 * std::sin (0.2 * n)));
        if (n == 10)
            saved = stepped.state();
    }
    CircuitCore fresh = makeCircuit (diodeLadder (2));
    fresh.extrapolate = true;
    stepped.setState (saved);
    fresh.setState (saved);
    for (int n = 1; n <= 3; ++n)
    {
        ASSERT_TRUE (stepWith (stepped, 1.7 - 0.4 * n));
        ASSERT_TRUE (stepWith (fresh, 1.7 - 0.4 * n));
        EXPECT_EQ (stepped.portVoltages, fresh.portVoltages) << "step " << n;
        EXPECT_EQ (stepped.outputValues, fresh.outputValues) << "step " << n;
    }
}

TEST (TimeStep, PredictorIsTriedAfterTheFirstMeasuringWindow)
{
    CircuitCore circuit = makeCircuit (diodeLadder (1));
    for (int n = 1; n <= 16384; ++n)
        ASSERT_TRUE (stepWith (circuit, 2.0 * std::sin (0.01 * n)));
    EXPECT_TRUE (circuit.predictorTrial);
    EXPECT_LT (circuit.baselineIterations, 40.0);
    EXPECT_EQ (circuit.windowSteps, 0);
    // substeps and failures neither advance nor reset the window
    ASSERT_TRUE (stepWith (circuit, 0.5, 2));
    circuit.tolerance = 0.0;
    ASSERT_FALSE (stepWith (circuit, 0.5));
    circuit.tolerance = 1e-5;
    EXPECT_EQ (circuit.windowSteps, 0);
    for (int n = 1; n <= 1024; ++n)
        ASSERT_TRUE (stepWith (circuit, 2.0 * std::sin (0.01 * n)));
    EXPECT_FALSE (circuit.predictorTrial);
}

} // namespace
} // namespace tr808::circuit
