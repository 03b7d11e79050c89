#pragma once

#include <juce_graphics/juce_graphics.h>

// Drawing helpers of the panel views, in panel millimetres.
namespace tr808::panel
{
// A path through the points of a JSON array of [x, y]; empty for no array.
juce::Path polygon(const juce::var& points, bool closed);

// The legend face so sized that its capitals are capHeight tall: bold when the style says "bold",
// else regular (the face has no medium weight).
juce::Font legendFont(const juce::String& style, float capHeight);

// One line of text as filled glyph outlines, its ink centred horizontally on area and its baseline half
// a cap height below the area's centre. With fit the ink is stretched or squeezed (0.75 to 1.3) to the
// area's width.
void drawLegend(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                juce::Colour colour, bool fit);

// A note glyph f tall with its head at head, filled in the current colour; with a flag when eighth.
void noteGlyph(juce::Graphics& g, juce::Point<float> head, float f, bool eighth);

// (sin a, -cos a): the unit vector at an angle in radians clockwise from twelve o'clock.
inline juce::Point<float> unitAt(float radians) { return {std::sin(radians), -std::cos(radians)}; }
}
