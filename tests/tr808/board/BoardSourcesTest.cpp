/*
 * Checks random and periodic signal sources against values worked out in the tests themselves. The
 * exact tests replay the same random draws or evaluate the square wave's formula, while the
 * statistical ones average 200000 values and allow for scatter. The noise and oscillator tests
 * also send separate objects to the same samples by different routes, which exposes results that
 * depend on how they were reached.
 */
#include "tr808/board/CounterNoise.h"
#include "tr808/board/Oscillator.h"
#include "tr808/board/PolarNormal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
TEST (PolarNormal, PairsComeFromOnePointOfTheUnitDisc)
{
    // Both engines start from one seed, so the copy replays the draws; they stay in step only if a
    // pair uses up exactly the draws of its own attempts.
    std::mt19937_64 engine (2056), copy (2056);
    tr808::PolarNormal normal;
    for (int pair = 0; pair < 100; ++pair)
    {
        const double first = normal (engine);
        const double second = normal (engine);
        double u = 0.0, v = 0.0, s = 0.0;
        do
        {
            u = 2.0 * std::ldexp (double (copy()), -64) - 1.0;
            v = 2.0 * std::ldexp (double (copy()), -64) - 1.0;
            s = u * u + v * v;
        } while (s > 1.0 || s == 0.0);
        // The loop's rejection of s = 0 keeps this finite; for s = 0.5 the factor is sqrt
        // (2.7726), about 1.665.
        const double f = std::sqrt (-2.0 * std::log (s) / s);
        ASSERT_EQ (first, u * f);
        ASSERT_EQ (second, v * f);
    }
}

TEST (PolarNormal, VariatesHaveMeanZeroAndDeviationOne)
{
    std::mt19937_64 engine (2056);
    tr808::PolarNormal normal;
    const int n = 200000;
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = normal (engine);
        sum += x;
        squares += x * x;
    }
    // The mean of 200000 values scatters by about 1 / sqrt (n) = 0.0022, so the tolerance is over
    // four deviations wide.
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    EXPECT_NEAR (squares / n, 1.0, 0.02);
}

TEST (CounterNoise, AValueDependsOnItsIndexAlone)
{
    tr808::CounterNoise forward;
    std::vector<double> values;
    for (int i = -50; i < 1000; ++i)
        values.push_back (forward.at (i));
    // Shifts by 50 because the first stored value is for index -50; index 999 is at position 1049.
    auto expected = [&] (int i) { return values[static_cast<size_t> (i + 50)]; };

    tr808::CounterNoise backward, skipping, again;
    for (int i = 999; i >= -50; --i)
        ASSERT_EQ (backward.at (i), expected (i)) << i;
    // A stride of three lands on odd and even indices in turn, never on neighbours.
    for (int i = -49; i < 1000; i += 3)
        ASSERT_EQ (skipping.at (i), expected (i)) << i;
    for (int i : { 5, 5, 4, 900, 4, 901, -1, 0 })
        ASSERT_EQ (again.at (i), expected (i)) << i;
}

TEST (CounterNoise, VariatesAreNormalAndUncorrelated)
{
    tr808::CounterNoise noise;
    const int n = 200000;
    double sum = 0.0, squares = 0.0, lag1 = 0.0, lag2 = 0.0, previous = 0.0, beforeThat = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = noise.at (i);
        sum += x;
        squares += x * x;
        lag1 += x * previous;
        lag2 += x * beforeThat;
        // The older value must be saved before previous is overwritten, or both lags would measure
        // the same thing.
        beforeThat = previous;
        previous = x;
    }
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    EXPECT_NEAR (squares / n, 1.0, 0.02);
    EXPECT_NEAR (lag1 / n, 0.0, 0.01); // within a pair and across pairs
    EXPECT_NEAR (lag2 / n, 0.0, 0.01);
    tr808::CounterNoise other (7);
    EXPECT_NE (other.at (0), tr808::CounterNoise().at (0));
}

TEST (Oscillator, ASquareOfItsDutyAndLevelWithSmoothedSteps)
{
    tr808::Oscillator o;
    o.increment = 1.0 / 100.0; // 100 samples a period
    o.duty = 0.3;
    o.amplitude = 4.7;
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i)
    {
        // Read before next(), which moves the phase on: the sample belongs to the phase it started
        // from.
        const double phase = o.phase;
        const double x = o.next();
        sum += x;
        // Leaves out two increments on each side of both steps, where smoothing bends the level.
        const bool nearStep = phase < 0.02 || phase > 0.98 || std::fabs (phase - 0.3) < 0.02;
        if (! nearStep)
        {
            ASSERT_EQ (x, phase < 0.3 ? 4.7 : 0.0) << phase;
        }
        ASSERT_GE (o.phase, 0.0);
        ASSERT_LT (o.phase, 1.0);
    }
    EXPECT_NEAR (sum / 1000.0, 0.3 * 4.7, 0.01);
}

// The square with both steps corrected at every sample, as the PolyBLEP formula reads.
double referenceSquare (double t, double dt, double d, double a)
{
    auto blep = [dt] (double x)
    {
        // Just after a step the correction climbs from -1 to 0; just before one, below, it climbs
        // from 0 to 1. At t = 0 the halved -1 puts the rising edge at half height.
        if (x < dt)
            return 2.0 * (x / dt) - (x / dt) * (x / dt) - 1.0;
        if (x > 1.0 - dt)
            return ((x - 1.0) / dt) * ((x - 1.0) / dt) + 2.0 * ((x - 1.0) / dt) + 1.0;
        return 0.0;
    };
    // Phase since the falling step, wrapped into one period: t = 0.1 with d = 0.3 gives 0.8.
    const double t2 = t - d < 0.0 ? t - d + 1.0 : t - d;
    return ((t < d ? 1.0 : 0.0) + 0.5 * blep (t) - 0.5 * blep (t2)) * a;
}

TEST (Oscillator, EverySampleHasTheBitsOfTheFullFormula)
{
    struct Case
    {
        double increment, duty, amplitude;
    };
    const Case cases[] = {
        { 1.0 / 100.0, 0.3, 4.7 },
        { 587.0 / 192000.0, 0.5, 4.7 },
        { 0.37, 0.5, 4.7 },     // steps closer than one sample
        { 1.0 / 64.0, 0.25, -4.7 }, // a negative level makes -0.0 where the wave is low
        { 1.0 / 50.0, 0.0, 4.7 },
        { 1.0 / 50.0, 1.0, 4.7 },
    };
    for (const Case& c : cases)
    {
        tr808::Oscillator o { 0.0, c.increment, c.duty, c.amplitude };
        tr808::Oscillator filled = o;
        std::vector<double> run (5000);
        filled.fill (run.data(), int (run.size()));
        for (size_t i = 0; i < run.size(); ++i)
        {
            const double expected = referenceSquare (o.phase, o.increment, o.duty, o.amplitude);
            const double x = o.next();
            // Compares bytes because == would accept 0.0 for -0.0.
            ASSERT_EQ (std::memcmp (&x, &expected, sizeof x), 0) << c.increment << " " << c.duty << " at " << i;
            ASSERT_EQ (std::memcmp (&run[i], &expected, sizeof x), 0) << "fill, at " << i;
        }
        EXPECT_EQ (filled.phase, o.phase);
    }
}
} // namespace
