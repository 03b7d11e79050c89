// The service scope's acquisition over synthetic probe rings: window, triggers, freeze rules, readings.
#include "tr808/view/Scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace service = tr808::service;

namespace
{
constexpr double kRate = 96000.0;

// Rings whose samples are functions of their absolute position; ring 2 holds trigger-line words.
struct Rings
{
    std::function<float (std::uint32_t)> probe = [] (std::uint32_t) { return 0.0f; };
    std::function<float (std::uint32_t)> gate = [] (std::uint32_t) { return 0.0f; };

    service::RingReader reader() const
    {
        return [this] (int ring, float* dest, int n, std::uint32_t end)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto at = end - (std::uint32_t) n + (std::uint32_t) i;
                dest[i] = ring == 2 ? gate (at) : probe (at);
            }
        };
    }
};

// A 0-5 V square of the period in seconds.
std::function<float (std::uint32_t)> square (double period, float high = 5.0f)
{
    return [=] (std::uint32_t at) { return std::fmod (at / kRate, period) < period / 2 ? high : 0.0f; };
}

service::Scope scopeWith (int timeBase, int trigger)
{
    service::Scope s;
    s.setTimeBase (timeBase);
    s.setTrigger (trigger);
    return s;
}
} // namespace

TEST (ScopeAcquisition, ReadsTheIntClockSquareAtItsPeriodWithAStableTrace)
{
    Rings rings;
    rings.probe = square (0.0019);
    auto s = scopeWith (2, -2);
    s.acquire ("tp2", 200000, kRate, rings.reader());
    EXPECT_NEAR (s.trace().reading, 1.90, 0.01);
    ASSERT_EQ (s.trace().low.size(), 264u);
    ASSERT_EQ (s.trace().high.size(), 264u);
    EXPECT_FLOAT_EQ (s.trace().peakToPeak, 5.0f);
    // Auto trigger: the rise sits a tenth of the screen in (column 26 of 264 at 480 samples).
    EXPECT_FLOAT_EQ (s.trace().low[25], 0.0f);
    EXPECT_FLOAT_EQ (s.trace().high[27], 5.0f);
    EXPECT_FLOAT_EQ (s.trace().low[27], 5.0f);
}

TEST (ScopeAcquisition, WindowIsTenDivisionsAtLeastAColumnAndLongOnesFreeze)
{
    const std::pair<int, int> windows[] = {
        { 0, 264 }, { 1, 264 }, { 2, 480 }, { 3, 960 }, { 7, 19200 }, { 8, 48000 }
    };
    for (const auto& [timeBase, n] : windows)
        EXPECT_EQ (service::windowLength (timeBase, kRate), n) << timeBase;

    Rings rings;
    rings.probe = square (0.002);
    struct Case
    {
        const char* what;
        int timeBase;
        std::uint32_t pos;
        const char* probe;
    };
    const Case frozen[] = { { "50 ms/div at 96 kHz", 8, 500000, "tp2" },
                            { "200 ms/div", 10, 500000, "tp2" },
                            { "an empty ring", 3, 0, "tp2" },
                            { "no probe", 3, 500000, "" } };
    for (const auto& c : frozen)
    {
        auto s = scopeWith (c.timeBase, -1);
        s.show ({ { -7.0f }, { 7.0f }, 14, 3.5 });
        s.acquire (c.probe, c.pos, kRate, rings.reader());
        EXPECT_EQ (s.trace().low, std::vector<float> { -7.0f }) << c.what;
        EXPECT_EQ (s.trace().high, std::vector<float> { 7.0f }) << c.what;
        EXPECT_EQ (s.trace().peakToPeak, 14.0f) << c.what;
        EXPECT_EQ (s.trace().reading, 3.5) << c.what;
    }

    // 20 ms/div still runs: one column holds 19200 / 264 samples.
    auto s = scopeWith (7, -1);
    s.acquire ("tp2", 500000, kRate, rings.reader());
    EXPECT_EQ (s.trace().low.size(), 264u);
}

TEST (ScopeAcquisition, AutoFreeRunsOnAFlatSignalAndKeepsTheTraceWithoutARise)
{
    Rings rings;
    rings.probe = [] (std::uint32_t) { return 1.25f; };
    auto s = scopeWith (3, -2);
    s.acquire ("cp.o19", 300000, kRate, rings.reader());
    ASSERT_EQ (s.trace().low.size(), 264u);
    EXPECT_FLOAT_EQ (s.trace().low[100], 1.25f);
    EXPECT_FLOAT_EQ (s.trace().peakToPeak, 0.0f);

    // A falling ramp never rises through its middle: the flat trace stays.
    rings.probe = [] (std::uint32_t at) { return 10.0f - (float) at * 1e-5f; };
    s.acquire ("x.y", 300000, kRate, rings.reader());
    EXPECT_FLOAT_EQ (s.trace().high[100], 1.25f);
    EXPECT_EQ (s.trace().reading, 0.0);
}

TEST (ScopeAcquisition, ALineTriggerIsDrawnOnceAndTheNextOneReplacesIt)
{
    // Voice 6's line high for 115 samples every 40000, a decaying burst after each rise.
    Rings rings;
    rings.gate = [] (std::uint32_t at) { return at % 40000 < 115 ? (float) (1 << 6) : 0.0f; };
    rings.probe = [] (std::uint32_t at) { return std::exp (-(float) (at % 40000) / 2000.0f) * 6.0f; };
    auto s = scopeWith (6, 6); // 10 ms/div: 9600 samples, the rise at column 26
    const std::uint32_t pos = 400000 + 20000;
    s.acquire ("cp.o19", pos, kRate, rings.reader());
    ASSERT_EQ (s.trace().high.size(), 264u);
    EXPECT_EQ (s.trace().lastTrigger, 400000);
    EXPECT_NEAR (s.trace().high[27], 6.0f, 0.2f);
    EXPECT_LT (s.trace().high[10], 0.1f);
    EXPECT_NEAR (s.trace().reading, 6.0, 0.2);

    // The same trigger, newest over later ticks: the trace is not taken again.
    auto held = s.trace();
    held.high[27] = -1;
    s.show (held);
    s.acquire ("cp.o19", pos + 3000, kRate, rings.reader());
    EXPECT_EQ (s.trace().high[27], -1.0f);
    EXPECT_EQ (s.trace().lastTrigger, 400000);

    // The next trigger replaces it; a trigger number 0 forces a fresh one.
    s.acquire ("cp.o19", pos + 40000, kRate, rings.reader());
    EXPECT_EQ (s.trace().lastTrigger, 440000);
    EXPECT_NEAR (s.trace().high[27], 6.0f, 0.2f);

    // Another line's bit never triggers: the trace stays; so does a line beyond the word.
    for (int line : { 5, 40 })
    {
        auto other = scopeWith (6, line);
        other.acquire ("cp.o19", pos, kRate, rings.reader());
        EXPECT_TRUE (other.trace().low.empty()) << line;
    }
}

TEST (ScopeAcquisition, TheTp5ReadingFollowsItsProbeWhileTheTraceIsHeld)
{
    // One CP trigger, a 6 V burst after it: the trace and both peak-to-peaks read about 6 V.
    Rings rings;
    rings.gate = [] (std::uint32_t at) { return at >= 400000 && at < 400115 ? (float) (1 << 6) : 0.0f; };
    rings.probe = [] (std::uint32_t at)
    { return at < 400000 ? 0.0f : std::exp (-(float) (at - 400000) / 2000.0f) * 6.0f; };
    auto s = scopeWith (6, 6);
    s.acquire ("cp.o19", 420000, kRate, rings.reader());
    ASSERT_EQ (s.trace().high.size(), 264u);
    EXPECT_NEAR (s.trace().peakToPeak, 6.0f, 0.2f);
    EXPECT_NEAR (s.trace().reading, 6.0, 0.2);

    // A second later the probe swings 2 V and no trigger came: the trace (CH1) is held, TP5 reads 2 V.
    rings.probe = square (0.001, 2.0f);
    s.acquire ("cp.o19", 516000, kRate, rings.reader());
    EXPECT_EQ (s.trace().lastTrigger, 400000);
    EXPECT_NEAR (s.trace().peakToPeak, 6.0f, 0.2f);
    EXPECT_NEAR (s.trace().reading, 2.0, 0.01);
}

TEST (ScopeAcquisition, ReadingsByProbe)
{
    struct Case
    {
        const char* probe;
        std::function<float (std::uint32_t)> signal;
        double reading, tolerance;
    };
    const double pi = juce::MathConstants<double>::pi;
    const Case cases[] = {
        { "tp3", square (0.00833), 8.33, 0.01 },
        { "o1", square (0.00185), 1.85, 0.01 },
        { "o2", square (0.00125), 1.25, 0.01 },
        { "tp2", square (0.0019, 0.4f), 0, 0 }, // under 0.5 Vp-p
        { "tp2", square (0.5), 0, 0 },          // fewer than three rises in the history
        { "wn",
          [=] (std::uint32_t at) { return (float) (2.0 + 0.13 * std::sqrt (2.0) * std::sin (2 * pi * at / 97.0)); },
          130.0, 1.0 },
        { "jack.bd", square (0.002), 0, 0 },
    };
    for (const auto& c : cases)
    {
        Rings rings;
        rings.probe = c.signal;
        auto s = scopeWith (3, -1);
        s.acquire (c.probe, 700000, kRate, rings.reader());
        EXPECT_NEAR (s.trace().reading, c.reading, c.tolerance) << c.probe;
    }
}

TEST (ScopeAcquisition, TheClapComesEvery600MsWhileTesting)
{
    service::Scope s;
    EXPECT_FALSE (s.clapDue (5000));
    s.setUp (2, "TP5  C.P. OFFSET", {}, true);
    std::vector<juce::uint32> claps;
    for (juce::uint32 now = 1000; now < 3000; now += 33)
        if (s.clapDue (now))
            claps.push_back (now);
    EXPECT_EQ (claps, (std::vector<juce::uint32> { 1000, 1627, 2254, 2881 }));
    s.stopTest();
    EXPECT_FALSE (s.clapDue (4000));
    // Across the counter's wrap.
    s.setUp (2, "TP5  C.P. OFFSET", {}, true);
    EXPECT_TRUE (s.clapDue (0xffffff00u));
    EXPECT_FALSE (s.clapDue (0x100u));
    EXPECT_TRUE (s.clapDue (0x200u));
}

TEST (ScopeAcquisition, AMovedProbeClearsTheTraceAndShowsOnlyItsOwnSamples)
{
    // The clap's burst, then the probe moves to the white noise at 420000: samples from there on.
    Rings rings;
    rings.probe = [] (std::uint32_t at) { return at < 420000 ? 6.0f : 0.5f; };
    auto s = scopeWith (3, -1); // 1 ms per division: 960 samples a screen
    s.acquire ("cp.o19", 420000, kRate, rings.reader());
    ASSERT_EQ (s.trace().high.size(), 264u);
    EXPECT_FLOAT_EQ (s.trace().high[0], 6.0f);

    s.acquire ("wn", 420000, kRate, rings.reader());
    EXPECT_TRUE (s.trace().high.empty());
    EXPECT_TRUE (s.trace().low.empty());
    EXPECT_EQ (s.trace().peakToPeak, 0.0f);
    EXPECT_EQ (s.trace().reading, 0.0);
    s.acquire ("wn", 420500, kRate, rings.reader()); // less than a screen of its own
    EXPECT_TRUE (s.trace().high.empty());
    s.acquire ("wn", 421000, kRate, rings.reader());
    ASSERT_EQ (s.trace().high.size(), 264u);
    EXPECT_EQ (*std::max_element (s.trace().high.begin(), s.trace().high.end()), 0.5f) << "nothing of the old probe";
}
