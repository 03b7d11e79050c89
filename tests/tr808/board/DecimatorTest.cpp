#include "tr808/board/Decimator.h"

#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using tr808::Decimator;

// Kaiser's formula for the window's shape: 0 below 21 dB, a power law up to 50 dB, linear above.
TEST(DecimatorDesign, KaiserBetaOverTheAttenuationRange)
{
    struct Row
    {
        const char* name;
        double attenuation;
        double beta;
    };
    const Row rows[] = {
        {"negative", -20.0, 0.0},
        {"zero", 0.0, 0.0},
        {"below_21_dB", 20.9, 0.0},
        {"at_21_dB", 21.0, 0.0},
        {"power_law", 40.0, 0.5842 * std::pow(19.0, 0.4) + 0.07886 * 19.0},
        {"at_50_dB", 50.0, 0.5842 * std::pow(29.0, 0.4) + 0.07886 * 29.0},
        {"linear_100_dB", 100.0, 10.06126},
        {"linear_110_dB", 110.0, 11.16326},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(Decimator::kaiserBeta(r.attenuation), r.beta, 1e-12) << r.name;
    // The branches meet (within the formula's own rounding) at 50 dB.
    EXPECT_NEAR(Decimator::kaiserBeta(50.0), Decimator::kaiserBeta(50.0 + 1e-9), 0.02);
}

TEST(DecimatorDesign, LowAttenuationStageIsFiniteAndPassesDc)
{
    for (double attenuation : {0.0, 15.0, 21.0})
    {
        Decimator::HalfBand stage;
        stage.design(8, attenuation);
        double sum = 0.5;
        for (double c : stage.coefficients)
        {
            ASSERT_TRUE(std::isfinite(c)) << attenuation;
            sum += 2.0 * c;
        }
        EXPECT_NEAR(sum, 1.0, 0.02) << attenuation; // a short rectangular window ripples a little
    }
}

TEST(DecimatorDesign, BesselI0AtKnownPoints)
{
    EXPECT_EQ(Decimator::besselI0(0.0), 1.0);
    EXPECT_NEAR(Decimator::besselI0(1.0), 1.2660658777520082, 1e-14);
    // Against the integral form, (1/pi) * integral of exp(y cos t) over 0..pi.
    EXPECT_NEAR(Decimator::besselI0(10.06126) / 2984.218577655737, 1.0, 1e-11);
    EXPECT_NEAR(Decimator::besselI0(11.16326) / 8516.505388396998, 1.0, 1e-11);
}

TEST(DecimatorDesign, TwelveTapStageCoefficients)
{
    Decimator::HalfBand stage;
    stage.design(12, 100.0);
    ASSERT_EQ(stage.coefficients.size(), 12u);
    const auto sixDigits = [](double expected) { return std::fabs(expected) * 5e-6; };
    EXPECT_NEAR(stage.coefficients[0], 0.315682, sixDigits(0.315682));
    EXPECT_NEAR(stage.coefficients[1], -0.0984498, sixDigits(0.0984498));
    EXPECT_NEAR(stage.coefficients[11], -2.04517e-05, sixDigits(2.04517e-05));
    // Signs alternate with the sinc's lobes.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(stage.coefficients[i] > 0.0, i % 2 == 0) << i;

    // Normalising sum recovered from the normalised taps: s = 0.5 / (1 - 2 sum(c)).
    double sum = 0.0;
    for (double c : stage.coefficients)
        sum += c;
    EXPECT_NEAR(0.5 / (1.0 - 2.0 * sum), 1.0000000515, 5e-11);
}

TEST(DecimatorDesign, StageLayout)
{
    for (int n : {8, 12, 32})
    {
        Decimator::HalfBand stage;
        stage.design(n, 100.0);
        EXPECT_EQ(stage.length, 2 * n);
        EXPECT_EQ(stage.position, 0);
        EXPECT_EQ(stage.repeats, 0);
        ASSERT_EQ(stage.mirrored.size(), static_cast<size_t>(2 * n));
        EXPECT_EQ(stage.evenHistory.size(), static_cast<size_t>(4 * n));
        EXPECT_EQ(stage.oddHistory.size(), static_cast<size_t>(4 * n));
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(stage.mirrored[static_cast<size_t>(n - 1 - i)], stage.coefficients[static_cast<size_t>(i)]);
            EXPECT_EQ(stage.mirrored[static_cast<size_t>(n + i)], stage.coefficients[static_cast<size_t>(i)]);
        }
    }
}

TEST(DecimatorStages, StageCountIsClampedAndTapsFollowTheRule)
{
    struct Case
    {
        int stages, lastTaps, expected;
    };
    for (const auto& c : {Case{5, 32, 3}, Case{-1, 8, 0}, Case{0, 32, 0}, Case{2, 32, 2}, Case{1, 8, 1}})
    {
        Decimator d;
        d.setStages(c.stages, c.lastTaps);
        EXPECT_EQ(d.stages, c.expected);
        EXPECT_EQ(d.halfBands.size(), static_cast<size_t>(c.expected));
        EXPECT_EQ(d.work.size(), static_cast<size_t>(1) << c.expected);
    }

    // Leading stages: 12 taps at 100 dB; the last: its own taps, 110 dB from 32 taps.
    Decimator d;
    d.setStages(3, 32);
    Decimator::HalfBand twelve, last;
    twelve.design(12, 100.0);
    last.design(32, 110.0);
    EXPECT_EQ(d.halfBands[0].coefficients, twelve.coefficients);
    EXPECT_EQ(d.halfBands[1].coefficients, twelve.coefficients);
    EXPECT_EQ(d.halfBands[2].coefficients, last.coefficients);

    Decimator jack;
    jack.setStages(1, 8);
    Decimator::HalfBand eight;
    eight.design(8, 100.0);
    EXPECT_EQ(jack.halfBands[0].coefficients, eight.coefficients);
}

TEST(DecimatorProcess, NoStagesPassesTheSampleThrough)
{
    Decimator d;
    d.setStages(0, 32);
    for (float x : {0.0f, 1.5f, -3.25f, 1e-30f})
        EXPECT_EQ(d.process(&x), x);
}

TEST(DecimatorProcess, OneStageIsTheHalfBandFilterWithItsDelay)
{
    // Output m is 0.5 x[2m - 2n + 1] plus c[i] (x[centre - 2i - 1] + x[centre + 2i + 1]).
    const int n = 8;
    Decimator d;
    d.setStages(1, n);
    std::vector<float> x(200);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = float(std::sin(0.37 * double(k)) + 0.25 * std::cos(1.9 * double(k)));
    const auto& c = d.halfBands[0].coefficients;
    double worst = 0.0;
    for (int m = 0; m < 100; ++m)
    {
        const float y = d.process(&x[static_cast<size_t>(2 * m)]);
        const auto at = [&](int k) { return k >= 0 ? double(x[static_cast<size_t>(k)]) : 0.0; };
        const int centre = 2 * m - 2 * n + 1;
        double expected = 0.5 * at(centre);
        for (int i = 0; i < n; ++i)
            expected += c[static_cast<size_t>(i)] * (at(centre - 2 * i - 1) + at(centre + 2 * i + 1));
        worst = std::max(worst, std::fabs(y - expected));
    }
    EXPECT_LT(worst, 1e-6);
}

// Gain of a sine at f cycles per output sample through a decimator, measured over n outputs
// holding a whole number of periods.
double sineGain(int stages, int lastTaps, int cycles, int n)
{
    Decimator d;
    d.setStages(stages, lastTaps);
    const int per = 1 << stages;
    std::vector<float> in(static_cast<size_t>(per));
    const int warm = 256;
    double power = 0.0;
    long k = 0;
    for (int j = 0; j < warm + n; ++j)
    {
        for (int s = 0; s < per; ++s, ++k)
            in[static_cast<size_t>(s)] = float(std::sin(2.0 * std::numbers::pi * cycles / n * double(k) / per));
        const double y = d.process(in.data());
        if (j >= warm)
            power += y * y;
    }
    return std::sqrt(2.0 * power / n);
}

TEST(DecimatorResponse, PassBandFlatAndAliasesFarDown)
{
    struct Case
    {
        int stages, lastTaps;
        double passEdge;     // fraction of the output rate
        double passDb;       // largest deviation allowed in the pass band
        double aliasDb;      // highest alias allowed into the pass band
    };
    // Measured: 32 taps flat to about 2e-5 dB up to 0.4 with aliases at -110 dB or lower;
    // 8 taps flat to about 1e-4 dB up to 0.25 with aliases at -98 dB or lower.
    const Case cases[] = {
        {1, 32, 0.40, 1e-4, -110.0},
        {2, 32, 0.40, 1e-4, -108.0},
        {3, 32, 0.40, 1e-4, -108.0},
        {1, 8, 0.25, 1e-3, -95.0},
    };
    const int n = 1024;
    for (const auto& c : cases)
    {
        double worstPass = 0.0;
        for (int cycles = 5; cycles <= int(c.passEdge * n); cycles += 23)
            worstPass = std::max(worstPass, std::fabs(20.0 * std::log10(sineGain(c.stages, c.lastTaps, cycles, n))));
        EXPECT_LT(worstPass, c.passDb) << c.stages << " stages, " << c.lastTaps << " taps";

        // Input frequencies above the output's Nyquist rate whose alias lands in the pass band.
        double worstAlias = -400.0;
        const int per = 1 << c.stages;
        for (int cycles = int((1.0 - c.passEdge) * n); cycles < per * n / 2; cycles += 29)
        {
            const double f = double(cycles) / n;
            const double alias = std::fabs(f - std::round(f));
            if (alias > c.passEdge || alias < 0.01)
                continue;
            worstAlias = std::max(worstAlias, 20.0 * std::log10(sineGain(c.stages, c.lastTaps, cycles, n)));
        }
        EXPECT_LT(worstAlias, c.aliasDb) << c.stages << " stages, " << c.lastTaps << " taps";
    }
}

TEST(DecimatorProcess, ConstantInputSettlesAndThenStopsComputing)
{
    Decimator d;
    d.setStages(2, 32);
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Delay: 23 samples at the first stage's input rate and 63 at the second's, 37.25 output
    // samples; a step has passed through both filters' whole length after twice that.
    float y = 0.0f;
    for (int i = 0; i < 75; ++i)
        y = d.process(ones);
    EXPECT_NEAR(y, 1.0, 1e-6);

    // Feed until every stage has seen more than 2n equal pairs.
    for (int i = 0; i < 200; ++i)
        y = d.process(ones);
    EXPECT_NEAR(y, 1.0, 1e-6);
    for (const auto& stage : d.halfBands)
        EXPECT_GT(stage.repeats, stage.length);

    // From here on the histories are left alone and the stored output comes back.
    auto histories = d.halfBands;
    for (auto& stage : d.halfBands)
    {
        std::fill(stage.evenHistory.begin(), stage.evenHistory.end(), 7.0);
        stage.position = 3;
    }
    EXPECT_EQ(d.process(ones), y);
    for (size_t s = 0; s < d.halfBands.size(); ++s)
    {
        EXPECT_EQ(d.halfBands[s].position, 3);
        EXPECT_EQ(d.halfBands[s].oddHistory, histories[s].oddHistory);
    }
}

TEST(DecimatorProcess, ChangedInputAfterAConstantIsComputedAgain)
{
    Decimator d;
    d.setStages(1, 8);
    float pair[2] = {0.5f, 0.5f};
    for (int i = 0; i < 100; ++i)
        d.process(pair);
    // A step: the new value starts moving the output right away (within the delay).
    pair[0] = pair[1] = -0.5f;
    float y = 0.0f;
    for (int i = 0; i < 20; ++i)
        y = d.process(pair);
    EXPECT_NEAR(y, -0.5, 1e-5);

    // Equal values of opposite sign zero are different bit patterns: both are computed.
    Decimator z;
    z.setStages(1, 8);
    float plus[2] = {0.0f, 0.0f};
    float minus[2] = {-0.0f, -0.0f};
    z.process(plus);
    z.process(minus);
    EXPECT_EQ(z.halfBands[0].repeats, 1);
}

TEST(DecimatorProcess, ResetClearsHistoryButComputesTheSamePairAgain)
{
    Decimator d;
    d.setStages(1, 8);
    const float pair[2] = {1.0f, 1.0f};
    float settled = 0.0f;
    for (int i = 0; i < 50; ++i)
        settled = d.process(pair);
    d.reset();
    EXPECT_EQ(d.halfBands[0].position, 0);
    EXPECT_EQ(d.halfBands[0].repeats, 0);
    // Same pair as before the reset: not taken for a repeat, the filter starts from zeros.
    const float first = d.process(pair);
    EXPECT_EQ(d.halfBands[0].repeats, 1);
    EXPECT_LT(first, 0.5f);
    float y = first;
    for (int i = 0; i < 50; ++i)
        y = d.process(pair);
    EXPECT_EQ(y, settled);
}

} // namespace

namespace
{
TEST(DecimatorStages, TheDotProductOnWideVectorsGivesThePlainSumsBits)
{
    // Eight partial sums, each in tap order, as on any processor.
    const auto plain = [](const double* a, const double* b, int n) {
        volatile double s[8] = {};
        for (int k = 0; k < n; k += 8)
            for (int j = 0; j < 8; ++j)
                s[j] = s[j] + a[k + j] * b[k + j];
        return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
    };
    Decimator::HalfBand stage;
    stage.design(32, 110.0);
    ASSERT_NE(stage.dot, nullptr);
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 2000; ++trial)
    {
        double a[64], b[64];
        for (int i = 0; i < 64; ++i)
        {
            a[i] = normal(random);
            b[i] = normal(random) * 1e-3;
        }
        ASSERT_TRUE(Decimator::sameBits(stage.dot(a, b, 64), plain(a, b, 64))) << trial;
    }
}
} // namespace
