/*
 * Builds the shapes the panel views paint: paths from JSON points, lines of print and note glyphs.
 * Print is turned into outlines and placed by its ink, so the blank margins of the first and last
 * letters do not push it off centre.
 */
#include "tr808/view/PanelDrawing.h"

#include "shell/FontHelpers.h"
#include "tr808/view/Fonts.h"
#include "tr808/view/PanelDescription.h"

namespace tr808::panel
{
juce::Path polygon(const juce::var& points, bool closed)
{
    juce::Path path;
    const auto* items = points.getArray();
    if (items == nullptr || items->isEmpty())
        return path;
    path.startNewSubPath(pointOf(items->getReference(0)));
    for (int i = 1; i < items->size(); ++i)
        path.lineTo(pointOf(items->getReference(i)));
    if (closed)
        path.closeSubPath();
    return path;
}

juce::Font legendFont(const juce::String& style, float capHeight)
{
    return fonts::sansForCapHeight(capHeight, style.containsIgnoreCase("bold"));
}

void drawLegend(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                juce::Colour colour, bool fit)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    juce::Path ink;
    glyphs.createPath(ink);
    const auto bounds = ink.getBounds();
    // The negated tests also catch NaN. Blank text has no ink and would divide by zero below.
    if (!(bounds.getWidth() > 0.0f) || !(bounds.getHeight() > 0.0f))
        return;
    float s = 1.0f;
    if (fit)
    {
        // Ink 10 wide in an area of 20 gives 2, held to 1.3; ink 40 wide gives 0.5, held to 0.75,
        // and then runs over the area.
        const float v = area.getWidth() / bounds.getWidth();
        s = v < 0.75f ? 0.75f : juce::jmin(v, 1.3f);
    }
    const float baseline = area.getCentreY() + 0.5f * fonts::capHeightOf(font);
    // Centring before scaling stretches the ink about its own middle. The vertical position
    // ignores the ink, so descenders do not lift a line.
    ink.applyTransform(juce::AffineTransform::translation(-bounds.getCentreX(), 0.0f)
                           .scaled(s, 1.0f)
                           .translated(area.getCentreX(), baseline));
    g.setColour(colour);
    g.fillPath(ink);
}

void noteGlyph(juce::Graphics& g, juce::Point<float> head, float f, bool eighth)
{
    juce::Path note;
    note.addEllipse(-0.21f * f, -0.15f * f, 0.42f * f, 0.30f * f);
    // Turns the head about 20 degrees, right end up. The stem is added afterwards so that it stays
    // upright.
    note.applyTransform(juce::AffineTransform(0.9394f, 0.3429f, head.x, -0.3429f, 0.9394f, head.y));
    note.addRectangle(head.x + 0.189f * f - 0.035f * f, head.y - f, 0.07f * f, f);
    if (eighth)
    {
        const float sx = head.x + 0.189f * f, ty = head.y - f;
        note.startNewSubPath(sx, ty);
        note.cubicTo(sx + 0.08f * f, ty + 0.15f * f, sx + 0.33f * f, ty + 0.22f * f, sx + 0.22f * f, ty + 0.47f * f);
        note.cubicTo(sx + 0.27f * f, ty + 0.27f * f, sx + 0.06f * f, ty + 0.22f * f, sx, ty + 0.16f * f);
        note.closeSubPath();
    }
    g.fillPath(note);
}
}
