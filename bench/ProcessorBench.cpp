// TR808Processor::processBlock at 48 kHz with the sequencer running a test program that strikes the
// bass drum every sixteenth note at 120 BPM: real-time factor (seconds of audio per second of CPU),
// with no workers and with four; and the same processor stopped, once the board has fallen asleep.

#include "tr808/processor/TR808Processor.h"

#include "MachinePrograms.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// One host block per iteration; the real-time factor is seconds of audio per second.
void timeBlocks(benchmark::State& state, TR808Processor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    double seconds = 0.0;
    for (auto _ : state)
    {
        buffer.clear();
        p.processBlock(buffer, midi);
        seconds += kBlock / kRate;
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[kBlock - 1]);
    }
    state.counters["realtime_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void processBlockRunning(benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    setenv("TR808_WORKERS", std::to_string(state.range(0)).c_str(), 1);
    const auto image = tr808::test::sixteenthsProgram(true);
    juce::MemoryBlock rom(image.data(), image.size());
    TR808Processor p(&rom, {});
    unsetenv("TR808_WORKERS");
    p.setRateAndBufferSizeDetails(kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    p.pushKey(17, true);
    p.pushKey(17, false);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    timeBlocks(state, p, buffer, midi);
    state.counters["strobes"] = double(p.machine.strobes);
}
BENCHMARK(processBlockRunning)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// Powered and stopped: the program scans its keys, every voice is asleep, so the board is not stepped.
void processBlockIdle(benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    const auto image = tr808::test::sixteenthsProgram(true);
    juce::MemoryBlock rom(image.data(), image.size());
    TR808Processor p(&rom, {});
    p.setRateAndBufferSizeDetails(kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    // Past the cold start's mute and the voices' quiet windows.
    for (int i = 0; i < int(3.0 * kRate / kBlock); ++i)
        p.processBlock(buffer, midi);
    timeBlocks(state, p, buffer, midi);
}
BENCHMARK(processBlockIdle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
}
