// CircuitCore::deviceCurrents over a circuit holding every device kind.

#include "SolverFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tr808::circuit
{
namespace
{

// Terminals share node a where possible, but the tests pass port voltages in directly, so the
// wiring only has to load. What matters is the mix of devices and their parameters.
const char* kEveryKind = "VS in 0 input s\n"
                         "VCC vcc 0 15\n"
                         "R1 in a 1k\n"
                         "D1 a 0 dm\n"
                         "Q1 vcc a e qn\n"
                         "RE e 0 1k\n"
                         "Q2 0 a e2 qp\n"
                         "RE2 vcc e2 1k\n"
                         "J1 vcc a s jn\n"
                         "RS s 0 1k\n"
                         "J2 0 a s2 jp\n"
                         "RS2 vcc s2 1k\n"
                         "B1 a e o1 0 o2 ota gm=19 is=1e-12\n"
                         "RO o2 0 10k\n"
                         "B2 a e o3 0 comparator vg=0.02 vcm=3\n"
                         "RO3 vcc o3 10k\n"
                         "X1 a e o4 opamp 3meg 1e5 13.5 1\n"
                         ".model dm D(IS=2.52n N=1.752)\n"
                         ".model qn NPN(IS=1.1e-14 BF=300 BR=6 VAF=110 ISE=1e-14 ISC=1e-15)\n"
                         ".model qp PNP(IS=1.2e-14 BF=280 BR=6 VAF=90 ISE=2e-14)\n"
                         ".model jn NJF(VTO=-0.9 BETA=2.5e-3 LAMBDA=0.01)\n"
                         ".model jp PJF(VTO=-1.5 BETA=2.2e-3 LAMBDA=0.01)\n"
                         ".output out a\n";

// Loads the netlist without preparing or solving it; deviceCurrents is called on the loaded core
// as it stands.
CircuitCore everyKind()
{
    CircuitCore c;
    c.load (Netlist::parse (kEveryKind, {}));
    return c;
}

TEST (DeviceCurrentsOfACircuit, WritesEveryPortAndOnlyTheDeviceBlocks)
{
    CircuitCore c = everyKind();
    const int n = c.sizes.portCount;
    // Ports per device: one for the diode, two for each transistor and JFET, three each for the
    // OTA and the comparator. The op-amp brings a one-port and a two-port device, which makes 18
    // in all.
    ASSERT_EQ (n, 1 + 2 + 2 + 2 + 2 + 3 + 3 + 1 + 2);
    // Maps each port to the device that owns it. Two ports with the same owner mark an entry
    // inside that device's block of the Jacobian.
    std::vector<int> owner (static_cast<size_t> (n), -1);
    for (size_t d = 0; d < c.devices.all.size(); ++d)
        for (int p = 0; p < c.devices.all[d].portCount; ++p)
            owner[static_cast<size_t> (c.devices.all[d].firstPort + p)] = (int) d;

    std::mt19937 rng (3);
    std::uniform_real_distribution<double> u (-0.8, 0.8);
    // Marks Jacobian entries nobody wrote. The blocks cover 40 of the 18 * 18 = 324 entries; the
    // other 284 must keep this value.
    const double sentinel = 12345.0;
    for (int trial = 0; trial < 20; ++trial)
    {
        // Currents start as NaN, so a port that is skipped, or added to instead of assigned, fails
        // the finite check.
        std::vector<double> v (static_cast<size_t> (n)), i (static_cast<size_t> (n), std::numeric_limits<double>::quiet_NaN());
        std::vector<double> jac (static_cast<size_t> (n * n), sentinel);
        for (double& x : v)
            x = u (rng);
        c.deviceCurrents (v.data(), i.data(), jac.data());
        for (int r = 0; r < n; ++r)
        {
            EXPECT_TRUE (std::isfinite (i[static_cast<size_t> (r)])) << "port " << r;
            for (int k = 0; k < n; ++k)
            {
                const double e = jac[static_cast<size_t> (r * n + k)];
                if (owner[static_cast<size_t> (r)] == owner[static_cast<size_t> (k)])
                    EXPECT_NE (e, sentinel) << r << ", " << k;
                else
                    EXPECT_EQ (e, sentinel) << r << ", " << k;
            }
        }
    }
}

TEST (DeviceCurrentsOfACircuit, JacobianAgreesWithCentralDifferences)
{
    CircuitCore c = everyKind();
    const int n = c.sizes.portCount;
    std::mt19937 rng (11);
    // Within 0.6 V of zero neither JFET's gate voltages reach its threshold of -0.9 or -1.5 V, so
    // no point falls on the slope jumps at pinch-off or saturation.
    std::uniform_real_distribution<double> u (-0.6, 0.6);
    std::vector<double> v (static_cast<size_t> (n)), i0 (static_cast<size_t> (n)), i1 (static_cast<size_t> (n)), i2 (static_cast<size_t> (n));
    // Zeroed once and then reused. Entries outside the device blocks stay 0, so the comparison
    // also checks that one device's current ignores another's voltage.
    std::vector<double> jac (static_cast<size_t> (n * n)), scratch (static_cast<size_t> (n * n));
    for (int trial = 0; trial < 100; ++trial)
    {
        for (double& x : v)
            x = u (rng);
        c.deviceCurrents (v.data(), i0.data(), jac.data());
        for (int k = 0; k < n; ++k)
        {
            const double h = 1e-7;
            std::vector<double> up = v, down = v;
            up[static_cast<size_t> (k)] += h;
            down[static_cast<size_t> (k)] -= h;
            c.deviceCurrents (up.data(), i1.data(), scratch.data());
            c.deviceCurrents (down.data(), i2.data(), scratch.data());
            for (int r = 0; r < n; ++r)
            {
                // Divides by the distance between the two stored voltages, since adding and
                // subtracting h is itself rounded.
                const double numeric = (i1[static_cast<size_t> (r)] - i2[static_cast<size_t> (r)]) / (up[static_cast<size_t> (k)] - down[static_cast<size_t> (k)]);
                const double analytic = jac[static_cast<size_t> (r * n + k)];
                // Rounding in the currents is magnified by the small step. With both currents at 1
                // mA this allows about 1.8e-11 S.
                const double noise = 8.0 * 2.3e-16 * (std::fabs (i1[static_cast<size_t> (r)]) + std::fabs (i2[static_cast<size_t> (r)])) / (2.0 * h);
                EXPECT_LE (std::fabs (numeric - analytic), 1e-4 * (std::fabs (numeric) + std::fabs (analytic)) + noise + 1e-12)
                    << "d i" << r << " / d v" << k;
            }
        }
    }
}

TEST (DeviceCurrentsOfACircuit, NothingIsWrittenWithoutDevices)
{
    CircuitCore c;
    c.load (Netlist::parse ("R1 a 0 1k\n", {}));
    ASSERT_EQ (c.sizes.portCount, 0);
    // Single doubles stand in for the arrays: with no ports nothing may be written, and any write
    // would change the 2 or the 3.
    double v = 1.0, i = 2.0, j = 3.0;
    c.deviceCurrents (&v, &i, &j);
    EXPECT_EQ (i, 2.0);
    EXPECT_EQ (j, 3.0);
}

} // namespace
} // namespace tr808::circuit
