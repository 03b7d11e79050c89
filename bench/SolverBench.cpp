// The transient solver's hot paths: device evaluation per kind and one time step per port count.

#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/SolverPortCounts.h"
#include "SolverFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using tr808::circuit::CircuitCore;
using tr808::circuit::testing::diodeLadder;
using tr808::circuit::testing::makeCircuit;

namespace
{

// One row per device kind: the benchmark label, the circuit text and the bias imposed on its
// ports.
struct KindCase
{
    const char* name;
    const char* netlist;
    double volts; // every port voltage during the measurement
};

// Rows are reached by position: kFactors takes its first two circuits from row 7, so a row
// inserted earlier would change what those cases measure. The sign of volts follows the device's
// polarity, 0.6 for the npn and -0.6 for the pnp.
const KindCase kKinds[] = {
    { "diode", "D1 a 0 dm\nR1 a 0 1k\n.model dm D(IS=2.52n N=1.752)\n", 0.55 },
    { "npn", "Q1 c b 0 qn\nR1 c b 1k\nR2 b 0 1k\n.model qn NPN(IS=1.1e-14 BF=300 BR=6 VAF=110 ISE=1e-14 NE=1.5)\n", 0.6 },
    { "pnp", "Q1 c b 0 qp\nR1 c b 1k\nR2 b 0 1k\n.model qp PNP(IS=1.2e-14 BF=280 BR=6 VAF=90 ISE=2e-14 NE=1.5)\n", -0.6 },
    { "njf", "J1 d g 0 jn\nR1 d g 1k\nR2 g 0 1k\n.model jn NJF(VTO=-0.9 BETA=2.5e-3 LAMBDA=0.01)\n", -0.3 },
    { "ota", "B1 a 0 p n o ota gm=19\nR1 a 0 1k\nR2 p n 1k\nR3 n 0 1k\nR4 o 0 1k\n", 0.01 },
    { "comparator", "B1 p n o 0 comparator vcm=3\nR1 p 0 1k\nR2 n 0 1k\nR3 o 0 1k\n", 0.1 },
    { "op-amp limiter and slew", "X1 p n o opamp 3meg 1e5 13.5 1\nR1 p 0 1k\nR2 n o 1k\nR3 o 0 1k\n", 1e-5 },
    { "two npn and a diode (switching VCA)",
      "Q1 c b e qn\nQ2 c2 b2 e qn\nD1 a c dm\nR1 c b 1k\nR2 b 0 1k\nR3 c2 b2 1k\nR4 b2 0 1k\nR5 e 0 1k\nR6 a 0 1k\n"
      ".model qn NPN(IS=1.1e-14 BF=300 BR=6 VAF=110 ISE=1e-14 NE=1.5)\n.model dm D(IS=2.52n N=1.752)\n",
      0.6 },
};

// Times the device equations alone: the port voltages are imposed rather than solved for, so no
// time step or Newton iteration enters the figure.
void deviceCurrents (benchmark::State& state)
{
    const KindCase& kind = kKinds[state.range (0)];
    const CircuitCore c = makeCircuit (kind.netlist);
    const size_t n = static_cast<size_t> (c.sizes.portCount);
    // For n ports the call fills n currents and an n by n Jacobian; both are allocated here to
    // keep allocation out of the timed loop.
    std::vector<double> v (n, kind.volts), i (n), j (n * n);
    state.SetLabel (kind.name);
    for (auto _ : state)
    {
        c.deviceCurrents (v.data(), i.data(), j.data());
        benchmark::DoNotOptimize (i.data());
        benchmark::ClobberMemory();
    }
}
// DenseRange includes its upper end, hence the minus one: eight rows give arguments 0 to 7, and an
// added row is picked up by itself.
BENCHMARK (deviceCurrents)->DenseRange (0, (int) (sizeof kKinds / sizeof kKinds[0]) - 1);

struct FactorCase
{
    const char* name;
    std::string netlist;
    double volts[2]; // every port voltage of the two Jacobians the factorisations alternate between
};

// The two voltages set how much the matrix changes between iterations: 0.6 and 0.62 are close
// together, while 0.6 and 0.3 swing the same circuit much further.
const FactorCase kFactors[] = {
    { "switching VCA, all ports active", kKinds[7].netlist, { 0.6, 0.62 } },
    { "switching VCA, turning off and on", kKinds[7].netlist, { 0.6, 0.3 } },
    { "6 diodes", diodeLadder (6), { 0.55, 0.5 } },
    { "7 diodes", diodeLadder (7), { 0.55, 0.5 } },
    { "9 diodes", diodeLadder (9), { 0.55, 0.5 } },
};

/** One choice of active ports and factorisation of the Newton matrix at the full step. */
void factor (benchmark::State& state)
{
    const FactorCase& f = kFactors[state.range (0)];
    CircuitCore c = makeCircuit (f.netlist);
    const size_t n = static_cast<size_t> (c.sizes.portCount);
    // Both Jacobians are computed before timing starts, so device evaluation is not counted; the
    // currents in i are a by-product nobody reads.
    std::vector<double> i (n), jacobians[2];
    for (int k = 0; k < 2; ++k)
    {
        const std::vector<double> v (n, f.volts[k]);
        jacobians[k].resize (n * n);
        c.deviceCurrents (v.data(), i.data(), jacobians[k].data());
    }
    CircuitCore::Level& level = c.matrix.levels[0][0];
    state.SetLabel (f.name);
    int k = 0;
    for (auto _ : state)
    {
        // The factorisation takes its input from the scratch Jacobian, so the next one is copied
        // in first. The copy of n by n values is part of the measured time.
        std::copy (jacobians[k].begin(), jacobians[k].end(), c.scratch.jacobian.begin());
        // Flips between 0 and 1, so no iteration factors the same matrix as the one before.
        k ^= 1;
        // The port count is a template argument of factor, so withPortCount turns the runtime
        // number into a type whose value the lambda can read at compile time.
        const bool ok = tr808::circuit::solver::withPortCount (c.sizes.portCount, [&] (auto ports)
                                                               { return c.factor<decltype (ports)::value> (level); });
        benchmark::DoNotOptimize (ok);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (factor)->DenseRange (0, (int) (sizeof kFactors / sizeof kFactors[0]) - 1);

void timeStep (benchmark::State& state)
{
    CircuitCore c = makeCircuit (diodeLadder ((int) state.range (0)));
    double phase = 0.0;
    // Constant sources come first in sourceValues, so the first entry after them is the varying
    // input. The pointer holds only while that array is not resized.
    double* input = c.history.sourceValues.data() + c.sizes.constantSourceCount;
    for (auto _ : state)
    {
        // Advances a 440 Hz sine by one sample; at a rate of 48000 that would be about 0.0576
        // radians. The moving input gives the solver new work at each step.
        phase += 2.0 * 3.141592653589793 * 440.0 / c.settings.rate;
        *input = 2.0 * std::sin (phase);
        benchmark::DoNotOptimize (c.advance (0, c.history.sourceValues.data()));
    }
}
BENCHMARK (timeStep)->Arg (1)->Arg (2)->Arg (4)->Arg (6)->Arg (8)->Arg (11)->Arg (13)->Arg (16)->Arg (17);

} // namespace

namespace
{

/** The per-sample entry on a quiet input (linear mode takes over) and on a busy one. */
void sample (benchmark::State& state)
{
    CircuitCore c = makeCircuit (diodeLadder (4));
    const bool quiet = state.range (0) == 0;
    // The DC solution is found at 1.0, the centre of the sine below, so the loop starts without a
    // jump in the input.
    c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount)] = 1.0;
    (void) c.solveDc(); // settles from wherever the search ends
    double phase = 0.0;
    double* input = c.history.sourceValues.data() + c.sizes.constantSourceCount;
    state.SetLabel (quiet ? "quiet" : "busy");
    for (auto _ : state)
    {
        // The input then swings around 1.0, between 0.9999 and 1.0001 when quiet and between 0 and
        // 2 when busy.
        phase += 2.0 * 3.141592653589793 * 440.0 / c.settings.rate;
        *input = 1.0 + (quiet ? 1e-4 : 1.0) * std::sin (phase);
        (void) c.stepSample();
        benchmark::DoNotOptimize (c.history.outputValues.data());
    }
}
BENCHMARK (sample)->Arg (0)->Arg (1);

} // namespace
