/*
 * Checks the DC operating point that solveDc finds against answers worked out independently: a
 * resistor ratio, a bisected current balance, or node voltages kept in ngspice reference files. A
 * test builds a core from netlist text, writes the input into history.sourceValues if the netlist
 * has one, calls solveDc, and then reads outputs, capacitor voltages and port values from history.
 * Inputs are stored after the constant sources, so constantSourceCount is the index of the first
 * input. The later cases push Newton into its fallbacks and into outright failure, where history
 * must stay as it was.
 */
#include "SolverFixtures.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>

namespace tr808::circuit
{
namespace
{

using testing::makeCircuit;

// Thermal voltage in volts for the diode equation below. With N=1.752 the exponent's scale is
// 1.752 * 0.025864, about 45.3 mV.
constexpr double kVt = 0.025864186;

// Capacitors carry no current at DC, so only the resistors set the levels: mid is 10 * 3/4 = 7.5 V
// and the upper leg holds the other 2.5 V. Each capacitor's history must take the voltage across
// it, or the first step afterwards would start with a charging current.
TEST (DcOperatingPoint, LinearCircuitLoadsItsSolution)
{
    // a divider with a capacitor across its lower leg, and an output between two nodes
    CircuitCore c = makeCircuit ("V1 top 0 10\nR1 top mid 1k\nR2 mid 0 3k\nC1 mid 0 1u\nC2 top mid 2u\n"
                             ".output out mid\n.output across top mid\n");
    // Non-zero on purpose: the zeros checked after the solve then show that solveDc cleared them.
    c.history.capDelta.assign (2, 0.5);
    ASSERT_TRUE (c.solveDc());
    const double mid = 10.0 * 3000.0 / 4000.0;
    EXPECT_NEAR (c.history.outputValues[0], mid, 1e-4);
    EXPECT_NEAR (c.history.outputValues[1], 10.0 - mid, 1e-4);
    EXPECT_NEAR (c.history.capHistory[0], mid, 1e-4);
    EXPECT_NEAR (c.history.capHistory[1], 10.0 - mid, 1e-4);
    EXPECT_EQ (c.history.capDelta[0], 0.0);
    EXPECT_EQ (c.history.capDelta[1], 0.0);
    // and stepping on from it stays there
    EXPECT_EQ (testing::stepSamples (c, 20), 0);
    EXPECT_NEAR (c.history.outputValues[0], mid, 1e-4);
}

TEST (DcOperatingPoint, DiodeBiasMatchesItsClosedForm)
{
    CircuitCore c = makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\nC1 a 0 1u\n.model dm D(IS=2.52n N=1.752)\n"
                             ".output out a\n");
    // One core serves all three supplies, so each solve starts from what the last one left and
    // must still reach its own answer: about 0.65 V conducting, close to -5 V blocked, and about
    // 0.387 V where resistor and diode share the drop.
    for (double supply : { 5.0, -5.0, 0.4 })
    {
        c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount)] = supply;
        ASSERT_TRUE (c.solveDc());
        const double nvt = 1.752 * kVt;
        // Current in through the resistor minus the diode's current and the small leakages. Every
        // term falls as v rises, so there is a single root, and the bracket of -6 to 6 V contains
        // it for each supply.
        auto f = [&] (double v) { return (supply - v) / 1000.0 - 2.52e-9 * std::expm1 (v / nvt) - 1e-12 * v - (1e-9 + 1e-12) * v; };
        // Bisection: the midpoint replaces lo while the balance is positive and hi otherwise, so
        // the root stays between them. 200 halvings of 12 V go well past double resolution.
        double lo = -6.0, hi = 6.0;
        for (int k = 0; k < 200; ++k)
            (f (0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
        EXPECT_NEAR (c.history.portVoltages[0], lo, 1e-5) << supply;
        EXPECT_NEAR (c.history.capHistory[0], lo, 1e-5) << supply;
        // The operating point also becomes the past: the previous source values must equal the
        // present ones exactly, so that the solve leaves no source change behind.
        EXPECT_EQ (c.history.prevSourceValues, c.history.sourceValues);
        EXPECT_FALSE (c.matrix.levels[0][0].luValid);
        EXPECT_FALSE (c.schedule.prevPortsValid); // no predictor across a new operating point
    }
}

// Reads pairs of node name and voltage until one fails to parse. A file that cannot be opened
// gives an empty map instead of an error, so callers must check the size. A node listed twice
// keeps its last value.
std::map<std::string, double> operatingPoint (const std::string& deck = "stage-op")
{
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/tests/tr808/circuit/ngspice/" + deck + ".ref");
    std::map<std::string, double> volts;
    std::string node;
    double v;
    while (in >> node >> v)
        volts[node] = v;
    return volts;
}

TEST (DcOperatingPoint, TransistorStagesAgreeWithNgspice)
{
    const std::map<std::string, double> want = operatingPoint();
    // Without this check an empty map would skip the comparison loop and the test would pass
    // having compared nothing.
    ASSERT_EQ (want.size(), 6u);
    CircuitCore c = makeCircuit ("VCC vcc 0 15\nVIN in 0 0\nC1 in b 100n\nR1 vcc b 100k\nR2 b 0 22k\nRC vcc c 4.7k\n"
                             "RE e 0 1k\nC2 c 0 1n\nQ1 c b e qn\nR3 c f 10k\nQ2 0 f g qp\nRG vcc g 2.2k\n"
                             "D1 g h dsw\nRH h 0 3.3k\n"
                             ".model qn NPN(IS=1.1e-14 BF=300 BR=6 NF=1 NR=1 VAF=110 ISE=1e-14 NE=1.5)\n"
                             ".model qp PNP(IS=1.2e-14 BF=280 BR=6 NF=1 NR=1 VAF=90 ISE=2e-14 NE=1.5)\n"
                             ".model dsw D(IS=2.52n N=1.752)\n"
                             ".output b b\n.output c c\n.output e e\n.output f f\n.output g g\n.output h h\n");
    ASSERT_TRUE (c.solveDc());
    for (const auto& [node, volts] : want)
    {
        // Outputs carry the names of their nodes, so the reference file's keys find them. The
        // index is asserted non-negative before the cast, which would otherwise turn -1 into a
        // huge subscript.
        const int o = c.settings.netlist.output (node);
        ASSERT_GE (o, 0) << node;
        EXPECT_NEAR (c.history.outputValues[static_cast<size_t> (o)], volts, 2e-4) << node;
    }
}

TEST (DcOperatingPoint, OpAmpStagesAgreeWithNgspice)
{
    // a gain of three into a diode load, and an op-amp open-loop into its negative limit
    const std::map<std::string, double> want = operatingPoint ("opamp-op");
    ASSERT_EQ (want.size(), 6u);
    // R1 and R2 put p at 15 * 10/150 = 1 V, and X1 multiplies it by 1 + 20k/10k, so o sits near 3
    // V. X2 sees q at 15/28 = 0.54 V against p at 1 V; 1e5 times that difference is far past its
    // 13.5 V limit.
    CircuitCore c = makeCircuit ("VCC vcc 0 15\nR1 vcc p 140k\nR2 p 0 10k\nX1 p n o opamp 3meg 1e5 13.5 1\nR3 o n 20k\n"
                             "R4 n 0 10k\nD1 o d dsw\nR5 d 0 1k\nR6 vcc q 27k\nR7 q 0 1k\nX2 q p s opamp 3meg 1e5 13.5 1\n"
                             "R8 s 0 10k\n.model dsw D(IS=2.52n N=1.752)\n"
                             ".output p p\n.output n n\n.output o o\n.output d d\n.output q q\n.output s s\n");
    ASSERT_TRUE (c.solveDc());
    for (const auto& [node, volts] : want)
    {
        const int o = c.settings.netlist.output (node);
        ASSERT_GE (o, 0) << node;
        EXPECT_NEAR (c.history.outputValues[static_cast<size_t> (o)], volts, 2e-4) << node;
    }
}

TEST (DcOperatingPoint, FallbacksFindAComparatorHeldInItsTransition)
{
    // A comparator in negative feedback: its - input sees half its output through a 10k/10k divider,
    // its + input 1 V, a pull-up to 15 V feeds the output. Newton alone cycles between the two
    // flat sides of the transition.
    struct Case
    {
        const char* name;
        const char* vg;
        double vgValue;
        double pullUp;
        std::int64_t fewestIterations; // what the failed attempts before the one that succeeds cost
    };
    const Case cases[] = {
        // the direct attempt fails, source stepping succeeds
        { "source stepping", "1e-2", 1e-2, 10e3, 200 },
        // the direct attempt and the first step of source stepping fail; narrowing widened transitions succeeds
        { "comparator-width continuation", "5e-4", 5e-4, 1e3, 400 },
    };
    for (const Case& k : cases)
    {
        const std::string netlist = std::string ("VP vp 0 15\nR1 vp r 14k\nR2 r 0 1k\nB1 r m k 0 comparator vg=") + k.vg
                                    + "\nR3 vp k " + std::to_string (k.pullUp) + "\nR4 k m 10k\nR5 m 0 10k\nC1 m 0 1u\n"
                                    + ".output k k\n.output m m\n";
        CircuitCore c = makeCircuit (netlist);
        ASSERT_TRUE (c.solveDc()) << k.name;
        // The final voltages alone cannot tell which attempt succeeded. The iteration floor does:
        // a direct solution would stay below it.
        EXPECT_GE (c.stats.newtonIterations, k.fewestIterations) << k.name;
        // The divisor scales the width of the comparator's transition, so a solve that widened it
        // must put 1 back, or later steps would run with a softer comparator.
        EXPECT_EQ (c.settings.stepDivisor, 1.0) << k.name;
        // the output where pull-up, divider and comparator currents balance
        auto excess = [&] (double out) {
            // The + input is 15 * 1/15 = 1 V and the - input half the output, so the sink turns on
            // as the output passes 2 V. With the 10k pull-up about 1.2 mA must be sunk, l is about
            // 0.075, z about 2.5, and the output settles near 1.95 V.
            const double z = (1.0 - 0.5 * out) / k.vgValue;
            const double l = 1.0 / (1.0 + std::exp (z));
            return (15.0 - out) / k.pullUp - out / 20e3 - 0.016 * l * std::tanh (out / 0.15);
        };
        double lo = 0.0, hi = 15.0;
        for (int n = 0; n < 200; ++n)
            (excess (0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
        EXPECT_NEAR (c.history.outputValues[0], lo, 1e-3) << k.name;
        EXPECT_NEAR (c.history.outputValues[1], 0.5 * lo, 1e-3) << k.name;
        EXPECT_NEAR (c.history.capHistory[0], 0.5 * lo, 1e-3) << k.name;
    }
}

TEST (DcOperatingPoint, FailureLeavesTheStateAndSaysSoOnlyWhenAsked)
{
    CircuitCore c = makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\nC1 a 0 1u\n.model dm D(IS=1e-14)\n.output out a\n");
    c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount)] = 1.0;
    ASSERT_TRUE (c.solveDc());
    // Copied before the NaN goes in, so its histories hold finite numbers. A NaN that leaked into
    // the compared state would fail the equality checks, since NaN is unequal even to itself.
    const CircuitCore before = c;
    c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount)] =
        std::numeric_limits<double>::quiet_NaN();
    // TR808_DEBUG is read with the solver's other switches at start-up.
    const bool saved = solver::switches.dcDebug;
    // The second pass starts from the state the first failure left, so it also shows that failing
    // twice changes nothing.
    for (bool debug : { false, true })
    {
        solver::switches.dcDebug = debug;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE (c.solveDc());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ (said, debug ? "DC: Newton failed\n" : "");
        EXPECT_EQ (c.history.outputValues, before.history.outputValues);
        EXPECT_EQ (c.history.capHistory, before.history.capHistory);
        EXPECT_EQ (c.history.portVoltages, before.history.portVoltages);
        EXPECT_EQ (c.history.portCurrents, before.history.portCurrents);
        EXPECT_EQ (c.settings.stepDivisor, 1.0);
    }
    // The switches are global to the process, so the saved value goes back for the tests that run
    // later. The loop uses EXPECT, not ASSERT, so that a failed check still reaches this line.
    solver::switches.dcDebug = saved;
}

} // namespace
} // namespace tr808::circuit
