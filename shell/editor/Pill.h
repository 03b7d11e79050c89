#pragma once

#include "shell/editor/EditorStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The shell's rounded push button.
class Pill : public juce::Button
{
public:
    enum class Kind
    {
        plain,   // well fill, ink text
        primary, // colour fill, heavy onAccent text
        tinted   // faint colour fill with a colour outline and text
    };

    explicit Pill (const juce::String& text, Kind kind = Kind::plain,
                   juce::Colour colour = tolvo::editor::colours::accent, float textSize = 12.0f);

    Kind kind = Kind::plain;
    juce::Colour colour;
    float textSize = 12.0f;

    // Text width rounded up plus int(textSize * 2.4): the width the pill wants.
    int naturalWidth() const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
