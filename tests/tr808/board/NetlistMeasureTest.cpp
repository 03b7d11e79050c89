// The waveform measurements used on the voices, checked on signals whose answers are known.
#include "NetlistMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double kMeasureRate = 96000.0;

// A sine of `hz` that dies away with time constant `tau`, on a DC offset, with a little noise.
std::vector<double> ringing (double hz, double tau, double seconds, double offset, double noise)
{
    std::mt19937 random (7);
    std::normal_distribution<double> normal (0.0, noise);
    std::vector<double> x (static_cast<size_t> (seconds * kMeasureRate));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / kMeasureRate;
        x[i] = offset + std::exp (-t / tau) * std::sin (2.0 * M_PI * hz * t) + normal (random);
    }
    return x;
}
} // namespace

TEST (NetlistMeasure, SpectralPeakFindsTheRingingFrequency)
{
    struct Case
    {
        double hz, tau, low, high;
    };
    for (const Case& c : { Case { 46.0, 0.3, 20.0, 200.0 }, Case { 238.0, 0.05, 100.0, 1000.0 },
                           Case { 476.0, 0.02, 100.0, 1000.0 }, Case { 3400.0, 0.01, 1000.0, 10000.0 },
                           Case { 7100.0, 0.01, 1000.0, 10000.0 } })
    {
        SCOPED_TRACE (c.hz);
        const auto x = ringing (c.hz, c.tau, 0.3, 2.0, 0.01);
        EXPECT_NEAR (tr808::test::spectralPeak (x, kMeasureRate, c.low, c.high), c.hz, c.hz * 0.005);
    }
}

TEST (NetlistMeasure, DecayTimeOfAnExponentialEnvelope)
{
    for (double tau : { 0.01, 0.05, 0.2 })
    {
        SCOPED_TRACE (tau);
        const auto x = ringing (500.0, tau, 10.0 * tau + 0.1, 0.0, 0.0);
        // Twenty decibels down after tau ln 10, forty after tau ln 100; blocks of 2 ms.
        EXPECT_NEAR (tr808::test::decayTime (x, kMeasureRate, 20.0, 192), tau * std::log (10.0), 0.004);
        EXPECT_NEAR (tr808::test::decayTime (x, kMeasureRate, 40.0, 192), tau * std::log (100.0), 0.004);
        EXPECT_LT (tr808::test::decayTime (x, kMeasureRate, 200.0, 192), 0.0);
    }
}

TEST (NetlistMeasure, SettleTimeOfAStepResponse)
{
    const double tau = 0.01;
    std::vector<double> x (static_cast<size_t> (0.2 * kMeasureRate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 1.0 - std::exp (-static_cast<double> (i) / kMeasureRate / tau);
    // Within 1 mV of the end after tau ln(1 / 1e-3) (the end itself is 2e-9 short of 1).
    EXPECT_NEAR (tr808::test::settleTime (x, kMeasureRate, 1e-3, 100), tau * std::log (1e3), 2.0 / kMeasureRate);
    EXPECT_LT (tr808::test::settleTime (x, kMeasureRate, 1e-12, 100), 0.0);
    EXPECT_EQ (tr808::test::settleTime (std::vector<double> (10, 3.0), kMeasureRate, 1e-6, 5), 0.0);
}

TEST (NetlistMeasure, LevelsAboutTheMean)
{
    const auto x = ringing (1000.0, 1e9, 0.1, 5.0, 0.0);
    EXPECT_NEAR (tr808::test::rmsAc (x), std::sqrt (0.5), 1e-3);
    EXPECT_NEAR (tr808::test::mean (x), 5.0, 1e-3);
    EXPECT_NEAR (tr808::test::peakAbs (x), 6.0, 1e-3);
}
