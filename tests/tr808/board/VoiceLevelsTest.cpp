// The voices' levels on the master against each other and against the accent, and the clap's
// offset trim against its factory set-up.

#include "tr808/panel/PanelTable.h"

#include "BoardFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using tr808::Controls;
using tr808::Voice;
using tr808::VoiceBoard;

constexpr int kHostRate = 48000;
constexpr std::uint16_t kAccent = 1u << 11;

// A board at 48 kHz with the fitted unit's calibration, settled to sleep.
struct LevelsRig : tr808::test::UnitBoard
{
    using UnitBoard::UnitBoard;

    // Strikes a line word; the largest master sample and the probe's samples over `seconds`.
    struct Take
    {
        float master = 0.0f;
        float low = 0.0f, high = 0.0f; // probe channel 0
        double energy = 0.0;           // the master's sum of squares
    };
    Take hit (std::uint16_t word, double seconds)
    {
        Take take;
        std::vector<float> master;
        tr808::test::strike (board, word, &master);
        master.resize (master.size() + static_cast<size_t> (seconds * kHostRate));
        const size_t from = master.size() - static_cast<size_t> (seconds * kHostRate);
        board.render (master.data() + from, int (seconds * kHostRate), nullptr);
        for (float x : master)
        {
            take.master = std::max (take.master, std::fabs (x));
            take.energy += double (x) * x;
        }
        if (const float* p = board.probeSamples (0))
        {
            const auto [lo, hi] = std::minmax_element (p, p + 2 * int (seconds * kHostRate));
            take.low = *lo;
            take.high = *hi;
        }
        return take;
    }
};

double dB (double x)
{
    return 20.0 * std::log10 (x);
}

std::uint16_t line (int v)
{
    return std::uint16_t (1u << v);
}

// Bounds from the circuit:
// - Balance. Every voice ends in the same kind of stage (a LEVEL pot and an op-amp or follower into
//   1k and its jack's mix resistor); the designer balanced them with the mix resistors, which span
//   22k (BD, 3.5 dB up on 33k) to 56k (OH, 4.6 dB down): 8 dB. So on the master no voice should
//   stand more than those 8 dB and 2 dB of unit spread away from the middle voice: 10 dB.
// - Accent. The default ACCENT lifts the common trigger from about 4.4 V to about 9.3 V (6.6 dB) and
//   the narrowed trigger of CB, CY, OH and CH from about 6.8 V to its 11.4 V limit (4.5 dB). A voice
//   that followed its trigger in proportion would rise that much; its envelope stages may squeeze
//   the rise to a third of it or stretch it to three times, no further.
TEST (VoiceLevels, EveryVoiceSitsWithinTheMixersBalanceAndFollowsTheAccent)
{
    double plain[tr808::kVoiceCount], accented[tr808::kVoiceCount];
    for (int v = 0; v < tr808::kVoiceCount; ++v)
    {
        LevelsRig a, b;
        plain[v] = dB (a.hit (line (v), 0.25).master);
        accented[v] = dB (b.hit (std::uint16_t (line (v) | kAccent), 0.25).master);
    }
    double sorted[tr808::kVoiceCount];
    std::copy (plain, plain + tr808::kVoiceCount, sorted);
    std::sort (sorted, sorted + tr808::kVoiceCount);
    const double middle = sorted[tr808::kVoiceCount / 2];
    for (int v = 0; v < tr808::kVoiceCount; ++v)
    {
        SCOPED_TRACE (tr808::kVoiceNames[v]);
        EXPECT_LT (std::fabs (plain[v] - middle), 10.0) << plain[v] << " dBFS against " << middle;
        const bool narrowed = v >= int (Voice::Cb);
        const double trigger = narrowed ? 4.5 : 6.6;
        EXPECT_GT (accented[v] - plain[v], trigger / 3.0) << "accent lifts it too little";
        EXPECT_LT (accented[v] - plain[v], trigger * 3.0) << "accent lifts it too much";
    }
}

// The factory set-up of C.P. OFFSET (TM3): the clap played unaccented at full LEVEL gives 6 Vp-p at
// TP5. The exponential converter then works below saturation, so an accent lifts the clap by more
// than the trigger's own rise would through a saturated stage. The clap is noise, and one hit's peak
// moves by several dB with it: the lift is the mean energy ratio of several hits, each struck on a
// settled board further along the noise, and the swing the largest a scope would show over them.
TEST (VoiceLevels, TheClapsOffsetTrimMeetsItsFactorySetUp)
{
    constexpr int kHits = 4;
    Controls full;
    full.cpLevel = 1.0;
    LevelsRig plain (full), accented (full);
    plain.board.setProbe (0, "cp.o19");
    accented.board.setProbe (0, "cp.o19");
    double swing = 0.0, lift = 0.0;
    for (int i = 0; i < kHits; ++i)
    {
        const auto soft = plain.hit (line (int (Voice::Cp)), 0.1);
        const auto loud = accented.hit (std::uint16_t (line (int (Voice::Cp)) | kAccent), 0.1);
        swing = std::max (swing, double (soft.high - soft.low));
        lift += 10.0 * std::log10 (loud.energy / soft.energy) / kHits;
        tr808::test::renderUntilAsleep (plain.board, 4 * kHostRate);
        tr808::test::renderUntilAsleep (accented.board, 4 * kHostRate);
    }
    EXPECT_NEAR (swing, 6.0, 1.5);
    EXPECT_GT (lift, 3.0);
    // IC22's output stays inside its supplies even for the accented clap.
    accented.board.setProbe (0, "cp.ota6");
    const auto ota = accented.hit (std::uint16_t (line (int (Voice::Cp)) | kAccent), 0.1);
    EXPECT_LT (std::max (ota.high, -ota.low), 13.5f);
}
} // namespace
