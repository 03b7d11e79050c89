/*
 * Paints a push button as a capsule with its text centred, and works out the width that text
 * needs. Measuring and painting both ask for the heavy font only for the primary kind; if they
 * differed, the text might not fit the width given.
 */
#include "shell/editor/Pill.h"

#include "shell/editor/EditorStyle.h"

#include <cmath>

namespace ed = tolvo::editor;

Pill::Pill (const juce::String& text, Kind k, juce::Colour c, float size)
    : juce::Button (text), kind (k), colour (c), textSize (size)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int Pill::naturalWidth() const
{
    const auto font = ed::mono (textSize, kind == Kind::primary);
    // The sides get 28 px together at size 12 and 33 px at size 14.
    return (int) std::ceil (font.getStringWidthFloat (getButtonText())) + (int) (textSize * 2.4f);
}

void Pill::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool enabled = isEnabled();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Set in by half a pixel so the 1 px outline stays within the bounds; the clamps prevent a
    // negative size.
    const juce::Rectangle<float> shape (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f));
    const float radius = shape.getHeight() * 0.5f;

    juce::Colour text;
    if (kind == Kind::tinted)
    {
        g.setColour (colour.withAlpha ((juce::uint8) (down ? 0x47 : highlighted ? 0x2e : 0x1a)));
        g.fillRoundedRectangle (shape, radius);
        g.setColour (colour.withAlpha ((juce::uint8) (enabled ? 0xbf : 0x4c)));
        g.drawRoundedRectangle (shape, radius, 1.0f);
        text = enabled ? colour : ed::colours::muted;
    }
    else
    {
        auto base = enabled && kind == Kind::primary ? colour : ed::colours::well;
        if (enabled && down)
            base = base.darker (0.2f);
        else if (enabled && highlighted)
            base = base.brighter (0.12f);
        g.setColour (base);
        g.fillRoundedRectangle (shape, radius);
        text = ! enabled ? ed::colours::muted : kind == Kind::primary ? ed::colours::onAccent : ed::colours::ink;
    }

    g.setColour (text);
    g.setFont (ed::mono (textSize, kind == Kind::primary));
    g.drawText (getButtonText(), getLocalBounds().toFloat(), juce::Justification::centred, false);
}
