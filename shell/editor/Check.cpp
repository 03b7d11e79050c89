/*
 * Draws a 16 px tick box and a label on a JUCE button that toggles on click. The new state is set
 * before onClick runs, so a handler can read it with getToggleState().
 */
#include "shell/editor/Check.h"

#include "shell/editor/EditorStyle.h"

namespace ed = tolvo::editor;

Check::Check (const juce::String& label) : juce::Button (label)
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Check::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The box is centred in a square at the left end: in a button 26 px high it sits at 5, 5 and
    // the label starts at 30. In a button narrower than it is high, the width sets the square.
    const float s = std::min (w, h);
    const juce::Rectangle<float> box ((s - 16.0f) / 2.0f, (h - 16.0f) / 2.0f, 16.0f, 16.0f);
    const bool on = getToggleState();

    g.setColour (on ? ed::colours::accent : highlighted ? ed::colours::well.brighter (0.12f) : ed::colours::well);
    g.fillRoundedRectangle (box, 4.0f);

    if (on)
    {
        const float x = box.getX(), y = box.getY();
        juce::Path tick;
        tick.startNewSubPath (x + 4.0f, y + 8.0f);
        tick.lineTo (x + 7.0f, y + 11.5f);
        tick.lineTo (x + 12.0f, y + 4.5f);
        g.setColour (ed::colours::onAccent);
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (ed::colours::inkSoft);
    g.setFont (ed::mono (12.5f, false));
    g.drawText (getButtonText(), juce::Rectangle<float> (h + 4.0f, 0.0f, std::max (0.0f, w - h - 4.0f), h),
                juce::Justification::centredLeft, true);
}
