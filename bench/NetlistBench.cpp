/*
 * Times the netlist text routines on the real bass drum files and on generated text. The files are
 * read on first use and kept in statics for later calls. The two generated inputs grow by factors
 * of four and report their size, so the library can fit a growth law to the times.
 */
#include "tr808/circuit/Netlist.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

using tr808::circuit::Netlist;

namespace
{
std::string readSource (const std::string& relative)
{
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string& models()
{
    static const std::string text = readSource ("tr808/board/netlists/models.cir");
    return text;
}

const std::string& bassDrum()
{
    static const std::string text = readSource ("tr808/board/netlists/bd.cir");
    return text;
}

void parseBassDrum (benchmark::State& state)
{
    // The newline keeps the last line of the models from running into the first line of the
    // circuit.
    const std::string text = models() + "\n" + bassDrum();
    const std::map<std::string, double> overrides { { "p6", 250e3 } };
    for (auto _ : state)
        benchmark::DoNotOptimize (Netlist::parse (text, overrides));
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (text.size()));
}
BENCHMARK (parseBassDrum);

void partitionBassDrum (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (Netlist::partitions (bassDrum()));
}
BENCHMARK (partitionBassDrum);

// A ladder of n resistors on n + 1 nodes, without comments.
void parseLadder (benchmark::State& state)
{
    std::string text;
    // The first line is "R0 n0 n1 1k"; the next starts at n1, which chains the resistors.
    for (int64_t i = 0; i < state.range (0); ++i)
        text += "R" + std::to_string (i) + " n" + std::to_string (i) + " n" + std::to_string (i + 1) + " 1k\n";
    for (auto _ : state)
        benchmark::DoNotOptimize (Netlist::parse (text, {}));
    state.SetComplexityN (state.range (0));
}
BENCHMARK (parseLadder)->RangeMultiplier (4)->Range (256, 16384)->Complexity();

// One .output line naming n parameter references.
void parseReferences (benchmark::State& state)
{
    std::string text = ".param n=7\n.output o a";
    // Each reference adds four characters to the same line, 262144 at the largest size, so
    // rescanning the line for each one would show as quadratic growth.
    for (int64_t i = 0; i < state.range (0); ++i)
        text += " {n}";
    for (auto _ : state)
        benchmark::DoNotOptimize (Netlist::parse (text, {}));
    state.SetComplexityN (state.range (0));
}
BENCHMARK (parseReferences)->RangeMultiplier (4)->Range (256, 65536)->Complexity();

void parseValues (benchmark::State& state)
{
    // Covers scale suffixes, a suffix followed by a unit, an exponent, a plain decimal and a
    // negative number.
    const char* texts[] = { "10k", "4.7uF", "2.2meg", "0.033u", "1e5", "13.5", "-15", "220p" };
    for (auto _ : state)
        for (const char* t : texts)
            benchmark::DoNotOptimize (tr808::circuit::parseValue (t));
    // The 8 is the length of texts and has to change with it, or the item rate is wrong.
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * 8);
}
BENCHMARK (parseValues);
} // namespace
