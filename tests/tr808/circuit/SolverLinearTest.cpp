#include "SolverFixtures.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tr808::circuit
{
namespace
{

using testing::diodeLadder;
using testing::linearSample;
using testing::makeCircuit;
using testing::retangent;

constexpr double kOpen = 1e30;
constexpr double kSlewMargin = 100.0; // a slew port's error counts through 100 times its pole's resistance

/** A capacitor charged to a diode's conduction from 5 V through 10 k, the input then at 0 V: it discharges
    through the diode and 100 k. */
CircuitCore dischargingDiode (const char* capacitor)
{
    CircuitCore c = makeCircuit (std::string ("VS in 0 input s\nR1 in a 10k\nC1 a 0 ") + capacitor
                             + "\nD1 a 0 dm\nR2 a 0 100k\n.model dm D(IS=1e-12 N=1.5)\n.output out a\n");
    c.history.sourceValues[0] = 5.0;
    EXPECT_TRUE (c.solveDc());
    c.history.sourceValues[0] = 0.0;
    return c;
}

TEST (LinearMode, QuietStretchesStepLinearlyWithinTheTolerance)
{
    CircuitCore c = makeCircuit (diodeLadder (3));
    c.history.sourceValues[0] = 2.0;
    ASSERT_TRUE (c.solveDc());
    CircuitCore full = c;
    int linearSamples = 0;
    double worst = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        // quiet, then a slow wobble, then a jump that must end the run
        const double u = 2.0 + (n > 1000 ? 0.05 * std::sin (0.01 * n) : 0.0) + (n > 3000 ? 1.0 : 0.0);
        c.history.sourceValues[0] = full.history.sourceValues[0] = u;
        const std::int64_t before = c.stats.stepCount;
        ASSERT_NE (c.stepSample(), StepResult::failed) << n;
        ASSERT_EQ (c.stats.stepCount, before + 1);
        ASSERT_TRUE (full.advance (0, full.history.sourceValues.data()));
        linearSamples += c.linear.active ? 1 : 0;
        worst = std::max (worst, std::fabs (c.history.outputValues[0] - full.history.outputValues[0]));
    }
    EXPECT_GT (linearSamples, 1000);
    EXPECT_LT (worst, 1e-4);
    EXPECT_NEAR (c.history.outputValues[0], full.history.outputValues[0], 1e-5);
}

TEST (LinearMode, ARunFollowsAJunctionThroughItsWindowsAndOff)
{
    // a capacitor discharging through a conducting diode with the input held still: the diode's voltage falls
    // through window after window and on below conduction, where the last tangent's slope must not hold the
    // node up. The tolerance is per step, so the large capacitor, whose step resistance is a few ohms, keeps a
    // small offset.
    struct Case
    {
        const char* capacitor;
        double bound;
    };
    for (const Case k : { Case { "10n", 1e-4 }, Case { "1u", 0.01 } })
    {
        CircuitCore c = dischargingDiode (k.capacitor);
        CircuitCore full = c;
        double worst = 0.0;
        for (int n = 0; n < 20000; ++n)
        {
            ASSERT_NE (c.stepSample(), StepResult::failed) << n;
            ASSERT_TRUE (full.advance (0, full.history.sourceValues.data())) << n;
            worst = std::max (worst, std::fabs (c.history.outputValues[0] - full.history.outputValues[0]));
        }
        EXPECT_GT (c.stats.retangentCount, 5) << k.capacitor;
        EXPECT_GT (c.stats.linearSteps, 19000) << k.capacitor;
        EXPECT_LT (worst, k.bound) << k.capacitor;
    }
}

TEST (LinearMode, AJunctionDriftingWithAMovingInputEndsItsRunsAndStaysWithTheCircuit)
{
    // a decaying input holds a diode on behind 330 k: its voltage drifts a little past its narrow window every
    // few dozen samples; a tangent taken there from a moving step would carry its error on, so the run ends
    CircuitCore c = makeCircuit ("VS in 0 input s\nR1 in a 330k\nD1 a 0 dm\nC1 a 0 1n\n"
                             ".model dm D(IS=1e-14)\n.output out a\n");
    c.history.sourceValues[0] = 10.0;
    ASSERT_TRUE (c.solveDc());
    CircuitCore full = c;
    double worst = 0.0;
    for (int n = 0; n < 10000; ++n)
    {
        c.history.sourceValues[0] = full.history.sourceValues[0] = 10.0 * std::exp (-n / 20000.0);
        ASSERT_NE (c.stepSample(), StepResult::failed) << n;
        ASSERT_TRUE (full.advance (0, full.history.sourceValues.data())) << n;
        worst = std::max (worst, std::fabs (c.history.outputValues[0] - full.history.outputValues[0]));
    }
    EXPECT_EQ (c.stats.retangentCount, 0);
    EXPECT_GT (c.stats.linearSteps, 5000);
    EXPECT_LT (worst, 1e-4);
}

TEST (LinearMode, AMovingInputThatCarriesAJunctionFarEndsTheRun)
{
    // the input doubles in one sample: the diode's voltage moves tens of millivolts, far past its window, and
    // a tangent taken there from the old one's step would be poor; the run ends and Newton steps the sample
    CircuitCore c = makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\n.model dm D(IS=1e-14)\n.output out a\n");
    c.history.sourceValues[0] = 1.0;
    ASSERT_TRUE (c.solveDc());
    CircuitCore full = c;
    for (int n = 0; n < 400; ++n)
    {
        c.history.sourceValues[0] = full.history.sourceValues[0] = n < 300 ? 1.0 : 3.0;
        const std::int64_t linearised = c.stats.linearizations, replaced = c.stats.retangentCount;
        const bool wasLinear = c.linear.active;
        ASSERT_NE (c.stepSample(), StepResult::failed) << n;
        ASSERT_TRUE (full.advance (0, full.history.sourceValues.data())) << n;
        if (n == 300)
        {
            ASSERT_TRUE (wasLinear);
            EXPECT_EQ (c.stats.retangentCount, replaced);
            EXPECT_TRUE (! c.linear.active || c.stats.linearizations == linearised + 1);
        }
        EXPECT_NEAR (c.history.outputValues[0], full.history.outputValues[0], 1e-5) << n;
    }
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
        CircuitCore c = makeCircuit ("VE env 0 input env\nVI sig 0 input sig\nRE env b 100k\n"
                                 "B1 b 0 p 0 o ota\nRP sig p 1k\nRQ p 0 1k\nRO o 0 10k\nCO o 0 1n\n.output out o\n");
        c.history.sourceValues = { 5.0, 0.0 };
        ASSERT_TRUE (c.solveDc());
        CircuitCore full = c;
        int linearSamples = 0;
        double signal = 0.0, error = 0.0;
        for (int n = 0; n < 20000; ++n)
        {
            const double t = n / 96000.0;
            const double u[] = { 5.0 * std::exp (-t / k.decay), k.amplitude * std::sin (2.0 * M_PI * k.hertz * t) };
            for (size_t s = 0; s < 2; ++s)
                c.history.sourceValues[s] = full.history.sourceValues[s] = u[s];
            const StepResult r = c.stepSample();
            ASSERT_NE (r, StepResult::failed) << n;
            ASSERT_TRUE (full.advance (0, full.history.sourceValues.data())) << n;
            linearSamples += r == StepResult::linear ? 1 : 0;
            const double d = c.history.outputValues[0] - full.history.outputValues[0];
            signal += full.history.outputValues[0] * full.history.outputValues[0];
            error += d * d;
        }
        EXPECT_GT (linearSamples, 1000) << k.amplitude;
        EXPECT_GT (10.0 * std::log10 (signal / error), 60.0) << k.amplitude;
    }
}

TEST (LinearMode, InputThatIsNotANumberEndsTheRun)
{
    CircuitCore c = makeCircuit (diodeLadder (2));
    c.history.sourceValues[0] = 2.0;
    ASSERT_TRUE (c.solveDc());
    ASSERT_TRUE (c.advance (0, c.history.sourceValues.data()));
    ASSERT_TRUE (c.linearize());
    ASSERT_TRUE (linearSample (c));
    const std::vector<double> outputs = c.history.outputValues;
    c.history.sourceValues[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE (linearSample (c));
    EXPECT_FALSE (c.linear.active);
    EXPECT_EQ (c.history.outputValues, outputs);
    EXPECT_EQ (c.stats.linearSteps, 1);
}

TEST (LinearMode, LeavingAfterAFailedFirstStepGivesBackTheOperatingPoint)
{
    CircuitCore c = makeCircuit (diodeLadder (2));
    c.history.sourceValues[0] = 2.0;
    ASSERT_TRUE (c.solveDc());
    ASSERT_TRUE (c.advance (0, c.history.sourceValues.data()));
    ASSERT_TRUE (c.linearize());
    c.history.sourceValues[0] = 5.0; // far outside every window
    EXPECT_FALSE (linearSample (c));
    EXPECT_FALSE (c.linear.active);
    EXPECT_EQ (c.history.portVoltages, c.linear.pointVoltages);
    EXPECT_EQ (c.history.portCurrents, c.linear.pointCurrents);
    EXPECT_EQ (c.linear.runLength, 0);
}

TEST (LinearMode, SampleKeepsTheConstantSourceHistory)
{
    CircuitCore c = makeCircuit ("VB b 0 1\nVS in 0 input s\nR1 in a 1k\nR2 b a 1k\nD1 a 0 dm\nC1 a 0 1u\n"
                             ".model dm D(IS=1e-14)\n.output out a\n");
    ASSERT_EQ (c.sizes.constantSourceCount, 1);
    c.history.sourceValues[1] = 0.3;
    ASSERT_TRUE (c.solveDc());
    ASSERT_TRUE (c.advance (0, c.history.sourceValues.data()));
    ASSERT_TRUE (c.linearize());
    c.history.prevSourceValues[0] = 99.0;
    c.history.sourceValues[1] = 0.3001;
    ASSERT_TRUE (linearSample (c));
    EXPECT_EQ (c.history.prevSourceValues[0], 99.0);
    EXPECT_EQ (c.history.prevSourceValues[1], 0.3001);
}

CircuitCore withPorts (const char* netlist, const std::vector<double>& ports)
{
    CircuitCore c = makeCircuit (netlist);
    c.history.portVoltages = ports;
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
        { "comparator input in the knee of its held level",
          "B1 p n o 0 comparator vcm=-1.5 vos=-2m\nR1 p 0 1k\nR2 n 0 1k\nR3 o 0 1k\n", { -1.2, 0.0, 0.1 } },
        { "clipping limiter", "X1 p n o opamp 3meg 1e5 13.5\nR1 p 0 1k\nR2 n o 1k\nR3 o 0 1k\n", { 1e-3, 0.0 } },
        { "operating point not a number", "R1 a 0 1k\nD1 a 0 dm\n.model dm D(IS=1e-14)\n",
          { std::numeric_limits<double>::quiet_NaN() } },
        { "operating point infinite", "R1 a 0 1k\nD1 a 0 dm\n.model dm D(IS=1e-14)\n",
          { -std::numeric_limits<double>::infinity() } },
    };
    for (const Case& c : cases)
    {
        CircuitCore circuit = withPorts (c.netlist, c.ports);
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
    CircuitCore c = withPorts ("Q1 c b 0 qn\nR1 c b 10k\nR2 b 0 1k\n"
                           "Q2 c2 b2 0 qp\nR3 c2 b2 10k\nR4 b2 0 1k\n"
                           "D1 a 0 dm\nR5 a 0 1k\n"
                           "B1 p n o 0 comparator\nR6 p 0 1k\nR7 n 0 1k\nR8 o 0 1k\n"
                           ".model qn NPN\n.model qp PNP\n.model dm D(IS=1e-14)\n",
                           { 0.1, -1.0, -0.1, 1.0, 0.65, 0.0, 1.0, 0.1 });
    ASSERT_TRUE (c.linearize());
    const CircuitCore::Linear& m = c.linear;
    // junctions that are off are bounded near on the side where they would conduct; on the other side only
    // where their tangent's slope, tiny when off this far, would add up to the tolerance
    for (int p : { 0, 1 })
    {
        EXPECT_LT (m.windowLow[static_cast<size_t> (p)], -100.0);
        EXPECT_GT (m.windowHigh[static_cast<size_t> (p)], 0.2);
        EXPECT_LT (m.windowHigh[static_cast<size_t> (p)], 0.8);
    }
    for (int p : { 2, 3 })
    {
        EXPECT_LT (m.windowLow[static_cast<size_t> (p)], -0.2);
        EXPECT_GT (m.windowLow[static_cast<size_t> (p)], -0.8);
        EXPECT_GT (m.windowHigh[static_cast<size_t> (p)], 100.0);
    }
    // a conducting junction gets a window around its own voltage
    EXPECT_NEAR (m.windowLow[4] + m.windowHigh[4], 2.0 * 0.65, 1e-12);
    EXPECT_GE (m.windowHigh[4] - 0.65, 1e-4 - 1e-15);
    // a comparator decided with vd < 0 bounds its output; its inputs get half the margin
    EXPECT_NEAR (m.windowHigh[5] - 0.0, (1.0 - 20.0 * 5e-4) * 0.5, 1e-12);
    EXPECT_NEAR (m.windowHigh[7] - 0.1, 0.002, 1e-12);
    // with vd >= 0 the output is left open
    CircuitCore up = withPorts ("B1 p n o 0 comparator\nR6 p 0 1k\nR7 n 0 1k\nR8 o 0 1k\n", { 1.0, 0.0, 0.1 });
    ASSERT_TRUE (up.linearize());
    EXPECT_EQ (up.linear.windowLow[2], -kOpen);
    EXPECT_EQ (up.linear.windowHigh[2], kOpen);
}

TEST (LinearMode, AComparatorWithBothInputsHeldAtItsCommonModeLimitStepsLinearly)
{
    // both inputs well above vcm: the input stage holds them there and vos alone decides, so the inputs may
    // wander without moving the output
    const char* netlist = "VDD vdd 0 5\nVA a 0 input a\nR1 a p 10k\nC1 p 0 10n\nR2 n 0 1k\n"
                          "B1 p n o 0 comparator vcm=-1.5 vos=-2m\nR3 vdd o 10k\nC2 o 0 1n\n.output out o\n";
    CircuitCore c = makeCircuit (netlist);
    const int a = c.sizes.constantSourceCount;
    c.history.sourceValues[static_cast<size_t> (a)] = 0.0;
    ASSERT_TRUE (c.solveDc());
    CircuitCore full = c;
    int linearSamples = 0;
    double worst = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        // a wobble of the input, then a step into the knee that must end the run
        const double u = 0.2 * std::sin (0.003 * n) + (n > 3000 ? -1.4 : 0.0);
        c.history.sourceValues[static_cast<size_t> (a)] = full.history.sourceValues[static_cast<size_t> (a)] = u;
        ASSERT_NE (c.stepSample(), StepResult::failed) << n;
        ASSERT_TRUE (full.advance (0, full.history.sourceValues.data()));
        linearSamples += n <= 3000 && c.linear.active ? 1 : 0;
        worst = std::max (worst, std::fabs (c.history.outputValues[0] - full.history.outputValues[0]));
    }
    EXPECT_GT (linearSamples, 2500);
    EXPECT_FALSE (c.linear.active);
    EXPECT_LT (worst, 1e-5);

    // the inputs' windows lie above the knee and below the input's point
    CircuitCore held = withPorts (netlist, { 0.0, 0.0, 0.005 });
    ASSERT_TRUE (held.linearize());
    for (int p : { 0, 1 })
    {
        EXPECT_GT (held.linear.windowLow[static_cast<size_t> (p)], -1.0);
        EXPECT_LT (held.linear.windowLow[static_cast<size_t> (p)], 0.0);
        EXPECT_DOUBLE_EQ (held.linear.windowHigh[static_cast<size_t> (p)], 1.0);
    }
    EXPECT_NEAR (held.linear.windowHigh[2] - 0.005, 0.002, 1e-12);
}

TEST (LinearMode, AnOffJunctionsFarBoundHoldsItsTangentToTheTolerance)
{
    // at the far edge of an off diode's window its tangent errs, through the node's resistance, by at most
    // the tolerance, and by not much less: a narrow edge ends quiet runs for nothing
    struct Case
    {
        const char* resistance;
        double is, volts;
    };
    const Case cases[] = {
        { "10meg", 1e-11, 0.0 }, // a high node: the edge lies within a few e of the point
        { "10meg", 1e-14, -0.05 },
        { "1meg", 1e-14, 0.1 },
        { "1k", 1e-14, 0.3 },
    };
    const double tol = solver::switches.linTolerance;
    const double e = CircuitCore::kVt;
    for (const Case& k : cases)
    {
        const double is = k.is;
        const auto current = [&] (double v) { return is * std::expm1 (v / e); };
        char netlist[96];
        std::snprintf (netlist, sizeof netlist, "D1 a 0 dm\nR1 a 0 %s\n.model dm D(IS=%g)\n", k.resistance, k.is);
        CircuitCore c = withPorts (netlist, { k.volts });
        ASSERT_TRUE (c.linearize()) << k.volts;
        const double r = -c.matrix.levels[0][0].portByPort[0];
        const double low = c.linear.windowLow[0];
        ASSERT_LT (low, k.volts);
        const double slope = is * std::exp (k.volts / e) / e;
        const double error = std::fabs (current (low) - current (k.volts) - slope * (low - k.volts)) * r;
        EXPECT_LE (error, tol * (1.0 + 1e-9)) << k.volts << " low " << low;
        EXPECT_GE (error, 0.5 * tol) << k.volts << " low " << low;
    }
}

TEST (LinearMode, ASlewingOpAmpsWindowHoldsItsTangentToTheTolerance)
{
    // the slew port's tangent, carried to either edge of its window, errs (through a hundred times the
    // pole's resistance) by at most the tolerance; near the origin the window is the fixed one around 0
    const char* netlist = "X1 p n o opamp 3meg 1e5 13.5 1\nR1 p 0 1k\nR2 n o 1k\nR3 o 0 1k\n";
    const double tol = solver::switches.linTolerance;
    for (const double volts : { 0.0, 2e-5, 1e-3, -3e-3, 0.02, -0.2, 2.0 })
    {
        CircuitCore c = withPorts (netlist, { volts, 0.0, 0.0 });
        ASSERT_EQ (c.devices.all[0].model.type, DeviceKind::slewLimiter);
        ASSERT_TRUE (c.linearize()) << volts;
        const Netlist::Model& m = c.devices.all[0].model;
        const double s = m.is / m.gm;
        const double bound = s * std::cbrt (3.0 * tol / (s * kSlewMargin));
        const double low = c.linear.windowLow[0], high = c.linear.windowHigh[0];
        EXPECT_LE (low, volts) << volts;
        EXPECT_GE (high, volts) << volts;
        if (std::fabs (volts) < bound)
        {
            EXPECT_EQ (low, -bound) << volts;
            EXPECT_EQ (high, bound) << volts;
            continue;
        }
        const auto current = [&] (double v) { return m.is * std::tanh (v / s); };
        const double t = std::tanh (volts / s);
        const double slope = m.gm * (1.0 - t * t);
        for (const double edge : { low, high })
        {
            const double error = std::fabs (current (edge) - current (volts) - slope * (edge - volts)) * kSlewMargin / m.gm;
            EXPECT_LE (error, tol * (1.0 + 1e-9)) << volts << " edge " << edge;
        }
        // not so narrow that a slewing op-amp ends its runs for nothing
        EXPECT_GT (high - low, 0.02 * bound) << volts;
    }
}

TEST (LinearMode, AnOpAmpWhoseSlewPortLeavesTheWindowAroundZeroStepsLinearlyWithinTheTolerance)
{
    // a follower fed a fast sine: its slew port swings well beyond the fixed window around 0, as a mixing
    // amplifier's does on every attack, and the run follows it with new tangents instead of refusing
    const char* netlist = "VA a 0 input a\nR1 a p 1k\nX1 p o o opamp 3meg 1e5 13.5 0.5\nR2 o 0 10k\n"
                          ".output out o\n";
    CircuitCore c = makeCircuit (netlist);
    c.setRate (192000.0);
    const int a = c.sizes.constantSourceCount;
    ASSERT_TRUE (c.solveDc());
    CircuitCore full = c;
    int linearSamples = 0;
    double worst = 0.0, widest = 0.0;
    for (int n = 0; n < 6000; ++n)
    {
        const double u = 2.0 * std::sin (0.15 * n);
        c.history.sourceValues[static_cast<size_t> (a)] = full.history.sourceValues[static_cast<size_t> (a)] = u;
        ASSERT_NE (c.stepSample(), StepResult::failed) << n;
        ASSERT_TRUE (full.advance (0, full.history.sourceValues.data()));
        linearSamples += c.linear.active ? 1 : 0;
        worst = std::max (worst, std::fabs (c.history.outputValues[0] - full.history.outputValues[0]));
        widest = std::max (widest, std::fabs (full.history.portVoltages[0]));
    }
    const Netlist::Model& m = c.devices.all[0].model;
    const double s = m.is / m.gm;
    EXPECT_GT (widest, 5.0 * s * std::cbrt (3.0 * solver::switches.linTolerance / (s * kSlewMargin)));
    EXPECT_GT (linearSamples, 5000);
    EXPECT_LT (worst, 1e-5);
}

TEST (LinearMode, RefusingDeviceStopsTheScan)
{
    CircuitCore c = withPorts ("B1 p n o 0 comparator\nR1 p 0 1k\nR2 n 0 1k\nR3 o 0 1k\nD1 a 0 dm\nR5 a 0 1k\n"
                           ".model dm D(IS=1e-14)\n",
                           { 1.0, 1.0, 0.0, 0.65 });
    EXPECT_FALSE (c.linearize());
    EXPECT_EQ (c.linear.windowLow[3], -kOpen);
    EXPECT_EQ (c.linear.windowHigh[3], kOpen);
}

TEST (LinearMode, CombinedMapIsLaidOutLikeARingRow)
{
    // one capacitor and two outputs: an odd count, so a zero row sits before the ports
    CircuitCore c = makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\nC1 a 0 1u\n.model dm D(IS=1e-14)\n"
                             ".output out a\n.output in in\n");
    c.history.sourceValues[0] = 1.0;
    ASSERT_TRUE (c.solveDc());
    ASSERT_TRUE (c.advance (0, c.history.sourceValues.data()));
    ASSERT_TRUE (c.linearize());
    const ColumnMatrix& step = c.linear.stepColumns;
    EXPECT_EQ (c.history.ringPortColumn, 4);
    EXPECT_EQ (step.rows, 5);
    EXPECT_EQ (step.stride, c.history.ringStride);
    EXPECT_EQ (step.cols, 2);
    for (int j = 0; j < step.cols; ++j)
    {
        EXPECT_EQ (step.data[static_cast<size_t> (j * step.stride + 3)], 0.0);
        EXPECT_EQ (step.data[static_cast<size_t> (j * step.stride + 5)], 0.0);
    }
    EXPECT_EQ (c.linear.stepOffset[3], 0.0);
    // the input column of the output "in" is 1
    EXPECT_NEAR (step.data[static_cast<size_t> (1 * step.stride + 2)], 1.0, 1e-9);
}

/** Linearises `start`, replaces each device's tangent in turn (twice) and compares the result with a
    linearisation at the mixed point, the device at its new point and the others at theirs. */
void expectTangentsReplaceLikeALinearisation (const CircuitCore& start)
{
    for (size_t d = 0; d < start.devices.all.size(); ++d)
    {
        const CircuitCore::Device& device = start.devices.all[d];
        CircuitCore moved = start;
        ASSERT_TRUE (moved.linearize());
        std::vector<double> at (start.history.portVoltages.begin() + device.firstPort,
                                start.history.portVoltages.begin() + device.firstPort + device.portCount);
        const DeviceKind kind = device.model.type;
        const double move = kind == DeviceKind::pnp ? -0.01 : 0.01;
        for (double& v : at)
            v += move;
        if (kind != DeviceKind::npn && kind != DeviceKind::pnp && kind != DeviceKind::diode
            && kind != DeviceKind::slewLimiter)
        {
            EXPECT_FALSE (retangent (moved, (int) d, at.data())) << d; // only junctions and slew ports are replaced
            continue;
        }
        ASSERT_TRUE (retangent (moved, (int) d, at.data())) << d;
        // twice, so that the second update runs on a transfer the first one changed
        for (double& v : at)
            v -= 0.3 * move;
        ASSERT_TRUE (retangent (moved, (int) d, at.data())) << d;

        CircuitCore fresh = start;
        std::copy (at.begin(), at.end(), fresh.history.portVoltages.begin() + device.firstPort);
        ASSERT_TRUE (fresh.linearize());
        const CircuitCore::Linear& a = moved.linear;
        const CircuitCore::Linear& b = fresh.linear;
        double scale = 0.0;
        for (const double x : b.stepColumns.data)
            scale = std::max (scale, std::fabs (x));
        for (size_t k = 0; k < b.stepColumns.data.size(); ++k)
            ASSERT_NEAR (a.stepColumns.data[k], b.stepColumns.data[k], 1e-10 * scale) << d << " " << k;
        for (size_t k = 0; k < b.stepOffset.size(); ++k)
            ASSERT_NEAR (a.stepOffset[k], b.stepOffset[k], 1e-10 * (1.0 + std::fabs (b.stepOffset[k]))) << d << " " << k;
        EXPECT_EQ (a.pointVoltages, b.pointVoltages) << d;
        // the moved device's windows are its own new point's
        for (int p = device.firstPort; p < device.firstPort + device.portCount; ++p)
        {
            EXPECT_LE (a.windowLow[static_cast<size_t> (p)], at[static_cast<size_t> (p - device.firstPort)]) << d;
            EXPECT_GE (a.windowHigh[static_cast<size_t> (p)], at[static_cast<size_t> (p - device.firstPort)]) << d;
        }
    }
}

TEST (LinearMode, ReplacedTangentMatchesALinearisationAtTheMixedPoint)
{
    // conducting npn and pnp transistors, a diode between them and an op-amp with an output limit
    CircuitCore c = makeCircuit ("VS in 0 input s\nVP vp 0 5\nVN vn 0 -5\nR1 in b 10k\nQ1 c b e qn\nR2 vp c 2.2k\n"
                             "R3 e 0 1k\nC1 c 0 10n\nD1 c d dm\nR4 d 0 4.7k\nC2 d 0 22n\n"
                             "Q2 vn d k qp\nR7 k vp 10k\nC4 k 0 4.7n\n"
                             "X1 0 f o opamp 3meg 1e5 4\nR5 k f 10k\nR6 f o 22k\nC3 f o 1n\n"
                             ".model qn NPN(IS=1e-14 BF=200 VAF=80)\n.model qp PNP(IS=1e-14 BF=150 VAF=60)\n"
                             ".model dm D(IS=1e-12 N=1.5)\n.output out o\n");
    c.history.sourceValues[0] = 1.5;
    ASSERT_TRUE (c.solveDc());
    ASSERT_TRUE (c.advance (0, c.history.sourceValues.data()));
    expectTangentsReplaceLikeALinearisation (c);

    // an op-amp with a slew rate, slewing
    CircuitCore slewing = makeCircuit ("VS in 0 input s\nR1 in p 1k\nX1 p o o opamp 3meg 1e5 13.5 0.5\n"
                                       "R2 o 0 10k\nC1 o 0 1n\n.output out o\n");
    ASSERT_TRUE (slewing.solveDc());
    slewing.history.sourceValues[0] = 1.0;
    ASSERT_TRUE (slewing.advance (0, slewing.history.sourceValues.data()));
    ASSERT_EQ (slewing.devices.all[0].model.type, DeviceKind::slewLimiter);
    expectTangentsReplaceLikeALinearisation (slewing);
}

std::string sourceFile (const char* path)
{
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST (LinearMode, StepsThatLeaveThePortsOutChangeNoBit)
{
    // The ringing bass drum after a hit: its ports keep leaving their windows, its junctions take new tangents
    // and its runs end. A copy that checks every port in every step must give the same bits throughout,
    // through every run's end and the full steps after it.
    CircuitCore c;
    c.load (Netlist::parse (sourceFile ("tr808/board/netlists/models.cir") + "\n"
                                + sourceFile ("tr808/board/netlists/bd.cir"),
                            {}));
    c.setRate (96000.0);
    const int trig = c.sizes.constantSourceCount, data = c.sizes.constantSourceCount + 1;
    ASSERT_EQ (c.settings.netlist.inputs[0], "trig");
    c.history.sourceValues[static_cast<size_t> (data)] = 5.0;
    ASSERT_TRUE (c.solveDc());
    CircuitCore checked = c;
    int portsLeftOut = 0;
    for (int n = 0; n < 48000; ++n)
    {
        const double u = n < 96 ? 4.4 : 0.0;
        for (CircuitCore* k : { &c, &checked })
        {
            if (k->history.sourceValues[static_cast<size_t> (trig)] != u)
                k->markInputEdge();
            k->history.sourceValues[static_cast<size_t> (trig)] = u;
        }
        checked.linear.boundValid = false;
        const StepResult result = c.stepSample();
        ASSERT_EQ (result, checked.stepSample()) << n;
        ASSERT_EQ (c.history.outputValues, checked.history.outputValues) << n;
        ASSERT_EQ (c.history.portVoltages, checked.history.portVoltages) << n;
        portsLeftOut += c.linear.portsStale ? 1 : 0;
    }
    EXPECT_GT (portsLeftOut, 24000);
    EXPECT_GT (c.stats.linearizations, 3); // runs ended and began anew
    EXPECT_GT (c.stats.retangentCount, 100);
    // a tangent replaced after a sample that left its ports out, then the run's end: the ports of that sample
    ASSERT_TRUE (c.linear.active && c.linear.portsStale);
    const int follower = (int) c.devices.all.size() - 1; // the output follower, which the ringing drives
    ASSERT_EQ (c.devices.all[static_cast<size_t> (follower)].model.type, DeviceKind::npn);
    for (CircuitCore* k : { &c, &checked })
    {
        const size_t first = static_cast<size_t> (k->devices.all[static_cast<size_t> (follower)].firstPort);
        const double at[2] = { k->linear.pointVoltages[first] + 0.01, k->linear.pointVoltages[first + 1] };
        EXPECT_TRUE (retangent (*k, follower, at));
        k->leaveLinear();
    }
    EXPECT_EQ (c.history.portVoltages, checked.history.portVoltages);
    EXPECT_EQ (c.history.portCurrents, checked.history.portCurrents);
}

TEST (LinearMode, ADischargeThatLeavesThePortsOutChangesNoBit)
{
    // one capacitor discharging through a diode, the input held still: the diode falls through window after
    // window, and the bound rests on the capacitor's history alone
    for (const char* capacitor : { "10n", "1u" })
    {
        CircuitCore c = dischargingDiode (capacitor);
        CircuitCore checked = c;
        int portsLeftOut = 0;
        for (int n = 0; n < 20000; ++n)
        {
            checked.linear.boundValid = false;
            ASSERT_EQ (c.stepSample(), checked.stepSample()) << capacitor << " " << n;
            ASSERT_EQ (c.history.outputValues, checked.history.outputValues) << capacitor << " " << n;
            portsLeftOut += c.linear.portsStale ? 1 : 0;
        }
        EXPECT_GT (c.stats.retangentCount, 5) << capacitor;
        EXPECT_GT (portsLeftOut, 10000) << capacitor;
    }
}

} // namespace
} // namespace tr808::circuit
