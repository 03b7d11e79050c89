// A second of stepping through every path against the same second with linear mode switched off.
// TR808_NOLINEAR is read once at start-up, so the comparison runs this test program again with and
// without it and compares what the runs print.

#include "SolverFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tr808::circuit
{
namespace
{

constexpr double kPi = 3.141592653589793;
constexpr int kSecond = 96000;
constexpr int kEvery = 48; // samples between printed values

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

/** Runs each subject for a second as the voice board would and prints its outputs. */
TEST (SolverPathsSubject, RunsOneSecond)
{
    for (const Subject& s : subjects())
    {
        Circuit c = testing::makeCircuit (s.netlist);
        const size_t slot = (size_t) c.constantSourceCount;
        c.sourceValues[slot] = s.input (0.0);
        ASSERT_TRUE (c.solveDc()) << s.name;
        std::int64_t linearSamples = 0;
        for (int n = 1; n <= kSecond; ++n)
        {
            const double u = s.input (n / 96000.0);
            if (std::fabs (u - c.sourceValues[slot]) > 0.2)
                c.markInputEdge();
            c.sourceValues[slot] = u;
            if (c.stepSample() == StepResult::linear)
                ++linearSamples;
            if (n % kEvery == 0)
                for (size_t o = 0; o < c.outputValues.size(); ++o)
                    std::printf ("value %s %d %zu %.17g\n", s.name, n, o, c.outputValues[o]);
        }
        EXPECT_EQ (c.failedSteps, 0) << s.name;
        EXPECT_GT (c.splitSteps, 0) << s.name;
        std::printf ("counts %s failed %ld linear %ld linearizations %ld\n", s.name, (long) c.failedSteps,
                     (long) linearSamples, (long) c.linearizations);
    }
}

struct Printed
{
    std::map<std::string, double> values; // "subject sample output" -> value
    std::map<std::string, std::vector<long>> counts; // subject -> failed, linear, linearizations
};

Printed runSubject (const std::string& environment)
{
    Printed run;
    char self[4096] = {};
    if (readlink ("/proc/self/exe", self, sizeof self - 1) <= 0)
        return run;
    const std::string command = environment + " '" + self + "' --gtest_filter=SolverPathsSubject.RunsOneSecond 2>&1";
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    while (std::fgets (buffer, sizeof buffer, pipe))
    {
        std::istringstream line (buffer);
        std::string word, name;
        line >> word >> name;
        if (word == "value")
        {
            std::string sample, output;
            double v = 0.0;
            line >> sample >> output >> v;
            run.values[name + " " + sample + " " + output] = v;
        }
        else if (word == "counts")
        {
            std::string label;
            long failed = 0, linear = 0, linearizations = 0;
            line >> label >> failed >> label >> linear >> label >> linearizations;
            run.counts[name] = { failed, linear, linearizations };
        }
    }
    pclose (pipe);
    return run;
}

TEST (SolverPaths, LinearModeAgreesWithThePlainPathOverASecond)
{
    const Printed withLinear = runSubject ("env -u TR808_NOLINEAR");
    const Printed plain = runSubject ("TR808_NOLINEAR=1");
    for (const Subject& s : subjects())
    {
        ASSERT_EQ (withLinear.counts.count (s.name), 1u) << s.name;
        ASSERT_EQ (plain.counts.count (s.name), 1u) << s.name;
        EXPECT_EQ (withLinear.counts.at (s.name)[0], 0) << s.name;
        EXPECT_EQ (plain.counts.at (s.name)[0], 0) << s.name;
        EXPECT_GT (withLinear.counts.at (s.name)[1], kSecond / 2) << s.name << ": mostly linear";
        EXPECT_EQ (plain.counts.at (s.name)[1], 0) << s.name;
        EXPECT_EQ (plain.counts.at (s.name)[2], 0) << s.name;
    }
    ASSERT_EQ (withLinear.values.size(), plain.values.size());
    ASSERT_GT (plain.values.size(), 1000u);
    double worst = 0.0;
    std::string where;
    for (const auto& [key, value] : plain.values)
    {
        const double d = std::fabs (withLinear.values.at (key) - value);
        if (d > worst)
        {
            worst = d;
            where = key;
        }
    }
    // The linear model may be 1e-5 V off at a port; the stage's collector sees that about five times.
    std::printf ("largest difference %.3g V at %s\n", worst, where.c_str());
    EXPECT_LT (worst, 1e-4) << where;
}

} // namespace
} // namespace tr808::circuit
