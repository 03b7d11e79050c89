#pragma once

#include "shell/MachineInfo.h"
#include "shell/editor/Check.h"
#include "shell/editor/TolvoLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The About call-out: the build, the machine, the licence, the ROM folder, notes and the
// disclaimer, then seven links and the daily update-check switch (and a line when a link could
// not be opened). 408 px wide.
class AboutBox : public juce::Component
{
public:
    AboutBox (const tolvo::MachineInfo& info, const juce::String& notes);
    ~AboutBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // After a link or the folder failed to open for want of the system's opener: says so in one
    // line under the switch.
    void opened (bool ok);

    juce::SharedResourcePointer<TolvoLook> look;
    juce::String text;
    juce::String problem; // that line, empty until then
    juce::HyperlinkButton folderLink, guideLink, siteLink, helpLink, forumLink, creditsLink, sourceLink;
    juce::Array<juce::Component*> links;
    Check updateSwitch { "Check for updates once a day" };
    int textHeight = 0;
};
