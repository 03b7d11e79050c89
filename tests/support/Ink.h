#pragma once

// Measuring what a drawing puts on an offscreen image: the ink's box, its amount, and whether a face
// has a glyph of its own for a character.

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace tolvo::test
{
struct Ink
{
    juce::Rectangle<int> box; // pixels whose alpha reaches half, empty when none
    double amount = 0;        // the sum of all alphas, in whole pixels
};

// Draws into a transparent image of the size (white on nothing) and measures the ink.
inline Ink inkOf(int width, int height, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        draw(g);
    }
    Ink ink;
    int left = width, top = height, right = -1, bottom = -1;
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto alpha = pixels.getPixelColour(x, y).getAlpha();
            ink.amount += alpha / 255.0;
            if (alpha >= 128)
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y);
            }
        }
    if (right >= 0)
        ink.box = {left, top, right - left + 1, bottom - top + 1};
    return ink;
}

// The outline the font draws for a text on one line.
inline juce::Path outlineOf(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath(path);
    return path;
}

// True when the font draws c with a glyph of its own: some ink, and not the face's missing-glyph shape
// (what it draws for U+0378, a code point that has no character).
inline bool hasGlyph(const juce::Font& font, juce::juce_wchar c)
{
    const auto shape = outlineOf(font, juce::String::charToString(c));
    const auto missing = outlineOf(font, juce::String::charToString((juce::juce_wchar) 0x0378));
    return !shape.isEmpty() && shape.toString() != missing.toString();
}
}
