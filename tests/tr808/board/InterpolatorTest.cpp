/*
 * Pins down the two-times interpolator call by call: process takes one input and writes a filtered
 * value to out[0] and a delayed copy of the input to out[1]. The expected values are built from
 * the interpolator's own coefficients, which the first test ties to the decimator's half-band
 * design. In each test design runs before process, and the last two tests cover the shortcut for
 * constant input and the state that reset clears.
 */
#include "tr808/board/Decimator.h"
#include "tr808/board/Interpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
using tr808::Interpolator;

TEST(InterpolatorDesign, TwiceTheHalfBandCoefficients)
{
    for (int n : {8, 12, 32})
    {
        Interpolator ip;
        ip.design(n);
        tr808::Decimator::HalfBand stage;
        // The second argument has to agree with what design uses for the same n, because the
        // doubled coefficients are compared for exact equality: 100 for 8 and 12, 110 for 32.
        stage.design(n, n >= 32 ? 110.0 : 100.0);
        ASSERT_EQ(ip.coefficients.size(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(ip.coefficients[static_cast<size_t>(i)], 2.0 * stage.coefficients[static_cast<size_t>(i)]) << n << ", " << i;
        EXPECT_EQ(ip.history.size(), static_cast<size_t>(4 * n));
        EXPECT_EQ(ip.n, n);
    }
}

TEST(InterpolatorProcess, ImpulseResponse)
{
    Interpolator ip;
    ip.design(8);
    for (int call = 1; call <= 20; ++call)
    {
        double out[2];
        ip.process(call == 1 ? 1.0 : 0.0, out);
        EXPECT_EQ(out[1], call == 8 ? 1.0 : 0.0) << call;
        // out[0] walks through the coefficients 7..0 then 0..7 while the impulse is in the window.
        double expected = 0.0;
        // Call 1 expects coefficient 7, calls 8 and 9 both coefficient 0, and call 16 coefficient
        // 7 again; from call 17 the impulse has left the 16-sample window.
        if (call <= 8)
            expected = ip.coefficients[static_cast<size_t>(8 - call)];
        else if (call <= 16)
            expected = ip.coefficients[static_cast<size_t>(call - 9)];
        EXPECT_EQ(out[0], expected) << call;
    }
}

TEST(InterpolatorProcess, SineComesOutAtTwiceTheRateWithItsDelay)
{
    // out[1] is the input n - 1 samples back; out[0] lies half a sample before it.
    const int n = 8;
    Interpolator ip;
    ip.design(n);
    const double f = 0.05; // cycles per input sample
    double worst = 0.0;
    for (int j = 0; j < 400; ++j)
    {
        double out[2];
        ip.process(std::sin(2.0 * std::numbers::pi * f * j), out);
        // Skips the first 2n = 16 calls, while the window still fills up with the sine.
        if (j < 2 * n)
            continue;
        const double t = j - (n - 1);
        worst = std::max(worst, std::fabs(out[1] - std::sin(2.0 * std::numbers::pi * f * t)));
        worst = std::max(worst, std::fabs(out[0] - std::sin(2.0 * std::numbers::pi * f * (t - 0.5))));
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(InterpolatorProcess, ConstantInputSettlesAndThenRepeatsTheStoredPair)
{
    Interpolator ip;
    ip.design(8);
    double out[2] = {0.0, 0.0};
    for (int i = 0; i < 16; ++i)
        ip.process(0.75, out);
    // Gain at DC: twice the half-band's side taps, 2 - 1/s.
    double sum = 0.0;
    for (double c : ip.coefficients)
        sum += c;
    EXPECT_NEAR(out[0], 0.75 * 2.0 * sum, 1e-15);
    EXPECT_NEAR(out[0], 0.75, 1e-5);
    EXPECT_EQ(out[1], 0.75);
    for (int i = 0; i < 4; ++i)
        ip.process(0.75, out);
    // Twenty equal inputs outlast the 2n = 16 window, so one more may return the stored pair; the
    // unchanged position below shows that the history did not advance.
    EXPECT_GT(ip.repeats, 16);

    const double stored[2] = {out[0], out[1]};
    const int position = ip.position;
    ip.process(0.75, out);
    EXPECT_EQ(out[0], stored[0]);
    EXPECT_EQ(out[1], stored[1]);
    EXPECT_EQ(ip.position, position);
}

TEST(InterpolatorProcess, ResetStartsFromSilence)
{
    Interpolator ip;
    ip.design(8);
    double out[2];
    for (int i = 0; i < 40; ++i)
        ip.process(1.0, out);
    ip.reset();
    EXPECT_EQ(ip.position, 0);
    EXPECT_EQ(ip.repeats, 0);
    ip.process(1.0, out);
    EXPECT_EQ(ip.repeats, 1);
    EXPECT_EQ(out[1], 0.0);
    // Only the newest sample is non-zero, so one outermost coefficient remains; any history left
    // from the 40 ones would add to it.
    EXPECT_EQ(out[0], ip.coefficients[7]);
}
} // namespace
