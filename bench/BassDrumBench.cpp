// One second of the bass drum at 96 kHz after a trigger: a 1 ms pulse on the common trigger bus
// with the data line at 5 V, from the settled operating point. The drum runs as the board runs it
// (per-sample step, or the linear sample while linear mode lasts) and through each path of the
// per-sample step forced for every sample. Reported per sample and as a real-time factor.

#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Netlist.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "SolverFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tr808::circuit::CircuitCore;
using tr808::circuit::Netlist;

namespace
{

constexpr double kRate = 96000.0;
constexpr int kSamples = 96000;       // one second
constexpr int kPulse = 96;            // 1 ms
constexpr double kTriggerHigh = 4.4;  // the bus follows the 5 V line less a base-emitter drop
constexpr double kDataHigh = 5.0;

std::string readFile (const std::string& path)
{
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int inputIndex (const Netlist& n, const std::string& name)
{
    for (size_t k = 0; k < n.inputs.size(); ++k)
        if (n.inputs[k] == name)
            return (int) k;
    return -1;
}

/** The whole bass drum, settled with the trigger bus low and the data line high. */
struct Drum
{
    CircuitCore circuit;
    int trig = 0;
    int data = 0;

    Drum()
    {
        const Netlist netlist = Netlist::parse (readFile ("tr808/board/netlists/models.cir") + "\n"
                                                    + readFile ("tr808/board/netlists/bd.cir"),
                                                {});
        circuit.load (netlist);
        circuit.setRate (kRate);
        circuit.settings.name = "bd";
        trig = circuit.sizes.constantSourceCount + inputIndex (circuit.settings.netlist, "trig");
        data = circuit.sizes.constantSourceCount + inputIndex (circuit.settings.netlist, "data");
        circuit.history.sourceValues[static_cast<size_t> (trig)] = 0.0;
        circuit.history.sourceValues[static_cast<size_t> (data)] = kDataHigh;
        (void) circuit.solveDc(); // settles from wherever the search ends
    }
};

const Drum& settledDrum()
{
    static const Drum drum;
    return drum;
}

enum Path
{
    kBoard,  // as the voice board steps it
    kPlain,  // a full step per sample, quarter steps when it fails
    kEdge,   // every sample as an input edge: sixteen sixteenth steps
    kSplit,  // every sample in four ramped quarter steps
    kLinear, // the quiet drum on its linear model
};

/** One second; returns the samples that ran in linear mode. */
int runSecond (CircuitCore& c, int trig, Path path, bool hit)
{
    int linearSamples = 0;
    for (int n = 0; n < kSamples; ++n)
    {
        const double u = hit && n < kPulse ? kTriggerHigh : 0.0;
        const bool changed = c.history.sourceValues[static_cast<size_t> (trig)] != u;
        c.history.sourceValues[static_cast<size_t> (trig)] = u;
        switch (path)
        {
            case kBoard:
            case kLinear:
                if (changed && path == kBoard)
                    c.markInputEdge(); // as the board does at both ends of the pulse
                if (c.stepSample() == tr808::circuit::StepResult::linear)
                    ++linearSamples;
                break;
            case kPlain:
                if (! c.advance (0, c.history.sourceValues.data()))
                    tr808::circuit::solver::advanceFour (c, 1, c.history.prevSourceValues.data(),
                                                         c.history.sourceValues.data());
                std::copy (c.history.sourceValues.begin(), c.history.sourceValues.end(),
                           c.history.prevSourceValues.begin());
                break;
            case kEdge:
                c.schedule.edgeGroups = changed ? CircuitCore::kEdgeEulerGroups : 0;
                c.advanceEdge (c.history.sourceValues.data());
                std::copy (c.history.sourceValues.begin(), c.history.sourceValues.end(),
                           c.history.prevSourceValues.begin());
                break;
            case kSplit:
                c.schedule.edgeGroups = changed ? CircuitCore::kEdgeEulerGroups : 0;
                tr808::circuit::solver::advanceFour (c, 1, c.history.prevSourceValues.data(),
                                                     c.history.sourceValues.data());
                std::copy (c.history.sourceValues.begin(), c.history.sourceValues.end(),
                           c.history.prevSourceValues.begin());
                break;
        }
    }
    return linearSamples;
}

const char* const kPathNames[] = { "board", "plain", "edge", "split", "linear" };

void bassDrumSecond (benchmark::State& state)
{
    const Path path = (Path) state.range (0);
    const Drum& drum = settledDrum();
    CircuitCore start = drum.circuit;
    if (path == kLinear)
    {
        // a second after the hit, quiet, with linear mode entered
        runSecond (start, drum.trig, kBoard, true);
        start.linear.countdown = 0;
        (void) start.stepSample();
    }
    std::int64_t linearSamples = 0, failed = 0, updates = 0, factors = 0, linearizations = 0, retangents = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CircuitCore c = start;
        state.ResumeTiming();
        linearSamples += runSecond (c, drum.trig, path, path != kLinear);
        failed += c.stats.failedSteps - start.stats.failedSteps;
        updates += c.stats.newtonIterations - start.stats.newtonIterations;
        factors += c.stats.factorCount - start.stats.factorCount;
        linearizations += c.stats.linearizations - start.stats.linearizations;
        retangents += c.stats.retangentCount - start.stats.retangentCount;
        benchmark::DoNotOptimize (c.history.outputValues.data());
    }
    const double samples = (double) state.iterations() * kSamples;
    state.SetLabel (kPathNames[path]);
    state.counters["ns_per_sample"] = benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["linear_share"] = (double) linearSamples / samples;
    state.counters["failed"] = (double) failed;
    state.counters["updates_per_sample"] = (double) updates / samples;
    state.counters["factors_per_sample"] = (double) factors / samples;
    state.counters["linearizations"] = (double) linearizations / (double) state.iterations();
    state.counters["retangents"] = (double) retangents / (double) state.iterations();
}
BENCHMARK (bassDrumSecond)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);

} // namespace
