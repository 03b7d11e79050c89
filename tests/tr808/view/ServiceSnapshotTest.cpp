// The service view on a playing processor: a struck bass drum probed at its MULTI OUT jack and
// triggered on its line shows its trace; with TOLVO_VIEW_PNGS naming a folder the editor's picture
// of it is written there as service.png.
#include "PanelFixture.h"

#include "tr808/processor/TR808Processor.h"
#include "tr808/view/Boards.h"
#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/TR808Editor.h"

#include <gtest/gtest.h>

TEST (ServiceSnapshot, AStruckBassDrumShowsOnTheScope)
{
    TR808Processor processor (nullptr, tolvo::Artwork {});
    processor.prepareToPlay (48000, 480);
    TR808Editor editor (processor, processor);
    auto& view = editor.view;
    view.showService (true);
    view.scopeChoice (0, 100); // BD MULTI OUT
    view.scopeChoice (5, 3);   // BD TRIG
    view.scopeChoice (2, 6);   // 5 ms/div
    view.scopeChoice (3, 5);   // 1 V/div
    processor.engine->waitForBoards(); // the board with the probes

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 480);
    juce::MidiBuffer midi;
    const auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    };
    run (5); // the probe takes hold
    processor.pushPad (36, 127);
    run (20); // 200 ms
    view.serviceTick (juce::Time::getMillisecondCounter());

    ASSERT_EQ (view.scope().trace().high.size(), 264u);
    EXPECT_NE (view.scope().trace().lastTrigger, 0);
    EXPECT_GT (view.scope().trace().peakToPeak, 0.5f);
    // Quiet before the strike (the first tenth of the screen), loud after it.
    const auto span = [&] (int from, int to)
    {
        float lo = 1e9f, hi = -1e9f;
        for (int j = from; j < to; ++j)
        {
            lo = std::min (lo, view.scope().trace().low[static_cast<size_t> (j)]);
            hi = std::max (hi, view.scope().trace().high[static_cast<size_t> (j)]);
        }
        return hi - lo;
    };
    EXPECT_LT (span (0, 20), 0.1f * view.scope().trace().peakToPeak);
    EXPECT_GT (span (30, 120), 0.5f * view.scope().trace().peakToPeak);

    const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVO_VIEW_PNGS", {});
    if (folder.isEmpty())
        return;
    const auto write = [&] (const char* name)
    {
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 2.0f);
        auto out = juce::File (folder).getChildFile (name);
        out.deleteFile();
        juce::FileOutputStream stream (out);
        ASSERT_TRUE (stream.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    };
    paneltest::moveTo (view, tr808::service::trimRow (2).getPosition() + juce::Point<float> (6, 6));
    write ("service.png");

    // Zoomed on the main board's trimmers with the W.N. LEVEL procedure's probe on.
    view.mouseExit (paneltest::mouseEvent (view, {}, {}, {}));
    view.scope().setUp (3, {}, {}, false);
    for (const auto& part : tr808::boards().parts)
        if (part.trimmer == 3)
            view.zoomService (
                4, tr808::HardwareView::trimmerCentre (part).transformedBy (tr808::service::pictureTransform (1, {})));
    view.clock = [] { return juce::Time::getMillisecondCounter() + 1000; }; // the zoom settled
    write ("service-zoom.png");

    // The C.P. OFFSET procedure as its SET UP starts it, a clap played: the scope on TP5, both readouts.
    const auto& row = tr808::service::kTrims[2];
    processor.setProbe (0, row.probe);
    view.scope().setUp (2, juce::String (row.testPoint) + "  " + row.label,
                        { row.timeBase, row.voltsPerDiv, row.trigger }, false);
    view.zoomService (0.01f, {});
    run (5);
    processor.pushPad (39, 127);
    run (30);
    view.serviceTick (juce::Time::getMillisecondCounter());
    write ("service-tp5.png");
}
