// The board blocks and drums stepped by the solver: they rest quietly, sound at
// their pitches, follow their knobs and switches, and give the same sound cut
// into partitions as whole.
#include "NetlistContract.h"
#include "NetlistMeasure.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using tr808::test::decayTime;
using tr808::test::NetlistRig;
using tr808::test::netlistText;
using tr808::test::peakAbs;
using tr808::test::rmsAc;
using tr808::test::spectralPeak;

constexpr double kRate = 96000.0;
constexpr double kGroupRate = 2.0 * kRate; // the snare's rate on the board
constexpr double kUnaccented = 4.34; // the accent block's trigger without accent
constexpr double kAccented = 14.2;   // with accent and the ACCENT knob full up

struct Hit
{
    double trig = kUnaccented;
    double seconds = 0.25;
    std::map<std::string, double> controls {};
    std::map<std::string, double> overrides {};
    bool whole = false; // one circuit instead of the partitions the board runs
    bool noise = true;
    double rate = kRate;
};

// One voice hit: data up at 2 ms, a 1 ms trigger pulse from 2.5 ms; the jack's samples from 4 ms on.
// The noise is drawn at the internal rate and interpolated for a voice at the group rate.
std::vector<double> play (const std::string& key, const Hit& hit)
{
    NetlistRig rig (netlistText (key), hit.rate, hit.overrides, ! hit.whole);
    for (const auto& [name, value] : hit.controls)
        rig.control (name, value);
    EXPECT_TRUE (rig.settle()) << key << " found no operating point";
    tr808::test::BoardNoise white (hit.noise ? 0.05 : 0.0, hit.rate, 11), pink (hit.noise ? 0.05 : 0.0, hit.rate, 12);
    auto samples = rig.run (hit.seconds, [&] (double t) {
        rig.set ("data", t >= 0.002 && t < 0.0035 ? 5.0 : 0.0);
        rig.set ("trig", t >= 0.0025 && t < 0.0035 ? hit.trig : 0.0);
        rig.set ("wn", white.next());
        rig.set ("pn", pink.next());
    }, "out");
    EXPECT_EQ (rig.failedSteps(), 0) << key << " at " << hit.rate << " Hz";
    samples.erase (samples.begin(), samples.begin() + static_cast<std::ptrdiff_t> (0.004 * hit.rate));
    return samples;
}

double pitch (const std::vector<double>& x, double low = 30.0, double high = 1000.0)
{
    return spectralPeak (x, kRate, low, high);
}

// Rms of the sample-to-sample change over [from, to): the hiss, next to which a drum's tone hardly moves.
double hiss (const std::vector<double>& x, std::size_t from, std::size_t to)
{
    to = std::min (to, x.size());
    double sum = 0.0;
    for (std::size_t i = std::max<std::size_t> (from, 1); i < to; ++i)
        sum += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    return to > from + 1 ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}

// Frequencies of the ringing from its upward zero crossings, one per period.
std::vector<std::pair<double, double>> cycles (const std::vector<double>& x)
{
    std::vector<double> ups;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0 && x[i] >= 0.0)
            ups.push_back ((static_cast<double> (i - 1) - x[i - 1] / (x[i] - x[i - 1])) / kRate);
    std::vector<std::pair<double, double>> result; // (time, frequency)
    for (std::size_t i = 1; i < ups.size(); ++i)
        result.emplace_back (ups[i], 1.0 / (ups[i] - ups[i - 1]));
    return result;
}
} // namespace

// Every block and voice rests at its DC operating point: nothing drifts, so each can sleep.
TEST (NetlistSound, EveryCircuitRestsStill)
{
    for (const char* key : { "accent", "mtrig", "noise", "metal", "mix", "bd", "sd", "lt", "mt", "ht" })
    {
        SCOPED_TRACE (key);
        NetlistRig rig (netlistText (key), kRate);
        rig.set ("mono", 15.0);
        rig.set ("mute", -15.0);
        EXPECT_TRUE (rig.settle());
        const auto n = tr808::test::readNetlist (key);
        std::map<std::string, double> rest;
        for (const auto& o : n.outputs)
            rest[o.name] = rig.output (o.name);
        if (n.output ("out") >= 0 && key != std::string ("mix"))
        {
            EXPECT_NEAR (rest["out"], 0.0, 1e-3) << "the jack rests away from 0 V";
        }
        EXPECT_LT (tr808::test::drift (rig, rest, 2400), 1e-6);
        EXPECT_EQ (rig.failedSteps(), 0);
    }
}

// Between hits the noise keeps running into the snare and the toms; their jacks and the
// outputs of their sleeping partitions must stay within the board's quiet floors.
TEST (NetlistSound, VoicesStayQuietWhileTheNoiseRuns)
{
    struct Row
    {
        const char* key;
        std::vector<std::pair<std::string, double>> floors; // signal, floor in volts
    };
    const std::vector<Row> rows {
        { "bd", { { "out:out", 1e-5 } } },
        { "sd", { { "out:out", 1e-3 }, { "@r205a", 1e-3 } } },
        { "lt", { { "out:out", 1e-5 }, { "@noise", 3e-4 } } },
        { "mt", { { "out:out", 1e-5 }, { "@noise", 3e-4 } } },
        { "ht", { { "out:out", 1e-5 }, { "@noise", 3e-4 } } },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.key);
        NetlistRig rig (netlistText (r.key), kRate, {}, true);
        EXPECT_TRUE (rig.settle());
        std::map<std::string, double> rest, moved;
        for (const auto& [name, floor] : r.floors)
            rest[name] = rig.signal (name);
        std::mt19937 random (2);
        std::normal_distribution<double> normal (0.0, 0.13);
        for (int i = 0; i < 4800; ++i)
        {
            rig.set ("wn", normal (random));
            rig.set ("pn", 0.2 * normal (random));
            rig.step();
            for (const auto& [name, floor] : r.floors)
                moved[name] = std::max (moved[name], std::abs (rig.signal (name) - rest[name]));
        }
        for (const auto& [name, floor] : r.floors)
            EXPECT_LT (moved[name], floor) << name;
        EXPECT_EQ (rig.failedSteps(), 0);
    }
}

// Each drum at its knob defaults, the snare also at the group rate the board runs it at:
// within the bounds its parts allow, and at the figures this circuit gives (hz, decay,
// peak), kept close enough that a changed part shows.
TEST (NetlistSound, DrumsRingAtTheirPitchAndDieAway)
{
    struct Row
    {
        const char* key;
        double rate;
        double lowHz, highHz;       // where the pitch must lie
        double decayLow, decayHigh; // seconds to fall 20 dB
        double hz, decay, peak;     // as measured
    };
    const std::vector<Row> rows {
        { "bd", kRate, 47.0, 54.0, 0.2, 0.35, 50.48, 0.2835, 1.229 },
        { "sd", kRate, 230.0, 265.0, 0.02, 0.06, 249.04, 0.037, 1.151 },
        { "sd", kGroupRate, 230.0, 265.0, 0.02, 0.06, 249.04, 0.0365, 1.158 },
        { "lt", kRate, 82.0, 92.0, 0.15, 0.25, 86.93, 0.208, 0.9435 },
        { "mt", kRate, 127.0, 142.0, 0.09, 0.16, 134.82, 0.1305, 0.928 },
        { "ht", kRate, 173.0, 193.0, 0.07, 0.13, 182.97, 0.1045, 1.094 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::string (r.key) + " at " + std::to_string (r.rate));
        const auto x = play (r.key, { .seconds = 0.32, .rate = r.rate });
        const double peak = peakAbs (x);
        EXPECT_GT (peak, 0.5);
        EXPECT_LT (peak, 3.0);
        const double f = spectralPeak (x, r.rate, 30.0, 1000.0);
        EXPECT_GT (f, r.lowHz);
        EXPECT_LT (f, r.highHz);
        const double decay = decayTime (x, r.rate, 20.0, static_cast<size_t> (r.rate / 500.0));
        EXPECT_GT (decay, r.decayLow);
        EXPECT_LT (decay, r.decayHigh);
        EXPECT_LT (peakAbs (x, x.size() - static_cast<size_t> (0.01 * r.rate)), 0.1 * peak) << "still loud at the end";
        const double fine = decayTime (x, r.rate, 20.0, static_cast<size_t> (r.rate / 2000.0));
        EXPECT_NEAR (f, r.hz, 0.005 * r.hz);
        EXPECT_NEAR (fine, r.decay, 0.03 * r.decay);
        EXPECT_NEAR (peak, r.peak, 0.01 * r.peak);
    }
}

// The snare's two resonators: IC14b rings an octave above IC14a. Their parts give
// about 250 and 500 Hz; the instrument is heard at about 238 and 476 Hz.
TEST (NetlistSound, SnareHasItsTwoResonators)
{
    const auto x = play ("sd", { .seconds = 0.2, .noise = false });
    const double low = pitch (x, 150.0, 350.0), high = pitch (x, 350.0, 700.0);
    EXPECT_GT (low, 232.0);
    EXPECT_LT (low, 262.0);
    EXPECT_GT (high, 464.0);
    EXPECT_LT (high, 524.0);
    EXPECT_NEAR (high / low, 2.0, 0.05);
}

// Knobs, switches and part values move the pitch as the bridged-T's capacitors and centre leg say.
TEST (NetlistSound, PitchFollowsKnobsSwitchesAndParts)
{
    struct Row
    {
        const char* what;
        const char* key;
        Hit from, to;
        double lowRatio, highRatio; // pitch of `to` over pitch of `from`
    };
    const std::map<std::string, double> snareChanged { { "c58", 5.6e-8 }, { "c61", 1.5e-8 }, { "r191", 1e4 }, { "r200", 0.1 } };
    const std::vector<Row> rows {
        { "low tom tuning", "lt", { .controls = { { "tuning", 0 } } }, { .controls = { { "tuning", 1 } } }, 1.15, 1.3 },
        { "mid tom tuning", "mt", { .controls = { { "tuning", 0 } } }, { .controls = { { "tuning", 1 } } }, 1.15, 1.3 },
        { "high tom tuning", "ht", { .controls = { { "tuning", 0 } } }, { .controls = { { "tuning", 1 } } }, 1.15, 1.3 },
        // C77 out of the bridged-T: sqrt ((0.012 + 0.047) / 0.012)
        { "low conga", "lt", {}, { .controls = { { "conga", 1 } } }, 2.1, 2.35 },
        // C91 and C89 out: sqrt ((0.027 + 0.0082) (0.012 + 0.027) / (0.027 x 0.012))
        { "mid conga", "mt", {}, { .controls = { { "conga", 1 } } }, 1.95, 2.15 },
        // C104 out: sqrt ((0.0056 + 0.022) / 0.0056)
        { "high conga", "ht", {}, { .controls = { { "conga", 1 } } }, 2.1, 2.35 },
        // the snare's later values: sqrt (0.027 / 0.056)
        { "snare portion changed", "sd", {}, { .overrides = snareChanged }, 0.66, 0.72 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        Hit from = r.from, to = r.to;
        from.seconds = to.seconds = 0.12;
        from.noise = to.noise = false;
        const double ratio = pitch (play (r.key, to)) / pitch (play (r.key, from));
        EXPECT_GT (ratio, r.lowRatio);
        EXPECT_LT (ratio, r.highRatio);
    }
}

// The toms' germanium pair shortens the centre leg on big swings: an accented hit
// starts sharp and glides down, an unaccented one hardly glides.
TEST (NetlistSound, AccentedTomStartsSharp)
{
    for (const char* key : { "lt", "mt", "ht" })
    {
        SCOPED_TRACE (key);
        for (const double trig : { kUnaccented, kAccented })
        {
            SCOPED_TRACE (trig);
            const auto c = cycles (play (key, { .trig = trig, .seconds = 0.16, .noise = false }));
            ASSERT_GT (c.size(), 8u);
            const double early = c[0].second;
            double late = 0.0;
            int count = 0;
            for (const auto& [t, f] : c)
                if (t > 0.1)
                {
                    late += f;
                    ++count;
                }
            ASSERT_GT (count, 0);
            late /= count;
            if (trig == kAccented)
                EXPECT_GT (early / late, 1.06);
            else
                EXPECT_LT (early / late, 1.03);
        }
    }
}

// The toms' noise path: the held trigger lets Q52 pass the pink noise to the mixer for a
// while after a hit; the conga switch opens and grounds the path.
TEST (NetlistSound, TomNoiseComesWithTheHitAndLeavesForTheConga)
{
    auto noiseOf = [] (const char* key, double conga) {
        auto withNoise = [&] (double amount) {
            NetlistRig rig (netlistText (key), kRate, {}, true);
            rig.control ("conga", conga);
            EXPECT_TRUE (rig.settle());
            std::mt19937 random (5);
            std::normal_distribution<double> normal (0.0, amount);
            auto x = rig.run (0.1, [&] (double t) {
                rig.set ("data", t >= 0.002 && t < 0.0035 ? 5.0 : 0.0);
                rig.set ("trig", t >= 0.0025 && t < 0.0035 ? kUnaccented : 0.0);
                rig.set ("pn", normal (random));
            }, "out");
            EXPECT_EQ (rig.failedSteps(), 0);
            return x;
        };
        const auto quiet = withNoise (0.0), noisy = withNoise (0.03);
        std::vector<double> difference (quiet.size());
        for (std::size_t i = 0; i < quiet.size(); ++i)
            difference[i] = noisy[i] - quiet[i];
        return rmsAc (difference, static_cast<size_t> (0.04 * kRate));
    };
    for (const char* key : { "lt", "mt", "ht" })
    {
        SCOPED_TRACE (key);
        EXPECT_GT (noiseOf (key, 0.0), 5e-4);
        EXPECT_LT (noiseOf (key, 1.0), 1e-6);
    }
}

TEST (NetlistSound, KnobsSetLevelAndDecay)
{
    for (const char* key : { "bd", "sd", "lt", "mt", "ht" })
    {
        SCOPED_TRACE (key);
        const double quiet = peakAbs (play (key, { .seconds = 0.05, .controls = { { "level", 0.3 } }, .noise = false }));
        const double loud = peakAbs (play (key, { .seconds = 0.05, .controls = { { "level", 1.0 } }, .noise = false }));
        EXPECT_GT (loud / quiet, 4.0);
    }
    const std::size_t snap = static_cast<size_t> (0.05 * kRate);
    const double dry = hiss (play ("sd", { .seconds = 0.05, .controls = { { "snappy", 0.0 } } }), 0, snap);
    const double snappy = hiss (play ("sd", { .seconds = 0.05, .controls = { { "snappy", 1.0 } } }), 0, snap);
    EXPECT_GT (snappy, 3.0 * dry);
    const double shortDecay = decayTime (play ("bd", { .seconds = 0.2, .controls = { { "decay", 0.0 } } }), kRate, 10.0, 192);
    const double longDecay = decayTime (play ("bd", { .seconds = 0.2, .controls = { { "decay", 0.5 } } }), kRate, 10.0, 192);
    EXPECT_GT (shortDecay, 0.0);
    EXPECT_GT (longDecay, 3.0 * shortDecay);
}

// Partitions trade their boundary nodes a sample late; the voice must sound the same.
TEST (NetlistSound, PartitionedVoiceSoundsAsTheWholeOne)
{
    for (const char* key : { "bd", "sd", "lt", "mt", "ht" })
    {
        SCOPED_TRACE (key);
        const auto whole = play (key, { .seconds = 0.15, .whole = true });
        const auto parts = play (key, { .seconds = 0.15 });
        EXPECT_NEAR (pitch (parts) / pitch (whole), 1.0, 0.015);
        EXPECT_NEAR (peakAbs (parts) / peakAbs (whole), 1.0, 0.2);
        EXPECT_NEAR (decayTime (parts, kRate, 20.0, 96) / decayTime (whole, kRate, 20.0, 96), 1.0, 0.2);
        const std::size_t early = static_cast<size_t> (0.05 * kRate);
        EXPECT_NEAR (hiss (parts, 0, early) / hiss (whole, 0, early), 1.0, 0.2);
    }
}

// The common trigger: about 4.4 V without accent, the ACCENT knob's 5 to 15 V less a
// base-emitter drop with it; nothing between pulses.
TEST (NetlistSound, AccentSetsTheCommonTriggerLevel)
{
    struct Row
    {
        double acc, knob, low, high;
    };
    for (const Row& r : { Row { 0, 0, 4.1, 4.6 }, Row { 0, 1, 4.1, 4.6 }, Row { 5, 0, 4.1, 4.6 }, Row { 5, 0.5, 9.0, 9.6 },
                          Row { 5, 1, 13.9, 14.6 } })
    {
        SCOPED_TRACE ("acc " + std::to_string (r.acc) + " knob " + std::to_string (r.knob));
        NetlistRig rig (netlistText ("accent"), kRate);
        rig.control ("accent", r.knob);
        rig.set ("mono", 15.0);
        rig.set ("acc", r.acc);
        EXPECT_TRUE (rig.settle());
        EXPECT_NEAR (rig.output ("trig"), 0.0, 1e-3);
        const auto x = rig.run (0.004, [&] (double t) { rig.set ("mono", t >= 0.001 && t < 0.002 ? 0.0 : 15.0); }, "trig");
        const double pulse = x[static_cast<size_t> (0.0019 * kRate)];
        EXPECT_GT (pulse, r.low);
        EXPECT_LT (pulse, r.high);
        EXPECT_NEAR (x.back(), 0.0, 1e-3);
        EXPECT_EQ (rig.failedSteps(), 0);
    }
}

// The narrowed trigger: gain about 31 on a few hundred millivolts; an accented trigger hits the limit.
TEST (NetlistSound, NarrowedTriggerLevels)
{
    struct Row
    {
        double trig;
        std::map<std::string, double> overrides;
        double low, high;
    };
    const std::vector<Row> rows {
        { 0.0, {}, -0.01, 0.01 },
        { kUnaccented, {}, 6.0, 7.5 },
        { kAccented, {}, 12.79, 12.81 },
        { kAccented, { { "ntsat", 11.4 } }, 11.39, 11.41 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.trig);
        NetlistRig rig (netlistText ("mtrig"), kRate, r.overrides);
        rig.set ("trig", r.trig);
        EXPECT_TRUE (rig.settle());
        EXPECT_GT (rig.output ("ntrig"), r.low);
        EXPECT_LT (rig.output ("ntrig"), r.high);
    }
}

// The board turns the noise block's response to a 1 V impulse into the level at TP4; that
// needs the generator to stay linear, with a gain near 1 + R130 / (TM4 at mid travel).
TEST (NetlistSound, NoiseGeneratorIsLinearAndFiltersThePinkNoise)
{
    auto tp4PerNoise = [] (double impulse) {
        NetlistRig rig (netlistText ("noise"), kRate);
        EXPECT_TRUE (rig.settle());
        double energy = 0.0;
        for (double v : rig.run (0.05, [&] (double t) { rig.set ("nz", t == 0.0 ? impulse : 0.0); }, "wn"))
            energy += v * v;
        EXPECT_EQ (rig.failedSteps(), 0);
        return std::sqrt (energy) / impulse * std::sqrt (kRate * 0.5) / 9793.650432135631;
    };
    const double big = tp4PerNoise (1.0);
    EXPECT_NEAR (big / tp4PerNoise (1e-3), 1.0, 1e-3);
    EXPECT_GT (big, 0.6);
    EXPECT_LT (big, 1.1);

    struct Row
    {
        double hz, wnGain, pnShare; // wn / nz, pn / wn
    };
    for (const Row& r : { Row { 50, 1.0 + 1e6 / 11e3, 1.0 }, Row { 273, 1.0 + 1e6 / 11e3, 0.74 }, Row { 2730, 0.0, 0.01 } })
    {
        SCOPED_TRACE (r.hz);
        NetlistRig wn (netlistText ("noise"), kRate), pn (netlistText ("noise"), kRate);
        const auto drive = [&r] (NetlistRig& rig) { return [&rig, &r] (double t) { rig.set ("nz", 1e-4 * std::sin (2.0 * M_PI * r.hz * t)); }; };
        const auto w = wn.run (0.25, drive (wn), "wn");
        const auto p = pn.run (0.25, drive (pn), "pn");
        EXPECT_EQ (wn.failedSteps() + pn.failedSteps(), 0);
        const std::size_t from = static_cast<size_t> (0.15 * kRate);
        if (r.wnGain > 0.0)
        {
            EXPECT_NEAR (rmsAc (w, from) / (1e-4 / std::sqrt (2.0)), r.wnGain, r.wnGain * 0.02);
        }
        EXPECT_NEAR (rmsAc (p, from) / rmsAc (w, from), r.pnShare, std::max (0.03, r.pnShare * 0.05));
    }
}

// The metallic source's band-passes: hi about 7.1 kHz, lo about 3.4 kHz (at the group rate).
TEST (NetlistSound, MetallicBandsPeakWhereTheBridgedTsSay)
{
    const double rate = 2.0 * kRate;
    for (const auto& [band, hz] : std::vector<std::pair<std::string, double>> { { "hi", 7100.0 }, { "lo", 3420.0 } })
    {
        SCOPED_TRACE (band);
        for (const char* input : { "o1", "o6" })
        {
            NetlistRig rig (netlistText ("metal"), rate);
            EXPECT_TRUE (rig.settle());
            const auto x = rig.run (0.03, [&] (double t) { rig.set (input, t == 0.0 ? 1.0 : 0.0); }, band);
            EXPECT_NEAR (spectralPeak (x, rate, 1000.0, 15000.0), hz, hz * 0.04) << input;
            EXPECT_EQ (rig.failedSteps(), 0);
        }
    }
}

// The mix: a voice reaches out through its jack contact and both amplifiers; the power-on
// mute, a cable in the jack and the volume at zero each take it away.
TEST (NetlistSound, MixPassesVoicesUnlessMutedPluggedOrTurnedDown)
{
    struct Row
    {
        const char* what;
        const char* input;
        double mute;
        std::map<std::string, double> controls;
        double low, high; // out amplitude over the input's
    };
    // 33k/22k, VR1 at 0.7 loaded by R77, 33k//330k over 22k
    const std::vector<Row> rows {
        { "bass drum", "bd", -15.0, {}, 0.55, 0.7 },
        { "open hat, 56k", "oh", -15.0, {}, 0.55 * 22 / 56, 0.7 * 22 / 56 },
        { "muted", "bd", 0.0, {}, 0.0, 0.02 },
        { "plugged", "bd", -15.0, { { "plug_bd", 1.0 } }, 0.0, 1e-4 },
        { "another voice plugged", "bd", -15.0, { { "plug_sd", 1.0 } }, 0.55, 0.7 },
        { "volume down", "bd", -15.0, { { "volume", 0.0 } }, 0.0, 1e-3 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        NetlistRig rig (netlistText ("mix"), kRate);
        for (const auto& [name, value] : r.controls)
            rig.control (name, value);
        rig.set ("mute", r.mute);
        EXPECT_TRUE (rig.settle());
        const auto x = rig.run (0.1, [&] (double t) { rig.set (r.input, 0.1 * std::sin (2.0 * M_PI * 1000.0 * t)); }, "out");
        const double gain = rmsAc (x, x.size() / 2) * std::sqrt (2.0) / 0.1;
        EXPECT_EQ (rig.failedSteps(), 0);
        EXPECT_GE (gain, r.low);
        EXPECT_LE (gain, r.high);
    }
}

// The step tick: the common trigger's edges reach the master only when calibration
// switches the coupling on, and then as a faint tick.
TEST (NetlistSound, StepTickIsOffUntilCalibrated)
{
    auto tick = [] (const std::map<std::string, double>& overrides) {
        NetlistRig rig (netlistText ("mix"), 2.0 * kRate, overrides);
        rig.set ("mute", -15.0);
        EXPECT_TRUE (rig.settle());
        const double peak = peakAbs (rig.run (0.02, [&] (double t) { rig.set ("trig", t >= 0.002 && t < 0.003 ? kUnaccented : 0.0); }, "out"));
        EXPECT_EQ (rig.failedSteps(), 0);
        return peak;
    };
    EXPECT_LT (tick ({}), 1e-6);
    const double calibrated = tick ({ { "rtk3", 107e6 }, { "ctk3", 4.990654205607477e-12 } });
    EXPECT_GT (calibrated, 1e-4);
    EXPECT_LT (calibrated, 1e-2);
}
