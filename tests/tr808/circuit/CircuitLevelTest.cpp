#include "SolverFixtures.h"
#include "tr808/circuit/detail/CircuitSteps.h"

#include "tr808/circuit/detail/CircuitCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace tr808::circuit;
using tr808::circuit::testing::makeCircuit;
using tr808::circuit::testing::addElement;
using tr808::circuit::testing::nodeOf;

TEST (CircuitLevels, RcCompanionConductancesAndDecayPerStep)
{
    CircuitCore c = makeCircuit ("R1 a 0 1k\nC1 a 0 1u\n");
    c.prepare();
    const double h = 1.0 / 96000.0;
    const double rc = 1e-3;
    for (int d = 0; d < 4; ++d)
    {
        const double step = h / std::pow (4.0, d);
        const auto& trap = c.matrix.levels[0][d];
        const auto& euler = c.matrix.levels[1][d];
        EXPECT_EQ (trap.capEuler[0], 0);
        EXPECT_EQ (euler.capEuler[0], 1);
        EXPECT_DOUBLE_EQ (trap.capConductance[0], 2e-6 / step);
        EXPECT_DOUBLE_EQ (euler.capConductance[0], 1e-6 / step);
        EXPECT_DOUBLE_EQ (trap.capVoltageFactor[0], 1.0 / (2.0 * trap.capConductance[0]));
        EXPECT_DOUBLE_EQ (euler.capVoltageFactor[0], 1.0 / euler.capConductance[0]);
        // Decay of the history current per step: the trapezoidal and backward-Euler rules for an RC.
        // (The 1e-9 S minimum conductance shifts them by about a millionth.)
        const double k = step / (2.0 * rc);
        EXPECT_NEAR (trap.capByCap[0], (1.0 - k) / (1.0 + k), 1e-7) << d;
        EXPECT_NEAR (euler.capByCap[0], 1.0 / (1.0 + step / rc), 1e-7) << d;
        const double gt = trap.capConductance[0], ge = euler.capConductance[0], gr = 1e-3 + 1e-9;
        EXPECT_NEAR (trap.capByCap[0], 2.0 * gt / (gt + gr) - 1.0, 1e-14) << d;
        EXPECT_NEAR (euler.capByCap[0], ge / (ge + gr), 1e-14) << d;
    }
    // The figures for the full step at 96 kHz.
    EXPECT_DOUBLE_EQ (c.matrix.levels[0][0].capConductance[0], 0.192);
    EXPECT_DOUBLE_EQ (c.matrix.levels[0][0].capVoltageFactor[0], 1.0 / 0.384);
    EXPECT_NEAR (c.matrix.levels[0][0].capByCap[0], 0.384 / (0.192 + 0.001 + 1e-9) - 1.0, 1e-15);
    EXPECT_NEAR (c.matrix.levels[0][0].capByCap[0], 0.9896373, 1e-7);
    EXPECT_DOUBLE_EQ (c.matrix.levels[1][0].capConductance[0], 0.096);
    EXPECT_NEAR (c.matrix.levels[1][0].capByCap[0], 0.096 / (0.096 + 0.001 + 1e-9), 1e-15);
    EXPECT_NEAR (c.matrix.levels[1][0].capByCap[0], 0.9896907, 1e-7);
}

TEST (CircuitLevels, FloatCapacitorStaysEulerInTheTrapezoidalSet)
{
    CircuitCore c;
    Netlist n;
    for (const char* name : { "c1", "c2_float", "cx_pole" })
    {
        const std::vector<int> nodes = { nodeOf (n, std::string ("n") + name), 0 };
        addElement (n, 'C', name, nodes, 1e-9);
        addElement (n, 'R', std::string ("r") + name, nodes, 1e3);
    }
    c.load (n);
    c.build();
    c.prepare();
    EXPECT_EQ (c.matrix.levels[0][0].capEuler, (std::vector<unsigned char> { 0, 1, 1 }));
    EXPECT_EQ (c.matrix.levels[0][3].capEuler, (std::vector<unsigned char> { 0, 1, 1 }));
    EXPECT_EQ (c.matrix.levels[1][2].capEuler, (std::vector<unsigned char> { 1, 1, 1 }));
}

TEST (CircuitLevels, PortRowsGiveTheTheveninView)
{
    // 5 V through 1k into a diode port at b; the port current leaves the network at b.
    CircuitCore c = makeCircuit (".model d0 D\nV1 a 0 5\nR1 a b 1k\nD1 b 0 d0\nC1 b 0 1n\n.output o b\n");
    const auto& level = c.matrix.levels[0][0];
    const double gCap = 2e-9 * 96000.0;
    const double rTh = 1.0 / (1e-3 + 1e-9 + gCap);
    ASSERT_EQ (level.portByPort.size(), 1u);
    EXPECT_NEAR (level.portByPort[0], -rTh, 1e-9 * rTh);
    EXPECT_NEAR (level.portBySource[0], 1e-3 * rTh, 1e-12);
    EXPECT_NEAR (level.portOffset[0], 5e-3 * rTh, 1e-12);
    EXPECT_EQ (level.portOffset.size(), 2u);
    EXPECT_EQ (level.portOffset[1], 0.0);
    EXPECT_NEAR (level.portByCap[0], rTh, 1e-9 * rTh);
    // The output reads the same node: the same rows.
    EXPECT_EQ (level.outputByPort[0], level.portByPort[0]);
    EXPECT_EQ (level.outputOffset[0], level.portOffset[0]);
    // Port matrix is the transpose; the scale its largest magnitude.
    EXPECT_EQ (level.portMatrix[0], level.portByPort[0]);
    EXPECT_EQ (level.portScale[0], std::fabs (level.portByPort[0]));
    // Active-set fields are sized and reset.
    EXPECT_EQ (level.portSlot, (std::vector<int> { -1 }));
    EXPECT_EQ (level.activeCount, 0);
    EXPECT_FALSE (level.luValid);
}

TEST (CircuitLevels, ColumnFormsArePaddedToEvenStrides)
{
    // Three ports (an OTA), two capacitors, one input, one output.
    CircuitCore c = makeCircuit (".input u\nV1 i 0 input u\nR1 i p 1k\nR2 p 0 1k\nR3 q 0 1k\nR4 o 0 10k\n"
                       "R5 b 0 1k\nB1 b 0 p q o ota\nC1 o 0 1n\nC2 p q 1n\n.output out o\n");
    const auto& level = c.matrix.levels[0][0];
    ASSERT_EQ (c.sizes.portCount, 3);
    ASSERT_EQ (c.sizes.capCount, 2);
    ASSERT_EQ (c.sizes.sourceCount, 1);

    const auto& drive = level.portDriveColumns;
    EXPECT_EQ (drive.rows, 3);
    EXPECT_EQ (drive.cols, 3); // two history currents and the input
    EXPECT_EQ (drive.stride, 4);
    ASSERT_EQ (drive.data.size(), 12u);
    // Rows: ports; columns: the two history currents, then the input.
    for (size_t i = 0; i < 3; ++i)
    {
        for (size_t j = 0; j < 2; ++j)
            EXPECT_EQ (drive.at (i, j), level.portByCap[i * 2 + j]);
        EXPECT_EQ (drive.at (i, 2), level.portBySource[i]);
    }
    for (size_t j = 0; j < 3; ++j)
        EXPECT_EQ (drive.at (3, j), 0.0);
    EXPECT_EQ (level.portByPortColumns.stride, 4);
    EXPECT_EQ (level.portByPortColumns.data.size(), 12u);
    EXPECT_EQ (level.portOffset.size(), 4u);
    EXPECT_EQ (level.portOffset[3], 0.0);

    const auto& update = level.updateColumns;
    EXPECT_EQ (update.rows, 3); // two history currents, one output
    EXPECT_EQ (update.cols, 2 + 1 + 3);
    EXPECT_EQ (update.stride, 4);
    EXPECT_EQ (level.updateOffset.size(), 4u);
    EXPECT_EQ (level.updateOffset[3], 0.0);
    for (int j = 0; j < update.cols; ++j)
        EXPECT_EQ (update.data[static_cast<size_t> (j * 4 + 3)], 0.0);
    // Rows of the update matrix: capacitors, then the output; columns: caps, input, ports.
    EXPECT_EQ (update.at (0, 1), level.capByCap[1]);
    EXPECT_EQ (update.at (1, 2), level.capBySource[1]);
    EXPECT_EQ (update.at (2, 5), level.outputByPort[2]);
}

TEST (CircuitLevels, CircuitWithoutPortsHasEmptyPortFields)
{
    CircuitCore c = makeCircuit (".input u\nV1 a 0 input u\nR1 a b 1k\nC1 b 0 1u\n.output o b\n");
    const auto& level = c.matrix.levels[0][0];
    EXPECT_TRUE (level.portByPort.empty());
    EXPECT_TRUE (level.portOffset.empty());
    EXPECT_TRUE (level.portScale.empty());
    EXPECT_TRUE (level.lu.empty());
    EXPECT_TRUE (level.portSlot.empty());
    EXPECT_EQ (level.portByPortColumns.stride, 0);
    EXPECT_EQ (level.updateColumns.cols, 2); // one capacitor and one input
    EXPECT_EQ (level.updateColumns.rows, 2);
    // The output follows the RC: the input drives b through the trapezoidal step.
    const double g = 2e-6 * 96000.0;
    EXPECT_NEAR (level.outputBySource[0], 1e-3 / (1e-3 + g + 1e-9), 1e-12);
}

TEST (CircuitLevels, OutputReadsItsNodeAgainstItsReference)
{
    CircuitCore c = makeCircuit ("V1 a 0 6\nR1 a b 1k\nR2 b m 1k\nR3 m 0 1k\n.output diff a m\n.output single m\n");
    const auto& level = c.matrix.levels[0][0];
    ASSERT_EQ (level.outputOffset.size(), 2u);
    EXPECT_NEAR (level.outputOffset[0], 4.0, 1e-5);
    EXPECT_NEAR (level.outputOffset[1], 2.0, 1e-5);
}

TEST (CircuitLevels, GroundedCapacitorHasZeroRowsAndMinusOneDiagonal)
{
    Netlist n;
    addElement (n, 'R', "r1", { nodeOf (n, "a"), 0 }, 1e3);
    addElement (n, 'C', "c0", { 0, 0 }, 1e-9);
    CircuitCore c;
    c.load (n);
    c.build();
    EXPECT_EQ (c.matrix.levels[0][0].capByCap, (std::vector<double> { -1.0 }));
}

TEST (CircuitLevels, FailedLevelBuildIsNeverMarkedBuilt)
{
    CircuitCore c = makeCircuit ("R1 a 0 1k\nC1 a 0 1u\nR2 b 0 1k\n");
    // Make the nodal matrix singular after the first build: node b loses its conductances.
    const size_t n = static_cast<size_t> (c.sizes.matrixSize);
    const size_t b = static_cast<size_t> (c.settings.netlist.node ("b") - 1);
    c.matrix.nodalMatrix[b * n + b] = 0.0;
    auto& level = c.matrix.levels[1][2];
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        EXPECT_THROW (solver::buildLevel (c, level, true), std::runtime_error);
        EXPECT_FALSE (level.built);
    }
    // A built level that is rebuilt and fails is no longer marked built.
    auto& full = c.matrix.levels[0][0];
    ASSERT_TRUE (full.built);
    EXPECT_THROW (solver::buildLevel (c, full, false), std::runtime_error);
    EXPECT_FALSE (full.built);
}

TEST (CircuitLevels, PrepareBuildsEveryLevelOrThrowsForASingularCircuit)
{
    CircuitCore c;
    c.load (Netlist::parse ("VS in 0 input s\nR1 in a 1k\nC1 a 0 1u\nD1 a 0 dm\n.model dm D\n", {}));
    c.prepare();
    EXPECT_FALSE (c.settings.dirty);
    for (const auto& set : c.matrix.levels)
        for (const CircuitCore::Level& level : set)
            EXPECT_TRUE (level.built);

    CircuitCore loop; // two sources across the same nodes
    loop.load (Netlist::parse ("V1 a 0 1\nV2 a 0 2\nR1 a 0 1k\n", {}));
    try
    {
        loop.prepare();
        ADD_FAILURE() << "no throw";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()), "the circuit's matrix is singular (a floating node or a loop of sources?)");
    }
}
