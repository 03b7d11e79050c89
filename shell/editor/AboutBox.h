#pragma once

#include "shell/MachineInfo.h"
#include "shell/editor/Check.h"
#include "shell/editor/TolvoLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The About call-out: the build, the machine, the licence, the ROM folder, notes and the
// disclaimer, then seven links and the daily update-check switch. 408 px wide.
class AboutBox : public juce::Component
{
public:
    AboutBox (const tolvo::MachineInfo& info, const juce::String& notes);
    ~AboutBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::SharedResourcePointer<TolvoLook> look;
    juce::String text;
    juce::HyperlinkButton folderLink, guideLink, siteLink, helpLink, forumLink, creditsLink, sourceLink;
    juce::Array<juce::Component*> links;
    Check updateSwitch { "Check for updates once a day" };
    int textHeight = 0;
};
