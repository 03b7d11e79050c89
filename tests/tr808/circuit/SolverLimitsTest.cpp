/*
 * Checks the rules that shorten a Newton step or choose a step's starting voltage, as plain
 * functions of a few numbers with no circuit built. Tables pair each start and proposed voltage
 * with the result worked out by hand, for junctions, clamped ports and sign-guarded ports. The
 * predictor's table follows the same junction rules, applied to a voltage extrapolated from the
 * last two.
 */
#include "tr808/circuit/detail/SolverLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tr808::circuit::solver
{
namespace
{

constexpr double kA = 0.025864186;        // n Vt
constexpr double kB = 0.6;                 // critical voltage
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST (JunctionLimiting, Cases)
{
    struct Case
    {
        const char* name;
        double x0, x, want;
    };
    // The compressed case turns a 1 V jump from 0.5 V into about 0.095 V, ending near 0.595 V. For
    // deep reverse steps the start decides: 0.4 V lies above half of kB, 0.3 V, and stops at -1 V,
    // while 0.2 V lies below and goes all the way to -3 V.
    const Case cases[] = {
        { "exactly at the critical voltage", 0.3, kB, kB },
        { "small step above it", 0.6, 0.6 + 1.5 * kA, 0.6 + 1.5 * kA },
        { "compressed from a positive start", 0.5, 1.5, kA * std::log ((1.5 - 0.5) / kA + 1.0) + 0.5 },
        { "from a non-positive start", -0.2, 0.9, kA * std::log (0.9 / kA) },
        { "deep reverse from above half critical", 0.4, -3.0, -1.0 },
        { "deep reverse from below half critical", 0.2, -3.0, -3.0 },
        { "ordinary step below critical", 0.1, 0.55, 0.55 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ (limitJunction (c.x0, c.x, kA, kB), c.want) << c.name;
}

TEST (JunctionLimiting, BrokenCriticalVoltageNeverGivesNaN)
{
    // An oversized saturation current makes the critical voltage negative; a zero one makes it
    // infinite; a broken model makes it NaN. Steps are then taken as they come.
    for (double b : { 0.0, -0.3, -kInf, kNaN, kInf })
        for (double x0 : { -0.5, -0.05, 0.0, 0.2, 0.7 })
            for (double x : { -3.0, -0.5, -0.01, 0.0, 0.3, 2.0 })
            {
                const double y = limitJunction (x0, x, kA, b);
                EXPECT_TRUE (std::isfinite (y)) << "b " << b << " x0 " << x0 << " x " << x;
                // Written as a negation so that NaN counts as broken too; "b <= 0.0" would be
                // false for it. An infinite critical voltage is not in this group and need only
                // give a finite result.
                if (! (b > 0.0))
                {
                    EXPECT_EQ (y, x);
                }
            }
    for (double b : { 0.0, -0.3, kNaN })
        for (double last : { -0.5, 0.0, 0.4 })
            for (double older : { -2.0, 0.0, 0.3 })
                EXPECT_TRUE (std::isfinite (predictPort (PortKind::junction, last, older, kA, b, 1.0)));
}

TEST (ClampLimiting, Cases)
{
    struct Case
    {
        const char* name;
        // The second number is a change, not a target: 3 V with -7 V would land at -4 V, past the
        // opposite edge, and gives 0 instead.
        double v, dv, want;
    };
    // scale 2: the range is [-2, 2] V
    const Case cases[] = {
        { "exactly at the edge", 1.0, 1.0, 2.0 },
        { "stops at the edge it crosses", 1.0, 5.0, 2.0 },
        { "stops at the lower edge", -1.0, -5.0, -2.0 },
        { "beyond to beyond lands on zero", 3.0, -7.0, 0.0 },
        { "beyond and further is taken", 3.0, 1.0, 4.0 },
        { "inside is taken", 0.5, 0.25, 0.75 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ (limitClamp (c.v, c.dv, 2.0), c.want) << c.name;
}

TEST (SignGuard, OnlyAPositiveVoltageIsGuarded)
{
    // A step from 0.5 V to -0.5 V would cross zero, so a tenth of the start is kept. The other
    // three are taken whole, because they start at or below zero or stay positive.
    EXPECT_EQ (limitSign (0.5, -1.0), 0.05);
    EXPECT_EQ (limitSign (0.0, -1.0), -1.0);
    EXPECT_EQ (limitSign (-0.2, 1.0), 0.8);
    EXPECT_EQ (limitSign (0.5, -0.2), 0.3);
}

TEST (Predictor, RuleByPortKind)
{
    struct Case
    {
        const char* name;
        PortKind kind;
        double last, older, vt, vcrit, sign, want;
    };
    constexpr PortKind kJunction = PortKind::junction;
    // Extrapolation gives twice the last voltage less the older one. For the falling junction that
    // is 0.8 - 2.0 = -1.2 V, which is held at -1 V; the pnp row is the same case with its signs
    // turned, so it ends at +1 V.
    const Case cases[] = {
        { "free port extrapolates", PortKind::plain, 1.0, 0.5, 0.0, 0.0, 1.0, 1.5 },
        { "sign-guarded port keeps", PortKind::sign, 1.0, 0.5, 0.0, 0.0, 1.0, 1.0 },
        { "clamped port keeps", PortKind::clamp, 1.0, 0.5, 0.0, 5.0, 1.0, 1.0 },
        { "junction below critical", kJunction, 0.3, 0.2, kA, kB, 1.0, 0.4 },
        { "junction falling below -1 from above half critical", kJunction, 0.4, 2.0, kA, kB, 1.0, -1.0 },
        { "pnp junction mirrored", kJunction, -0.4, -2.0, kA, kB, -1.0, 1.0 },
        { "junction small jump past critical", kJunction, 0.6, 0.59, kA, kB, 1.0, 0.61 },
        { "junction large jump compressed", kJunction, 0.5, 0.0, kA, 0.6, 1.0, 0.5 + kA * std::log (0.5 / kA + 1.0) },
        { "junction from non-positive", kJunction, 0.0, -1.0, kA, 0.6, 1.0, kA * std::log (1.0 / kA) },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ (predictPort (c.kind, c.last, c.older, c.vt, c.vcrit, c.sign), c.want) << c.name;
}

} // namespace
} // namespace tr808::circuit::solver
