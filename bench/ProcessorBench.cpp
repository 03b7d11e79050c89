// TR808Processor::processBlock at 48 kHz with the sequencer running a test program that strikes the
// bass drum every sixteenth note at 120 BPM: real-time factors (seconds of audio per second of wall time and
// per second of the process's CPU time), with no workers and with four; voice mode playing the dense pattern from MIDI; and the same processor stopped,
// once the board has fallen asleep.

#include "DensePattern.h"
#include "JuceOnce.h"
#include "MachinePrograms.h"
#include "WarmedProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Seconds of audio per second of wall time (realtime_factor) and per second of the process's CPU time, every
// thread's (cpu_factor); from the first block.
void report(benchmark::State& state, double seconds, std::clock_t cpuStart)
{
    state.counters["realtime_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.counters["cpu_factor"] = cpu > 0.0 ? seconds / cpu : 0.0;
}

// One host block per iteration.
void timeBlocks(benchmark::State& state, TR808Processor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    double seconds = 0.0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state)
    {
        buffer.clear();
        p.processBlock(buffer, midi);
        seconds += kBlock / kRate;
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[kBlock - 1]);
    }
    report(state, seconds, cpuStart);
}

void processBlockRunning(benchmark::State& state)
{
    startJuce();
    const auto image = tr808::test::sixteenthsProgram(true);
    const auto p = tr808::test::makeProcessor(&image, kRate, kBlock, int(state.range(0)));
    p->pushKey(17, true);
    p->pushKey(17, false);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    timeBlocks(state, *p, buffer, midi);
    state.counters["strobes"] = double(p->engine->machine.strobes());
}
BENCHMARK(processBlockRunning)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// Voice mode playing the dense pattern from MIDI (velocity 110 on the accented steps, 90 on the others), one
// block per iteration, with no workers and with four.
void processBlockDensePattern(benchmark::State& state)
{
    startJuce();
    const auto processor = tr808::test::makeProcessor(nullptr, kRate, kBlock, int(state.range(0)));
    auto& p = *processor;
    tr808::test::warmUp(p, 1.0); // the board settled and asleep, as the board benchmark starts it
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    long long at = 0; // host samples played
    double seconds = 0.0;
    int noteOns = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state)
    {
        midi.clear();
        // The steps that start in this block, each once.
        tr808::test::dense::notesIn(at, kBlock, kRate, [&](int offset, int note, int velocity) {
            midi.addEvent(juce::MidiMessage::noteOn(10, note, juce::uint8(velocity)), offset);
            ++noteOns;
        });
        buffer.clear();
        p.processBlock(buffer, midi);
        at += kBlock;
        seconds += kBlock / kRate;
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[kBlock - 1]);
    }
    report(state, seconds, cpuStart);
    state.counters["note_ons"] = noteOns;
}
// 750 blocks: the four bars once.
BENCHMARK(processBlockDensePattern)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond)->Iterations(750)->UseRealTime();

// Powered and stopped: the program scans its keys, every voice is asleep, so the board is not stepped.
void processBlockIdle(benchmark::State& state)
{
    startJuce();
    const auto image = tr808::test::sixteenthsProgram(true);
    const auto p = tr808::test::makeProcessor(&image, kRate, kBlock);
    tr808::test::warmUp(*p, 3.0); // and the voices' quiet windows
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    timeBlocks(state, *p, buffer, midi);
}
BENCHMARK(processBlockIdle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
}
