// The solver's accelerations against a tight plain solve: every voice of the dense pattern, compared at
// every host sample through its MULTI OUT, and the master out that mixes them stay at least 60 dB below
// their own level, or, where the plain Newton path at its own tolerance is already closer than that, no
// more than 1 dB worse than it.

#include "tr808/board/VoiceBoard.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include "BoardFixtures.h"
#include "DensePattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
using tr808::Voice;
using tr808::VoiceBoard;
using tr808::circuit::solver::switches;
namespace dense = tr808::test::dense;

constexpr int kRate = 48000;
constexpr int kPulse = int (kRate * 0.0012); // the processor's trigger
constexpr int kStepSamples = int (kRate * dense::kStepSeconds);
constexpr int kBars = 2; // the pattern's two different bars
constexpr double kFloorDb = 60.0;
constexpr double kTightTolerance = 1e-9;

using Take = std::vector<std::vector<float>>; // each voice's MULTI OUT, then the master out
constexpr size_t kMaster = tr808::kVoiceCount;

struct GuardRig
{
    VoiceBoard board;
    Take take = Take (tr808::kVoiceCount);
    std::vector<float> master;

    GuardRig()
    {
        // The settings the floor was set at: levels 0.8, accent 0.5.
        tr808::Controls c;
        for (double* level : { &c.bdLevel, &c.sdLevel, &c.ltLevel, &c.mtLevel, &c.htLevel, &c.rsLevel, &c.cpLevel,
                               &c.cbLevel, &c.cyLevel, &c.ohLevel, &c.chLevel })
            *level = 0.8;
        c.accent = 0.5;
        board.setControls (c);
        board.setCalibration (tr808::unitCalibration());
        tr808::test::renderUntilAsleep (board, 2 * kRate, 512);
    }
    void render (int n) { tr808::test::renderInto (board, n, take, &master); }
    Take play()
    {
        for (int bar = 0; bar < kBars; ++bar)
            for (int step = 0; step < dense::kSteps; ++step)
            {
                board.setLines (true, dense::lines (bar, step));
                for (int i = 0; i < kPulse; ++i)
                    render (1);
                board.setLines (false, 0);
                render (kStepSamples - kPulse);
            }
        take.push_back (master);
        return take;
    }
};

/** The pattern with the solver's switches as they are now. */
Take renderAccelerated()
{
    GuardRig rig;
    return rig.play();
}

/** The pattern on the plain Newton path with every new circuit's tolerance at `tolerance`: every sample
    solved by Newton, no linear mode, no switching cell's solve. (Newton's own chord updates stay: they converge to the same tolerance.) */
Take renderPlain (double tolerance)
{
    const auto saved = switches;
    switches.linOff = true;
    switches.cellOff = true;
    switches.tolerance = tolerance;
    Take take = renderAccelerated();
    switches = saved;
    return take;
}

double rms (const std::vector<double>& x)
{
    double sum = 0.0;
    for (const double s : x)
        sum += s * s;
    return x.empty() ? 0.0 : std::sqrt (sum / double (x.size()));
}

/** How far (dB) the difference between a take and the reference lies below the reference's level. */
double decibelsBelow (const std::vector<float>& take, const std::vector<float>& reference)
{
    std::vector<double> signal, difference;
    for (size_t k = 0; k < reference.size(); ++k)
    {
        signal.push_back (reference[k]);
        difference.push_back (double (take[k]) - double (reference[k]));
    }
    return 20.0 * std::log10 (rms (signal) / std::max (rms (difference), 1e-30));
}

TEST (AccelerationGuard, EveryVoiceOfTheDensePatternAndTheMasterStaySixtyDecibelsBelowTheirLevelFromATightSolve)
{
    const Take fast = renderAccelerated();
    const Take plain = renderPlain (switches.tolerance);
    const Take tight = renderPlain (kTightTolerance);

    const Voice played[] = { Voice::Bd, Voice::Sd, Voice::Cp, Voice::Cb, Voice::Cy, Voice::Oh, Voice::Ch };
    std::vector<size_t> compared;
    for (const Voice v : played)
        compared.push_back (static_cast<size_t> (v));
    compared.push_back (kMaster);
    for (const size_t i : compared)
    {
        const char* name = i == kMaster ? "master" : tr808::kVoiceNames[i];
        ASSERT_EQ (fast[i].size(), tight[i].size());
        ASSERT_EQ (plain[i].size(), tight[i].size());
        std::vector<double> level (tight[i].begin(), tight[i].end());
        ASSERT_GT (rms (level), 1e-4) << name << " did not sound";
        const double accelerated = decibelsBelow (fast[i], tight[i]);
        const double plainBelow = decibelsBelow (plain[i], tight[i]);
        std::printf ("%s: level %.4g; from the tight solve: accelerated %.1f dB below it, plain %.1f dB\n", name,
                     rms (level), accelerated, plainBelow);
        if (plainBelow >= kFloorDb)
            EXPECT_GE (accelerated, kFloorDb) << name;
        else
            EXPECT_GE (accelerated, plainBelow - 1.0)
                << name << ": the plain path is itself " << plainBelow << " dB below";
    }
}

} // namespace
