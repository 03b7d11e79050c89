#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the standalone window goes on a display: plain geometry, so it can be tried on any display
// size without one.
namespace tolvo::standalone
{
// The editor's size at scale 1 (the machine's panel plus the shell's bar) and the scales it allows.
struct EditorSize
{
    int width = 0, height = 0, barHeight = 0;
    double minScale = 1, maxScale = 1;
};

// The largest scale, in steps of 0.01 within the editor's limits, at which the whole window (the
// editor at that scale plus the window's frame, title bar included) fits the user area. Where not
// even the smallest scale fits, the smallest.
double fittingScale (juce::Rectangle<int> userArea, juce::BorderSize<int> frame, EditorSize editor);

// A stored window rectangle pulled inside the user area: moved in, and where it is larger, its
// top left corner kept inside so the title bar stays in reach.
juce::Rectangle<int> pulledInside (juce::Rectangle<int> window, juce::Rectangle<int> userArea);

// The window rectangle centred in the user area.
juce::Rectangle<int> centred (juce::Point<int> size, juce::Rectangle<int> userArea);
} // namespace tolvo::standalone
