// A second of stepping through every path against the same second with linear mode switched off.

#include "SolverFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tr808::circuit
{
namespace
{

constexpr double kPi = 3.141592653589793;
constexpr int kSecond = 96000;
constexpr int kEvery = 48; // samples between recorded values

struct Subject
{
    const char* name;
    const char* netlist;
    std::function<double (double)> input; // input at time t
};

std::vector<Subject> subjects()
{
    return {
        { "mixed", testing::mixedDevices(),
          [] (double t) {
              // a 1 ms pulse every 125 ms, then a 50 Hz wobble under it
              const double phase = std::fmod (t, 0.125);
              return phase < 0.001 ? 2.0 : -1.0 + (t > 0.5 ? 0.3 * std::sin (2.0 * kPi * 50.0 * t) : 0.0);
          } },
        { "stage",
          "VCC vcc 0 15\nVIN in 0 input sig\nC1 in b 100n\nR1 vcc b 100k\nR2 b 0 22k\nRC vcc c 4.7k\n"
          "RE e 0 1k\nC2 c 0 1n\nQ1 c b e qn\n"
          ".model qn NPN(IS=1.1e-14 BF=300 BR=6 NF=1 NR=1 VAF=110 ISE=1e-14 NE=1.5)\n.output out c\n",
          [] (double t) {
              // decaying 200 Hz bursts that start with a jump
              const double phase = std::fmod (t, 0.25);
              return phase < 0.1 ? 0.5 * std::exp (-phase / 0.02) * std::cos (2.0 * kPi * 200.0 * phase) : 0.0;
          } },
    };
}

struct SecondRun
{
    std::vector<double> values; // every kEvery-th sample's outputs
    std::int64_t failed = 0;
    std::int64_t linear = 0; // samples taken by the linear model
    std::int64_t linearizations = 0;
};

/** Runs a subject for a second as the voice board would, with linear mode on or off. */
SecondRun runSecond (const Subject& s, bool linearOff)
{
    solver::Switches switches;
    switches.linOff = linearOff;
    const testing::ScopedSwitches scoped (switches);
    SecondRun run;
    CircuitCore c = testing::makeCircuit (s.netlist);
    const size_t slot = static_cast<size_t> (c.sizes.constantSourceCount);
    c.history.sourceValues[slot] = s.input (0.0);
    EXPECT_TRUE (c.solveDc()) << s.name;
    for (int n = 1; n <= kSecond; ++n)
    {
        const double u = s.input (n / 96000.0);
        if (std::fabs (u - c.history.sourceValues[slot]) > 0.2)
            c.markInputEdge();
        c.history.sourceValues[slot] = u;
        if (c.stepSample() == StepResult::linear)
            ++run.linear;
        if (n % kEvery == 0)
            run.values.insert (run.values.end(), c.history.outputValues.begin(), c.history.outputValues.end());
    }
    EXPECT_GT (c.stats.splitSteps, 0) << s.name;
    run.failed = c.stats.failedSteps;
    run.linearizations = c.stats.linearizations;
    return run;
}

TEST (SolverPaths, LinearModeAgreesWithThePlainPathOverASecond)
{
    for (const Subject& s : subjects())
    {
        const SecondRun withLinear = runSecond (s, false);
        const SecondRun plain = runSecond (s, true);
        EXPECT_EQ (withLinear.failed, 0) << s.name;
        EXPECT_EQ (plain.failed, 0) << s.name;
        EXPECT_GT (withLinear.linear, kSecond / 2) << s.name << ": mostly linear";
        EXPECT_EQ (plain.linear, 0) << s.name;
        EXPECT_EQ (plain.linearizations, 0) << s.name;
        ASSERT_EQ (withLinear.values.size(), plain.values.size()) << s.name;
        ASSERT_GE (plain.values.size(), static_cast<size_t> (kSecond / kEvery)) << s.name;
        double worst = 0.0;
        size_t where = 0;
        for (size_t k = 0; k < plain.values.size(); ++k)
        {
            const double d = std::fabs (withLinear.values[k] - plain.values[k]);
            if (d > worst)
            {
                worst = d;
                where = k;
            }
        }
        // The linear model may be 1e-5 V off at a port; the stage's collector sees that about five times.
        std::printf ("%s: largest difference %.3g V at value %zu\n", s.name, worst, where);
        EXPECT_LT (worst, 1e-4) << s.name << " at value " << where;
    }
}

} // namespace
} // namespace tr808::circuit
