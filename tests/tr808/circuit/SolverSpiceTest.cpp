// Waveforms against ngspice: the decks and the script that made the reference data are in ngspice/.

#include "SolverFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace tr808::circuit
{
namespace
{

using testing::makeCircuit;

constexpr double kRate = 96000.0;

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
          [] (double t, double* u) { u[0] = 3.0 * std::sin (2.0 * std::numbers::pi * 1000.0 * t); } },
        { "stage",
          "VCC vcc 0 input vcc\nVIN in 0 input sig\nC1 in b 100n\nR1 vcc b 100k\nR2 b 0 22k\nRC vcc c 4.7k\n"
          "RE e 0 1k\nC2 c 0 1n\nQ1 c b e qn\n"
          ".model qn NPN(IS=1.1e-14 BF=300 BR=6 NF=1 NR=1 VAF=110 ISE=1e-14 NE=1.5)\n.output out c\n",
          [] (double t, double* u) {
              u[0] = t < 1e-3 ? 7.5 * (1.0 - std::cos (std::numbers::pi * t / 1e-3)) : 15.0;
              u[1] = t < 2e-3 ? 0.0 : 0.2 * std::sin (2.0 * std::numbers::pi * 1000.0 * (t - 2e-3));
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
            CircuitCore c = makeCircuit (deck.netlist, rate);
            double worst = 0.0;
            size_t worstAt = 0;
            for (size_t n = 1; n < want.size(); ++n)
            {
                for (int k = run.oversample - 1; k >= 0; --k)
                {
                    deck.inputs ((double) (n * static_cast<size_t> (run.oversample) - static_cast<size_t> (k)) / rate,
                                 c.history.sourceValues.data() + c.sizes.constantSourceCount);
                    ASSERT_TRUE (c.advance (0, c.history.sourceValues.data())) << deck.name << " sample " << n;
                }
                const double d = std::fabs (c.history.outputValues[0] - want[n]);
                if (! (d <= worst)) // a NaN is the worst
                {
                    worst = d;
                    worstAt = n;
                }
            }
            std::printf ("%s x%d: largest difference from ngspice %.3g V\n", deck.name, run.oversample, worst);
            EXPECT_LE (worst, run.tolerance) << deck.name << " x" << run.oversample << " at sample " << worstAt;
        }
}

/** Frequency (Hz) from the upward zero crossings and decay time constant (s) from a least-squares
    line through the logarithms of the positive peaks, over samples [from, to) at `rate`. */
struct Ringing
{
    double frequency = 0.0;
    double decay = 0.0;
};

Ringing measureRinging (const std::vector<double>& y, size_t from, size_t to, double rate)
{
    std::vector<double> crossings, peakTimes, peakLogs;
    for (size_t n = from + 1; n + 1 < to && n + 1 < y.size(); ++n)
    {
        if (y[n - 1] < 0.0 && y[n] >= 0.0)
            crossings.push_back ((double) (n - 1) / rate + (-y[n - 1] / (y[n] - y[n - 1])) / rate);
        if (y[n] > 0.0 && y[n] > y[n - 1] && y[n] >= y[n + 1])
        {
            // the vertex of a parabola through the three samples
            const double a = y[n - 1], b = y[n], c = y[n + 1];
            const double d = a - 2.0 * b + c;
            const double shift = d != 0.0 ? 0.5 * (a - c) / d : 0.0;
            peakTimes.push_back (((double) n + shift) / rate);
            peakLogs.push_back (std::log (b - 0.25 * (a - c) * shift));
        }
    }
    Ringing r;
    if (crossings.size() >= 2)
        r.frequency = (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
    const double count = (double) peakTimes.size();
    if (count >= 2.0)
    {
        double st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
        for (size_t k = 0; k < peakTimes.size(); ++k)
        {
            st += peakTimes[k];
            sl += peakLogs[k];
            stt += peakTimes[k] * peakTimes[k];
            stl += peakTimes[k] * peakLogs[k];
        }
        const double slope = (count * stl - st * sl) / (count * stt - st * st);
        r.decay = -1.0 / slope;
    }
    return r;
}

TEST (SpiceReference, BandPassRingsAtTheFrequencyAndDecayOfNgspice)
{
    // A multiple-feedback band-pass on the op-amp macro-model with output limit and slew rate.
    const std::vector<double> want = reference ("bandpass");
    ASSERT_GT (want.size(), 2000u);
    CircuitCore c = makeCircuit ("VIN in 0 input sig\nR1 in a 127.3k\nR2 a 0 1k\nC1 a n 10n\nC2 a o 10n\n"
                             "R3 n o 254.6k\nX1 0 n o opamp 3meg 1e5 13.5 1\n.output out o\n");
    std::vector<double> got (want.size(), 0.0);
    for (size_t n = 1; n < want.size(); ++n)
    {
        const double t = (double) n / kRate;
        c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount)] =
            (t > 0.5e-3 && t < 0.7e-3) ? 2.5 * (1.0 - std::cos (2.0 * std::numbers::pi * (t - 0.5e-3) / 0.2e-3)) : 0.0;
        (void) c.stepSample(); // failures are counted in failedSteps
        got[n] = c.history.outputValues[0];
    }
    EXPECT_EQ (c.stats.failedSteps, 0);
    // from 2 ms, after the bump, to 20 ms
    const Ringing spice = measureRinging (want, 192, 1920, kRate);
    const Ringing ours = measureRinging (got, 192, 1920, kRate);
    std::printf ("band-pass: ngspice %.6g Hz, %.6g ms; solver %.6g Hz, %.6g ms\n", spice.frequency, spice.decay * 1e3,
                 ours.frequency, ours.decay * 1e3);
    EXPECT_NEAR (spice.frequency, 1000.0, 30.0); // the design, as a check of the measurement
    EXPECT_NEAR (ours.frequency, spice.frequency, 1e-3 * spice.frequency);
    EXPECT_NEAR (ours.decay, spice.decay, 3e-3 * spice.decay);
}

TEST (SpiceReference, InputEdgesIntoAnRcDiodeNetworkAgreeWithNgspice)
{
    const std::vector<double> want = reference ("edge");
    ASSERT_GT (want.size(), 500u);
    CircuitCore c = makeCircuit ("VIN in 0 input sig\nR1 in a 1k\nC1 a 0 100n\nD1 a b dsw\nR2 b 0 4.7k\nC2 b 0 47n\n"
                             "D2 0 a dsw\nR3 b c 10k\nC3 c 0 22n\n.model dsw D(IS=2.52n N=1.752)\n.output out b\n");
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t n = 1; n < want.size(); ++n)
    {
        const double u = (n >= 96 && n < 288) ? 5.0 : 0.0;
        double& input = c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount)];
        if (u != input)
            c.markInputEdge();
        input = u;
        ASSERT_NE (c.stepSample(), StepResult::failed) << "sample " << n;
        const double d = std::fabs (c.history.outputValues[0] - want[n]);
        if (! (d <= worst)) // a NaN is the worst
        {
            worst = d;
            worstAt = n;
        }
    }
    // backward-Euler substeps right after each edge are the least accurate
    EXPECT_LE (worst, 1e-2) << "at sample " << worstAt;
    EXPECT_EQ (c.stats.failedSteps, 0);
    EXPECT_EQ (c.stats.splitSteps, 16); // two edge samples, each followed by seven held in quarter steps
    std::printf ("edges: largest difference from ngspice %.3g V\n", worst);
}

} // namespace
} // namespace tr808::circuit
