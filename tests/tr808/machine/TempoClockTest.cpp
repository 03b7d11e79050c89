#include "tr808/machine/TempoClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using tr808::TempoClock;

struct BpmCase
{
    double tempo, fine, bpm, tolerance;
};

TEST(TempoClockBpm, FactoryTrimmerFormAtDialEndsAndMiddle)
{
    const BpmCase cases[] = {
        {0.5, 0.5, 91.67, 0.005},
        {0.0, 0.5, 32.60, 0.005},
        {1.0, 0.5, 272.29, 0.005},
        {1.0, 1.0, 300.0, 1e-9},
        {0.62893, 0.5, 120.0, 0.002},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TempoClock::bpm(c.tempo, c.fine), c.bpm, c.tolerance) << c.tempo << ", " << c.fine;
}

TEST(TempoClockBpm, TrimmerFormAtTrimmerEndsAndFactorySetting)
{
    const BpmCase cases[] = {
        // fine column holds the TM2 rotation here; TEMPO and FINE at maximum
        {1.0, 0.5, 300.0, 1e-9},
        {1.0, 0.0, 144.35, 0.005},
        {1.0, 1.0, 613.60, 0.005},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TempoClock::bpm(c.tempo, 1.0, c.fine), c.bpm, c.tolerance) << "tm2 " << c.fine;
}

TEST(TempoClockBpm, TrimmerFormAtMidTravelFollowsDialsLikeTheFactoryForm)
{
    // Both forms describe the same oscillator; they meet at full scale and stay close elsewhere.
    for (double tempo : {0.0, 0.25, 0.5, 0.75, 1.0})
        EXPECT_NEAR(TempoClock::bpm(tempo, 0.5, 0.5) / TempoClock::bpm(tempo, 0.5), 1.0, 0.02) << tempo;
}

TEST(TempoClockBpm, InputsOutsideTheirRangeActLikeTheNearestEnd)
{
    EXPECT_EQ(TempoClock::bpm(-0.3, 0.5), TempoClock::bpm(0.0, 0.5));
    EXPECT_EQ(TempoClock::bpm(1.7, 0.5), TempoClock::bpm(1.0, 0.5));
    EXPECT_EQ(TempoClock::bpm(0.5, -2.0), TempoClock::bpm(0.5, 0.0));
    EXPECT_EQ(TempoClock::bpm(0.5, 4.0), TempoClock::bpm(0.5, 1.0));
    EXPECT_EQ(TempoClock::bpm(2.0, 2.0, 0.5), TempoClock::bpm(1.0, 1.0, 0.5));
    EXPECT_EQ(TempoClock::bpm(1.0, 1.0, -1.0), TempoClock::bpm(1.0, 1.0, 0.0));
    EXPECT_EQ(TempoClock::bpm(1.0, 1.0, 3.0), TempoClock::bpm(1.0, 1.0, 1.0));
}

TEST(TempoClockBpm, RisesWithEveryControl)
{
    for (double x = 0.0; x < 1.0; x += 0.05)
    {
        EXPECT_LT(TempoClock::bpm(x, 0.5), TempoClock::bpm(x + 0.05, 0.5)) << x;
        EXPECT_LT(TempoClock::bpm(0.5, x), TempoClock::bpm(0.5, x + 0.05)) << x;
        EXPECT_LT(TempoClock::bpm(1.0, 1.0, x), TempoClock::bpm(1.0, 1.0, x + 0.05)) << x;
    }
}

// Runs the clock for n samples and returns its levels.
std::vector<bool> run(TempoClock& clock, int n, double dt, double bpm, bool running)
{
    std::vector<bool> levels;
    for (int i = 0; i < n; ++i)
        levels.push_back(clock.advance(dt, bpm, running));
    return levels;
}

std::vector<int> risingEdges(const std::vector<bool>& levels)
{
    std::vector<int> edges;
    for (size_t i = 1; i < levels.size(); ++i)
        if (levels[i] && !levels[i - 1])
            edges.push_back(int(i));
    return edges;
}

TEST(TempoClockAdvance, StartHoldsLowForNineMillisecondsThenGoesHighWithPhaseRestarted)
{
    const double dt = 1.0 / 1024.0; // exact steps: 9 ms ends inside the tenth
    TempoClock clock;
    clock.phase = 0.3;
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(clock.advance(dt, 120.0, true)) << i;
    EXPECT_TRUE(clock.advance(dt, 120.0, true));
    EXPECT_EQ(clock.phase, 0.0);
    // The next sample carries on from the restarted phase.
    EXPECT_TRUE(clock.advance(dt, 120.0, true));
    EXPECT_NEAR(clock.phase, 120.0 / 60.0 * 24.0 * dt, 1e-15);
}

TEST(TempoClockAdvance, PeriodAt120BpmIsOneTwentyFourthOfABeatHighForTheFirstHalf)
{
    const double rate = 48000.0;
    TempoClock clock;
    const auto levels = run(clock, 48000, 1.0 / rate, 120.0, true);
    const auto edges = risingEdges(levels);
    ASSERT_GE(edges.size(), 40u);
    // First edge where the 9 ms hold ends.
    EXPECT_NEAR(edges.front(), 0.009 * rate, 1.0);
    for (size_t i = 1; i < edges.size(); ++i)
        EXPECT_NEAR((edges[i] - edges[i - 1]) / rate, 0.0208333, 1.5 / rate);
    // Duty: high for half of each period.
    int high = 0;
    for (int i = edges[1]; i < edges[2]; ++i)
        high += levels[static_cast<size_t>(i)];
    EXPECT_NEAR(high, (edges[2] - edges[1]) / 2, 1);
    EXPECT_TRUE(levels[static_cast<size_t>(edges[1])]);
    EXPECT_FALSE(levels[static_cast<size_t>(edges[2] - 1)]);
}

TEST(TempoClockAdvance, KeepingRunTrueNeverRearmsTheHold)
{
    const double rate = 48000.0;
    TempoClock clock;
    const auto levels = run(clock, 96000, 1.0 / rate, 120.0, true);
    const auto edges = risingEdges(levels);
    // No gap longer than one period after the first edge.
    for (size_t i = 1; i < edges.size(); ++i)
        EXPECT_LE(edges[i] - edges[i - 1], 1001) << i;
    EXPECT_GT(edges.size(), 90u);
}

TEST(TempoClockAdvance, RunsFreelyWhileStoppedAndRearmsOnEachStart)
{
    const double rate = 48000.0;
    TempoClock clock;
    // Stopped: no hold, the clock runs from phase 0 (high first).
    const auto stopped = run(clock, 2500, 1.0 / rate, 120.0, false);
    EXPECT_TRUE(stopped.front());
    EXPECT_EQ(risingEdges(stopped).size(), 2u);

    // Start: held low for 9 ms.
    const auto started = run(clock, 1000, 1.0 / rate, 120.0, true);
    for (int i = 0; i < 431; ++i)
        ASSERT_FALSE(started[static_cast<size_t>(i)]) << i;
    EXPECT_NEAR(risingEdges(started).front(), 432, 1);

    // Stop for one sample and start again: the hold comes back.
    clock.advance(1.0 / rate, 120.0, false);
    const auto restarted = run(clock, 1000, 1.0 / rate, 120.0, true);
    for (int i = 0; i < 431; ++i)
        ASSERT_FALSE(restarted[static_cast<size_t>(i)]) << i;
}
} // namespace
