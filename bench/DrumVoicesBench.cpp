// The drum voices and the board blocks stepped as the board runs them: a voice in its
// partitions at the internal rate for the first half second after a hit, with the noise
// running; a block on its own for a tenth of a second. Items are samples. Also the Newton work
// per solved step of each switching-VCA partition on the board after an accented hit.

#include "NetlistMeasure.h"
#include "tr808/board/VoiceBoard.h"
#include "tr808/board/BoardInspection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

using tr808::board::Inspection;

namespace
{
using tr808::test::NetlistRig;

constexpr double kRate = 96000.0;

void voiceHit (benchmark::State& state, const char* key)
{
    const std::string text = tr808::Netlists::embedded (key);
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        NetlistRig rig (text, kRate, {}, true);
        (void) rig.settle();
        std::mt19937 random (1);
        std::normal_distribution<double> normal (0.0, 0.13);
        state.ResumeTiming();
        const auto x = rig.run (0.5, [&] (double t) {
            rig.set ("data", t >= 0.002 && t < 0.0035 ? 5.0 : 0.0);
            rig.set ("trig", t >= 0.0025 && t < 0.0035 ? 4.34 : 0.0);
            rig.set ("wn", normal (random));
            rig.set ("pn", 0.2 * normal (random));
        }, "out");
        benchmark::DoNotOptimize (x.data());
        samples += static_cast<std::int64_t> (x.size());
    }
    state.SetItemsProcessed (samples);
}

void metalBlock (benchmark::State& state)
{
    const std::string text = tr808::Netlists::embedded ("metal");
    const double rate = 2.0 * kRate;
    const double hz[6] = { 558.3, 823.6, 486.39, 287.82, 378.58, 198.83 };
    const char* inputs[6] = { "o1", "o2", "o3", "o4", "o5", "o6" };
    NetlistRig rig (text, rate);
    (void) rig.settle();
    double t0 = 0.0;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        const auto x = rig.run (0.1, [&] (double t) {
            for (int i = 0; i < 6; ++i)
                rig.set (inputs[i], std::fmod ((t0 + t) * hz[i], 1.0) < 0.545 ? 4.7 : 0.0);
        }, "hi");
        t0 += 0.1;
        benchmark::DoNotOptimize (x.data());
        samples += static_cast<std::int64_t> (x.size());
    }
    state.SetItemsProcessed (samples);
}

/** The metallic block's hi and lo outputs over `seconds` at `rate`, from its six square waves. */
std::vector<std::array<double, 2>> metalBands (double rate, double seconds)
{
    const double hz[6] = { 558.3, 823.6, 486.39, 287.82, 378.58, 198.83 };
    const char* inputs[6] = { "o1", "o2", "o3", "o4", "o5", "o6" };
    NetlistRig rig (tr808::Netlists::embedded ("metal"), rate);
    (void) rig.settle();
    std::vector<std::array<double, 2>> bands (static_cast<std::size_t> (seconds * rate));
    for (std::size_t i = 0; i < bands.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        for (int k = 0; k < 6; ++k)
            rig.set (inputs[k], std::fmod (t * hz[k], 1.0) < 0.545 ? 4.7 : 0.0);
        rig.step();
        bands[i] = { rig.output ("hi"), rig.output ("lo") };
    }
    return bands;
}

// The cymbal in its partitions at the board's 192 kHz for a quarter second after an accented hit, its
// swing VCAs driven by the metallic block's bands (computed beforehand, not timed).
void cymbalHit (benchmark::State& state)
{
    const double rate = 2.0 * kRate;
    const auto bands = metalBands (rate, 0.25);
    const std::string text = tr808::Netlists::embedded ("cy");
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        NetlistRig rig (text, rate, {}, true);
        rig.set ("hi", bands[0][0]);
        rig.set ("lo", bands[0][1]);
        (void) rig.settle();
        state.ResumeTiming();
        for (std::size_t i = 0; i < bands.size(); ++i)
        {
            const double t = static_cast<double> (i) / rate;
            rig.set ("hi", bands[i][0]);
            rig.set ("lo", bands[i][1]);
            rig.set ("data", t >= 0.002 && t < 0.0035 ? 5.0 : 0.0);
            rig.set ("ntrig", t >= 0.0025 && t < 0.0035 ? 11.08 : 0.0);
            rig.step();
        }
        benchmark::DoNotOptimize (rig.output ("out"));
        samples += static_cast<std::int64_t> (bands.size());
    }
    state.SetItemsProcessed (samples);
}

void mixBlock (benchmark::State& state)
{
    NetlistRig rig (tr808::Netlists::embedded ("mix"), 2.0 * kRate);
    rig.set ("mute", -15.0);
    (void) rig.settle();
    double t0 = 0.0;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        const auto x = rig.run (0.1, [&] (double t) { rig.set ("bd", std::sin (2.0 * M_PI * 50.0 * (t0 + t))); }, "out");
        t0 += 0.1;
        benchmark::DoNotOptimize (x.data());
        samples += static_cast<std::int64_t> (x.size());
    }
    state.SetItemsProcessed (samples);
}
// The board at 48 kHz for half a second after cymbal, hats, cowbell and snare struck with accent: per
// partition whose base-emitter junctions switch, the Newton updates, factorisations and device
// evaluations per sample that Newton solved (the linear model's samples left out; an edge sample's
// substeps count within their sample), the share of samples the linear model took, the share of solved
// samples the switching cell's solve took, the samples it handed to the plain iteration per second and the
// follower folds it made per second.
void vcaNewtonWork (benchmark::State& state)
{
    const char* partitions[] = { "cy:lo", "cy:mid", "cy:hi", "oh:ch", "oh:oh", "cb:vca", "sd:snap" };
    struct Work
    {
        std::int64_t steps = 0, solved = 0, updates = 0, factors = 0, evaluations = 0, cell = 0, fallbacks = 0, folds = 0;
    };
    std::map<std::string, Work> work;
    auto tally = [&] (tr808::VoiceBoard& board, int sign)
    {
        for (auto& unit : Inspection (board).units())
            for (auto& block : unit.blocks)
            {
                const auto& c = block.circuit;
                Work& w = work[c.name()];
                const auto n = c.counters();
                w.steps += sign * n.steps;
                w.solved += sign * (n.steps - n.linearSteps);
                w.updates += sign * n.newtonIterations;
                w.factors += sign * n.factorCount;
                w.evaluations += sign * n.evaluations;
                w.cell += sign * n.cellSteps;
                w.fallbacks += sign * n.cellFallbacks;
                w.folds += sign * n.cellFolds;
            }
    };
    using V = tr808::Voice;
    const int lines = (1 << int (V::Cy)) | (1 << int (V::Oh)) | (1 << int (V::Ch)) | (1 << int (V::Cb))
                      | (1 << int (V::Sd)) | (1 << 11);
    std::vector<float> out (512);
    for (auto _ : state)
    {
        state.PauseTiming();
        tr808::VoiceBoard board;
        board.setCalibration (tr808::unitCalibration());
        for (int done = 0; done < 96000 && ! board.asleep(); done += 512)
            board.render (out.data(), 512, nullptr);
        tally (board, -1);
        state.ResumeTiming();
        board.setLines (true, std::uint16_t (lines));
        for (int i = 0; i < 58; ++i) // the processor's 1.2 ms trigger
            board.render (out.data(), 1, nullptr);
        board.setLines (false, 0);
        for (int done = 58; done < 24000; done += 512)
            board.render (out.data(), 512, nullptr);
        state.PauseTiming();
        tally (board, 1);
        state.ResumeTiming();
    }
    for (const char* name : partitions)
    {
        const Work& w = work[name];
        const double solved = double (std::max<std::int64_t> (w.solved, 1));
        state.counters[std::string (name) + " upd"] = double (w.updates) / solved;
        state.counters[std::string (name) + " fac"] = double (w.factors) / solved;
        state.counters[std::string (name) + " eval"] = double (w.evaluations) / solved;
        const double steps = double (std::max<std::int64_t> (w.steps, 1));
        state.counters[std::string (name) + " lin"] = double (w.steps - w.solved) / steps;
        state.counters[std::string (name) + " cell"] = double (w.cell) / solved;
        const double seconds = 0.5 * double (state.iterations()); // of audio
        state.counters[std::string (name) + " fallback/s"] = double (w.fallbacks) / seconds;
        state.counters[std::string (name) + " folds/s"] = double (w.folds) / seconds;
    }
}

} // namespace

BENCHMARK_CAPTURE (voiceHit, bd, "bd")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (voiceHit, sd, "sd")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (voiceHit, lt, "lt")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (voiceHit, mt, "mt")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (voiceHit, ht, "ht")->Unit (benchmark::kMillisecond);
BENCHMARK (metalBlock)->Unit (benchmark::kMillisecond);
BENCHMARK (cymbalHit)->Unit (benchmark::kMillisecond);
BENCHMARK (mixBlock)->Unit (benchmark::kMillisecond);
BENCHMARK (vcaNewtonWork)->Unit (benchmark::kMillisecond)->Iterations (1);
