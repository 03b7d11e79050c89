#pragma once

#include "shell/MachineInfo.h"
#include "shell/Updates.h"
#include "shell/editor/Pill.h"
#include "shell/editor/TolvoLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tolvo
{
class ShellControl;
}

// The 32 px strip above a hosted machine: the build and machine names, a notice or the reduced
// mode's chip, and the pills About, State, ROMs and the update pill, right to left. Each bar starts
// the daily update check when it is due and shows what the checker brings.
class Bar : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    Bar (tolvo::ShellControl& shell, const juce::String& notice, int noticeMs,
         std::function<void (const juce::String&)> notify, std::function<void()> onWhatsNew);
    ~Bar() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // Takes the newer release from the stored feed and shows or hides the update pill.
    void showRelease();
    // Opens the About box at the About pill.
    void showAbout();
    // Shows content in a call-out box pointing at anchor, drawn by the shell's look.
    void launch (std::unique_ptr<juce::Component> content, juce::Component& anchor);

    // One text the bar draws: the build name, the badge, the subtitle, the notice, the chip or the
    // sentence after it.
    struct Text
    {
        enum class Kind
        {
            name,
            badge,
            subtitle,
            notice,
            chip,
            sentence
        };
        Kind kind;
        juce::String text;
        juce::Rectangle<float> area; // the badge's and the chip's own shape
        juce::Font font;
        juce::Colour colour;
        bool ellipsis;
    };
    // The texts of the left side for the current width and pill row.
    std::vector<Text> texts() const;

    tolvo::ShellControl& shell;
    const tolvo::MachineInfo* info;
    std::vector<tolvo::RomSpec> missing;
    juce::String notice;
    std::function<void (const juce::String&)> notify;
    std::function<void()> onWhatsNew;
    Pill aboutPill { "About" };
    Pill statePill { "State" };
    Pill romsPill { "ROMs" };
    Pill updatePill { "Update", Pill::Kind::tinted };
    int pillsLeft = 0;
    juce::SharedResourcePointer<TolvoLook> look;
    juce::SharedResourcePointer<tolvo::updates::Checker> checker;
    tolvo::updates::Release release;

private:
    void startCheckIfDue();
};
