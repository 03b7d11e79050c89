#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The shell palette for the framework's stock controls inside the shell's own panels and call-out
// boxes. Shared through juce::SharedResourcePointer; never the application's default look.
class TolvoLook : public juce::LookAndFeel_V4
{
public:
    TolvoLook();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path& outline,
                                   juce::Image& cachedImage) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
};
