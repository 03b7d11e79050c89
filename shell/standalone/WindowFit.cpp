/*
 * Finds the scale from the room left inside the window's frame and the bar, and places windows by
 * one clamping rule, which a centred window goes through as well.
 */
#include "shell/standalone/WindowFit.h"

#include <cmath>

namespace tolvo::standalone
{
double fittingScale (juce::Rectangle<int> area, juce::BorderSize<int> frame, EditorSize e)
{
    if (e.width <= 0 || e.height <= 0)
        return e.minScale;
    const double roomW = area.getWidth() - frame.getLeftAndRight();
    const double roomH = area.getHeight() - frame.getTopAndBottom() - e.barHeight;
    // Room of 1000 x 700 for a 1200 x 800 editor gives 0.833 and 0.875: the width decides and s is
    // 0.83.
    double s = std::floor (std::min (roomW / e.width, roomH / e.height) * 100.0) / 100.0;
    // Rounding the editor's size to whole pixels must not push it past the room.
    while (s > e.minScale && (std::lround (e.width * s) > roomW || std::lround (e.height * s) > roomH))
        s -= 0.01;
    return juce::jlimit (e.minScale, e.maxScale, s);
}

juce::Rectangle<int> pulledInside (juce::Rectangle<int> w, juce::Rectangle<int> area)
{
    // The max keeps the limits in order: a window 1200 wide in an area from 0 to 1000 gets 0 to 0,
    // not 0 to -200.
    const int x = juce::jlimit (area.getX(), std::max (area.getX(), area.getRight() - w.getWidth()), w.getX());
    const int y = juce::jlimit (area.getY(), std::max (area.getY(), area.getBottom() - w.getHeight()), w.getY());
    return w.withPosition (x, y);
}

juce::Rectangle<int> centred (juce::Point<int> size, juce::Rectangle<int> area)
{
    return pulledInside ({ area.getCentreX() - size.x / 2, area.getCentreY() - size.y / 2, size.x, size.y }, area);
}
} // namespace tolvo::standalone
