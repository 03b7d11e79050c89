/*
 * Holds the solver's own exponential to std::exp, measured in units in the last place, over ranges
 * that run from tiny arguments around zero to ±700. The limited form is then checked at its two
 * edges, 80 and -40, and just beyond them, and both forms must pass NaN through.
 */
#include "tr808/circuit/detail/SolverExp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tr808::circuit::solver
{
namespace
{

/** Distance in units in the last place between two positive finite doubles. */
std::int64_t ulps (double a, double b)
{
    // The bit patterns of positive doubles, read as integers, rise in the same order as the
    // values, so neighbouring doubles differ by 1.
    const std::int64_t d = sameBits<std::int64_t> (a) - sameBits<std::int64_t> (b);
    return d < 0 ? -d : d;
}

TEST (OwnExponential, WithinOneUlpOfTheLibraryOverTheDeviceRange)
{
    struct Range
    {
        double lo, hi;
    };
    const Range ranges[] = {
        { -40.0, -1.0 }, { -1.0, -1.0 / 64 }, { -1.0 / 64, 1.0 / 64 }, { -1e-12, 1e-12 },
        { 1.0 / 64, 1.0 },  { 1.0, 30.0 },     { 30.0, 80.0 },          { -700.0, 700.0 },
    };
    std::mt19937_64 rng (5);
    for (const Range& range : ranges)
    {
        std::uniform_real_distribution<double> u (range.lo, range.hi);
        std::int64_t worst = 0;
        for (int k = 0; k < 20000; ++k)
        {
            // The first two draws are the range's ends, which random numbers would hardly hit.
            const double x = k == 0 ? range.lo : k == 1 ? range.hi : u (rng);
            const std::int64_t d = ulps (exponential (x), std::exp (x));
            if (d > worst)
                worst = d;
            ASSERT_LE (d, 1) << "x = " << x;
        }
    }
    EXPECT_EQ (exponential (0.0), 1.0);
}

TEST (OwnExponential, LimitedFormKeepsItsEdges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (limitedExp (80.0).value, std::exp (80.0));
    EXPECT_EQ (limitedExp (-40.0).value, std::exp (-40.0));
    // One double past 80 the slope stays at kExp80, and one below -40 the value drops to exactly
    // 0.
    EXPECT_EQ (limitedExp (std::nextafter (80.0, 100.0)).slope, kExp80);
    EXPECT_EQ (limitedExp (std::nextafter (-40.0, -100.0)).value, 0.0);
    EXPECT_TRUE (std::isnan (limitedExp (nan).value));
    EXPECT_TRUE (std::isnan (limitedExp (nan).slope));
    EXPECT_TRUE (std::isnan (exponential (nan)));
}

} // namespace
} // namespace tr808::circuit::solver
