#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A check box with its label; a click toggles it and then reports the click.
class Check : public juce::Button
{
public:
    explicit Check (const juce::String& label);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
