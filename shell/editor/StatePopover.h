#pragma once

#include "shell/editor/FileChoice.h"
#include "shell/editor/Pill.h"
#include "shell/editor/TolvoLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tolvo
{
class ShellControl;
}

// The State call-out: saves the whole shell state to a file, loads one (switching machines when
// it belongs to another), and resets the machine after a question. 408 px wide.
class StatePopover : public juce::Component
{
public:
    explicit StatePopover (tolvo::ShellControl& shell);
    ~StatePopover() override;

    int layout (juce::Graphics* g);
    void choose (bool save);
    // Writes the state to file (save) or loads it; the error sentence, empty on success.
    juce::String saveTo (const juce::File& file);
    juce::String loadFrom (const juce::File& file);
    // Takes a chooser's answer: saves or loads, remembers the file and shows the outcome.
    void chosen (const juce::File& file, bool save);
    void reset();
    void showConfirmation (bool shown);
    // What the confirmation asks.
    juce::String question() const;
    void relayout();

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int kWidth = 408;

    tolvo::ShellControl& shell;
    juce::SharedResourcePointer<TolvoLook> look;
    juce::String status;
    bool statusIsError = false;
    Pill savePill { juce::String::fromUTF8 ("Save to file\xe2\x80\xa6") };
    Pill loadPill { juce::String::fromUTF8 ("Load from file\xe2\x80\xa6"), Pill::Kind::primary };
    Pill resetPill { juce::String::fromUTF8 ("Reset\xe2\x80\xa6") };
    Pill confirmPill { "Reset", Pill::Kind::tinted, tolvo::editor::colours::warn };
    Pill cancelPill { "Cancel" };
    std::unique_ptr<FileChoice> chooser;
    bool confirming = false;
    int rowY = 0, confirmY = 0;

private:
    juce::String machineName() const;
};
