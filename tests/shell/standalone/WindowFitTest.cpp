#include "shell/standalone/WindowFit.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::standalone::EditorSize;

// The TR-808 under the shell's bar, scales 0.5 to 2, in a window whose own title bar and border
// take 30 px of height and 2 px of width.
const EditorSize kEditor { 1220, 772, 32, 0.5, 2.0 };
const juce::BorderSize<int> kFrame { 28, 1, 2, 1 };

TEST (WindowFit, TheFirstWindowIsTheLargestThatFitsTheDisplayTitleBarIncluded)
{
    const struct
    {
        int width, height;
        double scale;
    } displays[] = {
        { 1366, 768, 0.91 }, // a small laptop: smaller than 1
        { 1280, 800, 0.95 },
        { 1920, 1080, 1.31 }, // larger and more legible
        { 3840, 2160, 2.0 },  // as large as the editor goes
    };
    for (const auto& d : displays)
    {
        SCOPED_TRACE (juce::String (d.width) + "x" + juce::String (d.height));
        const juce::Rectangle<int> area { 0, 0, d.width, d.height };
        const double s = tolvo::standalone::fittingScale (area, kFrame, kEditor);
        EXPECT_NEAR (s, d.scale, 1e-9);
        const juce::Point<int> window { juce::roundToInt (kEditor.width * s) + kFrame.getLeftAndRight(),
                                        juce::roundToInt (kEditor.height * s) + kEditor.barHeight
                                            + kFrame.getTopAndBottom() };
        const auto placed = tolvo::standalone::centred (window, area);
        EXPECT_TRUE (area.contains (placed)) << placed.toString();
        // One step larger would not fit.
        if (s < kEditor.maxScale)
            EXPECT_GT (juce::roundToInt (kEditor.height * (s + 0.01)) + kEditor.barHeight + kFrame.getTopAndBottom(),
                       d.height);
    }
}

TEST (WindowFit, AUserAreaBesideAPanelAndADisplayTooSmallForAnyScale)
{
    // A panel on the left and one at the top take their share of a 1366 x 768 display.
    EXPECT_NEAR (tolvo::standalone::fittingScale ({ 64, 27, 1302, 741 }, kFrame, kEditor), 0.87, 1e-9);
    EXPECT_NEAR (tolvo::standalone::fittingScale ({ 0, 0, 640, 400 }, kFrame, kEditor), 0.5, 1e-9);
    // An editor of one fixed size keeps it.
    EXPECT_NEAR (tolvo::standalone::fittingScale ({ 0, 0, 1366, 768 }, kFrame, { 860, 520, 0, 1.0, 1.0 }), 1.0, 1e-9);
}

TEST (WindowFit, AStoredPlaceIsPulledInsideTheDisplay)
{
    const juce::Rectangle<int> area { 0, 0, 1366, 768 };
    const struct
    {
        juce::Rectangle<int> stored, placed;
    } cases[] = {
        { { 100, 50, 800, 600 }, { 100, 50, 800, 600 } },    // inside: kept
        { { 900, -40, 800, 600 }, { 566, 0, 800, 600 } },    // off the top right
        { { -3000, 5000, 800, 600 }, { 0, 168, 800, 600 } }, // a display that is gone
        { { 200, 100, 1500, 900 }, { 0, 0, 1500, 900 } },    // larger: its title bar in reach
    };
    for (const auto& c : cases)
        EXPECT_EQ (tolvo::standalone::pulledInside (c.stored, area), c.placed) << c.stored.toString();
}
} // namespace
