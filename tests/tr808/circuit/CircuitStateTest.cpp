/*
 * Sets the internals of CircuitCore by hand rather than by running it, to pin down what its state,
 * setters, linear mode and copies must keep. Circuits come from builtCircuit(), which parses,
 * loads and builds a small netlist, so vectors have their sizes before a test fills them. Setters
 * take a value and mark the circuit dirty; build() then carries it into the matrices and ends a
 * linear run. state() and setState() have to agree with the ring of recent steps and its flags.
 */
#include "SolverFixtures.h"

#include "tr808/circuit/detail/CircuitCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace tr808::circuit;
using tr808::circuit::testing::addElement;
using tr808::circuit::testing::nodeOf;
using tr808::circuit::testing::sameBits;

namespace
{
const char* kNetlist = ".model d0 D\n.input trig\n.control level 0.5\n.control sw 0\n"
                       "V1 vcc 0 9\nV2 in 0 input trig\nR1 vcc a 10k\nD1 in a d0\nP1 a w 0 10k level\n"
                       "S1 w 0 sw 1k 1meg\nC1 a 0 1u\nC2 w 0 1n\nX1 w o o opamp 1meg\nR2 o 0 10k\n.output out o\n";

CircuitCore builtCircuit (const char* text = kNetlist)
{
    CircuitCore c;
    c.load (Netlist::parse (text, {}));
    c.build();
    return c;
}
} // namespace

TEST (CircuitState, RoundTripsExactly)
{
    CircuitCore source = builtCircuit();
    ASSERT_EQ (source.sizes.capCount, 3); // C1, C2 and the op-amp's pole
    for (size_t k = 0; k < source.history.capHistory.size(); ++k)
    {
        // These fractions need the full double mantissa, so a pass through float or rounded text
        // would change bits.
        source.history.capHistory[k] = 0.1 + 1.0 / 3.0 * static_cast<double> (k);
        source.history.capDelta[k] = -1e-7 * std::sqrt (2.0 + static_cast<double> (k));
    }
    source.history.portVoltages[0] = 0.123456789012345;
    source.history.sourceValues[1] = 4.25;
    const CircuitCore::State saved = source.state();

    // The target is built from the same text because setState() takes a vector only when its size
    // matches.
    CircuitCore target = builtCircuit();
    target.setState (saved);
    const CircuitCore::State back = target.state();
    EXPECT_TRUE (sameBits (back.capHistory, saved.capHistory));
    EXPECT_TRUE (sameBits (back.capDelta, saved.capDelta));
    EXPECT_TRUE (sameBits (back.portVoltages, saved.portVoltages));
    EXPECT_TRUE (sameBits (back.sourceValues, saved.sourceValues));
    EXPECT_TRUE (sameBits (target.history.prevSourceValues, saved.sourceValues));
}

TEST (CircuitState, StateSyncsPendingCapacitorsFromTheRing)
{
    CircuitCore c = builtCircuit();
    const auto& full = c.matrix.levels[0][0];
    // The ring is a flat array of rows, ringStride doubles apart, with capacitor k in column k.
    // capsStale says that capHistory and capDelta lag behind it, so state() has to fold the two
    // latest rows in first; it then clears the flag, and so changes the circuit it reads.
    const size_t stride = static_cast<size_t> (c.history.ringStride);
    c.history.ringCurrent = 2;
    c.history.ringPrevious = 1;
    c.history.ringNext = 0;
    for (size_t k = 0; k < 3; ++k)
    {
        c.history.capRing[2 * stride + k] = 0.5 + static_cast<double> (k);  // latest
        c.history.capRing[1 * stride + k] = 0.25 - static_cast<double> (k); // one step before
    }
    c.history.capsStale = true;
    const CircuitCore::State s = c.state();
    EXPECT_FALSE (c.history.capsStale);
    for (size_t k = 0; k < 3; ++k)
    {
        const double latest = 0.5 + static_cast<double> (k), before = 0.25 - static_cast<double> (k);
        const double f = full.capVoltageFactor[k];
        // Backward Euler needs the latest voltage alone, the trapezoidal rule both steps and half
        // their difference. For k = 0, with 0.5 and 0.25, the trapezoidal history is f * 0.75 and
        // the delta 0.125; for k = 2, with 2.5 and -1.75, Euler gives f * 2.5 and 4.25.
        if (full.capEuler[k])
        {
            EXPECT_EQ (s.capHistory[k], f * latest) << k;
            EXPECT_EQ (s.capDelta[k], latest - before) << k;
        }
        else
        {
            EXPECT_EQ (s.capHistory[k], f * (latest + before)) << k;
            EXPECT_EQ (s.capDelta[k], (latest - before) * 0.5) << k;
        }
    }
    EXPECT_EQ (full.capEuler, (std::vector<unsigned char> { 0, 0, 1 })); // the pole is backward Euler
}

TEST (CircuitState, SizesThatDifferLeaveTheirPartAlone)
{
    CircuitCore c = builtCircuit();
    c.linear.active = true;
    c.schedule.currentsFresh = c.history.ringFresh = c.history.capsStale = true;
    for (auto& set : c.matrix.levels)
        for (auto& level : set)
            level.luValid = true;
    const std::vector<double> sources = c.history.sourceValues;

    // Each vector is judged on its own: the three capacitor values fit and are taken, while a
    // misfit beside them does not reject the whole state.
    CircuitCore::State s;
    s.capHistory.assign (3, 1.5);
    s.capDelta.assign (2, 9.0);    // wrong size
    s.portVoltages.assign (2, 9.0); // wrong size
    c.setState (s);
    EXPECT_EQ (c.history.capHistory, (std::vector<double> { 1.5, 1.5, 1.5 }));
    EXPECT_EQ (c.history.capDelta, (std::vector<double> { 0, 0, 0 }));
    EXPECT_EQ (c.history.portVoltages, (std::vector<double> (static_cast<size_t> (c.sizes.portCount), 0.0)));
    EXPECT_EQ (c.history.sourceValues, sources); // the cold-start state carries no sources
    EXPECT_FALSE (c.linear.active);
    EXPECT_FALSE (c.schedule.currentsFresh);
    EXPECT_FALSE (c.history.ringFresh);
    // Were this left set, the next state() would overwrite the restored history from old ring
    // rows.
    EXPECT_FALSE (c.history.capsStale);
    for (auto& set : c.matrix.levels)
        for (auto& level : set)
            EXPECT_FALSE (level.luValid);
    // A new state drops the factors but not the matrices behind them, so no rebuild is asked for.
    EXPECT_FALSE (c.settings.dirty);
    EXPECT_TRUE (c.matrix.levels[0][0].built);
}

TEST (CircuitSetters, MarkForRebuildOnlyWhenAValueChanges)
{
    // Being constexpr and used only by value, nan can be read in the lambdas without a capture,
    // which keeps them convertible to the plain function pointer in Row.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char* what;
        void (*apply) (CircuitCore&);
        bool dirty;
    };
    const Row rows[] = {
        { "same rate", [] (CircuitCore& c) { c.setRate (96000.0); }, false },
        { "other rate", [] (CircuitCore& c) { c.setRate (44100.0); }, true },
        { "NaN rate", [] (CircuitCore& c) { c.setRate (nan); }, true },
        { "same control", [] (CircuitCore& c) { c.setControl (0, 0.5); }, false },
        { "other control", [] (CircuitCore& c) { c.setControl (1, 1.0); }, true },
        { "NaN control", [] (CircuitCore& c) { c.setControl (0, nan); }, true },
        { "negative index", [] (CircuitCore& c) { c.setControl (-1, 0.9); }, false },
        { "index past the controls", [] (CircuitCore& c) { c.setControl (2, 0.9); }, false },
        { "same pole rule", [] (CircuitCore& c) { c.setPoleTrap (false); }, false },
        { "pole trap on", [] (CircuitCore& c) { c.setPoleTrap (true); }, true },
    };
    for (const Row& row : rows)
    {
        CircuitCore c = builtCircuit();
        const auto controls = c.settings.controlValues;
        row.apply (c);
        EXPECT_EQ (c.settings.dirty, row.dirty) << row.what;
        if (! row.dirty)
        {
            EXPECT_EQ (c.settings.rate, 96000.0) << row.what;
            EXPECT_EQ (c.settings.controlValues, controls) << row.what;
        }
    }
    // NaN differs from itself: every call marks the circuit again.
    CircuitCore c = builtCircuit();
    c.setRate (nan);
    c.settings.dirty = false;
    c.setRate (nan);
    EXPECT_TRUE (c.settings.dirty);
}

TEST (CircuitSetters, PoleTrapSwitchesOnlyPoleCapacitors)
{
    Netlist n;
    // The three capacitors have the same value and each goes to ground, so the name alone decides
    // the rule: c1 is trapezoidal, the other two start as backward Euler.
    for (const char* name : { "c1", "cx1_pole", "c2_float" })
    {
        addElement (n, 'C', name, { nodeOf (n, std::string ("n") + name), 0 }, 1e-9);
    }
    CircuitCore c;
    c.load (n);
    c.build();
    EXPECT_EQ (c.matrix.capEuler, (std::vector<unsigned char> { 0, 1, 1 }));
    c.setPoleTrap (true);
    EXPECT_EQ (c.matrix.capEuler, (std::vector<unsigned char> { 0, 0, 1 }));
    EXPECT_TRUE (c.settings.dirty);
    c.build();
    EXPECT_EQ (c.matrix.levels[0][0].capEuler, (std::vector<unsigned char> { 0, 0, 1 }));
    c.setPoleTrap (true);
    EXPECT_FALSE (c.settings.dirty);
    c.setPoleTrap (false);
    EXPECT_EQ (c.matrix.capEuler, (std::vector<unsigned char> { 0, 1, 1 }));
}

TEST (CircuitSetters, ControlChangeReachesTheStampsAtTheNextBuild)
{
    CircuitCore c = builtCircuit();
    const auto before = c.matrix.nodalMatrix;
    c.setControl (c.settings.netlist.control ("sw"), 1.0);
    EXPECT_EQ (c.matrix.nodalMatrix, before);
    c.build();
    const size_t n = static_cast<size_t> (c.sizes.matrixSize);
    // Ground is node 0 and has no matrix row, hence the minus one. S1 joins w to ground, so its
    // conductance alone moves this diagonal entry, from 1 / 1meg = 1e-6 to 1 / 1k = 1e-3.
    const size_t w = static_cast<size_t> (c.settings.netlist.node ("w") - 1);
    EXPECT_NEAR (c.matrix.nodalMatrix[w * n + w] - before[w * n + w], 1e-3 - 1e-6, 1e-15);
}

// A linear run of runLength steps ends with the given backoff; countdown and nextBackoff are what
// must follow.
struct LeaveCase
{
    std::int64_t runLength;
    int backoff;
    int countdown;
    int nextBackoff;
};

class CircuitLeaveLinear : public ::testing::TestWithParam<LeaveCase>
{
};

// Leaving linear mode takes the port voltages of the last step and works out the currents as point
// current + conductance * (voltage - point voltage), with the conductance stored row by row. For
// ports 0.6 and 0.3 that is 0.001 + 0.1 * 0.1 + 0.02 * 0.05 = 0.012 and 0.002 + 0.03 * 0.1 + 0.4 *
// 0.05 = 0.025.
TEST_P (CircuitLeaveLinear, HandsBackPortsAndSchedulesTheNextAttempt)
{
    const LeaveCase& lc = GetParam();
    CircuitCore c = builtCircuit (".model d0 D\nV1 a 0 1\nR1 a b 1k\nD1 b 0 d0\nD2 b c d0\nR2 c 0 1k\n");
    ASSERT_EQ (c.sizes.portCount, 2);
    auto& lin = c.linear;
    lin.active = true;
    lin.runLength = lc.runLength;
    lin.backoff = lc.backoff;
    lin.pointVoltages = { 0.5, 0.25 };
    lin.pointCurrents = { 1e-3, 2e-3 };
    lin.pointConductance = { 0.1, 0.02, 0.03, 0.4 };
    lin.latestPorts = { 0.55, 0.2 }; // kept when the run never stepped
    // Port voltages share the ring row with the capacitors, starting at ringPortColumn.
    const size_t row = static_cast<size_t> (c.history.ringCurrent * c.history.ringStride + c.history.ringPortColumn);
    c.history.capRing[row] = 0.6;
    c.history.capRing[row + 1] = 0.3;
    c.schedule.prevPortsValid = c.schedule.currentsFresh = true;

    EXPECT_EQ (c.leaveLinear(), lc.countdown);
    EXPECT_EQ (lin.countdown, lc.countdown);
    EXPECT_EQ (lin.backoff, lc.nextBackoff);
    EXPECT_FALSE (lin.active);
    EXPECT_FALSE (c.schedule.prevPortsValid);
    EXPECT_FALSE (c.schedule.currentsFresh);
    // With no step taken the ring holds nothing from this run, so latestPorts counts instead.
    const std::vector<double> ports = lc.runLength >= 1 ? std::vector<double> { 0.6, 0.3 } : std::vector<double> { 0.55, 0.2 };
    EXPECT_EQ (c.history.portVoltages, ports);
    EXPECT_DOUBLE_EQ (c.history.portCurrents[0], 1e-3 + 0.1 * (ports[0] - 0.5) + 0.02 * (ports[1] - 0.25));
    EXPECT_DOUBLE_EQ (c.history.portCurrents[1], 2e-3 + 0.03 * (ports[0] - 0.5) + 0.4 * (ports[1] - 0.25));
}

// The runs of up to four steps count as failures: the wait is the old backoff, which then doubles
// up to a limit of 4096, so 3000 does not reach 6000. The runs of five steps or more get a
// countdown of 1 and reset the backoff to 8, however large it was.
INSTANTIATE_TEST_SUITE_P (CircuitCore,
                          CircuitLeaveLinear,
                          ::testing::Values (LeaveCase { 0, 8, 8, 16 }, LeaveCase { 4, 64, 64, 128 },
                                             LeaveCase { 3, 3000, 3000, 4096 }, LeaveCase { 5, 512, 1, 8 },
                                             LeaveCase { 257, 4096, 1, 8 }));

TEST (CircuitBuild, RebuildEndsLinearModeWithoutCountingAFailure)
{
    CircuitCore c = builtCircuit (".model d0 D\nV1 a 0 1\nR1 a b 1k\nD1 b 0 d0\n");
    auto& lin = c.linear;
    // Through leaveLinear() a three-step run with backoff 64 would wait 64 and raise the backoff
    // to 128. A rebuild says nothing about how well the linear model did, so the backoff stays and
    // the countdown is 1.
    lin.active = true;
    lin.runLength = 3;
    lin.backoff = 64;
    lin.countdown = 0;
    lin.pointVoltages = { 0.5 };
    lin.pointCurrents = { 1e-3 };
    lin.pointConductance = { 0.1 };
    lin.latestPorts = { 0.0 };
    c.history.capRing[static_cast<size_t> (c.history.ringCurrent * c.history.ringStride + c.history.ringPortColumn)] =
        0.52;
    c.setRate (48000.0);
    c.build();
    EXPECT_FALSE (lin.active);
    EXPECT_EQ (lin.backoff, 64);
    EXPECT_EQ (lin.countdown, 1);
    EXPECT_EQ (c.history.portVoltages[0], 0.52);
    EXPECT_EQ (c.matrix.levels[0][0].step, 1.0 / 48000.0);
}

TEST (CircuitCopy, CopiedFactorisationSolvesLikeTheOriginal)
{
    CircuitCore c = builtCircuit (".model d0 D\nV1 a 0 1\nR1 a b 1k\nD1 b c d0\nD2 c 0 d0\nR2 c 0 2k\nC1 b 0 1n\n");
    ASSERT_EQ (c.sizes.portCount, 2);
    c.scratch.jacobian = { 0.02, 0.0, 0.0, 0.03 };
    ASSERT_TRUE (c.factor<2> (c.matrix.levels[0][0]));
    auto copy = std::make_unique<CircuitCore> (c);
    double a[2] = { 0.1, -0.2 };
    double b[2] = { 0.1, -0.2 };
    c.solveActive<2> (c.matrix.levels[0][0], a);
    copy->solveActive<2> (copy->matrix.levels[0][0], b);
    EXPECT_EQ (a[0], b[0]);
    EXPECT_EQ (a[1], b[1]);
    EXPECT_TRUE (copy->matrix.levels[0][0].luValid);
    CircuitCore moved = std::move (*copy);
    // With the source of the move destroyed first, a pointer left into it would dangle, so the
    // moved circuit has to own its factors.
    copy.reset();
    double m[2] = { 0.1, -0.2 };
    moved.solveActive<2> (moved.matrix.levels[0][0], m);
    EXPECT_EQ (m[0], a[0]);
    EXPECT_EQ (m[1], a[1]);
}
