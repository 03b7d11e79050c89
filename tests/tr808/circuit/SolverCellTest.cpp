// The switching cell's solve: which circuits are cells, its agreement with the plain Newton iteration (an
// op-amp or a follower folded, and a fold whose pivots need row exchanges), its hand-over when a folded
// port leaves its window.

#include "SolverFixtures.h"
#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/detail/SolverCell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tr808::circuit
{
namespace
{

constexpr double kPi = 3.141592653589793;
constexpr double kRate = 192000.0;

const char* const kModels = ".model qn NPN(IS=1.1e-14 BF=300 BR=6 NF=1 NR=1 VAF=110 ISE=1e-14 NE=1.5)\n"
                            ".model dn D(IS=2.52n N=1.752 RS=0.568)\n";

/** A swing VCA: the envelope feeds the collector through a diode, the band drives the base, an emitter
    follower high-passes the collector. */
std::string followerCell()
{
    return std::string (kModels)
           + "VB b7 0 15\nVN nb7 0 -15\nVE env 0 input env\nVS band 0 input band\n"
             "R104 env l0 22k\nD12 l0 q18c dn\nC46 band q18b 0.022u\nR103 b7 r103 1meg\nR102 r103 q18b 1meg\n"
             "Q18 q18c q18b q18e qn\nR101 q18e 0 100\nC48 l0 l2 1500p\nC59 l2 q25b 1500p\nR124 l2 e25 22k\n"
             "R127 q25b 0 22k\nQ25 b7 q25b e25 qn\nR126 e25 nb7 22k\n.output out e25\n";
}

/** The same VCA with an op-amp high-pass of gain `gain` after it instead of the follower. */
std::string opampCell (double gain)
{
    return std::string (kModels)
           + "VB b7 0 15\nVE env 0 input env\nVS band 0 input band\n"
             "R90 env b2n 33k\nD11 b2n q17c dn\nC50 b2n 0 1500p\nC43 q17c 0 1500p\nC44 band q17b 0.022u\n"
             "R99 b7 r99 1meg\nR100 r99 q17b 1meg\nQ17 q17c q17b q17e qn\nR98 q17e 0 100\n"
             "C51 b2n a51 1000p\nR107 o5b a51 18k\nC52 a51 p5b 1000p\nR113 p5b 0 18k\n"
             "X5B p5b n5b o5b opamp 3meg 1e5 13.5 1\nR114 o5b n5b "
           + std::to_string (39.0 * (gain - 1.0)) + "k\nR115 n5b 0 39k\n.output out o5b\n";
}

/** A diode behind 1 Mohm on the input of an op-amp of gain 10, which drives a transistor's base through
    1 kohm: while the diode is off, a volt across it moves the transistor's port currents a thousand times
    more than its own, so the junctions' first pivot is far too small to take without a row exchange. */
std::string exchangingCell()
{
    return std::string (kModels)
           + "VB b7 0 15\nVE env 0 input env\nVS band 0 input band\nR1 band a 1meg\nD1 a 0 dn\n"
             "Q1 b7 qb qe qn\nR5 qe 0 1k\nX1 a n1 o1 opamp 3meg 1e5 13.5 1\nR2 o1 n1 9k\nR3 n1 0 1k\n"
             "R4 o1 qb 1k\nR6 env 0 1k\n.output out qe\n";
}

/** An envelope that jumps up and decays every 25 ms, and a band of three square-ish tones. */
void drive (CircuitCore& c, int n, double envelope)
{
    const double t = n / kRate;
    const double phase = std::fmod (t, 0.025);
    double* u = c.history.sourceValues.data() + c.sizes.constantSourceCount;
    u[0] = envelope * std::exp (-phase / 0.006);
    u[1] = 0.3 * std::tanh (4.0 * std::sin (2.0 * kPi * 558.3 * t)) + 0.2 * std::tanh (4.0 * std::sin (2.0 * kPi * 823.6 * t))
           + 0.1 * std::sin (2.0 * kPi * 3100.0 * t);
}

struct Outcome
{
    std::vector<double> out;
    std::int64_t cellSteps = 0, fallbacks = 0, folds = 0, exchanges = 0, failed = 0, linear = 0;
};

Outcome run (const std::string& text, double envelope, int samples)
{
    CircuitCore c = testing::makeCircuit (text, kRate);
    c.prepare();
    drive (c, 0, envelope);
    EXPECT_TRUE (c.solveDc());
    Outcome r;
    for (int n = 0; n < samples; ++n)
    {
        drive (c, n, envelope);
        if (c.stepSample() == StepResult::failed)
            ++r.failed;
        r.out.push_back (c.history.outputValues[0]);
    }
    r.cellSteps = c.stats.cellSteps;
    r.fallbacks = c.stats.cellFallbacks;
    r.folds = c.stats.cellFolds;
    r.exchanges = c.stats.cellExchanges;
    r.linear = c.stats.linearSteps;
    return r;
}

Outcome runWith (const std::string& text, double envelope, int samples, bool cellOff)
{
    solver::Switches s = solver::switches;
    s.cellOff = cellOff;
    testing::ScopedSwitches scoped (s);
    return run (text, envelope, samples);
}

TEST (SwitchingCell, ShapeFollowsTheDevicesAndTheirPorts)
{
    struct Case
    {
        const char* what;
        std::string text;
        int junctions, folded;
    };
    const Case cases[] = {
        { "diode, transistor and follower", followerCell(), 3, 2 },
        { "a diode and a follower, no transistor before it",
          std::string (kModels) + "VB b7 0 15\nVS in 0 input s\nR1 in a 10k\nD1 a 0 dn\nQ1 b7 a e qn\nR2 e 0 22k\n", 0, 0 },
        { "diode, transistor and an op-amp", opampCell (2.0), 3, 3 },
        { "a diode alone", "VS in 0 input s\nR1 in a 1k\nD1 a 0 dn\n.model dn D(IS=1e-12)\n", 0, 0 },
        { "two op-amps", opampCell (2.0) + "X2 o5b n2 o2 opamp 3meg 1e5 13.5 1\nR2 o2 n2 10k\nR3 n2 0 10k\n", 0, 0 },
        { "a JFET beside the cell", opampCell (2.0) + "J1 b7 o5b nj nj\n.model nj NJF(VTO=-2 BETA=1e-3)\n", 0, 0 },
        { "a transistor after the op-amp's ports", opampCell (2.0) + "Q25 b7 o5b e25 qn\nR126 e25 0 22k\n", 0, 0 },
    };
    for (const Case& k : cases)
    {
        CircuitCore c = testing::makeCircuit (k.text, kRate);
        EXPECT_EQ (c.devices.cell.junctions, k.junctions) << k.what;
        EXPECT_EQ (c.devices.cell.folded, k.folded) << k.what;
        EXPECT_EQ (c.matrix.levels[0][0].cell.ready, k.folded == 3) << k.what; // a follower folds at its first step
    }
}

/** How far below the plain run's level (its RMS about its first value) the RMS difference of two runs lies,
    in dB. */
double decibelsBelow (const Outcome& a, const Outcome& plain)
{
    double level = 0.0, difference = 0.0;
    for (size_t n = 0; n < plain.out.size(); ++n)
    {
        level += (plain.out[n] - plain.out[0]) * (plain.out[n] - plain.out[0]);
        difference += (a.out[n] - plain.out[n]) * (a.out[n] - plain.out[n]);
    }
    return 10.0 * std::log10 (level / std::max (difference, 1e-300));
}

TEST (SwitchingCell, AgreesWithThePlainNewtonIteration)
{
    struct Case
    {
        const char* what;
        std::string text;
        double envelope;
    };
    const Case cases[] = {
        { "op-amp", opampCell (2.0), 10.0 },
        { "op-amp, quiet", opampCell (2.0), 2.0 },
        { "follower", followerCell(), 10.0 },
        { "follower, quiet", followerCell(), 2.0 },
    };
    constexpr int kSamples = 19200; // 0.1 s: four envelopes
    for (const Case& k : cases)
    {
        const Outcome cell = runWith (k.text, k.envelope, kSamples, false);
        const Outcome plain = runWith (k.text, k.envelope, kSamples, true);
        EXPECT_GT (cell.cellSteps, kSamples / 2) << k.what; // the linear model and the edges take the rest
        EXPECT_LT (cell.fallbacks, cell.cellSteps / 20) << k.what; // the envelope's jumps slew the op-amp
        EXPECT_EQ (plain.cellSteps, 0) << k.what;
        EXPECT_EQ (cell.failed, 0) << k.what;
        EXPECT_LT (cell.folds, cell.cellSteps / 10) << k.what; // a follower's fold outlasts many steps
        const double below = decibelsBelow (cell, plain);
        EXPECT_GE (below, 80.0) << k.what;
    }
}

TEST (SwitchingCell, FactorsWithRowExchangesWhereAPivotIsTooSmallAndStillAgrees)
{
    constexpr int kSamples = 19200;
    const Outcome cell = runWith (exchangingCell(), 0.0, kSamples, false);
    const Outcome plain = runWith (exchangingCell(), 0.0, kSamples, true);
    const Outcome usual = runWith (opampCell (2.0), 10.0, kSamples, false);
    ASSERT_EQ (CircuitCore (testing::makeCircuit (exchangingCell(), kRate)).devices.cell.folded, 3);
    EXPECT_GT (cell.cellSteps, kSamples / 2);
    EXPECT_GT (cell.exchanges, 0);
    EXPECT_EQ (usual.exchanges, 0); // the usual cells' pivots need none
    EXPECT_EQ (cell.failed, 0);
    EXPECT_GE (decibelsBelow (cell, plain), 80.0);
}

TEST (SwitchingCell, HandsTheStepOverWhenAFoldedPortLeavesItsWindow)
{
    // a gain of 6 drives the op-amp beyond its windows (slewing, then clipping) on every envelope; the plain
    // iteration takes those steps and the cell the rest
    constexpr int kSamples = 9600;
    const Outcome overdriven = runWith (opampCell (6.0), 10.0, kSamples, false);
    const Outcome plain = runWith (opampCell (6.0), 10.0, kSamples, true);
    EXPECT_GT (overdriven.fallbacks, 0);
    EXPECT_GT (overdriven.cellSteps, 0);
    EXPECT_EQ (overdriven.failed, 0);
    double top = 0.0;
    for (const double x : plain.out)
        top = std::max (top, std::fabs (x));
    EXPECT_GT (top, 13.0); // it clipped
    const double below = decibelsBelow (overdriven, plain);
    EXPECT_GE (below, 60.0);

    // and straight from a start beyond the output stage's reach
    CircuitCore c = testing::makeCircuit (opampCell (2.0), kRate);
    std::vector<double> v (static_cast<size_t> (c.sizes.portCount), 0.0),
        i (static_cast<size_t> (c.sizes.portCount), 0.0), open (static_cast<size_t> (c.sizes.portCount) + 1, 0.0);
    v[static_cast<size_t> (c.devices.cell.junctions) + 1] = 1.0; // 1e5 times the input: far beyond
    std::int64_t iterations = 0;
    EXPECT_EQ (solver::cellNewton (c, c.matrix.levels[0][0], open.data(), v.data(), i.data(), iterations),
               solver::CellResult::handOver);
    EXPECT_EQ (iterations, 0);
}

TEST (ReferenceSolve, TakesNeitherTheCellNorLinearModeNorALoosenedTolerance)
{
    solver::Switches s = solver::switches;
    s.reference = true;
    const testing::ScopedSwitches scoped (s);
    const Outcome reference = run (opampCell (2.0), 10.0, 9600);
    EXPECT_EQ (reference.cellSteps, 0);
    EXPECT_EQ (reference.linear, 0);
    Circuit c;
    const double own = c.tolerance();
    c.scaleTolerances (100.0);
    EXPECT_EQ (c.tolerance(), own);
    EXPECT_EQ (c.toleranceScale(), 1.0);

    s.reference = false;
    const testing::ScopedSwitches accelerated (s);
    const Outcome fast = run (opampCell (2.0), 10.0, 9600);
    EXPECT_GT (fast.cellSteps, 0);
    EXPECT_GT (fast.linear, 0);
    c.scaleTolerances (100.0);
    EXPECT_EQ (c.tolerance(), 100.0 * own);
    EXPECT_EQ (c.toleranceScale(), 100.0);
}

TEST (SwitchingCell, FoldedWindowsExcludeNaN)
{
    CircuitCore c = testing::makeCircuit (opampCell (2.0), kRate);
    std::vector<double> v (static_cast<size_t> (c.sizes.portCount), 0.0);
    EXPECT_TRUE (solver::foldedInside (c, v.data()));
    v[static_cast<size_t> (c.devices.cell.junctions) + 1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE (solver::foldedInside (c, v.data()));
}

} // namespace
} // namespace tr808::circuit
