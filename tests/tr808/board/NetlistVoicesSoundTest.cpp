// The rim shot, clap, maracas, cowbell, cymbal and hi-hat stepped by the solver,
// alone, at the internal rate and the group voices also at twice that, driven as
// the board drives them: they rest, sound, die away and never fail a step.
#include "NetlistContract.h"
#include "NetlistMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>

namespace
{
using tr808::test::decayTime;
using tr808::test::NetlistRig;
using tr808::test::peakAbs;
using tr808::test::rmsAc;
using tr808::test::spectralPeak;
using tr808::test::SquareOscillator;

constexpr double kVoiceRate = 96000.0;      // the internal rate
constexpr double kVoiceGroupRate = 192000.0; // the clap, maracas, cowbell, cymbal and hats
constexpr double kTrig = 4.34;         // the common trigger without accent
constexpr double kNarrowTrig = 7.0;    // the narrowed trigger without accent
constexpr double kNoiseRms = 0.13;     // white noise at TP4
constexpr double kRail = 15.0;           // no op-amp or follower swings beyond its supply
constexpr double kLevelShare = 0.66;     // a LEVEL pot's a0.15 taper at its default 0.8: 0.15 + 0.85 x 0.6

// The cowbell's jack: IC2b's swing through R116 (8.2k) over LEVEL VR5 (5k), the follower IC6a,
// then R163 (1k) into the mixer's 47k. C75 and C76 pass the ringing at a gain under 1.
constexpr double kCowbellMaxPeak = kRail * kLevelShare * 5e3 / (8.2e3 + 5e3) * 47e3 / (1e3 + 47e3);

constexpr std::array<double, 6> kMetalHz { 540.5405405405405, 800.0, 522.7, 304.4, 369.6, 205.3 };

struct VoiceHit
{
    std::string key;
    double seconds = 0.2;
    std::map<std::string, double> controls {};
    std::map<std::string, double> overrides {};
    bool partitioned = false;
    std::vector<std::string> probes {}; // nodes read besides the jack
    std::string line = "data";          // the data line that fires at 2 ms
    double closedHatAt = -1.0;          // a closed-hat hit at this time (hats)
    double rate = kVoiceRate;
};

// Data up at 2 ms for 1.5 ms with the trigger's 1 ms pulse from 2.5 ms; the jack
// ("out", or "oh" and "ch") and the probes, sampled from 2 ms on. The six square
// waves run from the start: o1 and o2 straight into the cowbell, all six through
// the metal block into the cymbal and hats. The white noise is drawn at the
// internal rate and, for a voice at the group rate, interpolated up to it.
std::map<std::string, std::vector<double>> play (const VoiceHit& hit)
{
    const double rate = hit.rate;
    std::string text = tr808::test::netlistText (hit.key);
    for (const auto& node : hit.probes)
        text += "\n.output " + node + " " + node + "\n";
    NetlistRig rig (text, rate, hit.overrides, hit.partitioned);
    for (const auto& [name, value] : hit.controls)
        rig.control (name, value);
    rig.set ("datach", 0.0);
    // The cowbell's VCAs are biased through C32 and C33: with the square waves
    // running they rest on the waves' mean, which the board's reset reaches by
    // running the oscillators.
    rig.set ("o1", 0.47 * 4.7);
    rig.set ("o2", 0.47 * 4.7);
    EXPECT_TRUE (rig.settle()) << hit.key << " found no operating point";

    const bool metallic = hit.key == "cy" || hit.key == "hats";
    std::optional<NetlistRig> metal;
    if (metallic)
    {
        metal.emplace (tr808::test::netlistText ("metal"), rate);
        EXPECT_TRUE (metal->settle()) << "the metal block found no operating point";
    }
    std::vector<SquareOscillator> oscillators;
    for (double hz : kMetalHz)
        oscillators.emplace_back (hz, rate);
    const char* const squares[6] = { "o1", "o2", "o3", "o4", "o5", "o6" };

    std::vector<std::string> outputs = hit.key == "hats" ? std::vector<std::string> { "oh", "ch" } : std::vector<std::string> { "out" };
    outputs.insert (outputs.end(), hit.probes.begin(), hit.probes.end());
    std::map<std::string, std::vector<double>> result;
    tr808::test::BoardNoise noise (kNoiseRms, rate, 7);
    const double trig = hit.key == "cb" || metallic ? kNarrowTrig : kTrig;
    const auto n = static_cast<size_t> ((hit.seconds + 0.002) * rate);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const bool first = t >= 0.002 && t < 0.0035;
        const double u = t - hit.closedHatAt;
        const bool second = hit.closedHatAt >= 0.0 && u >= 0.002 && u < 0.0035;
        rig.set (hit.line, first ? 5.0 : 0.0);
        if (second)
            rig.set ("datach", 5.0);
        else if (hit.line != "datach")
            rig.set ("datach", 0.0);
        const bool pulse = (first && t >= 0.0025) || (second && u >= 0.0025);
        rig.set ("trig", pulse ? trig : 0.0);
        rig.set ("ntrig", pulse ? trig : 0.0);
        rig.set ("wn", noise.next());
        for (int k = 0; k < 6; ++k)
        {
            const double v = oscillators[static_cast<size_t> (k)].next();
            rig.set (squares[k], v);
            if (metal)
                metal->set (squares[k], v);
        }
        if (metal)
        {
            metal->step();
            rig.set ("hi", metal->output ("hi"));
            rig.set ("lo", metal->output ("lo"));
        }
        rig.step();
        if (t >= 0.002)
            for (const auto& o : outputs)
                result[o].push_back (rig.output (o));
    }
    EXPECT_EQ (rig.failedSteps(), 0) << hit.key << " at " << rate << " Hz";
    if (metal)
    {
        EXPECT_EQ (metal->failedSteps(), 0);
    }
    return result;
}

double seconds (const std::vector<double>& x, double rate = kVoiceRate, double dropDb = 20.0)
{
    return decayTime (x, rate, dropDb, static_cast<size_t> (rate / 1000.0));
}

std::size_t at (double t, double rate = kVoiceRate)
{
    return static_cast<size_t> (t * rate);
}

// IC21b's multiple-feedback band-pass with R332 27k, R333 10k and R334 100k (C127 left out):
// f = 1 / (2 pi) sqrt ((R332 + R333) / (R332 R333 R334 C128 C129)), and its -3 dB width f / Q
// with Q = sqrt (R334 C128 C129 (R332 + R333) / (R332 R333)) / (C128 + C129).
struct ClapBand
{
    double hz, width;
};

ClapBand clapBand (double c128, double c129)
{
    const double r332 = 27e3, r333 = 10e3, r334 = 100e3;
    const double hz = std::sqrt ((r332 + r333) / (r332 * r333 * r334 * c128 * c129)) / (2.0 * M_PI);
    const double q = std::sqrt (r334 * c128 * c129 * (r332 + r333) / (r332 * r333)) / (c128 + c129);
    return { hz, hz / q };
}

// The fitted unit's clap: its offset trimmer, the later units' R200 and its part values.
const std::map<std::string, double> kUnitClap { { "r200cp", 1e4 }, { "c138", 5.64e-8 }, { "c144", 4e-7 },
                                                { "c128", 5.64e-9 }, { "c129", 5.05e-9 } };
} // namespace

// Every voice rests at its DC operating point: the jack at 0 V and nothing drifting, so it can sleep.
TEST (VoiceNetlistSound, EveryVoiceRestsStill)
{
    for (const char* key : { "rs", "cp", "ma", "cb", "cy", "hats" })
        for (const double rate : { kVoiceRate, kVoiceGroupRate })
        {
            SCOPED_TRACE (std::string (key) + " at " + std::to_string (rate));
            NetlistRig rig (tr808::test::netlistText (key), rate);
            EXPECT_TRUE (rig.settle());
            const auto n = tr808::test::readNetlist (key);
            std::map<std::string, double> rest;
            for (const auto& o : n.outputs)
            {
                rest[o.name] = rig.output (o.name);
                EXPECT_NEAR (rest[o.name], 0.0, 1e-3) << "jack " << o.name << " rests away from 0 V";
            }
            EXPECT_LT (tr808::test::drift (rig, rest, static_cast<int> (0.025 * rate)), 1e-6);
            EXPECT_EQ (rig.failedSteps(), 0);
        }
}

// The rim shot's two bridged-Ts at about 455 Hz and 1.7 kHz make a click of a few
// milliseconds; the claves' IC20a rings at about 2.5 kHz, longer.
TEST (VoiceNetlistSound, RimShotAndClavesRingAtTheirPitches)
{
    const auto rim = play ({ .key = "rs", .seconds = 0.1, .probes = { "o21", "o20" } });
    EXPECT_NEAR (spectralPeak (rim.at ("o21"), kVoiceRate, 200, 1000), 455.0, 455.0 * 0.05);
    EXPECT_NEAR (spectralPeak (rim.at ("o20"), kVoiceRate, 1000, 4000), 1700.0, 1700.0 * 0.08);
    const double rimPeak = peakAbs (rim.at ("out"));
    EXPECT_GT (rimPeak, 0.5);
    EXPECT_LT (rimPeak, 5.0);
    EXPECT_LT (seconds (rim.at ("out")), 0.02);

    const auto claves = play ({ .key = "rs", .seconds = 0.1, .controls = { { "claves", 1 } }, .overrides = { { "r313", 500e3 } } });
    EXPECT_NEAR (spectralPeak (claves.at ("out"), kVoiceRate, 1000, 4000), 2500.0, 2500.0 * 0.06);
    const double clavesDecay = seconds (claves.at ("out"));
    EXPECT_GT (clavesDecay, 0.01);
    EXPECT_LT (clavesDecay, 0.08);
}

// Within the gate of about 30 ms the sawtooth resets C144 about every 10 ms, each
// reset a burst of band-passed noise; the reverb tail follows.
TEST (VoiceNetlistSound, ClapBurstsThenTails)
{
    const auto clap = play ({ .key = "cp", .seconds = 0.3, .controls = { { "offset", 0.37 } }, .overrides = kUnitClap,
                              .probes = { "s", "o21" } });
    const auto& s = clap.at ("s");
    std::vector<double> resets; // seconds after the trigger
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i] < -13.0 && s[i - 1] >= -13.0)
            resets.push_back (static_cast<double> (i) / kVoiceRate - 0.0005);
    ASSERT_EQ (resets.size(), 4u);
    EXPECT_LT (resets[0], 0.002);
    for (std::size_t k = 1; k < 3; ++k)
    {
        EXPECT_GT (resets[k] - resets[k - 1], 0.008);
        EXPECT_LT (resets[k] - resets[k - 1], 0.014);
    }
    EXPECT_GT (resets[3], 0.025) << "the last burst comes as the gate closes";
    EXPECT_LT (resets[3], 0.04);

    // Filtered noise peaks somewhere within the band's -3 dB width.
    const ClapBand band = clapBand (kUnitClap.at ("c128"), kUnitClap.at ("c129"));
    EXPECT_NEAR (spectralPeak (clap.at ("o21"), kVoiceRate, 300, 3000), band.hz, 0.5 * band.width) << "the noise band-pass";
    const auto& out = clap.at ("out");
    EXPECT_GT (peakAbs (out), 0.5);
    EXPECT_LT (peakAbs (out), 5.0);
    const double tail = seconds (out);
    EXPECT_GT (tail, 0.05);
    EXPECT_LT (tail, 0.25);
}

// The maracas: a burst of noise in the window of about 25 ms that C134 and C135 open.
TEST (VoiceNetlistSound, MaracasShakeOnce)
{
    const auto out = play ({ .key = "ma", .seconds = 0.1 }).at ("out");
    const double peak = peakAbs (out);
    EXPECT_GT (peak, 0.5);
    EXPECT_LT (peak, 5.0);
    EXPECT_GT (peakAbs (out, at (0.01), at (0.02)), 0.3 * peak) << "open at 10 to 20 ms";
    EXPECT_LT (peakAbs (out, at (0.05)), 0.02 * peak) << "closed after 50 ms";
}

// The cowbell: both square waves through the band-pass, a fast first drop, then the long tail.
TEST (VoiceNetlistSound, CowbellDropsThenRingsOn)
{
    const auto out = play ({ .key = "cb", .seconds = 0.3 }).at ("out");
    EXPECT_NEAR (spectralPeak (out, kVoiceRate, 450, 650, 0, at (0.1)), kMetalHz[0], 10.0);
    EXPECT_NEAR (spectralPeak (out, kVoiceRate, 700, 950, 0, at (0.1)), kMetalHz[1], 10.0);
    const double first = peakAbs (out, 0, at (0.005));
    EXPECT_GT (first, 0.5);
    EXPECT_LT (first, 5.0);
    EXPECT_LT (first, kCowbellMaxPeak);
    EXPECT_LT (peakAbs (out, at (0.03), at (0.035)), 0.4 * first) << "the first drop";
    EXPECT_GT (peakAbs (out, at (0.1), at (0.105)), 0.03 * first) << "the tail";
    EXPECT_LT (peakAbs (out, at (0.28)), 0.02 * first);
}

// The closed hat short, the open hat as long as its DECAY lets it; a closed hat
// chokes the open one, and each sounds only at its own jack.
TEST (VoiceNetlistSound, HatsLastAsTheirEnvelopesAndChoke)
{
    // the last moment the jack is above a tenth of its peak
    const auto lasts = [] (const std::vector<double>& x) {
        const double limit = 0.1 * peakAbs (x);
        for (std::size_t i = x.size(); i-- > 0;)
            if (std::abs (x[i]) > limit)
                return static_cast<double> (i) / kVoiceRate;
        return 0.0;
    };

    const auto closed = play ({ .key = "hats", .seconds = 0.08, .line = "datach" });
    const auto open = play ({ .key = "hats", .seconds = 0.2, .controls = { { "decay", 0.1 } }, .line = "dataoh" });
    const auto shortOpen = play ({ .key = "hats", .seconds = 0.12, .controls = { { "decay", 0 } }, .line = "dataoh" });
    for (const auto* x : { &open.at ("oh"), &closed.at ("ch") })
    {
        EXPECT_GT (peakAbs (*x), 0.5);
        EXPECT_LT (peakAbs (*x), 6.0);
    }
    EXPECT_LT (peakAbs (open.at ("ch")), 1e-3) << "an open hat sounds only at its own jack";
    EXPECT_LT (peakAbs (closed.at ("oh")), 1e-3) << "a closed hat sounds only at its own jack";
    const double ch = lasts (closed.at ("ch")), oh = lasts (open.at ("oh")), ohShort = lasts (shortOpen.at ("oh"));
    EXPECT_GT (ch, 0.01);
    EXPECT_LT (ch, 0.07);
    EXPECT_GT (ohShort, 0.03);
    EXPECT_LT (ohShort, 0.11);
    EXPECT_GT (oh, 1.4 * ohShort) << "DECAY holds the open hat";
    EXPECT_LT (oh, 0.19);

    const auto choked = play ({ .key = "hats", .seconds = 0.12, .controls = { { "decay", 0.1 } }, .line = "dataoh", .closedHatAt = 0.05 });
    const double before = peakAbs (choked.at ("oh"), at (0.04), at (0.05));
    EXPECT_NEAR (before, peakAbs (open.at ("oh"), at (0.04), at (0.05)), 0.05 * before);
    EXPECT_LT (peakAbs (choked.at ("oh"), at (0.1), at (0.12)), 0.3 * peakAbs (open.at ("oh"), at (0.1), at (0.12)))
        << "the closed hat chokes the open one";

}

// The cymbal rings on; its low band, after Q25's high-pass, swells as C45 charges
// and lasts as C41 and DECAY let it, at the levels this circuit gives.
TEST (VoiceNetlistSound, CymbalLowBandFollowsDecay)
{
    const auto longCymbal = play ({ .key = "cy", .seconds = 0.2, .controls = { { "decay", 1 } }, .probes = { "e25" } });
    const auto shortCymbal = play ({ .key = "cy", .seconds = 0.2, .controls = { { "decay", 0 } }, .probes = { "e25" } });
    const auto& cymbal = longCymbal.at ("out");
    EXPECT_GT (peakAbs (cymbal), 0.5);
    EXPECT_LT (peakAbs (cymbal), 6.0);
    EXPECT_GT (peakAbs (cymbal, at (0.15), at (0.2)), 0.1 * peakAbs (cymbal)) << "still ringing";
    // C41 falls through R93 and DECAY in series: 470k at 0, 2.47M at 1; 0.175 s after the hit the
    // long envelope stands exp (0.175 (1 / 0.47 - 1 / 2.47)), about 1.35 times the short one.
    const double ratio = rmsAc (longCymbal.at ("e25"), at (0.15), at (0.2)) / rmsAc (shortCymbal.at ("e25"), at (0.15), at (0.2));
    EXPECT_GT (ratio, 1.2);
    EXPECT_LT (ratio, 1.5);
    // At most: the narrowed trigger less Q19's, D8's and Q20's drops (0.5 V each) charges C41, which
    // falls through R93 and DECAY. Q20 only sources, so C45 lets down through R105, R92 and R89 at the
    // slowest and lags C41 by at most t41 / (t41 - t45). Q18 chops l0 between 0 V and C45's charge
    // (an AC RMS of at most half of it) and Q25's high-pass (equal 1500p, equal 22k: Q 0.5) passes no
    // more; the window starts 0.148 s after the pulse.
    const double charged = kNarrowTrig - 3 * 0.5;
    const double elapsed = 0.148;
    const double c41 = 1e-6, r93 = 470e3, p2 = 2e6, c45 = 2.2e-6, r105 = 33e3, r92 = 33e3, r89 = 10e3;
    const double t45 = c45 * (r105 + r92 + r89);
    const auto mostRms = [&] (double t41) { return charged * t41 / (t41 - t45) * std::exp (-elapsed / t41) / 2; };
    EXPECT_LT (rmsAc (longCymbal.at ("e25"), at (0.15), at (0.2)), mostRms (c41 * (r93 + p2)));
    EXPECT_LT (rmsAc (shortCymbal.at ("e25"), at (0.15), at (0.2)), mostRms (c41 * r93));
    // as this circuit gives them
    EXPECT_NEAR (rmsAc (longCymbal.at ("e25"), at (0.15), at (0.2)), 0.2575, 0.008);
    EXPECT_NEAR (rmsAc (shortCymbal.at ("e25"), at (0.15), at (0.2)), 0.1931, 0.006);
}

// Each LEVEL pot sets its voice's loudness.
TEST (VoiceNetlistSound, LevelKnobsSetTheLoudness)
{
    struct Row
    {
        const char* key;
        const char* control;
        const char* jack;
        std::string line;
    };
    const std::vector<Row> rows {
        { "rs", "level", "out", "data" }, { "cp", "level", "out", "data" },     { "ma", "level", "out", "data" },
        { "cb", "level", "out", "data" }, { "cy", "level", "out", "data" },     { "hats", "levelo", "oh", "dataoh" },
        { "hats", "levelc", "ch", "datach" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::string (r.key) + " " + r.control);
        const double quiet = rmsAc (play ({ .key = r.key, .seconds = 0.02, .controls = { { r.control, 0.3 } }, .line = r.line }).at (r.jack));
        const double loud = rmsAc (play ({ .key = r.key, .seconds = 0.02, .controls = { { r.control, 1.0 } }, .line = r.line }).at (r.jack));
        EXPECT_GT (loud / quiet, 4.0);
    }
}

// Partitions trade their boundary nodes a sample late; each voice must sound as it does whole.
TEST (VoiceNetlistSound, PartitionedVoiceSoundsAsTheWholeOne)
{
    struct Row
    {
        VoiceHit hit;
        const char* jack;
    };
    const std::vector<Row> rows {
        { { .key = "rs", .seconds = 0.04 }, "out" },
        { { .key = "cp", .seconds = 0.1, .controls = { { "offset", 0.37 } }, .overrides = kUnitClap }, "out" },
        { { .key = "ma", .seconds = 0.05 }, "out" },
        { { .key = "cb", .seconds = 0.1 }, "out" },
        { { .key = "cy", .seconds = 0.1 }, "out" },
        { { .key = "hats", .seconds = 0.12, .line = "dataoh", .closedHatAt = 0.06 }, "oh" },
        { { .key = "hats", .seconds = 0.06, .line = "datach" }, "ch" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.hit.key + " " + r.jack + (r.hit.controls.empty() ? "" : " " + r.hit.controls.begin()->first));
        VoiceHit split = r.hit;
        split.partitioned = true;
        const auto whole = play (r.hit).at (r.jack);
        const auto parts = play (split).at (r.jack);
        ASSERT_EQ (whole.size(), parts.size());
        // loudness in 10 ms stretches
        const std::size_t block = static_cast<size_t> (0.01 * kVoiceRate);
        const double loudest = rmsAc (whole, 0, block * 2);
        double worst = -1.0; // the largest difference over its allowance, 0.1 w + 0.01 loudest
        std::size_t worstAt = 0;
        for (std::size_t from = 0; from + block <= whole.size(); from += block)
        {
            const double w = rmsAc (whole, from, from + block), p = rmsAc (parts, from, from + block);
            const double excess = std::abs (p - w) / (0.1 * w + 0.01 * loudest);
            if (excess > worst)
            {
                worst = excess;
                worstAt = from;
            }
        }
        EXPECT_LE (worst, 1.0) << "at " << static_cast<double> (worstAt) / kVoiceRate << " s";
    }
}

namespace
{
struct Figures
{
    const char* key;
    const char* jack;
    const char* line;
    double rate, seconds, dropDb;
    double lowHz, highHz; // where to look for the spectral peak; 0 for the noise voices
    double peak, decay, hz; // as this circuit gives them
    double decayLow, decayHigh; // where the decay must lie, from the parts or published figures
    double hzLow, hzHigh;       // where the spectral peak must lie
    double peakHigh = 5.0;      // the most the output stage can give, where derived
};

// The ranges the parts and published figures allow:
// - rim shot: IC20's bridged-T rings at about 1.7 kHz (8 %);
// - clap: a reverb tail of about 100 ms;
// - maracas: all over within the window of about 25 ms that C134 and C135 open;
// - cowbell: the 800 Hz square wave (o2) is the strongest line; the envelope falls no faster than
//   C9 sharing into C34 through R82 (33k x 0.32u, 20 dB in 24 ms) and no slower than C9 and C34
//   through R28 and R29 (50k x 1.47u, 170 ms);
// - cymbal: no band outlasts the low band's C41 through R93 and DECAY at half travel
//   (1u x 1.47M: 10 dB in 1.7 s), and it rings on for more than 10 ms;
// - open hat: at least C62 through R134 and R139 (42.7 ms: 10 dB in 49 ms) after the hold, which
//   C60 through DECAY and R132 ends well within 0.6 s;
// - closed hat: C63 through R142 (0.47u x 33k: 20 dB in 36 ms, within 30 %).

const std::vector<Figures>& figureRows()
{
    static const std::vector<Figures> rows {
        { "rs", "out", "data", kVoiceRate, 0.03, 20, 200, 4000, 1.461, 0.0065, 1770.6, 0.001, 0.02, 1564, 1836 },
        { "cp", "out", "data", kVoiceRate, 0.2, 20, 0, 0, 2.359, 0.1557, 0, 0.05, 0.25, 0, 0 },
        { "cp", "out", "data", kVoiceGroupRate, 0.2, 20, 0, 0, 2.367, 0.156, 0, 0.05, 0.25, 0, 0 },
        { "ma", "out", "data", kVoiceRate, 0.04, 20, 0, 0, 1.903, 0.0055, 0, 0.001, 0.025, 0, 0 },
        { "ma", "out", "data", kVoiceGroupRate, 0.04, 20, 0, 0, 2.12, 0.0065, 0, 0.001, 0.025, 0, 0 },
        { "cb", "out", "data", kVoiceRate, 0.15, 20, 450, 950, 1.013, 0.02625, 800.15, 0.024, 0.17, 796, 804, kCowbellMaxPeak },
        { "cb", "out", "data", kVoiceGroupRate, 0.15, 20, 450, 950, 1.014, 0.02625, 800.14, 0.024, 0.17, 796, 804, kCowbellMaxPeak },
        { "cy", "out", "data", kVoiceRate, 0.2, 10, 0, 0, 1.447, 0.105, 0, 0.01, 1.7, 0, 0 },
        { "cy", "out", "data", kVoiceGroupRate, 0.2, 10, 0, 0, 1.764, 0.087, 0, 0.01, 1.7, 0, 0 },
        { "hats", "oh", "dataoh", kVoiceRate, 0.4, 10, 0, 0, 1.898, 0.314, 0, 0.049, 0.6, 0, 0 },
        { "hats", "oh", "dataoh", kVoiceGroupRate, 0.4, 10, 0, 0, 1.95, 0.3255, 0, 0.049, 0.6, 0, 0 },
        { "hats", "ch", "datach", kVoiceRate, 0.06, 20, 0, 0, 1.524, 0.0315, 0, 0.025, 0.046, 0, 0 },
        { "hats", "ch", "datach", kVoiceGroupRate, 0.06, 20, 0, 0, 1.328, 0.036, 0, 0.025, 0.046, 0, 0 },
    };
    return rows;
}

void PrintTo (const Figures& f, std::ostream* os)
{
    *os << f.key << " " << f.jack << " at " << f.rate << " Hz";
}

class VoiceFigures : public ::testing::TestWithParam<Figures>
{
};

std::string figuresName (const ::testing::TestParamInfo<Figures>& info)
{
    return std::string (info.param.key) + "_" + info.param.jack + "_" + std::to_string (static_cast<int> (info.param.rate / 1000.0)) + "k";
}
} // namespace

// Each voice at its knob defaults, at the internal rate and, for the group voices, at the
// rate the board runs them: it sounds and dies away within what its parts allow, and at the
// figures this circuit gives (peak level, seconds to fall dropDb and, for the tuned voices, the
// spectral peak), kept close enough that a changed part shows.
TEST_P (VoiceFigures, AtTheKnobDefaults)
{
    const auto& r = GetParam();
    const auto x = play ({ .key = r.key, .seconds = r.seconds, .line = r.line, .rate = r.rate }).at (r.jack);
    const double peak = peakAbs (x), decay = decayTime (x, r.rate, r.dropDb, static_cast<size_t> (r.rate / 4000.0));
    const double hz = r.lowHz > 0 ? spectralPeak (x, r.rate, r.lowHz, r.highHz) : 0.0;
    const struct
    {
        const char* what;
        double value, low, high;
    } ranges[] = { { "peak", peak, 0.5, 5.0 }, { "peak, by the output stage", peak, 0.5, r.peakHigh }, { "decay", decay, r.decayLow, r.decayHigh }, { "pitch", hz, r.hzLow, r.hzHigh } };
    for (const auto& range : ranges)
    {
        EXPECT_GE (range.value, range.low) << range.what;
        EXPECT_LE (range.value, range.high) << range.what;
    }
    EXPECT_NEAR (peak, r.peak, 0.02 * r.peak);
    EXPECT_NEAR (decay, r.decay, std::max (0.03 * r.decay, 0.0005));
    EXPECT_NEAR (hz, r.hz, 0.005 * r.hz);
    EXPECT_LT (peakAbs (x, x.size() - at (0.005, r.rate)), std::pow (10.0, -r.dropDb / 20.0) * peak) << "still loud at the end";
}

INSTANTIATE_TEST_SUITE_P (VoiceNetlistSound, VoiceFigures, ::testing::ValuesIn (figureRows()), figuresName);

// The clap's noise band-pass IC21b peaks near 1 kHz (its impulse response), and the gate
// that IC23's comparators hold while C140 runs back up through R350 from -15 V to na's
// -5 V lasts R350 x C140 x ln 3, about 30 ms.
TEST (VoiceNetlistSound, ClapNoiseBandAndGate)
{
    NetlistRig band (tr808::test::netlistText ("cp") + "\n.output o21 o21\n", kVoiceGroupRate);
    EXPECT_TRUE (band.settle());
    const auto response = band.run (0.03, [&] (double t) { band.set ("wn", t == 0.0 ? 1.0 : 0.0); }, "o21");
    EXPECT_EQ (band.failedSteps(), 0);
    // with C128 and C129 at 4700p: about 1.25 kHz; C127 across R332 moves it a little
    const double centre = spectralPeak (response, kVoiceGroupRate, 300, 3000);
    EXPECT_NEAR (centre, clapBand (4.7e-9, 4.7e-9).hz, 0.03 * clapBand (4.7e-9, 4.7e-9).hz);
    EXPECT_NEAR (centre, 1269.5, 15.0) << "as this circuit gives it";

    const auto clap = play ({ .key = "cp", .seconds = 0.05, .probes = { "o14", "na" }, .rate = kVoiceGroupRate });
    const auto& o14 = clap.at ("o14");
    const auto& na = clap.at ("na");
    std::size_t first = o14.size(), last = 0;
    for (std::size_t i = 0; i < o14.size(); ++i)
        if (o14[i] < na[i])
        {
            first = std::min (first, i);
            last = i;
        }
    ASSERT_LT (first, last);
    const double gate = static_cast<double> (last + 1 - first) / kVoiceGroupRate;
    EXPECT_LT (static_cast<double> (first) / kVoiceGroupRate, 0.001) << "the gate opens with the trigger";
    EXPECT_NEAR (gate, 1e6 * 0.027e-6 * std::log (3.0), 0.0015);
}

// The cymbal's three high-passes: IC5a's Sallen-Key with a gain of 1 + 39k/22k on the high
// band, IC5b's with 1 + 39k/39k on the middle band, Q25's follower on the low band.
TEST (VoiceNetlistSound, CymbalHighPassGains)
{
    const auto cy = play ({ .key = "cy", .seconds = 0.03, .probes = { "p5a", "o5a", "p5b", "o5b", "q25b", "e25" }, .rate = kVoiceGroupRate });
    const auto gain = [&cy] (const char* from, const char* to) { return rmsAc (cy.at (to)) / rmsAc (cy.at (from)); };
    EXPECT_NEAR (gain ("p5a", "o5a"), 1.0 + 39.0 / 22.0, 0.02);
    EXPECT_NEAR (gain ("p5b", "o5b"), 2.0, 0.02);
    EXPECT_NEAR (gain ("q25b", "e25"), 1.0, 0.01);
}

// A closed-hat trigger turns Q23 on at once: the open hat's envelope starts down through
// R134 at the trigger, not when its decay timer runs out.
TEST (VoiceNetlistSound, ClosedHatChokesTheOpenOneAtOnce)
{
    const double rate = kVoiceGroupRate;
    const VoiceHit open { .key = "hats", .seconds = 0.06, .controls = { { "decay", 1.0 } }, .probes = { "eoh" }, .line = "dataoh", .rate = rate };
    VoiceHit choked = open;
    choked.closedHatAt = 0.02;
    const auto alone = play (open), both = play (choked);
    const double trigger = 0.02 + 0.0025 - 0.002; // the closed hat's pulse, in the recorded samples
    const auto& eohChoked = both.at ("eoh");
    const auto& eohAlone = alone.at ("eoh");
    const auto ratio = [&] (double after) { return eohChoked[at (trigger + after, rate)] / eohAlone[at (trigger + after, rate)]; };
    EXPECT_NEAR (ratio (-0.0005), 1.0, 1e-3) << "the same open hat until the closed one";
    EXPECT_LT (ratio (0.001), 0.99) << "falling within a millisecond";
    // C62 through R134 and R139: exp (-15 / 42.7)
    EXPECT_GT (ratio (0.015), 0.65);
    EXPECT_LT (ratio (0.015), 0.8);
    const auto level = [&] (const std::vector<double>& oh) { return rmsAc (oh, at (trigger + 0.01, rate), at (trigger + 0.02, rate)); };
    EXPECT_LT (level (both.at ("oh")), 0.8 * level (alone.at ("oh")));
}

// R324 alone sets the rim shot's level, which the unit's calibration relies on: a larger
// R324 makes the rim shot quieter and leaves the claves as they are.
TEST (VoiceNetlistSound, R324SetsTheRimShotLevelOnly)
{
    const auto level = [] (double r324, double claves) {
        return peakAbs (play ({ .key = "rs", .seconds = 0.02, .controls = { { "claves", claves } }, .overrides = { { "r324", r324 } } }).at ("out"));
    };
    EXPECT_LT (level (300e3, 0), 0.8 * level (150e3, 0));
    EXPECT_NEAR (level (300e3, 1), level (150e3, 1), 0.01 * level (150e3, 1));
}
