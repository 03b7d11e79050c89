// The voice board at 48 kHz: real-time factors (seconds of audio per wall second and per CPU second of
// every thread, and the cores used) of four scenarios (the dense pattern also as one render per block with
// its line changes) with no workers and with the default worker count, each voice's job alone, and prepare
// from construction to asleep with the memory a prepared board holds, and the cost of a knob change.

#include "tr808/board/Parallel.h"
#include "tr808/board/VoiceBoard.h"

#include "DensePattern.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace
{
using tr808::VoiceBoard;
namespace dense = tr808::test::dense;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kPulse = int (kRate * 0.0012); // the processor's 1.2 ms trigger
constexpr std::uint16_t kAccent = dense::kAccent;

struct Rig
{
    std::unique_ptr<tr808::Parallel> pool;
    std::unique_ptr<VoiceBoard> board;
    std::vector<float> out = std::vector<float> (kBlock);
    std::vector<std::vector<float>> multi =
        std::vector<std::vector<float>> (tr808::kVoiceCount, std::vector<float> (kBlock));
    std::vector<float*> multiPointers;
    double seconds = 0.0; // audio rendered
    double cpu = 0.0;     // the process's CPU seconds (every thread's) while timed

    explicit Rig (int workers)
    {
        pool = std::make_unique<tr808::Parallel> (workers);
        for (auto& m : multi)
            multiPointers.push_back (m.data());
        fresh();
    }
    void fresh()
    {
        board = std::make_unique<VoiceBoard>();
        board->setCalibration (tr808::unitCalibration());
        board->setParallel (pool.get());
    }
    void render (int n)
    {
        while (n > 0)
        {
            const int now = std::min (n, kBlock);
            board->render (out.data(), now, multiPointers.data());
            n -= now;
            seconds += now / kRate;
        }
    }
    // A trigger, one host sample at a time as the processor renders it.
    void strike (std::uint16_t lines)
    {
        board->setLines (true, lines);
        for (int i = 0; i < kPulse; ++i)
        {
            float* one[tr808::kVoiceCount];
            for (int v = 0; v < tr808::kVoiceCount; ++v)
                one[v] = multi[static_cast<size_t> (v)].data();
            board->render (out.data(), 1, one);
        }
        seconds += kPulse / kRate;
        board->setLines (false, 0);
    }
    void untilAsleep (int most)
    {
        for (int done = 0; done < most && ! board->asleep(); done += kBlock)
            render (kBlock);
    }
    // A new board, settled until asleep (at most 2 s); the settling counts no audio.
    void freshAndSettled()
    {
        fresh();
        const double counted = seconds;
        untilAsleep (int (kRate * 2));
        seconds = counted;
    }
};

int workersOf (const benchmark::State& state)
{
    return state.range (0) == 0 ? 0 : tr808::Parallel::defaultWorkerCount();
}

/** The process's CPU seconds so far, every thread's. */
double processCpu()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return double (t.tv_sec) + 1e-9 * double (t.tv_nsec);
}

/** Counts the process's CPU time into rig.cpu while alive. */
struct CpuSpan
{
    Rig& rig;
    double start = processCpu();
    ~CpuSpan() { rig.cpu += processCpu() - start; }
};

// rtf: audio seconds per wall second; cpu_rtf: per CPU second of every thread; cores: the two's ratio.
void report (benchmark::State& state, const Rig& rig)
{
    state.counters["rtf"] = benchmark::Counter (rig.seconds, benchmark::Counter::kIsRate);
    state.counters["cpu_rtf"] = rig.cpu > 0.0 ? rig.seconds / rig.cpu : 0.0;
    state.counters["cores"] = benchmark::Counter (rig.cpu, benchmark::Counter::kIsRate);
    state.counters["workers"] = rig.pool->workerCount();
}

void BM_Idle (benchmark::State& state)
{
    Rig rig (workersOf (state));
    rig.untilAsleep (int (kRate * 2));
    rig.seconds = 0.0;
    for (auto _ : state)
    {
        CpuSpan span { rig };
        rig.render (int (kRate));
    }
    report (state, rig);
}

void BM_EachVoiceAlone (benchmark::State& state)
{
    Rig rig (workersOf (state));
    rig.untilAsleep (int (kRate * 2));
    rig.seconds = 0.0;
    for (auto _ : state)
    {
        CpuSpan span { rig };
        for (int v = 0; v < tr808::kVoiceCount; ++v)
        {
            rig.strike (std::uint16_t (1u << v));
            rig.untilAsleep (int (kRate * 10));
        }
    }
    report (state, rig);
}

void BM_AllVoicesAccented (benchmark::State& state)
{
    Rig rig (workersOf (state));
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.fresh();
        state.ResumeTiming();
        CpuSpan span { rig };
        rig.strike (std::uint16_t (0x7ff | kAccent));
        rig.render (int (kRate * 2) - kPulse);
    }
    report (state, rig);
}

// One accented voice for 2 s with no workers (Arg: the voice; kVoiceCount: the accent alone, the board pass
// and the mix without a voice job). A job runs on one thread, so the slowest voice's figure bounds the
// real-time factor of any render that plays it, whatever the worker count.
void BM_OneVoice (benchmark::State& state)
{
    Rig rig (0);
    const int voice = int (state.range (0));
    const std::uint16_t lines = voice < tr808::kVoiceCount ? std::uint16_t ((1u << voice) | kAccent) : kAccent;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.freshAndSettled(); // settling is not timed
        state.ResumeTiming();
        CpuSpan span { rig };
        rig.strike (lines);
        rig.render (int (kRate * 2) - kPulse);
    }
    report (state, rig);
    state.SetLabel (voice < tr808::kVoiceCount ? tr808::kVoiceNames[voice] : "accent");
}

void BM_DensePattern (benchmark::State& state)
{
    Rig rig (workersOf (state));
    const int stepSamples = int (kRate * dense::kStepSeconds);
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.freshAndSettled(); // settling is not timed
        state.ResumeTiming();
        CpuSpan span { rig };
        for (int bar = 0; bar < dense::kBars; ++bar)
            for (int step = 0; step < dense::kSteps; ++step)
            {
                rig.strike (dense::lines (bar, step));
                rig.render (stepSamples - kPulse);
            }
    }
    report (state, rig);
}

// The same pattern rendered in host blocks of 512 with each pulse's line changes in its block, as one
// render per block.
void BM_DensePatternSegments (benchmark::State& state)
{
    Rig rig (workersOf (state));
    const int stepSamples = int (kRate * dense::kStepSeconds);
    std::vector<VoiceBoard::LineChange> all, inBlock;
    for (int bar = 0; bar < dense::kBars; ++bar)
        for (int step = 0; step < dense::kSteps; ++step)
        {
            const int at = (bar * dense::kSteps + step) * stepSamples;
            const std::uint16_t lines = dense::lines (bar, step);
            all.push_back ({ at, true, lines });
            all.push_back ({ at + 1, false, lines });
            all.push_back ({ at + kPulse, false, 0 });
        }
    const int total = dense::kBars * dense::kSteps * stepSamples;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.freshAndSettled(); // settling is not timed
        state.ResumeTiming();
        CpuSpan span { rig };
        size_t next = 0;
        for (int t = 0; t < total; t += kBlock)
        {
            const int n = std::min (kBlock, total - t);
            inBlock.clear();
            for (; next < all.size() && all[next].at < t + n; ++next)
                inBlock.push_back ({ all[next].at - t, all[next].mono, all[next].lines });
            rig.board->render (rig.out.data(), n, rig.multiPointers.data(), inBlock.data(), int (inBlock.size()));
            rig.seconds += n / kRate;
        }
    }
    report (state, rig);
}

#if defined(__GLIBC__)
/** Heap bytes in use and the process's resident size, in MiB. */
double heapInUse()
{
    return double (mallinfo2().uordblks) / (1024.0 * 1024.0);
}
double residentSize()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return double (resident) * double (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
#endif

void BM_PrepareToAsleep (benchmark::State& state)
{
    double samples = 0.0;
    for (auto _ : state)
    {
#if defined(__GLIBC__)
        const double heapBefore = heapInUse();
#endif
        VoiceBoard board;
        board.setCalibration (tr808::unitCalibration());
#if defined(__GLIBC__)
        // what one prepared board holds, and the whole process with it
        state.counters["board_heap_mb"] = heapInUse() - heapBefore;
        state.counters["process_rss_mb"] = residentSize();
#endif
        std::vector<float> out (kBlock);
        int n = 0;
        while (! board.asleep() && n < int (kRate * 5))
        {
            board.render (out.data(), kBlock, nullptr);
            n += kBlock;
        }
        samples += n;
    }
    state.counters["settle_s"] = samples / kRate / double (state.iterations());
}

// setProbe on a cymbal node, switched on and off: each call rebuilds the circuit that holds the node
// (on the audio thread, in the processor). Arg 0 the cymbal's output partition, 1 the whole cymbal.
void BM_SetProbeOnCymbal (benchmark::State& state)
{
    if (state.range (0) == 1)
        setenv ("TR808_FULL", "1", 1);
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    unsetenv ("TR808_FULL");
    bool on = false;
    for (auto _ : state)
    {
        on = ! on;
        benchmark::DoNotOptimize (board.setProbe (0, on ? "cy.out" : ""));
    }
}

// One knob turned between renders (the level of the clap, which reaches two circuits), as a block of
// the engine hands the board a control record that differs in one knob.
void BM_KnobChange (benchmark::State& state)
{
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    tr808::Controls controls = board.appliedControls();
    bool up = false;
    for (auto _ : state)
    {
        up = ! up;
        controls.cpLevel = up ? 0.4 : 0.6;
        board.setControls (controls);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK (BM_Idle)->Arg (0)->Arg (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EachVoiceAlone)->Arg (0)->Arg (1)->UseRealTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AllVoicesAccented)->Arg (0)->Arg (1)->UseRealTime()->Iterations (2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OneVoice)->DenseRange (0, tr808::kVoiceCount)->UseRealTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DensePattern)->Arg (0)->Arg (1)->UseRealTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DensePatternSegments)->Arg (0)->Arg (1)->UseRealTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SetProbeOnCymbal)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobChange)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_PrepareToAsleep)->UseRealTime()->Iterations (3)->Unit (benchmark::kMillisecond);
