// The per-sample path allocates nothing once a circuit has been warmed up. Only the allocations made
// on this thread between two marks are counted.

#include "AllocationCounter.h"
#include "SolverFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace tr808::circuit
{
namespace
{

/** Counts the allocations this thread makes while it runs `body`. */
long allocationsDuring (const std::function<void()>& body)
{
    return tr808::test::allocation::during (body);
}

std::string sourceFile (const char* path)
{
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/** Steps a circuit as the voice board does: an edge mark at an input jump, then the per-sample step;
    a stretch of samples that cannot converge runs every fallback down to the deepest rescue, and
    every control of the circuit is turned part-way through and back. */
void play (CircuitCore& c, int samples, const std::function<double (int)>& input, const std::vector<double>& controls)
{
    const int slot = c.sizes.constantSourceCount;
    const double tolerance = c.settings.tolerance;
    for (int n = 0; n < samples; ++n)
    {
        const double u = input (n);
        if (std::fabs (u - c.history.sourceValues[static_cast<size_t> (slot)]) > 0.5)
            c.markInputEdge();
        c.history.sourceValues[static_cast<size_t> (slot)] = u;
        if (n == samples / 2 || n == samples / 2 + 200)
            for (size_t k = 0; k < controls.size(); ++k)
                c.setControl ((int) k, n == samples / 2 ? 1.0 - controls[k] : controls[k]);
        c.settings.tolerance = (n >= samples - 40 && n < samples - 36) ? 0.0 : tolerance;
        (void) c.stepSample(); // some samples fail on purpose
    }
    c.settings.tolerance = tolerance;
}

TEST (SolverAllocation, PerSampleStepAllocatesNothingAfterWarmUp)
{
    struct Case
    {
        const char* name;
        std::string netlist;
        int samples;
        std::function<double (int)> input;
    };
    const auto pulse = [] (double high) { return [high] (int n) { return n < 96 ? high : 0.0; }; };
    const Case cases[] = {
        { "bass drum (general form)",
          sourceFile ("tr808/board/netlists/models.cir") + "\n" + sourceFile ("tr808/board/netlists/bd.cir"), 30000,
          pulse (4.4) },
        { "diode ladder (fixed form)", testing::diodeLadder (3), 6000,
          [] (int n) { return n < 2000 ? 1.5 : (n < 4000 ? 1.5 + 0.3 * std::sin (0.01 * n) : 3.0); } },
        { "op-amp, comparator and transistor", testing::mixedDevices(), 6000,
          [] (int n) { return n < 96 ? 2.0 : -1.0 + 0.2 * std::sin (0.003 * n); } },
        { "no ports (direct update)", "VS in 0 input s\nR1 in a 1k\nC1 a 0 1u\nR2 a b 2k\nC2 b 0 470n\n.output out b\n",
          2000, pulse (1.0) },
    };
    for (const Case& k : cases)
    {
        CircuitCore c;
        c.load (Netlist::parse (k.netlist, {}));
        if (! c.settings.netlist.inputs.empty() && c.settings.netlist.inputs.size() > 1)
            c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount) + 1] = 5.0; // the drum's data line
        c.prepare();
        const std::vector<double> controls = c.settings.controlValues;
        play (c, k.samples, k.input, controls);
        const std::int64_t linearizations = c.stats.linearizations, splits = c.stats.splitSteps;
        const std::int64_t failed = c.stats.failedSteps, retangents = c.stats.retangentCount;
        const long count = allocationsDuring ([&] { play (c, k.samples, k.input, controls); });
        EXPECT_EQ (count, 0) << k.name;
        EXPECT_LT (c.stats.failedSteps - failed, 8) << k.name; // only the stretch that cannot converge
        // the measured run went through the paths that matter
        EXPECT_GT (c.stats.splitSteps, splits) << k.name;
        if (k.name == std::string ("bass drum (general form)"))
            EXPECT_GT (c.stats.retangentCount, retangents) << k.name; // the ringing drum's junctions take new tangents
        if (c.sizes.portCount > 0)
        {
            EXPECT_GT (c.stats.linearizations, linearizations) << k.name;
        }
    }
}

TEST (SolverAllocation, FirstLinearisationAllocatesNothingOnceBuilt)
{
    // Built by the per-sample step or by the DC solve, a circuit's first linearize allocates nothing.
    for (const bool dc : { false, true })
    {
        CircuitCore c;
        c.load (Netlist::parse (testing::mixedDevices(), {}));
        c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount)] = -1.0;
        c.linear.countdown = 1 << 30;
        if (dc)
        {
            ASSERT_TRUE (c.solveDc());
            ASSERT_NE (c.stepSample(), StepResult::failed);
        }
        else
            ASSERT_EQ (testing::stepSamples (c, 2000), 0); // settles from the zero state
        bool accepted = false;
        EXPECT_EQ (allocationsDuring ([&] { accepted = c.linearize(); }), 0) << (dc ? "after solveDc" : "after stepSample");
        EXPECT_TRUE (accepted);
    }
}

TEST (SolverAllocation, CopiedCircuitLinearisesWithoutAllocating)
{
    // A copy's vectors have no spare capacity of their own; the copy reserves the linear model again.
    CircuitCore c;
    c.load (Netlist::parse (testing::mixedDevices(), {}));
    c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount)] = -1.0;
    c.linear.countdown = 1 << 30;
    ASSERT_EQ (testing::stepSamples (c, 2000), 0);
    CircuitCore copy = c;
    bool accepted = false;
    EXPECT_EQ (allocationsDuring ([&] { accepted = copy.linearize(); }), 0);
    EXPECT_TRUE (accepted);
}

TEST (SolverAllocation, CountingSeesAnAllocation)
{
    // The counter itself works: a vector that grows is seen.
    std::vector<double> grow;
    EXPECT_GT (allocationsDuring ([&] { grow.resize (1000); }), 0);
}

} // namespace
} // namespace tr808::circuit
