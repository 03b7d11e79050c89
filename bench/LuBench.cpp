#include "tr808/circuit/Lu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace tr808::circuit;

namespace
{
std::vector<double> wellConditioned (int n)
{
    std::mt19937_64 rng (static_cast<unsigned> (n));
    std::uniform_real_distribution<double> real (-1.0, 1.0);
    std::vector<double> a (static_cast<size_t> (n * n));
    for (auto& v : a)
        v = real (rng);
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

void orders (benchmark::internal::Benchmark* b)
{
    for (int n : { 1, 2, 3, 4, 6, 8, 11, 13, 16, 20, 24, 48 })
        b->Arg (n);
}
} // namespace

BENCHMARK (luFactorSolve)->Apply (orders);
BENCHMARK (luFactorSolveGeneric)->Apply (orders);
BENCHMARK (luSolveOnly)->Apply (orders);
