// The worst processBlock call: the processor, with the default worker count and its CPU program loaded but
// stopped, plays the dense pattern from MIDI at 48 kHz in 512-sample blocks (or the second argument's size),
// while a second thread, standing
// in for the message thread, changes the serial number, switches a probe on and off and the power off and
// on. With the argument 1 every block also carries a controller for each of the 23 knobs, and the second
// thread sets their parameters every third block (as the processor's timer does every 30 ms). Reports the
// longest block, the median, 99th and 99.9th percentile, each also as a share of the block's duration
// (10.67 ms at 512), the longest of the blocks in the 1.07 s before the first event (a normal busy block), and
// how many blocks carried sound (a cold start mutes 1.5 s). The blocks are paced as an audio device's, 12.8 s
// a run; the events fall at the same times whatever the block size.

#include "DensePattern.h"
#include "JuceOnce.h"
#include "MachinePrograms.h"
#include "WarmedProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kLongBlock = 512;
constexpr int kLongBlocks = 1200; // 12.8 s of audio

// The panel's events as the view sends them.
void changeSerial (TR808Processor& p, int serial)
{
    p.setSerial (serial);
}

void setProbe (TR808Processor& p, const char* name)
{
    p.setProbe (0, name);
}

void togglePower (TR808Processor& p)
{
    p.togglePower();
}

void worstBlock (benchmark::State& state)
{
    startJuce();
    const auto image = tr808::test::sixteenthsProgram (true);
    const bool controllers = state.range (0) != 0;
    const int blockSize = int (state.range (1));
    const int scale = kLongBlock / blockSize; // blocks of this size in one of 512
    const int blocks = kLongBlocks * scale;
    std::vector<double> times;
    int loud = 0;
    int workers = 0;
    times.reserve (blocks);
    for (auto _ : state)
    {
        const auto processor = tr808::test::makeProcessor (&image, kRate, blockSize);
        auto& p = *processor;
        workers = p.workerCount();
        tr808::test::warmUp (p, 1.6);
        juce::AudioBuffer<float> buffer (2, blockSize);

        std::atomic<int> block { 0 };
        std::atomic<bool> done { false };
        std::thread events (
            [&]
            {
                const auto at = [&] (int b)
                {
                    while (block.load() < b && ! done.load())
                        std::this_thread::sleep_for (std::chrono::microseconds (200));
                };
                const auto until = [&] (int b)
                {
                    for (int next = block.load() + 3 * scale; controllers && next < b; next += 3 * scale)
                    {
                        at (next);
                        p.applyControllerMoves();
                    }
                    at (b);
                };
                const int serials[] = { 80000, 120000, 103852 };
                for (int round = 0; round < 3; ++round)
                {
                    const int base = (100 + round * 350) * scale;
                    until (base);
                    changeSerial (p, serials[round]);
                    until (base + 60 * scale);
                    setProbe (p, "bd.q1");
                    until (base + 120 * scale);
                    setProbe (p, "");
                    until (base + 180 * scale);
                    togglePower (p);
                    until (base + 200 * scale);
                    togglePower (p);
                }
                until (blocks);
            });

        times.clear();
        loud = 0;
        // Blocks come at the audio device's pace, so the board builder has the time it has in use.
        const auto begin = std::chrono::steady_clock::now();
        const std::chrono::duration<double> period (blockSize / kRate);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            tr808::test::dense::notesIn (
                (long long) b * blockSize, blockSize, kRate, [&] (int offset, int note, int velocity)
                { midi.addEvent (juce::MidiMessage::noteOn (10, note, juce::uint8 (velocity)), offset); });
            for (size_t k = 0; controllers && k < tr808::kKnobTable.size(); ++k)
                midi.addEvent (juce::MidiMessage::controllerEvent (10, tr808::kKnobTable[k].controller,
                                                                   40 + int ((static_cast<size_t> (b) + k * 7) % 64)),
                               int (k) * 20 % blockSize);
            buffer.clear();
            const auto t0 = std::chrono::steady_clock::now();
            p.processBlock (buffer, midi);
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back (std::chrono::duration<double, std::milli> (t1 - t0).count());
            loud += buffer.getMagnitude (0, 0, blockSize) > 0.01f ? 1 : 0;
            block.store (b + 1);
            std::this_thread::sleep_until (begin + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * (b + 1)));
        }
        done.store (true);
        events.join();
    }
    const double busy = *std::max_element (times.begin(), times.begin() + 100 * scale);
    auto sorted = times;
    std::sort (sorted.begin(), sorted.end());
    const double blockMs = 1000.0 * blockSize / kRate;
    const double median = sorted[sorted.size() / 2], p99 = sorted[sorted.size() * 99 / 100],
                 p999 = sorted[sorted.size() * 999 / 1000];
    state.counters["worst_ms"] = sorted.back();
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["p999_ms"] = p999;
    state.counters["worst_share"] = sorted.back() / blockMs;
    state.counters["median_share"] = median / blockMs;
    state.counters["p99_share"] = p99 / blockMs;
    state.counters["p999_share"] = p999 / blockMs;
    state.counters["workers"] = workers;
    state.counters["busy_worst_ms"] = busy; // the longest of the blocks before the first event
    state.counters["loud_blocks"] = loud;
}
BENCHMARK (worstBlock)->Args ({ 0, 512 })->Args ({ 1, 512 })->Args ({ 0, 128 })->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
} // namespace
