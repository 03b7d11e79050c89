// Reading the rim shot, clap, maracas, cowbell, cymbal and hi-hat netlists the
// way the board does at every prepare: cut into partitions, each read after the
// models text and assembled into a circuit.

#include "tr808/board/Netlists.h"
#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/Netlist.h"

#include <benchmark/benchmark.h>

#include <string>

using tr808::circuit::Circuit;
using tr808::circuit::Netlist;

namespace
{
const char* const kKeys[] = { "rs", "cp", "ma", "cb", "cy", "hats" };

std::string text (const char* key)
{
    const char* t = tr808::Netlists::embedded (key);
    return t != nullptr ? std::string (t) : std::string();
}

void readVoice (benchmark::State& state)
{
    const char* key = kKeys[state.range (0)];
    const std::string models = text ("models");
    const std::string voice = text (key);
    state.SetLabel (key);
    for (auto _ : state)
    {
        for (const auto& part : Netlist::partitions (voice))
        {
            Circuit c;
            c.load (Netlist::parse (models + "\n" + part.text, {}));
            benchmark::DoNotOptimize (c.portCount());
        }
    }
}
BENCHMARK (readVoice)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);

void readWholeVoice (benchmark::State& state)
{
    const char* key = kKeys[state.range (0)];
    const std::string full = text ("models") + "\n" + text (key);
    state.SetLabel (key);
    for (auto _ : state)
    {
        Circuit c;
        c.load (Netlist::parse (full, {}));
        benchmark::DoNotOptimize (c.portCount());
    }
}
BENCHMARK (readWholeVoice)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
} // namespace
