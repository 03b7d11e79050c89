// The front panel's repaint from its cached static layer, at device scales 1 and 2, and one rebuild of
// that layer. The view's 33 ms tick while a pattern plays: a step LED moves and the areas it dirtied are
// painted. The hit test that every mouse move runs.
#include "tr808/view/HardwareView.h"

#include "FakeMachine.h"
#include "JuceOnce.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

using tr808::HardwareView;

namespace
{
HardwareView::Face face()
{
    HardwareView::Face f;
    f.value = [](const juce::String&) { return 0.5f; };
    f.choice = [](const juce::String&) { return 1; };
    f.leds[0] = f.leds[16] = 1.0f;
    return f;
}

void FrontRepaint(benchmark::State& state)
{
    startJuce();
    const float scale = (float) state.range(0);
    juce::Image target(juce::Image::ARGB, (int) (HardwareView::kWidth * scale), (int) (HardwareView::kHeight * scale), true);
    HardwareView::Layer layer;
    const auto f = face();
    for (auto _ : state)
    {
        juce::Graphics g(target);
        g.addTransform(juce::AffineTransform::scale(scale));
        HardwareView::drawFront(g, layer, {}, f);
    }
}
BENCHMARK(FrontRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void StaticLayerRebuild(benchmark::State& state)
{
    startJuce();
    const float scale = (float) state.range(0);
    for (auto _ : state)
    {
        HardwareView::Layer layer;
        layer.update(scale, [](juce::Graphics& g) { HardwareView::renderStatic(g, {}); });
        benchmark::DoNotOptimize(layer.image.getPixelAt(10, 10));
    }
}
BENCHMARK(StaticLayerRebuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One tick of the message thread with a pattern's lights: the step LED moves on, the tick asks for its
// areas and they are painted, as the window would.
void FrontTick(benchmark::State& state)
{
    startJuce();
    const float scale = (float) state.range(0);
    tr808::test::FakeMachine machine;
    HardwareView view(machine);
    juce::RectangleList<int> dirty;
    view.repaintArea = [&](juce::Rectangle<int> r) { dirty.add(r); };
    juce::Image target(juce::Image::ARGB, (int) (HardwareView::kWidth * scale), (int) (HardwareView::kHeight * scale), true);
    const auto paint = [&](const juce::RectangleList<int>& area) {
        juce::Graphics g(target);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.reduceClipRegion(area);
        view.paint(g);
    };
    paint(juce::Rectangle<int>(HardwareView::kWidth, HardwareView::kHeight));
    size_t step = 0;
    for (auto _ : state)
    {
        machine.status.ledLevels.fill(0.0f);
        machine.status.ledLevels[step++ % 16] = 1.0f;
        dirty.clear();
        view.tick();
        paint(dirty);
    }
}
BENCHMARK(FrontTick)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The element rules over a grid of front-panel points (most of which hit nothing, the longest walk).
void PanelHitTest(benchmark::State& state)
{
    startJuce();
    std::vector<juce::Point<float>> points;
    for (float y = 2; y < 305; y += 8)
        for (float x = 2; x < 508; x += 8)
            points.push_back({x, y});
    for (auto _ : state)
        for (const auto& p : points)
            benchmark::DoNotOptimize(HardwareView::elementAt(p, false));
    state.SetItemsProcessed((int64_t) state.iterations() * (int64_t) points.size());
}
BENCHMARK(PanelHitTest)->Unit(benchmark::kMicrosecond);
}
