/*
 * Builds fonts from typefaces held in memory and measures text by laying it out as glyphs.
 */
#include "shell/FontHelpers.h"

namespace tolvo::fonts
{
juce::Typeface::Ptr typefaceFrom(const void* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t> (size));
}

juce::Font fontOf(const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font(typeface).withHeight(height);
}

juce::Rectangle<float> stringBounds(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // From glyph 0, a count of -1 takes in the whole line.
    return glyphs.getBoundingBox(0, -1, true);
}

float stringWidth(const juce::Font& font, const juce::String& text)
{
    return stringBounds(font, text).getWidth();
}

float capHeightRatio(const juce::Typeface::Ptr& typeface)
{
    // H's ink runs from the baseline to the cap line; measured at height 100 for precision.
    constexpr float height = 100.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(fontOf(typeface, height), "H", 0.0f, 0.0f);
    juce::Path ink;
    glyphs.createPath(ink);
    // y grows downwards, so ink above the baseline has a negative top: -72 at height 100 gives
    // 0.72. A typeface with no ink for H gives 0.
    return ink.isEmpty() ? 0.0f : -ink.getBounds().getY() / height;
}
}
