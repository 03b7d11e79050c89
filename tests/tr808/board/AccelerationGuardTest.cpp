// The solver's accelerations against the reference solve, which no speed-up setting can move: every sample by
// the plain Newton iteration at 1e-9 V, every circuit at that tolerance (no circuit's own scale of it), no
// linear mode, no switching cell. Each voice is struck alone, plain and accented, at the default knobs and at
// the knob ends that move a circuit's operating point most, and heard for 2 s through its MULTI OUT; then
// every voice plays the all-voice pattern.
//
// The rule: a voice's difference from the reference lies at least 60 dB below its own level over the whole
// take, and at least 50 dB below it in every 50 ms of the take, so that tails count (a stretch quieter than
// 20 dB under the take's loudest 50 ms is measured against that level).
// Where the reference itself does not settle, a listener's measures replace it: the clap, whose bursts are
// edges that any numerical change moves by a sample (1e-9 V and 1e-10 V solves differ by about 60 dB), and
// the snare with SNAPPY at its top (they differ by about 22 dB). Per hit, the level lies within 0.1 dB of
// the reference's, the third-octave band levels within 0.2 dB (the bands within 40 dB of the loudest; the
// snare's within 0.5 dB, as its own reference's bands spread by 0.24 dB), and each burst starts within one
// host sample of the reference's.

#include "tr808/board/VoiceBoard.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include "BoardFixtures.h"
#include "DensePattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace
{
namespace guard
{
using tr808::Controls;
using tr808::Voice;
using tr808::VoiceBoard;
using tr808::circuit::solver::switches;
namespace dense = tr808::test::dense;

constexpr int kRate = 48000;
constexpr int kPulse = int (kRate * 0.0012); // the processor's trigger
constexpr int kHitSamples = 2 * kRate;
constexpr int kStepSamples = int (kRate * dense::kStepSeconds);
constexpr int kBars = 2; // the pattern's two different bars
constexpr int kPatternTail = kRate;
constexpr double kFloorDb = 60.0;
constexpr double kWindowFloorDb = 50.0;
constexpr int kWindow = kRate / 20;
constexpr double kQuietDb = 20.0;
constexpr double kReferenceTolerance = 1e-9;
constexpr double kClapLevelDb = 0.1;
constexpr double kClapBandDb = 0.2;
constexpr double kSnareBandDb = 0.5; // the snare's reference spreads by 0.24 dB from 1e-9 V to 1e-10 V
constexpr double kClapBandRangeDb = 40.0;
constexpr int kClapBurstSamples = 1;

using Take = std::vector<std::vector<float>>; // each voice's MULTI OUT

/** The solver's switches for one render: the reference solve, or the switches as they are. */
class Solve
{
public:
    explicit Solve (bool reference) : saved (switches)
    {
        if (reference)
        {
            switches.reference = true;
            switches.tolerance = kReferenceTolerance;
        }
    }
    ~Solve() { switches = saved; }
    Solve (const Solve&) = delete;
    Solve& operator= (const Solve&) = delete;

private:
    tr808::circuit::solver::Switches saved;
};

/** A settled board at 48 kHz with the unit's calibration and the given knobs. */
struct Rig
{
    VoiceBoard board;
    Take take = Take (tr808::kVoiceCount);

    explicit Rig (const Controls& controls)
    {
        board.setControls (controls);
        board.setCalibration (tr808::unitCalibration());
        tr808::test::renderUntilAsleep (board, 2 * kRate, 512);
    }
    void render (int n)
    {
        for (; n > 0; n -= 512)
            tr808::test::renderInto (board, std::min (n, 512), take);
    }
    /** A step of trigger lines: the trigger, then the rest of `samples`. */
    void step (std::uint16_t lines, int samples)
    {
        board.setLines (true, lines);
        for (int i = 0; i < kPulse; ++i)
            tr808::test::renderInto (board, 1, take);
        board.setLines (false, 0);
        render (samples - kPulse);
    }
};

Take renderHit (const Controls& controls, std::uint16_t lines, bool reference)
{
    const Solve solve (reference);
    Rig rig (controls);
    rig.step (lines, kHitSamples);
    return rig.take;
}

Take renderPattern (bool reference)
{
    const Solve solve (reference);
    Rig rig ({});
    for (int bar = 0; bar < kBars; ++bar)
        for (int step = 0; step < dense::kSteps; ++step)
            rig.step (dense::allVoiceLines (bar, step), kStepSamples);
    rig.render (kPatternTail);
    return rig.take;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t k = from; k < to; ++k)
        sum += double (x[k]) * double (x[k]);
    return to > from ? std::sqrt (sum / double (to - from)) : 0.0;
}

std::vector<float> difference (const std::vector<float>& take, const std::vector<float>& reference)
{
    std::vector<float> d (reference.size());
    for (size_t k = 0; k < d.size(); ++k)
        d[k] = take[k] - reference[k];
    return d;
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

/** How far a take's difference from its reference lies below the reference's level: over the whole take,
    and the least over its 50 ms windows, each against its own level or the quiet level. */
struct Below
{
    double whole = 0.0;
    double worstWindow = 0.0;
    double worstAt = 0.0; // seconds
    double level = 0.0;
};

Below below (const std::vector<float>& take, const std::vector<float>& reference)
{
    const std::vector<float> d = difference (take, reference);
    const size_t n = reference.size();
    Below b;
    b.level = rms (reference, 0, n);
    b.whole = decibels (b.level / std::max (rms (d, 0, n), 1e-30));
    double loudest = 0.0;
    for (size_t from = 0; from + kWindow <= n; from += kWindow)
        loudest = std::max (loudest, rms (reference, from, from + kWindow));
    const double quiet = loudest * std::pow (10.0, -kQuietDb / 20.0);
    b.worstWindow = 1e9;
    for (size_t from = 0; from + kWindow <= n; from += kWindow)
    {
        const double level = std::max (rms (reference, from, from + kWindow), quiet);
        const double db = decibels (level / std::max (rms (d, from, from + kWindow), 1e-30));
        if (db < b.worstWindow)
        {
            b.worstWindow = db;
            b.worstAt = double (from) / kRate;
        }
    }
    return b;
}

/** In-place radix-2 FFT of a power-of-two length. */
void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar (1.0, -2.0 * M_PI / double (len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> u = 1.0;
            for (size_t k = 0; k < len / 2; ++k)
            {
                const std::complex<double> x = a[i + k], y = a[i + k + len / 2] * u;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
                u *= w;
            }
        }
    }
}

/** Energy in the third-octave bands from 50 Hz to 16 kHz (centres 10^(k/10)) of [from, to). */
std::vector<double> thirdOctaves (const std::vector<float>& x, size_t from, size_t to)
{
    size_t n = 1;
    while (n < to - from)
        n <<= 1;
    std::vector<std::complex<double>> a (n);
    for (size_t k = from; k < to; ++k)
        a[k - from] = x[k];
    fft (a);
    std::vector<double> bands;
    for (int k = 17; k <= 42; ++k)
    {
        const double centre = std::pow (10.0, k / 10.0);
        const double lo = centre * std::pow (2.0, -1.0 / 6.0), hi = centre * std::pow (2.0, 1.0 / 6.0);
        double e = 0.0;
        for (size_t bin = size_t (std::ceil (lo * double (n) / kRate)); double (bin) < hi * double (n) / kRate; ++bin)
            e += std::norm (a[bin]);
        bands.push_back (e);
    }
    return bands;
}

/** The samples where a hit's bursts start: its envelope (the largest magnitude over the last 1 ms)
    rises through half the hit's peak, having fallen below a quarter of it since the last start. */
std::vector<size_t> burstStarts (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t k = from; k < to; ++k)
        peak = std::max (peak, std::fabs (x[k]));
    constexpr size_t kSpan = kRate / 1000;
    std::vector<size_t> starts;
    bool armed = true;
    for (size_t k = from; k < to; ++k)
    {
        float env = 0.0f;
        for (size_t j = k >= kSpan ? k - kSpan + 1 : 0; j <= k; ++j)
            env = std::max (env, std::fabs (x[j]));
        if (armed && env > 0.5f * peak)
        {
            starts.push_back (k);
            armed = false;
        }
        else if (! armed && env < 0.25f * peak)
            armed = true;
    }
    return starts;
}

/** A hit in [from, to) against the reference's, as a listener hears it; the reference has at least `bursts`
    bursts. */
void expectHeardAlike (const std::vector<float>& take, const std::vector<float>& reference, size_t from, size_t to,
                       size_t bursts, const std::string& what, double bandDb = kClapBandDb)
{
    const double level = decibels (rms (take, from, to) / rms (reference, from, to));
    EXPECT_LE (std::fabs (level), kClapLevelDb) << what << ": level";

    const std::vector<double> bands = thirdOctaves (take, from, to), refBands = thirdOctaves (reference, from, to);
    const double loudest = *std::max_element (refBands.begin(), refBands.end());
    double worstBand = 0.0;
    for (size_t b = 0; b < bands.size(); ++b)
        if (refBands[b] > loudest * std::pow (10.0, -kClapBandRangeDb / 10.0))
        {
            const double db = 10.0 * std::log10 (bands[b] / refBands[b]);
            worstBand = std::max (worstBand, std::fabs (db));
            EXPECT_LE (std::fabs (db), bandDb) << what << ": band " << b;
        }

    const std::vector<size_t> starts = burstStarts (take, from, to), refStarts = burstStarts (reference, from, to);
    EXPECT_GE (refStarts.size(), bursts) << what << ": the reference's bursts";
    ASSERT_EQ (starts.size(), refStarts.size()) << what << ": bursts";
    long worstShift = 0;
    for (size_t k = 0; k < starts.size(); ++k)
    {
        const long shift = long (starts[k]) - long (refStarts[k]);
        worstShift = std::max (worstShift, std::labs (shift));
        EXPECT_LE (std::labs (shift), kClapBurstSamples) << what << ": burst " << k;
    }
    std::printf ("%s: level %+.3f dB, bands within %.3f dB, %zu bursts within %ld samples\n", what.c_str(), level,
                 worstBand, starts.size(), worstShift);
}

void expectBelow (const std::vector<float>& take, const std::vector<float>& reference, const std::string& what)
{
    ASSERT_EQ (take.size(), reference.size());
    const Below b = below (take, reference);
    std::printf ("%s: level %.4g; from the reference %.1f dB below, %.1f dB in its worst 50 ms (at %.2f s)\n",
                 what.c_str(), b.level, b.whole, b.worstWindow, b.worstAt);
    ASSERT_GT (b.level, 1e-4) << what << " did not sound";
    EXPECT_GE (b.whole, kFloorDb) << what;
    EXPECT_GE (b.worstWindow, kWindowFloorDb) << what << " at " << b.worstAt << " s";
}

/** One hit: a voice, plain or accented, at the default knobs or with one knob at an end. */
struct Hit
{
    const char* name;
    Voice voice;
    bool accent;
    double Controls::*knob = nullptr;
    double value = 0.0;
    bool heard = false; // its reference does not settle: compared as a listener hears it
};

constexpr size_t kClapBursts = 4;

void PrintTo (const Hit& hit, std::ostream* os)
{
    *os << hit.name;
}

std::string hitName (const testing::TestParamInfo<Hit>& info)
{
    return info.param.name;
}

class AccelerationGuardHit : public testing::TestWithParam<Hit>
{
};

TEST_P (AccelerationGuardHit, StaysWithinTheRuleOfTheReferenceSolve)
{
    const Hit& hit = GetParam();
    Controls controls;
    if (hit.knob != nullptr)
        controls.*hit.knob = hit.value;
    const std::uint16_t lines = std::uint16_t ((1u << int (hit.voice)) | (hit.accent ? dense::kAccent : 0u));
    const size_t v = static_cast<size_t> (hit.voice);
    const std::vector<float> fast = renderHit (controls, lines, false)[v];
    const std::vector<float> reference = renderHit (controls, lines, true)[v];
    if (hit.voice == Voice::Cp)
        expectHeardAlike (fast, reference, 0, reference.size(), kClapBursts, hit.name);
    else if (hit.heard)
        expectHeardAlike (fast, reference, 0, reference.size(), 1, hit.name, kSnareBandDb);
    else
        expectBelow (fast, reference, hit.name);
}

// clang-format off
const Hit kHits[] = {
    { "bd", Voice::Bd, false }, { "bdAccented", Voice::Bd, true },
    { "sd", Voice::Sd, false }, { "sdAccented", Voice::Sd, true },
    { "lt", Voice::Lt, false }, { "ltAccented", Voice::Lt, true },
    { "mt", Voice::Mt, false }, { "mtAccented", Voice::Mt, true },
    { "ht", Voice::Ht, false }, { "htAccented", Voice::Ht, true },
    { "rs", Voice::Rs, false }, { "rsAccented", Voice::Rs, true },
    { "cp", Voice::Cp, false }, { "cpAccented", Voice::Cp, true },
    { "cb", Voice::Cb, false }, { "cbAccented", Voice::Cb, true },
    { "cy", Voice::Cy, false }, { "cyAccented", Voice::Cy, true },
    { "oh", Voice::Oh, false }, { "ohAccented", Voice::Oh, true },
    { "ch", Voice::Ch, false }, { "chAccented", Voice::Ch, true },
    // the knob ends, accented
    { "ltTuningLow", Voice::Lt, true, &Controls::ltTuning, 0.0 },
    { "ltTuningHigh", Voice::Lt, true, &Controls::ltTuning, 1.0 },
    { "mtTuningLow", Voice::Mt, true, &Controls::mtTuning, 0.0 },
    { "mtTuningHigh", Voice::Mt, true, &Controls::mtTuning, 1.0 },
    { "htTuningLow", Voice::Ht, true, &Controls::htTuning, 0.0 },
    { "htTuningHigh", Voice::Ht, true, &Controls::htTuning, 1.0 },
    { "sdToneLow", Voice::Sd, true, &Controls::sdTone, 0.0 },
    { "sdToneHigh", Voice::Sd, true, &Controls::sdTone, 1.0 },
    { "sdSnappyLow", Voice::Sd, true, &Controls::sdSnappy, 0.0 },
    { "sdSnappyHigh", Voice::Sd, true, &Controls::sdSnappy, 1.0, true },
    { "bdDecayLow", Voice::Bd, true, &Controls::bdDecay, 0.0 },
    { "bdDecayHigh", Voice::Bd, true, &Controls::bdDecay, 1.0 },
    { "bdToneLow", Voice::Bd, true, &Controls::bdTone, 0.0 },
    { "bdToneHigh", Voice::Bd, true, &Controls::bdTone, 1.0 },
    { "cyDecayLow", Voice::Cy, true, &Controls::cyDecay, 0.0 },
    { "cyDecayHigh", Voice::Cy, true, &Controls::cyDecay, 1.0 },
    { "ohDecayLow", Voice::Oh, true, &Controls::ohDecay, 0.0 },
    { "ohDecayHigh", Voice::Oh, true, &Controls::ohDecay, 1.0 },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P (AccelerationGuard, AccelerationGuardHit, testing::ValuesIn (kHits), hitName);

TEST (AccelerationGuard, EveryVoiceOfTheAllVoicePatternStaysWithinTheRuleOfTheReferenceSolve)
{
    const Take fast = renderPattern (false);
    const Take reference = renderPattern (true);
    for (int i = 0; i < tr808::kVoiceCount; ++i)
    {
        const size_t v = static_cast<size_t> (i);
        const std::string name = std::string ("pattern ") + tr808::kVoiceNames[i];
        if (Voice (i) != Voice::Cp)
        {
            expectBelow (fast[v], reference[v], name);
            continue;
        }
        // each clap to the next step that has none
        for (int bar = 0; bar < kBars; ++bar)
            for (int step = 0; step < dense::kSteps; ++step)
                if ((dense::allVoiceLines (bar, step) & (1u << i)) != 0)
                {
                    const size_t from = size_t ((bar * dense::kSteps + step) * kStepSamples);
                    const size_t to = std::min (fast[v].size(), from + size_t (4 * kStepSamples));
                    expectHeardAlike (fast[v], reference[v], from, to, kClapBursts,
                                      name + " bar " + std::to_string (bar) + " step " + std::to_string (step));
                }
    }
}

} // namespace guard
} // namespace
