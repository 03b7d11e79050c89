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

constexpr double kOpen = 1e30;

TEST (LinearMode, QuietStretchesStepLinearlyWithinTheTolerance)
{
    Circuit c = makeCircuit (diodeLadder (3));
    c.sourceValues[0] = 2.0;
    ASSERT_TRUE (c.solveDc());
    Circuit full = c;
    int linearSamples = 0;
    double worst = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        // quiet, then a slow wobble, then a jump that must end the run
        const double u = 2.0 + (n > 1000 ? 0.05 * std::sin (0.01 * n) : 0.0) + (n > 3000 ? 1.0 : 0.0);
        c.sourceValues[0] = full.sourceValues[0] = u;
        const std::int64_t before = c.stepCount;
        ASSERT_NE (c.stepSample(), StepResult::failed) << n;
        ASSERT_EQ (c.stepCount, before + 1);
        ASSERT_TRUE (full.advance (0, full.sourceValues.data()));
        linearSamples += c.linear.active ? 1 : 0;
        worst = std::max (worst, std::fabs (c.outputValues[0] - full.outputValues[0]));
    }
    EXPECT_GT (linearSamples, 1000);
    EXPECT_LT (worst, 1e-4);
    EXPECT_NEAR (c.outputValues[0], full.outputValues[0], 1e-5);
}

TEST (LinearMode, AnOtaVcaKeepsItsProductWithinTheTolerance)
{
    // a decaying bias current into the OTA while a slow tone drives its input: the output is the product of
    // the bias junction's exponential and the input's tanh, whose tangent loses the cross term
    struct Case
    {
        double amplitude, hertz, decay;
    };
    for (const Case k : { Case { 0.004, 20.0, 0.05 }, Case { 0.02, 5.0, 0.2 } })
    {
        Circuit c = makeCircuit ("VE env 0 input env\nVI sig 0 input sig\nRE env b 100k\n"
                                 "B1 b 0 p 0 o ota\nRP sig p 1k\nRQ p 0 1k\nRO o 0 10k\nCO o 0 1n\n.output out o\n");
        c.sourceValues = { 5.0, 0.0 };
        ASSERT_TRUE (c.solveDc());
        Circuit full = c;
        int linearSamples = 0;
        double signal = 0.0, error = 0.0;
        for (int n = 0; n < 20000; ++n)
        {
            const double t = n / 96000.0;
            const double u[] = { 5.0 * std::exp (-t / k.decay), k.amplitude * std::sin (2.0 * M_PI * k.hertz * t) };
            for (size_t s = 0; s < 2; ++s)
                c.sourceValues[s] = full.sourceValues[s] = u[s];
            const StepResult r = c.stepSample();
            ASSERT_NE (r, StepResult::failed) << n;
            ASSERT_TRUE (full.advance (0, full.sourceValues.data())) << n;
            linearSamples += r == StepResult::linear ? 1 : 0;
            const double d = c.outputValues[0] - full.outputValues[0];
            signal += full.outputValues[0] * full.outputValues[0];
            error += d * d;
        }
        EXPECT_GT (linearSamples, 1000) << k.amplitude;
        EXPECT_GT (10.0 * std::log10 (signal / error), 60.0) << k.amplitude;
    }
}

TEST (LinearMode, InputThatIsNotANumberEndsTheRun)
{
    Circuit c = makeCircuit (diodeLadder (2));
    c.sourceValues[0] = 2.0;
    ASSERT_TRUE (c.solveDc());
    ASSERT_TRUE (c.advance (0, c.sourceValues.data()));
    ASSERT_TRUE (c.linearize());
    ASSERT_TRUE (c.linearSample());
    const std::vector<double> outputs = c.outputValues;
    c.sourceValues[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE (c.linearSample());
    EXPECT_FALSE (c.linear.active);
    EXPECT_EQ (c.outputValues, outputs);
    EXPECT_EQ (c.linearSteps, 1);
}

TEST (LinearMode, LeavingAfterAFailedFirstStepGivesBackTheOperatingPoint)
{
    Circuit c = makeCircuit (diodeLadder (2));
    c.sourceValues[0] = 2.0;
    ASSERT_TRUE (c.solveDc());
    ASSERT_TRUE (c.advance (0, c.sourceValues.data()));
    ASSERT_TRUE (c.linearize());
    c.sourceValues[0] = 5.0; // far outside every window
    EXPECT_FALSE (c.linearSample());
    EXPECT_FALSE (c.linear.active);
    EXPECT_EQ (c.portVoltages, c.linear.pointVoltages);
    EXPECT_EQ (c.portCurrents, c.linear.pointCurrents);
    EXPECT_EQ (c.linear.runLength, 0);
}

TEST (LinearMode, SampleKeepsTheConstantSourceHistory)
{
    Circuit c = makeCircuit ("VB b 0 1\nVS in 0 input s\nR1 in a 1k\nR2 b a 1k\nD1 a 0 dm\nC1 a 0 1u\n"
                             ".model dm D(IS=1e-14)\n.output out a\n");
    ASSERT_EQ (c.constantSourceCount, 1);
    c.sourceValues[1] = 0.3;
    ASSERT_TRUE (c.solveDc());
    ASSERT_TRUE (c.advance (0, c.sourceValues.data()));
    ASSERT_TRUE (c.linearize());
    c.prevSourceValues[0] = 99.0;
    c.sourceValues[1] = 0.3001;
    ASSERT_TRUE (c.linearSample());
    EXPECT_EQ (c.prevSourceValues[0], 99.0);
    EXPECT_EQ (c.prevSourceValues[1], 0.3001);
}

Circuit withPorts (const char* netlist, const std::vector<double>& ports)
{
    Circuit c = makeCircuit (netlist);
    c.portVoltages = ports;
    return c;
}

TEST (LinearMode, DevicesOutsideTheirLinearRegimeRefuse)
{
    struct Case
    {
        const char* name;
        const char* netlist;
        std::vector<double> ports;
    };
    const Case cases[] = {
        { "undecided comparator", "B1 p n o 0 comparator\nR1 p 0 1k\nR2 n 0 1k\nR3 o 0 1k\n", { 1.0, 1.0, 0.1 } },
        { "comparator input near vcm", "B1 p n o 0 comparator vcm=1.2\nR1 p 0 1k\nR2 n 0 1k\nR3 o 0 1k\n", { 1.0, 0.0, 0.1 } },
        { "clipping limiter", "X1 p n o opamp 3meg 1e5 13.5\nR1 p 0 1k\nR2 n o 1k\nR3 o 0 1k\n", { 1e-3, 0.0 } },
        { "slewing op-amp", "X1 p n o opamp 3meg 1e5 13.5 1\nR1 p 0 1k\nR2 n o 1k\nR3 o 0 1k\n", { 1e-3, 0.0, 0.0 } },
        { "operating point not a number", "R1 a 0 1k\nD1 a 0 dm\n.model dm D(IS=1e-14)\n",
          { std::numeric_limits<double>::quiet_NaN() } },
        { "operating point infinite", "R1 a 0 1k\nD1 a 0 dm\n.model dm D(IS=1e-14)\n",
          { -std::numeric_limits<double>::infinity() } },
    };
    for (const Case& c : cases)
    {
        Circuit circuit = withPorts (c.netlist, c.ports);
        circuit.linear.backoff = 2048;
        EXPECT_FALSE (circuit.linearize()) << c.name;
        EXPECT_FALSE (circuit.linear.active) << c.name;
        EXPECT_EQ (circuit.linear.countdown, 2048) << c.name;
        EXPECT_EQ (circuit.linear.backoff, 4096) << c.name;
        EXPECT_FALSE (circuit.linearize()) << c.name;
        EXPECT_EQ (circuit.linear.countdown, 4096) << c.name;
        EXPECT_EQ (circuit.linear.backoff, 4096) << c.name;
    }
}

TEST (LinearMode, WindowsFollowEachDeviceState)
{
    // an npn off, a pnp off, a conducting diode, a decided comparator
    Circuit c = withPorts ("Q1 c b 0 qn\nR1 c b 10k\nR2 b 0 1k\n"
                           "Q2 c2 b2 0 qp\nR3 c2 b2 10k\nR4 b2 0 1k\n"
                           "D1 a 0 dm\nR5 a 0 1k\n"
                           "B1 p n o 0 comparator\nR6 p 0 1k\nR7 n 0 1k\nR8 o 0 1k\n"
                           ".model qn NPN\n.model qp PNP\n.model dm D(IS=1e-14)\n",
                           { 0.1, -1.0, -0.1, 1.0, 0.65, 0.0, 1.0, 0.1 });
    ASSERT_TRUE (c.linearize());
    const Circuit::Linear& m = c.linear;
    // junctions that are off are bounded only on the side where they would conduct
    for (int p : { 0, 1 })
    {
        EXPECT_EQ (m.windowLow[(size_t) p], -kOpen);
        EXPECT_GT (m.windowHigh[(size_t) p], 0.2);
        EXPECT_LT (m.windowHigh[(size_t) p], 0.8);
    }
    for (int p : { 2, 3 })
    {
        EXPECT_LT (m.windowLow[(size_t) p], -0.2);
        EXPECT_GT (m.windowLow[(size_t) p], -0.8);
        EXPECT_EQ (m.windowHigh[(size_t) p], kOpen);
    }
    // a conducting junction gets a window around its own voltage
    EXPECT_NEAR (m.windowLow[4] + m.windowHigh[4], 2.0 * 0.65, 1e-12);
    EXPECT_GE (m.windowHigh[4] - 0.65, 1e-4 - 1e-15);
    // a comparator decided with vd < 0 bounds its output; its inputs get half the margin
    EXPECT_NEAR (m.windowHigh[5] - 0.0, (1.0 - 20.0 * 5e-4) * 0.5, 1e-12);
    EXPECT_NEAR (m.windowHigh[7] - 0.1, 0.002, 1e-12);
    // with vd >= 0 the output is left open
    Circuit up = withPorts ("B1 p n o 0 comparator\nR6 p 0 1k\nR7 n 0 1k\nR8 o 0 1k\n", { 1.0, 0.0, 0.1 });
    ASSERT_TRUE (up.linearize());
    EXPECT_EQ (up.linear.windowLow[2], -kOpen);
    EXPECT_EQ (up.linear.windowHigh[2], kOpen);
}

TEST (LinearMode, RefusingDeviceStopsTheScan)
{
    Circuit c = withPorts ("B1 p n o 0 comparator\nR1 p 0 1k\nR2 n 0 1k\nR3 o 0 1k\nD1 a 0 dm\nR5 a 0 1k\n"
                           ".model dm D(IS=1e-14)\n",
                           { 1.0, 1.0, 0.0, 0.65 });
    EXPECT_FALSE (c.linearize());
    EXPECT_EQ (c.linear.windowLow[3], -kOpen);
    EXPECT_EQ (c.linear.windowHigh[3], kOpen);
}

TEST (LinearMode, CombinedMapIsLaidOutLikeARingRow)
{
    // one capacitor and two outputs: an odd count, so a zero row sits before the ports
    Circuit c = makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\nC1 a 0 1u\n.model dm D(IS=1e-14)\n"
                             ".output out a\n.output in in\n");
    c.sourceValues[0] = 1.0;
    ASSERT_TRUE (c.solveDc());
    ASSERT_TRUE (c.advance (0, c.sourceValues.data()));
    ASSERT_TRUE (c.linearize());
    const ColumnMatrix& step = c.linear.stepColumns;
    EXPECT_EQ (c.ringPortColumn, 4);
    EXPECT_EQ (step.rows, 5);
    EXPECT_EQ (step.stride, c.ringStride);
    EXPECT_EQ (step.cols, 2);
    for (int j = 0; j < step.cols; ++j)
    {
        EXPECT_EQ (step.data[(size_t) (j * step.stride + 3)], 0.0);
        EXPECT_EQ (step.data[(size_t) (j * step.stride + 5)], 0.0);
    }
    EXPECT_EQ (c.linear.stepOffset[3], 0.0);
    // the input column of the output "in" is 1
    EXPECT_NEAR (step.data[(size_t) (1 * step.stride + 2)], 1.0, 1e-9);
}

} // namespace
} // namespace tr808::circuit
