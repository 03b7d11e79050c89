/*
 * Times dense LU factorisation and solving on seeded random matrices of order 1 to 48, then the
 * five-port Newton matrix of a small circuit. The dense benchmarks draw on one generator, so both
 * kernel pairs meet the same input at a given order. Solving overwrites the right-hand side, so it
 * is refilled inside the timed loop and that small cost is part of each result.
 */
#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Lu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace tr808::circuit;

namespace
{
// Row-major matrix seeded by its order, so repeated calls with the same n return the same values.
std::vector<double> wellConditioned (int n)
{
    std::mt19937_64 rng (static_cast<unsigned> (n));
    std::uniform_real_distribution<double> real (-1.0, 1.0);
    std::vector<double> a (static_cast<size_t> (n * n));
    for (auto& v : a)
        v = real (rng);
    // Diagonal entries move from [-1, 1) to [1, 3). At order 1 that rules out a zero pivot; from
    // order 3 the other entries of a row can still outweigh the diagonal, so row exchanges remain
    // possible.
    for (int i = 0; i < n; ++i)
        a[static_cast<size_t> (i * n + i)] += 2.0;
    return a;
}

// Factorisation and one solve, through the given pair of kernels.
template <bool (*Decompose) (double*, int, int*), void (*Solve) (const double*, int, const int*, double*)>
void factorSolve (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    const std::vector<double> original = wellConditioned (n);
    std::vector<double> a (original.size());
    std::vector<int> piv (static_cast<size_t> (n));
    std::vector<double> b (static_cast<size_t> (n), 1.0);
    for (auto _ : state)
    {
        // Decompose leaves its factors in a, so without this copy the second pass would factor the
        // first pass's result.
        a = original;
        std::fill (b.begin(), b.end(), 1.0);
        benchmark::DoNotOptimize (Decompose (a.data(), n, piv.data()));
        Solve (a.data(), n, piv.data(), b.data());
        benchmark::DoNotOptimize (b.data());
        benchmark::ClobberMemory();
    }
}

// The run-time entry (fixed-size forms up to 16) and the plain loop at the same orders.
void luFactorSolve (benchmark::State& state) { factorSolve<luDecompose, luSolve> (state); }
void luFactorSolveGeneric (benchmark::State& state) { factorSolve<luDecomposeGeneric, luSolveGeneric> (state); }

// Solve alone with kept factors, as the Newton iteration's chord steps do.
void luSolveOnly (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    std::vector<double> a = wellConditioned (n);
    std::vector<int> piv (static_cast<size_t> (n));
    // luSolve takes the factors and pivots as const, so one factorisation outside the loop serves
    // every pass.
    luDecompose (a.data(), n, piv.data());
    std::vector<double> b (static_cast<size_t> (n), 1.0);
    for (auto _ : state)
    {
        std::fill (b.begin(), b.end(), 1.0);
        luSolve (a.data(), n, piv.data(), b.data());
        benchmark::DoNotOptimize (b.data());
        benchmark::ClobberMemory();
    }
}

// The Newton matrix of a switching-VCA-like partition (two transistors and a diode: five ports) factored and
// solved once, every port active (0) or one port quiet (1), as in the wider partitions.
void activeFactorSolve (benchmark::State& state)
{
    CircuitCore c;
    c.load (Netlist::parse (".model qn npn\n.model d0 D\n"
                            "Q1 c1 b1 e qn\nQ2 c2 b2 e qn\nD1 e x d0\n"
                            "R1 c1 0 10k\nR2 c2 0 10k\nR3 b1 0 1k\nR4 b2 0 1k\nR5 x 0 1k\nC1 e 0 10n\n",
                            {}));
    c.build();
    // Two ports for each transistor and one for the diode make five. The calls below fix that
    // order as a template argument, so no other size may reach them.
    if (c.sizes.portCount != 5)
    {
        state.SkipWithError ("the partition should have five ports");
        return;
    }
    const int n = c.sizes.portCount;
    std::mt19937_64 rng (5);
    std::uniform_real_distribution<double> real (1e-3, 1e-2);
    // Fills each device's own square block on the diagonal, 2 by 2 for a transistor and 1 by 1 for
    // the diode. Couplings between devices are not touched.
    for (const auto& d : c.devices.all)
        for (int k = d.firstPort; k < d.firstPort + d.portCount; ++k)
            for (int l = d.firstPort; l < d.firstPort + d.portCount; ++l)
                c.scratch.jacobian[static_cast<size_t> (k * n + l)] = real (rng);
    // Clears the last column, indices 4, 9, 14, 19 and 24 at n = 5, so no row depends on the last
    // port.
    if (state.range (0) > 0)
        for (int k = 0; k < n; ++k)
            c.scratch.jacobian[static_cast<size_t> (k * n + n - 1)] = 0.0;
    auto& level = c.matrix.levels[0][0];
    std::vector<double> r (static_cast<size_t> (n));
    for (auto _ : state)
    {
        std::fill (r.begin(), r.end(), 1.0);
        benchmark::DoNotOptimize (c.factor<5> (level));
        c.solveActive<5> (level, r.data());
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }
    state.counters["ports"] = n;
    state.counters["active"] = level.activeCount;
}

void orders (benchmark::internal::Benchmark* b)
{
    // The orders lie on both sides of 16, where the run-time entry's fixed-size forms end.
    for (int n : { 1, 2, 3, 4, 6, 8, 11, 13, 16, 20, 24, 48 })
        b->Arg (n);
}
} // namespace

BENCHMARK (luFactorSolve)->Apply (orders);
BENCHMARK (luFactorSolveGeneric)->Apply (orders);
BENCHMARK (luSolveOnly)->Apply (orders);
BENCHMARK (activeFactorSolve)->Arg (0)->Arg (1);
