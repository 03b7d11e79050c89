// Worker pool overhead and resampling filter cost.
#include "tr808/board/Decimator.h"
#include "tr808/board/Interpolator.h"
#include "tr808/board/Parallel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void emptyJob(void*, int) noexcept
{
}

// One batch of ten empty jobs: publication, wake-up, claiming and the join.
void BM_PoolTenEmptyJobs(benchmark::State& state)
{
    tr808::Parallel pool(int(state.range(0)));
    for (auto _ : state)
        pool.run(10, emptyJob, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolTenEmptyJobs)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

std::vector<float> testSignal(size_t n)
{
    std::vector<float> x(n);
    for (size_t k = 0; k < n; ++k)
        x[k] = float(0.5 * std::sin(0.013 * double(k)) + 0.25 * std::sin(1.1 * double(k)));
    return x;
}

// Cost per output (host) sample of a decimator with the given stages and last-stage taps.
void BM_Decimator(benchmark::State& state)
{
    tr808::Decimator d;
    d.setStages(int(state.range(0)), int(state.range(1)));
    const int per = 1 << d.stages;
    const bool constant = state.range(2) != 0;
    const size_t outputs = 4096;
    std::vector<float> in = constant ? std::vector<float>(outputs * static_cast<size_t>(per), 0.25f) : testSignal(outputs * static_cast<size_t>(per));
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (size_t j = 0; j < outputs; ++j)
            sum += d.process(&in[j * static_cast<size_t>(per)]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(outputs));
    state.SetLabel(constant ? "constant input" : "signal");
}
BENCHMARK(BM_Decimator)
    ->ArgNames({"stages", "taps", "constant"})
    ->Args({1, 32, 0})
    ->Args({2, 32, 0})
    ->Args({3, 32, 0})
    ->Args({1, 8, 0})
    ->Args({2, 32, 1});

// Cost per input sample (two outputs) of the 8-tap interpolator.
void BM_Interpolator(benchmark::State& state)
{
    tr808::Interpolator ip;
    ip.design(8);
    const std::vector<float> in = testSignal(4096);
    for (auto _ : state)
    {
        double out[2];
        double sum = 0.0;
        for (float x : in)
        {
            ip.process(x, out);
            sum += out[0] + out[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_Interpolator);
} // namespace
