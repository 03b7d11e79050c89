/*
 * Tests how CircuitCore factors and solves its Newton system when only some device ports matter. A
 * test loads a small netlist, fills the scratch Jacobian and a Level by hand or from a seeded
 * generator, calls factor and then solveActive, which turns the residual into the step in place. A
 * port with a negligible Jacobian column gets a unit column, stays out of the LU and receives its
 * step by back-substitution. The results are held against a dense LU of the whole matrix, and the
 * fixed-size template members against factor<0>, which takes its size at run time.
 */
#include "ParamName.h"
#include "SolverFixtures.h"
#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Lu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace tr808::circuit;
using tr808::circuit::testing::loaded;

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Eleven ports: Q1 (2), an OTA (3), a comparator (3), an op-amp's slew block (1) and output limiter (2).
const char* kElevenPorts = ".model qn npn\n"
                           "Q1 c b e qn\nR1 c 0 1k\nR2 b 0 1k\nR3 e 0 1k\n"
                           "B1 b 0 c e o ota\nR4 o 0 1k\n"
                           "B2 c e o b comparator\n"
                           "X1 b e y opamp 1meg 1e5 13.5 1\nR5 y 0 1k\n";

// Four ports: a diode (0), the slew block (1) and the output limiter (2, 3).
const char* kFourPorts = ".model d0 D\nD1 a 0 d0\nR1 a 0 1k\nX1 a 0 y opamp 1meg 1e5 13.5 1\nR2 y 0 1k\n";

// A level with the given port matrix (row k: the port voltages per unit current of port k).
CircuitCore::Level levelWith (const std::vector<double>& portMatrix, int n)
{
    // Fields not assigned below keep the defaults of a fresh Level. The port matrix must hold n *
    // n values stored row by row.
    CircuitCore::Level level;
    const size_t w = static_cast<size_t> (n);
    level.portMatrix = portMatrix;
    level.portScale.assign (w, 0.0);
    // The scale is the largest magnitude in row k, so |jacobian entry| * portScale[k] bounds what
    // that entry can add to a coupling row. A row of 0.2, -0.5 gives 0.5.
    for (size_t k = 0; k < w; ++k)
        for (size_t j = 0; j < w; ++j)
            level.portScale[k] = std::max (level.portScale[k], std::fabs (portMatrix[k * w + j]));
    // The 7.0 marks coupling entries that the factorisation has not written; the threshold test
    // looks for it to tell a skipped row from a computed one.
    level.coupling.assign (w * w, 7.0);
    level.lu.assign (w * w, 0.0);
    level.pivots.assign (w, 0);
    level.activePorts.assign (w, 0);
    level.portSlot.assign (w, -1);
    return level;
}

// Values are drawn in index order from the caller's generator, so an added or moved draw changes
// the data of the trials that follow it.
std::vector<double> randomVector (std::mt19937_64& rng, size_t n, double scale)
{
    std::uniform_real_distribution<double> real (-scale, scale);
    std::vector<double> m (n);
    for (auto& v : m)
        v = real (rng);
    return m;
}

std::vector<double> randomMatrix (std::mt19937_64& rng, size_t n, double scale)
{
    return randomVector (rng, n * n, scale);
}

// Random device blocks of the Jacobian; zero outside the blocks.
void randomJacobian (CircuitCore& c, std::mt19937_64& rng, double scale)
{
    // The lower bound of 0.1 * scale keeps the entries inside a block away from zero, so that
    // ports do not fall under the activity threshold by chance.
    std::uniform_real_distribution<double> real (0.1 * scale, scale);
    const size_t n = static_cast<size_t> (c.sizes.portCount);
    std::fill (c.scratch.jacobian.begin(), c.scratch.jacobian.end(), 0.0);
    for (const auto& d : c.devices.all)
        for (int k = d.firstPort; k < d.firstPort + d.portCount; ++k)
            for (int l = d.firstPort; l < d.firstPort + d.portCount; ++l)
                c.scratch.jacobian[static_cast<size_t> (k) * n + static_cast<size_t> (l)] = real (rng);
}

// The full Newton matrix A[j][l] = delta + coupling[l][j], with coupling formed as the factorisation forms it;
// columns of the ports in `unit` are taken as exact unit columns.
std::vector<double> fullMatrix (const CircuitCore& c, const CircuitCore::Level& level, const std::vector<bool>& unit)
{
    const size_t n = static_cast<size_t> (c.sizes.portCount);
    std::vector<double> a (n * n, 0.0);
    // Ports of different devices have no Jacobian entry in common, so column l of the matrix needs
    // only the rows k of the device that owns port l.
    for (const auto& d : c.devices.all)
        for (int l = d.firstPort; l < d.firstPort + d.portCount; ++l)
        {
            std::vector<double> row (n, 0.0);
            // The first term is assigned, not subtracted from 0.0: the two differ in the sign of a
            // zero result, which a comparison of bits would notice.
            bool any = false;
            for (int k = d.firstPort; k < d.firstPort + d.portCount; ++k)
            {
                const double jac = c.scratch.jacobian[static_cast<size_t> (k) * n + static_cast<size_t> (l)];
                if (jac == 0.0)
                    continue;
                for (size_t j = 0; j < n; ++j)
                    row[j] = any ? row[j] - level.portMatrix[static_cast<size_t> (k) * n + j] * jac
                                 : -level.portMatrix[static_cast<size_t> (k) * n + j] * jac;
                any = true;
            }
            // Coupling is stored by row l but enters the matrix as column l, hence the transposed
            // index. For a unit port the column is 1.0 on the diagonal and 0.0 elsewhere.
            for (size_t j = 0; j < n; ++j)
                a[j * n + static_cast<size_t> (l)] = (j == static_cast<size_t> (l) ? 1.0 : 0.0) + (unit[static_cast<size_t> (l)] ? 0.0 : row[j]);
        }
    return a;
}

// A chain of n diodes, one port each, with its built level matrices.
CircuitCore diodeChain (int n)
{
    // Diode i runs from node n(i) to n(i+1), and its far node has a resistor and a capacitor to
    // ground. With n = 1 this gives D0 from n0 to n1, with R1 and C0 at n1.
    std::string text = ".model d0 D\nV1 in 0 1\nR0 in n0 1k\n";
    for (int i = 0; i < n; ++i)
    {
        const std::string a = "n" + std::to_string (i), b = "n" + std::to_string (i + 1);
        text += "D" + std::to_string (i) + " " + a + " " + b + " d0\nR" + std::to_string (i + 1) + " " + b + " 0 1k\nC"
                + std::to_string (i) + " " + b + " 0 1n\n";
    }
    CircuitCore c = loaded (text.c_str());
    c.build();
    return c;
}

// Stricter than ==: 0.0 and -0.0 differ, while NaNs with the same bit pattern are equal.
bool sameBits (const double* a, const double* b, size_t n)
{
    return std::memcmp (a, b, n * sizeof (double)) == 0;
}
} // namespace

// With no port left out, the active matrix is the full matrix in its original order, so there is
// no excuse for even a rounding difference from the dense route.
TEST (CircuitActiveSet, AllPortsActiveEqualsTheDenseSolveBitForBit)
{
    std::mt19937_64 rng (11);
    for (int trial = 0; trial < 20; ++trial)
    {
        CircuitCore c = loaded (kElevenPorts);
        ASSERT_EQ (c.sizes.portCount, 11);
        CircuitCore::Level level = levelWith (randomMatrix (rng, 11, 1.0), 11);
        randomJacobian (c, rng, 1.0);
        ASSERT_TRUE (c.factor<11> (level));
        ASSERT_EQ (level.activeCount, 11);
        EXPECT_TRUE (level.luValid);

        // The dense matrix is rebuilt from the Jacobian and port matrix, not read from the level's
        // coupling, so an error in forming the coupling shows up here too.
        std::vector<double> a = fullMatrix (c, level, std::vector<bool> (11, false));
        std::vector<int> piv (11);
        ASSERT_TRUE (luDecompose (a.data(), 11, piv.data()));
        EXPECT_TRUE (sameBits (a.data(), level.lu.data(), a.size()));

        const std::vector<double> r = randomVector (rng, 11, 1.0);
        std::vector<double> dense = r;
        luSolve (a.data(), 11, piv.data(), dense.data());
        // The solver overwrites its argument, so both routes start from their own copy of the same
        // residual.
        std::vector<double> step = r;
        c.solveActive<11> (level, step.data());
        EXPECT_TRUE (sameBits (dense.data(), step.data(), 11));

        // The run-time member reaches the same factors through the generic entry.
        CircuitCore::Level runtime = levelWith (level.portMatrix, 11);
        ASSERT_TRUE (c.factor<0> (runtime));
        EXPECT_TRUE (sameBits (runtime.lu.data(), level.lu.data(), level.lu.size()));
        EXPECT_EQ (runtime.pivots, level.pivots);
    }
}

// A quiet port's unknown appears in no equation but its own. The seven active ports can therefore
// be solved first, and a quiet port q then gets r[q] minus the sum of coupling[p][q] * step[p]
// over the active ports p.
TEST (CircuitActiveSet, InactivePortsMatchTheReducedSystem)
{
    std::mt19937_64 rng (12);
    for (int trial = 0; trial < 20; ++trial)
    {
        CircuitCore c = loaded (kElevenPorts);
        CircuitCore::Level level = levelWith (randomMatrix (rng, 11, 1.0), 11);
        randomJacobian (c, rng, 1.0);
        // Quiet ports: the transistor's collector junction, the OTA's middle port, both comparator inputs.
        const std::vector<int> quiet { 2, 4, 6, 7 };
        std::vector<bool> unit (11, false);
        for (int l : quiet)
        {
            unit[static_cast<size_t> (l)] = true;
            // The whole column is cleared, because activity depends on how the currents of all
            // ports in the block respond to the voltage of port l.
            for (int k = 0; k < 11; ++k)
                c.scratch.jacobian[static_cast<size_t> (k * 11 + l)] = 0.0;
        }
        ASSERT_TRUE (c.factor<11> (level));
        ASSERT_EQ (level.activeCount, 7);
        EXPECT_EQ (std::vector<int> (level.activePorts.begin(), level.activePorts.begin() + 7),
                   (std::vector<int> { 0, 1, 3, 5, 8, 9, 10 }));
        // The slot table must be the inverse of the active list: port 3 stands third in the list,
        // so its slot is 2.
        for (int s = 0; s < 7; ++s)
            EXPECT_EQ (level.portSlot[static_cast<size_t> (level.activePorts[static_cast<size_t> (s)])], s);
        for (int l : quiet)
            EXPECT_EQ (level.portSlot[static_cast<size_t> (l)], -1);

        std::vector<double> a = fullMatrix (c, level, unit);
        std::vector<int> piv (11);
        ASSERT_TRUE (luDecompose (a.data(), 11, piv.data()));
        const std::vector<double> r = randomVector (rng, 11, 1.0);
        std::vector<double> dense = r;
        luSolve (a.data(), 11, piv.data(), dense.data());
        std::vector<double> step = r;
        c.solveActive<11> (level, step.data());
        // Only closeness can be asked here: the dense route eliminates 11 columns and the reduced
        // one 7, so they round differently. The tolerance is relative for large steps and absolute
        // near zero.
        for (size_t p = 0; p < 11; ++p)
            EXPECT_NEAR (step[p], dense[p], 1e-11 * (1.0 + std::fabs (dense[p]))) << "port " << p;
    }
}

// One setting of the two activity rules: the diode port is judged by thresholds, the slew port by
// whether its entry is non-zero.
struct EdgeCase
{
    const char* what;
    double diodeScale; // portScale of port 0 (its row of the port matrix is 1e-4 in column 0)
    double diodeJac;
    double slewJac;
    bool diodeActive;
    bool slewActive;
    // Tells a port rejected by the cheap pre-test, whose coupling row is left alone, from one
    // rejected after the row was computed.
    bool diodeRowWritten;
};

class CircuitActiveEdges : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P (CircuitActiveEdges, ThresholdsDecideActivity)
{
    const EdgeCase& e = GetParam();
    CircuitCore c = loaded (kFourPorts);
    ASSERT_EQ (c.sizes.portCount, 4);
    ASSERT_EQ (c.devices.all[1].model.type, DeviceKind::slewLimiter);
    // The port matrix is diagonal, so the diode and the slew port cannot influence each other's
    // result.
    std::vector<double> pm (16, 0.0);
    pm[0] = 1e-4;
    pm[1 * 4 + 1] = 1.0;
    CircuitCore::Level level = levelWith (pm, 4);
    // Replaces the true row maximum of 1e-4. Only with a scale larger than the real entries can
    // the pre-test pass while the coupling maximum still fails.
    level.portScale[0] = e.diodeScale;
    c.scratch.jacobian[0] = e.diodeJac;
    c.scratch.jacobian[1 * 4 + 1] = e.slewJac;
    // Must succeed in the NaN case as well: a NaN pivot is not reported as a singular matrix.
    ASSERT_TRUE (c.factor<4> (level));
    EXPECT_EQ (level.portSlot[0] >= 0, e.diodeActive) << e.what;
    EXPECT_EQ (level.portSlot[1] >= 0, e.slewActive) << e.what;
    EXPECT_EQ (level.portSlot[2], -1);
    EXPECT_EQ (level.portSlot[3], -1);
    // Entry 1 is row 0, column 1. The port matrix is zero there, so a written row leaves a zero
    // and an untouched one still shows 7.
    EXPECT_EQ (level.coupling[1] != 7.0, e.diodeRowWritten) << e.what;
    // Negative zero also passes this test. An inactive slew port has its coupling row cleared,
    // whereas the diode's row may keep old contents.
    if (e.slewJac == 0.0)
    {
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (level.coupling[static_cast<size_t> (4 + j)], 0.0) << e.what;
    }
}

// Both limits are strict. With scale 2 and entry 1, g is 2 and passes, but h is 1e-4 and does not;
// entry 2 gives h = 2e-4 and the port becomes active. The descriptions go through paramName
// because test names cannot contain spaces.
INSTANTIATE_TEST_SUITE_P (
    CircuitCore,
    CircuitActiveEdges,
    ::testing::Values (
        // Pre-test g = |jac| * scale; coupling maximum h = |1e-4 * jac|.
        EdgeCase { "g exactly 1e-4 is inactive, no row", 1.0, 1e-4, 0.0, false, false, false },
        EdgeCase { "g above but h exactly 1e-4 is inactive, row written", 2.0, 1.0, 0.0, false, false, true },
        EdgeCase { "g and h above are active", 2.0, 2.0, 0.0, true, false, true },
        EdgeCase { "slew port with a tiny entry is active", 1.0, 0.0, 1e-300, false, true, false },
        EdgeCase { "slew port with a negative zero is inactive", 1.0, 0.0, -0.0, false, false, false },
        EdgeCase { "NaN never raises g", 1.0, kNaN, 0.0, false, false, false },
        EdgeCase { "NaN counts as non-zero on a slew port", 1.0, 0.0, kNaN, false, true, false }),
    [] (const ::testing::TestParamInfo<EdgeCase>& info) { return tr808::test::paramName (info.param.what); });

// With a zero Jacobian the Newton matrix is the identity, whatever the port matrix holds. An empty
// active set still counts as a valid factorisation, and the solve must leave the residual
// untouched.
TEST (CircuitActiveSet, QuietPortsLeaveTheResidualAsTheStep)
{
    CircuitCore c = loaded (kFourPorts);
    std::vector<double> pm (16, 0.5);
    CircuitCore::Level level = levelWith (pm, 4);
    std::fill (c.scratch.jacobian.begin(), c.scratch.jacobian.end(), 0.0);
    ASSERT_TRUE (c.factor<4> (level));
    EXPECT_EQ (level.activeCount, 0);
    EXPECT_TRUE (level.luValid);
    double r[4] = { 1, -2, 3, -4 };
    c.solveActive<4> (level, r);
    EXPECT_EQ (r[0], 1.0);
    EXPECT_EQ (r[1], -2.0);
    EXPECT_EQ (r[2], 3.0);
    EXPECT_EQ (r[3], -4.0);
}

// Zero ports is the smallest size the run-time member must accept; it succeeds with nothing to
// factor.
TEST (CircuitActiveSet, NoDevicesFactorsTheEmptyMatrix)
{
    CircuitCore c = loaded ("R1 a 0 1k\n");
    c.build();
    auto& level = c.matrix.levels[0][0];
    EXPECT_TRUE (c.factor<0> (level));
    EXPECT_EQ (level.activeCount, 0);
    EXPECT_TRUE (level.luValid);
}

// A failed factorisation must leave luValid as it found it, so both prior values are tried. The
// active count is already updated by then.
TEST (CircuitActiveSet, SingularActiveMatrixFailsAndKeepsLuValid)
{
    for (bool allActive : { false, true })
    {
        CircuitCore c = loaded (".model d0 D\nD1 a 0 d0\nR1 a 0 1k\n");
        ASSERT_EQ (c.sizes.portCount, 1);
        CircuitCore::Level level = levelWith ({ 1.0 }, 1);
        c.scratch.jacobian[0] = 1.0; // 1 - 1 * 1 = 0
        // The loop variable only presets the flag; the one-port and the four-port circuit both run
        // in each pass.
        level.luValid = allActive;
        EXPECT_FALSE (c.factor<1> (level));
        EXPECT_EQ (level.luValid, allActive);
        EXPECT_EQ (level.activeCount, 1);

        // The same zero pivot reached through the reduced path: port 0 is active with 1 - 1 * 1 =
        // 0 and the other three ports are quiet.
        CircuitCore four = loaded (kFourPorts);
        std::vector<double> pm (16, 0.0);
        pm[0] = 1.0;
        CircuitCore::Level partial = levelWith (pm, 4);
        four.scratch.jacobian[0] = 1.0;
        partial.luValid = allActive;
        EXPECT_FALSE (four.factor<4> (partial)); // one active port of four
        EXPECT_EQ (partial.luValid, allActive);
    }
}

TEST (CircuitActiveSet, BuiltLevelsOfEveryFixedSizeAgreeWithTheRunTimeMember)
{
    // Chains of diodes give circuits of each port count with real level matrices.
    std::mt19937_64 rng (13);
    for (int n : { 1, 2, 3, 5, 8, 13, 16 })
    {
        CircuitCore c = diodeChain (n);
        ASSERT_EQ (c.sizes.portCount, n);
        randomJacobian (c, rng, 1e-2);
        // Copied after the Jacobian is filled and before factoring, so both members start from
        // identical state.
        CircuitCore copy = c;
        auto& level = c.matrix.levels[0][0];
        bool ok = false;
        // The size is a template argument and must be a constant, so a count added to the list
        // above needs its own case; without one, ok stays false and the test fails.
        switch (n)
        {
            case 1: ok = c.factor<1> (level); break;
            case 2: ok = c.factor<2> (level); break;
            case 3: ok = c.factor<3> (level); break;
            case 5: ok = c.factor<5> (level); break;
            case 8: ok = c.factor<8> (level); break;
            case 13: ok = c.factor<13> (level); break;
            case 16: ok = c.factor<16> (level); break;
        }
        ASSERT_TRUE (ok);
        ASSERT_TRUE (copy.factor<0> (copy.matrix.levels[0][0]));
        EXPECT_EQ (level.activeCount, copy.matrix.levels[0][0].activeCount);
        // The factors are packed as m by m with no gaps for inactive ports, so only the first m *
        // m values are meaningful.
        const size_t m = static_cast<size_t> (level.activeCount);
        EXPECT_TRUE (sameBits (level.lu.data(), copy.matrix.levels[0][0].lu.data(), m * m)) << n;
    }
}

namespace
{
// Port q quiet in an N-port chain: the fixed-size factorisation and solve against the run-time member's factors,
// the reduced solve done by hand with them (bit for bit) and the dense system (to rounding).
template <int N>
void checkOneQuietPort (int q, std::mt19937_64& rng)
{
    SCOPED_TRACE ("ports " + std::to_string (N) + ", quiet " + std::to_string (q));
    CircuitCore c = diodeChain (N);
    ASSERT_EQ (c.sizes.portCount, N);
    randomJacobian (c, rng, 1e-2);
    for (int k = 0; k < N; ++k)
        c.scratch.jacobian[static_cast<size_t> (k * N + q)] = 0.0;
    CircuitCore generic = c;
    auto& level = c.matrix.levels[0][0];
    auto& reference = generic.matrix.levels[0][0];
    ASSERT_TRUE (c.factor<N> (level));
    ASSERT_TRUE (generic.factor<0> (reference));
    ASSERT_EQ (level.activeCount, N - 1);
    EXPECT_EQ (level.activePorts, reference.activePorts);
    // The quiet port is kept behind the active ones in the list, so with N = 5 and q = 2 the last
    // slot, 4, holds port 2.
    EXPECT_EQ (level.activePorts[static_cast<size_t> (N - 1)], q);
    EXPECT_EQ (level.portSlot[static_cast<size_t> (q)], -1);
    const size_t m = static_cast<size_t> (N - 1);
    EXPECT_TRUE (sameBits (level.lu.data(), reference.lu.data(), m * m));
    EXPECT_TRUE (
        std::equal (level.pivots.begin(), level.pivots.begin() + static_cast<long> (m), reference.pivots.begin()));

    const std::vector<double> r = randomVector (rng, static_cast<size_t> (N), 1.0);
    std::vector<double> step = r;
    c.solveActive<N> (level, step.data());

    // Gathers the residual in slot order, since the packed factors know ports by slot and not by
    // number.
    std::vector<double> y (m);
    for (size_t s = 0; s < m; ++s)
        y[s] = r[static_cast<size_t> (reference.activePorts[s])];
    luSolve (reference.lu.data(), N - 1, reference.pivots.data(), y.data());
    std::vector<double> byHand = r;
    double rest = r[static_cast<size_t> (q)];
    for (size_t s = 0; s < m; ++s)
    {
        const size_t p = static_cast<size_t> (reference.activePorts[s]);
        // Row p, column q of the coupling is the matrix entry in the quiet port's equation for
        // active port p. The terms are subtracted one at a time in slot order, because another
        // order could round differently and break the bit comparison.
        const double term = reference.coupling[p * static_cast<size_t> (N) + static_cast<size_t> (q)] * y[s];
        rest = rest - term;
        byHand[p] = y[s];
    }
    byHand[static_cast<size_t> (q)] = rest;
    EXPECT_TRUE (sameBits (step.data(), byHand.data(), static_cast<size_t> (N)));

    // An independent check: the two routes above share the same coupling and factors, while this
    // one starts again from the Jacobian.
    std::vector<bool> unit (static_cast<size_t> (N), false);
    unit[static_cast<size_t> (q)] = true;
    std::vector<double> a = fullMatrix (c, level, unit);
    std::vector<int> piv (static_cast<size_t> (N));
    ASSERT_TRUE (luDecompose (a.data(), N, piv.data()));
    std::vector<double> dense = r;
    luSolve (a.data(), N, piv.data(), dense.data());
    for (size_t p = 0; p < static_cast<size_t> (N); ++p)
        EXPECT_NEAR (step[p], dense[p], 1e-11 * (1.0 + std::fabs (dense[p]))) << "port " << p;
}
} // namespace

// The quiet port is put first, last and, for the middle sizes, inside the chain, so the active
// ports are shifted, split or left in place. The active matrices have 1, 4, 5, 6 and 8 rows.
TEST (CircuitActiveSet, OneQuietPortOfAFixedSizeMatchesTheRunTimeMember)
{
    std::mt19937_64 rng (14);
    for (int q : { 0, 1 })
        checkOneQuietPort<2> (q, rng);
    for (int q : { 0, 2, 4 })
        checkOneQuietPort<5> (q, rng);
    for (int q : { 0, 3, 5 })
        checkOneQuietPort<6> (q, rng);
    for (int q : { 0, 3, 6 })
        checkOneQuietPort<7> (q, rng);
    for (int q : { 0, 8 })
        checkOneQuietPort<9> (q, rng);
}
