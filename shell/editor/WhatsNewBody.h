#pragma once

#include "shell/Updates.h"
#include "shell/editor/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The what's-new card: the release, the installed version, up to five changes and the buttons
// Download, Remind me later and Skip this version. 600 px wide; its height follows its texts.
class WhatsNewBody : public juce::Component
{
public:
    WhatsNewBody (const tolvo::updates::Release& release, std::function<void()> dismiss);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Lays the card out, drawing when given a graphics context; returns the card's height.
    int layout (juce::Graphics* g);

    static constexpr int kWidth = 600;
    static constexpr int kShownChanges = 5;

    juce::String version, url;
    std::vector<tolvo::updates::Change> changes;
    std::function<void()> dismiss;
    Pill downloadPill { "Download", Pill::Kind::primary };
    Pill remindPill { "Remind me later" };
    Pill skipPill { "Skip this version" };
    int buttonsY = 0;
};
