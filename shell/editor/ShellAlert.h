#pragma once

#include "shell/editor/TolvoLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The shell's own alert box, for questions and failures outside its panels (the standalone
// window's Options menu, a chooser's "Replace?"): the framework's modal alert window, drawn in the
// shell's palette and font, with no icon. Message thread only.
class ShellAlert : public juce::AlertWindow
{
public:
    // Shows title and message centred over `over` (or the screen) with the buttons given: with one
    // button its answer is 0; with more, the first answers 1 (Return), the next 2 and so on, and the
    // last 0 (Escape). done, when given, gets the answer; the box deletes itself.
    static void show (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                      juce::Component* over, std::function<void (int)> done = {});

    ~ShellAlert() override;

    // The look of the box: TolvoLook with the alert's parts drawn in the shell's palette and font.
    class Look : public TolvoLook
    {
    public:
        Look();
        void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                           juce::TextLayout&) override;
        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;
        juce::Font getAlertWindowFont() override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    };

private:
    ShellAlert (const juce::String& title, const juce::String& message, juce::Component* over);

    juce::SharedResourcePointer<Look> look;
};
