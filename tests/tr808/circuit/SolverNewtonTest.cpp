#include "SolverFixtures.h"
#include "tr808/circuit/detail/SolverDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tr808::circuit
{
namespace
{

using testing::diodeLadder;
using testing::makeCircuit;
using testing::stepWith;

constexpr double kVt = 0.025864186;

/** Voltage across a diode fed from `supply` through `r`, with the node's 1e-9 S leak and the
    junction's 1e-12 S floor: the root of (supply - v) / r = is (e^(v / nVt) - 1) + 1e-12 v + 1e-9 v. */
double diodeVoltage (double supply, double r, double is, double n)
{
    auto f = [&] (double v) { return (supply - v) / r - is * std::expm1 (v / (n * kVt)) - 1e-12 * v - 1e-9 * v; };
    double lo = -std::fabs (supply) - 1.0, hi = std::fabs (supply) + 1.0;
    for (int k = 0; k < 200; ++k)
    {
        const double mid = 0.5 * (lo + hi);
        (f (mid) > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

std::string diodeCircuit (double r, const char* model)
{
    return "VS in 0 input s\nR1 in a " + std::to_string (r) + "\nD1 a 0 dm\n.model dm D(" + model + ")\n.output out a\n";
}

TEST (NewtonIteration, DiodeAndResistorMatchTheirClosedForm)
{
    struct Case
    {
        double r;
        const char* model;
        double is, n;
    };
    const Case cases[] = {
        { 1000.0, "IS=1e-14 N=1", 1e-14, 1.0 },
        { 47.0, "IS=2.52n N=1.752", 2.52e-9, 1.752 },
        { 100000.0, "IS=2e-7 N=1.3", 2e-7, 1.3 },
    };
    for (const Case& c : cases)
    {
        CircuitCore circuit = makeCircuit (diodeCircuit (c.r, c.model));
        ASSERT_EQ (circuit.sizes.portCount, 1);
        // from rest, in jumps large and small, both directions
        for (double supply : { 0.3, 5.0, 15.0, 0.7, -15.0, 0.0, 2.0 })
        {
            ASSERT_TRUE (stepWith (circuit, supply)) << c.model << " at " << supply;
            const double want = diodeVoltage (supply, c.r, c.is, c.n);
            // within the Newton tolerance (1e-5 V on the port residual)
            EXPECT_NEAR (circuit.history.portVoltages[0], want, 1e-5) << c.model << " at " << supply;
            EXPECT_NEAR (circuit.history.outputValues[0], want, 1e-5) << c.model << " at " << supply;
            // the currents handed back belong to the voltages handed back
            const double v = circuit.history.portVoltages[0];
            const double current = c.is * (std::exp (v / (c.n * kVt)) - 1.0) + 1e-12 * v;
            EXPECT_NEAR (circuit.history.portCurrents[0], current, 1e-12 * std::fabs (current));
        }
    }
}

TEST (NewtonIteration, JunctionWithAnOversizedSaturationCurrentStaysFinite)
{
    // IS = 1 A puts the critical voltage below zero; limiting must not take the log of a negative.
    CircuitCore circuit = makeCircuit (diodeCircuit (1000.0, "IS=1 N=1"));
    ASSERT_LT (circuit.ports.portCritical[0], 0.0);
    for (double supply : { 5.0, -5.0, 15.0, -15.0, 0.1, -0.1, 1000.0, -1000.0 })
    {
        ASSERT_TRUE (stepWith (circuit, supply)) << supply;
        EXPECT_TRUE (std::isfinite (circuit.history.portVoltages[0])) << supply;
        EXPECT_NEAR (circuit.history.portVoltages[0], diodeVoltage (supply, 1000.0, 1.0, 1.0), 1e-5) << supply;
    }
}

TEST (NewtonIteration, NonFiniteResidualIsDivergenceNotConvergence)
{
    // A NaN source used to give a NaN residual that never entered the worst-residual maximum, so
    // the iteration "converged" and left NaN in the state for good.
    CircuitCore circuit = makeCircuit (diodeCircuit (1000.0, "IS=1e-14 N=1") + "C1 a 0 1u\n");
    CircuitCore reference = circuit;
    for (int k = 0; k < 10; ++k)
    {
        ASSERT_TRUE (stepWith (circuit, 1.0));
        ASSERT_TRUE (stepWith (reference, 1.0));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : { nan, inf, -inf })
        EXPECT_FALSE (stepWith (circuit, bad)) << bad;
    for (int k = 0; k < 10; ++k)
    {
        ASSERT_TRUE (stepWith (circuit, 1.0));
        ASSERT_TRUE (stepWith (reference, 1.0));
        EXPECT_DOUBLE_EQ (circuit.history.outputValues[0], reference.history.outputValues[0]);
    }
}

TEST (NewtonIteration, NanDeviceCurrentFailsTheStepAtEveryPortCount)
{
    // Above 16 ports the residual sums only the currents that matter; a NaN current must still enter it.
    for (int ports = 12; ports <= 20; ++ports)
    {
        CircuitCore c = makeCircuit (diodeLadder (ports));
        ASSERT_EQ (c.sizes.portCount, ports);
        c.devices.diodes.back().is = std::numeric_limits<double>::quiet_NaN(); // past load's checks
        c.history.sourceValues[0] = 1.0;
        EXPECT_EQ (c.stepSample(), StepResult::failed) << ports << " ports";
        EXPECT_TRUE (std::isfinite (c.history.outputValues[0])) << ports << " ports";
        EXPECT_TRUE (std::isfinite (c.history.portVoltages.back())) << ports << " ports";
    }
}

TEST (NewtonIteration, NewtonCallsMeetTheirLimits)
{
    CircuitCore circuit = makeCircuit (diodeCircuit (1000.0, "IS=1e-14 N=1"));
    CircuitCore::Level& level = circuit.matrix.levels[0][0];
    double open[2] = { 5.0, 0.0 };
    double v[1] = { 0.0 }, i[1] = { 0.0 };

    // No iteration allowed: the devices are evaluated where they stand and the call fails.
    EXPECT_FALSE (circuit.newton (level, open, v, i, 0));
    EXPECT_EQ (v[0], 0.0);
    EXPECT_EQ (i[0], 0.0);

    // One update from rest toward 5 V through 1k is not enough: the step is limited, then evaluated.
    EXPECT_FALSE (circuit.newton (level, open, v, i, 1));
    EXPECT_GT (v[0], 0.0);
    EXPECT_NEAR (i[0], 1e-14 * std::expm1 (v[0] / kVt) + 1e-12 * v[0], 1e-12 * std::fabs (i[0]));

    // Given room, it converges from there, and a second call starting at the answer takes no update.
    EXPECT_TRUE (circuit.newton (level, open, v, i, 40));
    const double answer = v[0];
    EXPECT_NEAR (answer, diodeVoltage (5.0, 1000.0, 1e-14, 1.0), 1e-5);
    EXPECT_TRUE (circuit.newton (level, open, v, i, 1));
    EXPECT_EQ (v[0], answer);
}

} // namespace
} // namespace tr808::circuit
