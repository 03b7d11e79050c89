// Waveforms against ngspice: the decks and the script that made the reference data are in ngspice/.

#include "SolverFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tr808::circuit
{
namespace
{

using testing::makeCircuit;

constexpr double kRate = 96000.0;
constexpr double kPi = 3.141592653589793;

std::vector<double> reference (const std::string& name)
{
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/tests/tr808/circuit/ngspice/" + name + ".ref");
    std::vector<double> values;
    double t, v;
    while (in >> t >> v)
        values.push_back (v);
    return values;
}

struct Deck
{
    const char* name;
    const char* netlist;
    std::function<void (double, double*)> inputs; // input values at time t
};

TEST (SpiceReference, WaveformsAgreeWithNgspice)
{
    const Deck decks[] = {
        { "clipper",
          "VIN in 0 input sig\nR1 in a 2.2k\nD1 a 0 dsw\nD2 0 a dsw\nC1 a 0 10n\n"
          ".model dsw D(IS=2.52n N=1.752)\n.output out a\n",
          [] (double t, double* u) { u[0] = 3.0 * std::sin (2.0 * kPi * 1000.0 * t); } },
        { "stage",
          "VCC vcc 0 input vcc\nVIN in 0 input sig\nC1 in b 100n\nR1 vcc b 100k\nR2 b 0 22k\nRC vcc c 4.7k\n"
          "RE e 0 1k\nC2 c 0 1n\nQ1 c b e qn\n"
          ".model qn NPN(IS=1.1e-14 BF=300 BR=6 NF=1 NR=1 VAF=110 ISE=1e-14 NE=1.5)\n.output out c\n",
          [] (double t, double* u) {
              u[0] = t < 1e-3 ? 7.5 * (1.0 - std::cos (kPi * t / 1e-3)) : 15.0;
              u[1] = t < 2e-3 ? 0.0 : 0.2 * std::sin (2.0 * kPi * 1000.0 * (t - 2e-3));
          } },
    };
    // At 96 kHz the difference is the trapezoidal rule's own error; stepping 8 times finer
    // leaves the device models and the iteration.
    struct Run
    {
        int oversample;
        double tolerance; // volts
    };
    const Run runs[] = { { 1, 1e-2 }, { 8, 5e-4 } };
    for (const Deck& deck : decks)
        for (const Run& run : runs)
        {
            const std::vector<double> want = reference (deck.name);
            ASSERT_GT (want.size(), 400u) << deck.name;
            const double rate = kRate * run.oversample;
            Circuit c = makeCircuit (deck.netlist, rate);
            double worst = 0.0;
            for (size_t n = 1; n < want.size(); ++n)
            {
                for (int k = run.oversample - 1; k >= 0; --k)
                {
                    deck.inputs ((double) (n * (size_t) run.oversample - (size_t) k) / rate,
                                 c.sourceValues.data() + c.constantSourceCount);
                    ASSERT_TRUE (c.advance (0, c.sourceValues.data())) << deck.name << " sample " << n;
                }
                worst = std::max (worst, std::fabs (c.outputValues[0] - want[n]));
                EXPECT_NEAR (c.outputValues[0], want[n], run.tolerance)
                    << deck.name << " x" << run.oversample << " sample " << n;
            }
            std::printf ("%s x%d: largest difference from ngspice %.3g V\n", deck.name, run.oversample, worst);
        }
}

} // namespace
} // namespace tr808::circuit
