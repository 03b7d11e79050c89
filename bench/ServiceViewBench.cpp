// The service view's per-tick work on the message thread: one scope acquisition over a full history
// (auto trigger on a square, at 1 and 20 ms per division), and one frame of the service scene with its
// picture cached (at device scales 1 and 2), drawer included.
#include "tr808/processor/TR808Processor.h"
#include "tr808/view/HardwareView.h"
#include "tr808/view/Scope.h"

#include "JuceOnce.h"

#include <benchmark/benchmark.h>

#include <cmath>

using tr808::HardwareView;

namespace
{
void ScopeAcquire (benchmark::State& state)
{
    const double rate = 96000;
    const auto read = [] (int, float* dest, int n, std::uint32_t end)
    {
        for (int i = 0; i < n; ++i)
            dest[i] = ((end - (std::uint32_t) n + (std::uint32_t) i) / 91) % 2 == 0 ? 5.0f : 0.0f;
    };
    tr808::service::Scope scope;
    scope.setTimeBase ((int) state.range (0));
    std::uint32_t pos = 1000000;
    for (auto _ : state)
    {
        scope.acquire ("tp2", pos, rate, read);
        pos += 3168; // 33 ms
        benchmark::DoNotOptimize (scope.trace().reading);
    }
}
BENCHMARK (ScopeAcquire)->Arg (3)->Arg (7)->Unit (benchmark::kMicrosecond);

void ServiceFrame (benchmark::State& state)
{
    startJuce();
    const float scale = (float) state.range (0);
    TR808Processor processor (nullptr, tolvo::Artwork {});
    HardwareView view (processor);
    view.showService (true);
    view.scope().setUp (2, {}, {}, false);
    view.scope().show ({ std::vector<float> (264, 0.0f), std::vector<float> (264, 3.0f) });
    juce::Image target (juce::Image::ARGB, (int) (HardwareView::kWidth * scale), (int) (HardwareView::kHeight * scale),
                        true);
    const auto frame = [&]
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
    };
    frame(); // the picture's base image
    for (auto _ : state)
        frame();
}
BENCHMARK (ServiceFrame)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace
