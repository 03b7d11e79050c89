#include "SolverFixtures.h"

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

constexpr double kVt = 0.025864186;

TEST (DcOperatingPoint, LinearCircuitLoadsItsSolution)
{
    // a divider with a capacitor across its lower leg, and an output between two nodes
    Circuit c = makeCircuit ("V1 top 0 10\nR1 top mid 1k\nR2 mid 0 3k\nC1 mid 0 1u\nC2 top mid 2u\n"
                             ".output out mid\n.output across top mid\n");
    c.capDelta.assign (2, 0.5);
    ASSERT_TRUE (c.solveDc());
    const double mid = 10.0 * 3000.0 / 4000.0;
    EXPECT_NEAR (c.outputValues[0], mid, 1e-4);
    EXPECT_NEAR (c.outputValues[1], 10.0 - mid, 1e-4);
    EXPECT_NEAR (c.capHistory[0], mid, 1e-4);
    EXPECT_NEAR (c.capHistory[1], 10.0 - mid, 1e-4);
    EXPECT_EQ (c.capDelta[0], 0.0);
    EXPECT_EQ (c.capDelta[1], 0.0);
    // and stepping on from it stays there
    for (int k = 0; k < 20; ++k)
        c.stepRest();
    EXPECT_NEAR (c.outputValues[0], mid, 1e-4);
}

TEST (DcOperatingPoint, DiodeBiasMatchesItsClosedForm)
{
    Circuit c = makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\nC1 a 0 1u\n.model dm D(IS=2.52n N=1.752)\n"
                             ".output out a\n");
    for (double supply : { 5.0, -5.0, 0.4 })
    {
        c.sourceValues[(size_t) c.constantSourceCount] = supply;
        ASSERT_TRUE (c.solveDc());
        const double nvt = 1.752 * kVt;
        auto f = [&] (double v) { return (supply - v) / 1000.0 - 2.52e-9 * std::expm1 (v / nvt) - 1e-12 * v - (1e-9 + 1e-12) * v; };
        double lo = -6.0, hi = 6.0;
        for (int k = 0; k < 200; ++k)
            (f (0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
        EXPECT_NEAR (c.portVoltages[0], lo, 1e-5) << supply;
        EXPECT_NEAR (c.capHistory[0], lo, 1e-5) << supply;
        EXPECT_EQ (c.prevSourceValues, c.sourceValues);
        EXPECT_FALSE (c.levels[0][0].luValid);
        EXPECT_FALSE (c.prevPortsValid); // no predictor across a new operating point
    }
}

std::map<std::string, double> operatingPoint()
{
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/tests/tr808/circuit/ngspice/stage-op.ref");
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
    ASSERT_EQ (want.size(), 6u);
    Circuit c = makeCircuit ("VCC vcc 0 15\nVIN in 0 0\nC1 in b 100n\nR1 vcc b 100k\nR2 b 0 22k\nRC vcc c 4.7k\n"
                             "RE e 0 1k\nC2 c 0 1n\nQ1 c b e qn\nR3 c f 10k\nQ2 0 f g qp\nRG vcc g 2.2k\n"
                             "D1 g h dsw\nRH h 0 3.3k\n"
                             ".model qn NPN(IS=1.1e-14 BF=300 BR=6 NF=1 NR=1 VAF=110 ISE=1e-14 NE=1.5)\n"
                             ".model qp PNP(IS=1.2e-14 BF=280 BR=6 NF=1 NR=1 VAF=90 ISE=2e-14 NE=1.5)\n"
                             ".model dsw D(IS=2.52n N=1.752)\n"
                             ".output b b\n.output c c\n.output e e\n.output f f\n.output g g\n.output h h\n");
    ASSERT_TRUE (c.solveDc());
    for (const auto& [node, volts] : want)
    {
        const int o = c.netlist.output (node);
        ASSERT_GE (o, 0) << node;
        EXPECT_NEAR (c.outputValues[(size_t) o], volts, 2e-4) << node;
    }
}

TEST (DcOperatingPoint, FailureLeavesTheStateAndSaysSoOnlyWhenAsked)
{
    Circuit c = makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\nC1 a 0 1u\n.model dm D(IS=1e-14)\n.output out a\n");
    c.sourceValues[(size_t) c.constantSourceCount] = 1.0;
    ASSERT_TRUE (c.solveDc());
    const Circuit before = c;
    c.sourceValues[(size_t) c.constantSourceCount] = std::numeric_limits<double>::quiet_NaN();
    for (bool debug : { false, true })
    {
        if (debug)
            setenv ("TR808_DEBUG", "", 1);
        else
            unsetenv ("TR808_DEBUG");
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE (c.solveDc());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ (said, debug ? "DC: Newton failed\n" : "");
        EXPECT_EQ (c.outputValues, before.outputValues);
        EXPECT_EQ (c.capHistory, before.capHistory);
        EXPECT_EQ (c.portVoltages, before.portVoltages);
        EXPECT_EQ (c.portCurrents, before.portCurrents);
        EXPECT_EQ (c.stepDivisor, 1.0);
    }
    unsetenv ("TR808_DEBUG");
}

} // namespace
} // namespace tr808::circuit
