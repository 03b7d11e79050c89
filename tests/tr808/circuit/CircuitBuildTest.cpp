/*
 * Checks the matrices CircuitCore builds from a netlist. Text is parsed and loaded, controls or
 * the sample rate are set where needed, and build then stamps the elements and prepares the first
 * level. The tests compare single matrix entries with hand-computed conductances and signs, or
 * solve the nodal matrix for its DC voltages. Others cover what build leaves behind: step sizes,
 * flags, the error for a singular circuit, and equal matrices after a second load.
 */
#include "SolverFixtures.h"

#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace tr808::circuit;
using tr808::circuit::testing::makeCircuit;

namespace
{
// Looks up a matrix entry by node names. Ground is node 0 and has no row or column, hence the - 1;
// neither name may be ground, as the index would wrap. The parameter cols is the row length, which
// includes branch columns when there are any.
double entry (const CircuitCore& c, const std::vector<double>& m, size_t cols, const std::string& row, const std::string& col)
{
    const int r = c.settings.netlist.node (row);
    const int k = c.settings.netlist.node (col);
    return m[static_cast<size_t> (r - 1) * cols + static_cast<size_t> (k - 1)];
}

// Node voltages of the DC solution with the capacitors open and no port currents.
std::vector<double> solveDc (const CircuitCore& c)
{
    const int n = c.sizes.matrixSize;
    // The decomposition overwrites its input, so it works on a copy and the circuit stays as
    // built.
    std::vector<double> a = c.matrix.nodalMatrix;
    std::vector<int> piv (static_cast<size_t> (n));
    // A fatal assertion cannot be used in a function that returns a value, so a singular matrix is
    // recorded here and the solve still runs.
    EXPECT_TRUE (luDecompose (a.data(), n, piv.data()));
    std::vector<double> x (static_cast<size_t> (n), 0.0);
    // The right-hand side is the source matrix times the source values, one column per source.
    for (int i = 0; i < n; ++i)
        for (int s = 0; s < c.sizes.sourceCount; ++s)
            x[static_cast<size_t> (i)] += c.matrix.sourceMatrix[static_cast<size_t> (i * c.sizes.sourceCount + s)]
                                          * c.history.sourceValues[static_cast<size_t> (s)];
    luSolve (a.data(), n, piv.data(), x.data());
    return x;
}
} // namespace

// The expected voltage is 0.01 / (1e-3 + 1/3000 + 1e-9), about 7.499994 V, so the minimum
// conductance shifts it by less than 1e-5. Index 2 of the solution is the source's branch current,
// after the two node voltages.
TEST (CircuitStamps, ResistorDividerSolvesToItsVoltage)
{
    const CircuitCore c = makeCircuit ("V1 in 0 10\nR1 in mid 1k\nR2 mid 0 3k\n");
    const auto x = solveDc (c);
    // 7.5 V, pulled down a little by the 1e-9 S every node has to ground.
    const double mid = 10.0 * 1e-3 / (1e-3 + 1.0 / 3000.0 + 1e-9);
    EXPECT_NEAR (x[static_cast<size_t> (c.settings.netlist.node ("mid") - 1)], mid, 1e-12);
    EXPECT_NEAR (mid, 7.5, 1e-5);
    EXPECT_NEAR (x[static_cast<size_t> (c.settings.netlist.node ("in") - 1)], 10.0, 1e-12);
    // The branch current flows from + through the source: minus the load current.
    EXPECT_NEAR (x[2], -(10.0 - mid) / 1000.0 - 10.0 * 1e-9, 1e-15);
    EXPECT_FALSE (c.settings.dirty);
}

TEST (CircuitStamps, CurrentSourceIntoResistorAndMinimumConductance)
{
    const CircuitCore c = makeCircuit ("I1 0 a 2m\nR1 a 0 1k\nR2 b c 1k\n");
    // Every node row carries the 1e-9 minimum conductance, so b and c do not make it singular.
    EXPECT_DOUBLE_EQ (entry (c, c.matrix.nodalMatrix, 3, "a", "a"), 1e-3 + 1e-9);
    // The minimum conductance goes to the diagonal only, so this entry is exactly the resistor's.
    EXPECT_EQ (entry (c, c.matrix.nodalMatrix, 3, "b", "c"), -1e-3);
    EXPECT_EQ (c.matrix.sourceMatrix[0], 1.0); // current enters a
    const auto x = solveDc (c);
    EXPECT_NEAR (x[0], 2e-3 / (1e-3 + 1e-9), 1e-12);
}

TEST (CircuitStamps, ControlledSourcesAndOpAmpRows)
{
    const CircuitCore c = makeCircuit ("E1 o 0 p q 3\nR1 o 0 1k\nR2 p 0 1k\nR3 q 0 1k\nX1 p y y opamp\nR4 y 0 1k\n");
    const size_t n = static_cast<size_t> (c.sizes.matrixSize); // o p q y + 2 branches
    ASSERT_EQ (n, 6u);
    // Row e states V(o) - 3 * (V(p) - V(q)) = 0, and row x states V(p) - V(y) = 0, a follower. The
    // matching columns feed the branch currents into the output nodes.
    const size_t o = 0, p = 1, q = 2, y = 3, e = 4, x = 5;
    const auto& g = c.matrix.nodalMatrix;
    EXPECT_EQ (g[o * n + e], 1.0);
    EXPECT_EQ (g[e * n + o], 1.0);
    EXPECT_EQ (g[e * n + p], -3.0);
    EXPECT_EQ (g[e * n + q], 3.0);
    EXPECT_EQ (g[y * n + x], 1.0);
    EXPECT_EQ (g[x * n + p], 1.0);
    EXPECT_EQ (g[x * n + y], -1.0);
    EXPECT_EQ (g[x * n + q], 0.0);
    EXPECT_EQ (g[e * n + e], 0.0); // branch rows get no minimum conductance
}

// Constant sources take the first columns in netlist order: V1, I1, V2, V4. V3 follows an input
// and takes none of them, so V4 gets column 3. The inputs come after, in columns 4 to 6.
TEST (CircuitStamps, SourceColumnsAndPortIncidence)
{
    const CircuitCore c = makeCircuit (".model d0 D\n.input u0\n.input u1\n.input u2\n"
                             "V1 a 0 1\nI1 a b 1m\nV2 b 0 2\nV3 c 0 input u2\nV4 d 0 3\n"
                             "R1 a b 1k\nR2 c d 1k\nD1 a c d0\n");
    ASSERT_EQ (c.sizes.constantSourceCount, 4);
    ASSERT_EQ (c.sizes.sourceCount, 7);
    const size_t s = 7;
    // The node list includes ground, so the node rows number one less. With a, b, c and d there
    // are four, which puts V2 in row 5 and V3 in row 6.
    const int nodes = static_cast<int> (c.settings.netlist.nodes.size());
    // Branch rows follow the node rows: V1, V2, V3, V4.
    const size_t v3Row = static_cast<size_t> (nodes - 1 + 2);
    EXPECT_EQ (c.matrix.sourceMatrix[v3Row * s + 6], 1.0); // input 2 after 4 constants
    const size_t a = static_cast<size_t> (c.settings.netlist.node ("a") - 1);
    const size_t b = static_cast<size_t> (c.settings.netlist.node ("b") - 1);
    EXPECT_EQ (c.matrix.sourceMatrix[a * s + 1], -1.0); // I1 takes constant column 1
    EXPECT_EQ (c.matrix.sourceMatrix[b * s + 1], 1.0);
    const size_t v2Row = static_cast<size_t> (nodes - 1 + 1);
    EXPECT_EQ (c.matrix.sourceMatrix[v2Row * s + 2], 1.0);
    EXPECT_EQ (c.history.sourceValues, (std::vector<double> { 1, 1e-3, 2, 3, 0, 0, 0 }));
    // Port current leaves the network at its plus node.
    const size_t cc = static_cast<size_t> (c.settings.netlist.node ("c") - 1);
    // The circuit has a single port, so the incidence matrix has one column and the node row is
    // the whole index.
    EXPECT_EQ (c.matrix.portIncidence[a], -1.0);
    EXPECT_EQ (c.matrix.portIncidence[cc], 1.0);
}

// The taper is the share reached at half travel, with a straight line on either side. For taper
// 0.15 and control 0.8 that is 0.15 + 0.6 * 0.85 = 0.66; for control 0.25 it is half of 0.15.
// Controls outside 0 to 1 are clamped.
struct PotCase
{
    double taper;
    double control;
    double share; // of the track between wiper and second end
};

class CircuitPotentiometer : public ::testing::TestWithParam<PotCase>
{
};

TEST_P (CircuitPotentiometer, TaperGivesTheResistances)
{
    const PotCase& pc = GetParam();
    CircuitCore c;
    c.load (Netlist::parse ("P1 a w b 10k level\nR1 a 0 1k\nR2 b 0 1k\nR3 w 0 1k\n", {}));
    // The taper is changed in the loaded netlist, which has to happen before build, where the
    // resistances are stamped.
    c.settings.netlist.elements[0].taper = pc.taper;
    c.setControl (0, pc.control);
    c.build();
    // Neither part falls below 0.1 ohm, so a wiper at the end of the track gives 10 S and not a
    // division by zero.
    const double lower = std::max (0.1, 10000.0 * pc.share);
    const double upper = std::max (0.1, (1.0 - pc.share) * 10000.0);
    EXPECT_NEAR (-entry (c, c.matrix.nodalMatrix, 3, "w", "b"), 1.0 / lower, 1e-12 / lower);
    EXPECT_NEAR (-entry (c, c.matrix.nodalMatrix, 3, "a", "w"), 1.0 / upper, 1e-12 / upper);
}

INSTANTIATE_TEST_SUITE_P (CircuitCore,
                          CircuitPotentiometer,
                          ::testing::Values (PotCase { 0.5, 0.0, 0.0 }, PotCase { 0.5, 1.0, 1.0 },
                                             PotCase { 0.5, -0.5, 0.0 }, PotCase { 0.5, 1.7, 1.0 },
                                             PotCase { 0.5, 0.3, 0.3 }, PotCase { 0.15, 0.8, 0.66 },
                                             PotCase { 0.15, 0.25, 0.075 }, PotCase { 0.85, 0.5, 0.85 }));

// With the wiper tied to the first end, the upper 7k lies between a node and itself and must
// cancel out. Only the lower 3k remains, and the tolerance allows for rounding in the
// cancellation.
TEST (CircuitStamps, RheostatLeavesItsDiagonalAsItWas)
{
    CircuitCore c;
    c.load (Netlist::parse ("P1 a a b 10k level\nR1 a 0 1k\nR2 b 0 1k\n", {}));
    c.setControl (0, 0.3);
    c.build();
    EXPECT_NEAR (entry (c, c.matrix.nodalMatrix, 2, "a", "a"), 1e-3 + 1e-9 + 1.0 / 3000.0, 1e-12);
}

TEST (CircuitStamps, SwitchIsClosedFromOneHalf)
{
    struct Row
    {
        double control;
        bool invert;
        double conductance;
    };
    // Inversion applies to the open or closed decision, not to the control value: at 0.5 the
    // inverted switch is open, although 1 - 0.5 would also reach the threshold.
    const Row rows[] = { { 0.5, false, 1.0 / 22e3 }, { 0.49, false, 1.0 / 100e3 }, { 0.5, true, 1.0 / 100e3 },
                         { 0.2, true, 1.0 / 22e3 } };
    for (const Row& row : rows)
    {
        CircuitCore c;
        c.load (Netlist::parse (std::string ("S1 out 0 ") + (row.invert ? "!" : "") + "plug 22k 100k\n", {}));
        c.setControl (0, row.control);
        c.build();
        EXPECT_DOUBLE_EQ (c.matrix.nodalMatrix[0], row.conductance + 1e-9) << row.control << " " << row.invert;
    }
}

TEST (CircuitBuild, SetsTheEightStepsAndBuildsOnlyTheFullTrapezoidalLevel)
{
    CircuitCore c;
    c.load (Netlist::parse ("R1 a 0 1k\nC1 a 0 1u\n", {}));
    c.setRate (48000.0);
    c.build();
    const double h = 1.0 / 48000.0;
    const double steps[4] = { h, h / 4, h / 16, h / 64 };
    for (int set = 0; set < 2; ++set)
        for (int d = 0; d < 4; ++d)
        {
            // Exact equality is fair because dividing by a power of two only changes the exponent.
            // Both sets get the same four steps, but a level that is not yet built has nothing
            // more than its step.
            EXPECT_EQ (c.matrix.levels[set][d].step, steps[d]);
            EXPECT_EQ (c.matrix.levels[set][d].built, set == 0 && d == 0);
            EXPECT_FALSE (c.matrix.levels[set][d].luValid);
        }
    EXPECT_FALSE (c.settings.dirty);
    EXPECT_FALSE (c.history.ringFresh);
}

// An empty netlist has no unknowns, so the matrix has size zero and build must accept it, not call
// it singular.
TEST (CircuitBuild, GroundAloneBuilds)
{
    CircuitCore c;
    c.load (Netlist {});
    EXPECT_NO_THROW (c.build());
    EXPECT_EQ (c.sizes.matrixSize, 0);
    EXPECT_TRUE (c.matrix.levels[0][0].built);
}

TEST (CircuitBuild, SingularMatrixThrowsAndStaysDirty)
{
    // The first text gives two equal branch rows with conflicting voltages; the second shorts a
    // source to ground on both sides, which leaves its branch row all zero.
    const char* texts[] = { "V1 a 0 1\nV2 a 0 2\n", "V1 0 0 1\nR1 a 0 1k\n" };
    for (const char* text : texts)
    {
        CircuitCore c;
        c.load (Netlist::parse (text, {}));
        try
        {
            c.build();
            FAIL() << text;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (std::string (e.what()), "the circuit's matrix is singular (a floating node or a loop of sources?)");
        }
        // The dirty flag must survive the failure, so the circuit is not taken for a finished one.
        EXPECT_TRUE (c.settings.dirty);
        EXPECT_FALSE (c.matrix.levels[0][0].built);
    }
}

// Loading a netlist that has already been through a load must not add to it or reorder it. The rs
// values, the input, the output and the capacitor bring in the less simple elements, and any extra
// node would already show in the matrix size.
TEST (CircuitBuild, ReloadingLeavesTheMatricesUnchanged)
{
    const char* text = ".model dr D(rs=10)\n.input in\nV1 x 0 input in\nD1 x m dr\nD2 m 0 dr\nR1 x 0 1k\n"
                       "B1 x m y 0 z ota rs=450\nR2 y 0 1k\nR3 z 0 10k\nC1 z 0 1n\n.output o z\n";
    CircuitCore first;
    first.load (Netlist::parse (text, {}));
    first.build();
    CircuitCore second;
    second.load (first.settings.netlist);
    second.build();
    EXPECT_EQ (second.sizes.matrixSize, first.sizes.matrixSize);
    EXPECT_EQ (second.matrix.nodalMatrix, first.matrix.nodalMatrix);
    EXPECT_EQ (second.matrix.capIncidence, first.matrix.capIncidence);
    EXPECT_EQ (second.matrix.sourceMatrix, first.matrix.sourceMatrix);
    EXPECT_EQ (second.matrix.portIncidence, first.matrix.portIncidence);
    // The level's port matrix is computed from the others, so exact equality shows that the
    // derived results repeat as well.
    EXPECT_EQ (second.matrix.levels[0][0].portByPort, first.matrix.levels[0][0].portByPort);
}
