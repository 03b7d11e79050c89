// The service view's boards: building the model from the embedded description (done once per process, on the
// first use of the service view) and drawing the whole underside picture at device scale 1 (done when the cached
// picture must be rebuilt: start, a new serial number, a settled zoom).
#include "tr808/view/Boards.h"
#include "tr808/view/HardwareView.h"
#include "tr808/view/ServicePicture.h"

#include "TR808BoardsData.h"

#include "JuceOnce.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void BoardsModelBuild(benchmark::State& state)
{
    startJuce();
    const auto description =
        juce::JSON::parse(juce::String::fromUTF8(TR808Boards::boards_json, TR808Boards::boards_jsonSize));
    std::vector<juce::Point<float>> leds;
    for (const auto& e : tr808::panel::elements())
        if (e.type == "led" && !e.id.startsWith("led_step_"))
            leds.push_back(e.centre);
    for (auto _ : state)
    {
        auto model = tr808::loadBoards(description, leds);
        benchmark::DoNotOptimize(model.parts.data());
    }
}
BENCHMARK(BoardsModelBuild)->Unit(benchmark::kMillisecond);

void UndersideRender(benchmark::State& state)
{
    startJuce();
    tr808::boards();
    juce::Image target(juce::Image::ARGB, 916, 732, true);
    for (auto _ : state)
    {
        juce::Graphics g(target);
        tr808::HardwareView::drawUnderside(g, tr808::service::pictureTransform(1.0f, {}), 103852);
    }
}
BENCHMARK(UndersideRender)->Unit(benchmark::kMillisecond);

// The settled zoomed picture at zoom 4, with every designator printed.
void UndersideRenderDetailed(benchmark::State& state)
{
    startJuce();
    tr808::boards();
    juce::Image target(juce::Image::ARGB, 916, 732, true);
    const auto t = tr808::service::pictureTransform(4.0f, tr808::service::clampPan({-1400, -900}, 4.0f));
    for (auto _ : state)
    {
        juce::Graphics g(target);
        tr808::HardwareView::drawUnderside(g, t, 103852);
    }
}
BENCHMARK(UndersideRenderDetailed)->Unit(benchmark::kMillisecond);

// The same after each change of serial number, when the designators are laid out anew.
void UndersideRenderDetailedNewSerial(benchmark::State& state)
{
    startJuce();
    tr808::boards();
    juce::Image target(juce::Image::ARGB, 916, 732, true);
    const auto t = tr808::service::pictureTransform(4.0f, tr808::service::clampPan({-1400, -900}, 4.0f));
    int serial = 1;
    for (auto _ : state)
    {
        serial = serial == 1 ? 103852 : 1;
        juce::Graphics g(target);
        tr808::HardwareView::drawUnderside(g, t, serial);
    }
}
BENCHMARK(UndersideRenderDetailedNewSerial)->Unit(benchmark::kMillisecond);
} // namespace
