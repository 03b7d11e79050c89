/*
 * Places a one-line tooltip near its anchor and draws it. drawTooltip takes its box from
 * tooltipBox, so both must use the same font for the text to fit.
 */
#include "shell/PanelToolkit.h"

#include "shell/FontHelpers.h"

namespace tolvo::panel
{
juce::Rectangle<float> tooltipBox(const juce::String& text, juce::Point<float> anchor,
                                  juce::Rectangle<float> bounds, const FontMaker& font)
{
    constexpr float height = 22.0f;
    const float width = fonts::stringWidth(font(12.0f, 1), text) + 16.0f;
    const juce::Rectangle<float> inner(bounds.getX() + 4.0f, bounds.getY() + 4.0f,
                                       juce::jmax(0.0f, bounds.getWidth() - 8.0f),
                                       juce::jmax(0.0f, bounds.getHeight() - 8.0f));
    // With bounds from 0 to 200, a box 100 wide anchored at 190 would start at 140; the limit is 4
    // + 192 - 100 = 96, so it ends at 196. The inner jmax keeps the upper limit from falling below
    // the lower one when the text is too wide.
    const float left = juce::jlimit(inner.getX(), inner.getX() + juce::jmax(inner.getWidth() - width, 0.0f),
                                    anchor.x - width / 2.0f);
    const float top = juce::jlimit(inner.getY(), inner.getY() + juce::jmax(inner.getHeight() - height, 0.0f),
                                   anchor.y);
    return {left, top, juce::jmin(width, inner.getWidth()), juce::jmin(height, inner.getHeight())};
}

void drawTooltip(juce::Graphics& g, const juce::String& text, juce::Point<float> anchor,
                 juce::Rectangle<float> bounds, const FontMaker& font)
{
    if (text.isEmpty())
        return;
    const auto box = tooltipBox(text, anchor, bounds, font);
    g.setFont(font(12.0f, 1));
    g.setColour(col::tip);
    g.fillRoundedRectangle(box, 5.0f);
    g.setColour(col::inkOn);
    // The last argument shortens text with an ellipsis when the box was cut narrower than it.
    g.drawText(text, box, juce::Justification::centred, true);
}
}
