/*
 * Checks what the voice board sets up rather than how it sounds: the rates, stage counts and
 * buffer sizes that follow from the host rate and the environment, the refusal of unusable rates,
 * and the answers of a board that was never prepared. The environment is set before a board is
 * built and prepared, and the results are read afterwards, partly from the board itself and partly
 * through Inspection. Each test builds its own boards, so none carries over to the next test.
 */
#include "tr808/board/VoiceBoard.h"
#include "tr808/board/BoardInspection.h"

#include "BoardFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

using tr808::board::Inspection;

namespace
{
using tr808::VoiceBoard;
using tr808::test::ScopedEnv;

TEST (VoiceBoardInterface, RendersSilenceBeforeItsFirstPrepare)
{
    VoiceBoard board;
    EXPECT_FALSE (board.prepared());
    EXPECT_EQ (board.tp4PerNoiseRms(), 0.0);
    // Filled with ones so that the zeros below prove that render wrote every sample.
    std::vector<float> out (64, 1.0f);
    board.render (out.data(), int (out.size()), nullptr);
    for (float x : out)
        EXPECT_EQ (x, 0.0f);
}

struct RateRow
{
    double host;
    // Rounded down to a power of two and held between 1 and 8: "3" gives 2, "5" gives 4, "16"
    // gives 8, while "0", "x" and "-4" give 1.
    const char* factorSetting; // TR808_FACTOR, null: unset
    const char* groupSetting;  // TR808_GROUP, null: unset
    double internal;
    int group;
    int samplesPerHost;
    // Each stage halves the rate, so these are base-2 logarithms of samplesPerHost * group,
    // samplesPerHost and group. With 4 samples per host sample and a group of 2 they are 3, 2 and
    // 1.
    int masterStages, multiStages, jackStages;
    // A tenth of a second in internal samples: 88200 Hz gives 8820.
    int quietWindow;
};

TEST (VoiceBoardRates, FollowTheHostRateAndTheSettings)
{
    // With no settings, 76000 Hz is still doubled but 80000 Hz is not, and the group drops from 2
    // at 96000 Hz internal to 1 at 150000 Hz. The 12000 Hz row has group 1 despite its 96000 Hz,
    // since 8 samples per host sample already need three master stages.
    const RateRow rows[] = {
        { 44100, nullptr, nullptr, 88200, 2, 2, 2, 1, 1, 8820 },
        { 48000, nullptr, nullptr, 96000, 2, 2, 2, 1, 1, 9600 },
        { 96000, nullptr, nullptr, 96000, 2, 1, 1, 0, 1, 9600 },
        { 192000, nullptr, nullptr, 192000, 1, 1, 0, 0, 0, 19200 },
        { 76000, nullptr, nullptr, 152000, 1, 2, 1, 1, 0, 15200 },
        { 80000, nullptr, nullptr, 80000, 2, 1, 1, 0, 1, 8000 },
        { 75000, nullptr, nullptr, 150000, 1, 2, 1, 1, 0, 15000 },
        { 48000, "3", nullptr, 96000, 2, 2, 2, 1, 1, 9600 },
        { 24000, "5", nullptr, 96000, 2, 4, 3, 2, 1, 9600 },
        { 12000, "16", nullptr, 96000, 1, 8, 3, 3, 0, 9600 },
        { 16000, "8", nullptr, 128000, 1, 8, 3, 3, 0, 12800 },
        { 48000, "0", nullptr, 48000, 2, 1, 1, 0, 1, 4800 },
        { 48000, "x", nullptr, 48000, 2, 1, 1, 0, 1, 4800 },
        { 48000, "-4", nullptr, 48000, 2, 1, 1, 0, 1, 4800 },
        { 48000, "99999999999999999999999", nullptr, 384000, 1, 8, 3, 3, 0, 38400 },
        { 48000, nullptr, "1", 96000, 1, 2, 1, 1, 0, 9600 },
        { 192000, nullptr, "2", 192000, 2, 1, 1, 0, 1, 19200 },
    };
    for (const RateRow& r : rows)
    {
        ScopedEnv factor ("TR808_FACTOR", r.factorSetting);
        ScopedEnv group ("TR808_GROUP", r.groupSetting);
        VoiceBoard board;
        board.prepare (r.host);
        SCOPED_TRACE (testing::Message() << r.host << " Hz, factor " << (r.factorSetting ? r.factorSetting : "-")
                                         << ", group " << (r.groupSetting ? r.groupSetting : "-"));
        EXPECT_EQ (board.internalRate(), r.internal);
        EXPECT_EQ (Inspection (board).group(), r.group);
        EXPECT_EQ (board.samplesPerHost(), r.samplesPerHost);
        EXPECT_EQ (board.masterDecimator().stages, r.masterStages);
        EXPECT_EQ (Inspection (board).masterBuffer().size(), static_cast<size_t> (r.samplesPerHost * r.group));
        EXPECT_EQ (Inspection (board).multiDecimators()[0].stages, r.multiStages);
        EXPECT_EQ (Inspection (board).jackDecimators()[0].stages, r.jackStages);
        EXPECT_EQ (Inspection (board).quietWindow(), r.quietWindow);
        // The master decimator takes exactly one host sample's internal values.
        EXPECT_EQ (1 << board.masterDecimator().stages, r.samplesPerHost * r.group);
    }
}

TEST (VoiceBoardInterface, ARateThatIsNoPositiveNumberChangesNothing)
{
    VoiceBoard board;
    board.prepare (44100.0);
    tr808::Calibration other = tr808::unitCalibration();
    // A marker value, which shows below whether this calibration was taken.
    other.oscillatorHz[0] = 600.0;
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for rate <= 0 would let it through.
    for (double rate : { 0.0, -48000.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        EXPECT_THROW (board.prepare (rate), std::invalid_argument) << rate;
        // With a calibration, the calibration is not taken either.
        EXPECT_THROW (board.prepare (rate, other), std::invalid_argument) << rate;
        // The failed calls must leave the earlier preparation usable, still at 44100 Hz and its
        // doubled rate.
        EXPECT_TRUE (board.prepared());
        EXPECT_EQ (board.hostRate(), 44100.0);
        EXPECT_EQ (board.internalRate(), 88200.0);
        EXPECT_NE (board.calibration().oscillatorHz[0], 600.0);
    }
    // The same calibration is taken once the rate is valid, so the refusals above were due to the
    // rate alone.
    board.prepare (48000.0, other);
    EXPECT_EQ (board.calibration().oscillatorHz[0], 600.0);
}

TEST (VoiceBoardInterface, ProbeChannelsTakeOnlyNamesThatSwitchThemOff)
{
    VoiceBoard board;
    // Only channels 0 and 1 are accepted; an index on either side is refused whatever the name.
    EXPECT_FALSE (board.setProbe (2, "wn"));
    EXPECT_FALSE (board.setProbe (-1, ""));
    EXPECT_TRUE (board.setProbe (0, ""));
    EXPECT_TRUE (board.setProbe (0, "cp.0"));
    EXPECT_TRUE (board.setProbe (1, "bd.gnd"));
    // A true result from setProbe does not promise a trace, so callers must be ready for null
    // here.
    EXPECT_EQ (board.probeSamples (0), nullptr);
    EXPECT_EQ (board.probeSamples (1), nullptr);
    EXPECT_EQ (board.gateSamples(), nullptr);
}

TEST (VoiceBoardEnvironment, SwitchesReadAtEveryPrepare)
{
    {
        VoiceBoard board;
        board.prepare (48000.0);
        EXPECT_TRUE (Inspection (board).parallelOk());
        for (const auto& b : Inspection (board).units()[5].blocks)
            EXPECT_TRUE (b.circuit.poleTrap()) << b.circuit.name(); // the rim shot's op-amp poles
        // The setting differs between circuits even by default, so unit 5 alone would not show
        // this.
        EXPECT_FALSE (Inspection (board).units()[0].blocks[0].circuit.poleTrap());
        EXPECT_GT (Inspection (board).noiseScale(), 0.0);
    }
    ScopedEnv interleaved ("TR808_INTERLEAVED", "");
    ScopedEnv poleBackwardEuler ("TR808_POLE_BE", "1");
    ScopedEnv noNoise ("TR808_NONOISE", "1");
    VoiceBoard board;
    board.prepare (48000.0);
    EXPECT_FALSE (Inspection (board).parallelOk());
    for (const auto& b : Inspection (board).units()[5].blocks)
        EXPECT_FALSE (b.circuit.poleTrap()) << b.circuit.name();
    EXPECT_EQ (Inspection (board).noiseScale(), 0.0);
}
} // namespace
