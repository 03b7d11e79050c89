#pragma once

// Fonts from embedded typefaces and text measurement on one line, for every view that draws text.

#include <juce_graphics/juce_graphics.h>

namespace tolvo::fonts
{
// A typeface made from font file bytes held in memory (TrueType or OpenType).
juce::Typeface::Ptr typefaceFrom(const void* data, int size);

// The typeface's font at a height in the units it is drawn in (no point height, no extra kerning).
juce::Font fontOf(const juce::Typeface::Ptr& typeface, float height);

// The text laid out on one line from (0, 0), baseline at y 0: the union of its glyphs' boxes,
// white space included (each glyph's box is its advance wide and the font's ascent plus descent high).
juce::Rectangle<float> stringBounds(const juce::Font& font, const juce::String& text);

// The width of stringBounds.
float stringWidth(const juce::Font& font, const juce::String& text);

// The height of the capital H's ink as a fraction of the font height: a font of height h prints
// capitals capHeightRatio * h tall.
float capHeightRatio(const juce::Typeface::Ptr& typeface);
}
