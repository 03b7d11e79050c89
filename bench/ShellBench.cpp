// Shell core costs: SHA-1 of ROM-sized and large buffers, a ROM folder scan over a tree of
// non-matching files, the guarded SVG read, and loading an SVG picture (two rendering passes).

#include "shell/files/Picture.h"
#include "shell/files/RomFolder.h"
#include "shell/files/SafeSvg.h"
#include "shell/files/Sha1.h"

#include "JuceOnce.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void BM_Sha1(benchmark::State& state)
{
    std::vector<char> data(static_cast<size_t> (state.range(0)), 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(tolvo::sha1Hex(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha1)->Arg(2048)->Arg(1 << 20);

// A folder of n files in 20 subfolders, none of the ROM's size: the scan walks all of it.
void BM_RomScanMiss(benchmark::State& state)
{
    const auto root = juce::File::createTempFile("tolvo-bench");
    for (int i = 0; i < state.range(0); ++i)
        root.getChildFile("d" + juce::String(i % 20)).getChildFile("f" + juce::String(i)).create();
    tolvo::RomSpec spec;
    spec.name = "cpu";
    spec.size = 2048;
    spec.sha1 = "0000000000000000000000000000000000000000";
    for (auto _ : state)
        benchmark::DoNotOptimize(tolvo::romfolder::load(root, {spec}, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    root.deleteRecursively();
}
BENCHMARK(BM_RomScanMiss)->Arg(2000)->Unit(benchmark::kMillisecond);

juce::MemoryBlock logoSvg(int paths)
{
    juce::String s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="120" viewBox="0 0 800 120">)";
    for (int i = 0; i < paths; ++i)
        s << "<path d=\"M" << (i % 80) * 10 << " " << 10 + (i % 7) << " l8 0 l-4 " << 20 + (i % 50) << " z\"/>";
    s << "</svg>";
    return juce::MemoryBlock(s.toRawUTF8(), s.getNumBytesAsUTF8());
}

void BM_SafeSvgParse(benchmark::State& state)
{
    const auto svg = logoSvg((int) state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tolvo::SafeSvg::parse(svg));
    state.SetBytesProcessed(state.iterations() * (int64_t) svg.getSize());
}
BENCHMARK(BM_SafeSvgParse)->Arg(1000);

// Artwork of n empty groups followed by n images that are refused (no embedded data).
void BM_SafeSvgRefusedImages(benchmark::State& state)
{
    const int n = (int) state.range(0);
    juce::String s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="120">)";
    s << juce::String::repeatedString("<g/>", n) << juce::String::repeatedString("<image/>", n) << "</svg>";
    const juce::MemoryBlock svg(s.toRawUTF8(), s.getNumBytesAsUTF8());
    for (auto _ : state)
        benchmark::DoNotOptimize(tolvo::SafeSvg::parse(svg));
}
BENCHMARK(BM_SafeSvgRefusedImages)->Arg(5000)->Arg(49990)->Unit(benchmark::kMillisecond);

void BM_PictureLoadSvg(benchmark::State& state)
{
    startJuce();
    const auto svg = logoSvg((int) state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tolvo::Picture::load(svg));
}
BENCHMARK(BM_PictureLoadSvg)->Arg(200)->Unit(benchmark::kMillisecond);
}
