#pragma once

#include "shell/editor/WhatsNewBody.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The what's-new notice: a dim layer over the whole window with the card centred on it.
// Escape without modifiers or a press outside the card dismisses it.
class WhatsNew : public juce::Component
{
public:
    WhatsNew (const tolvo::updates::Release& release, std::function<void()> dismiss);

    // The notice for the newer release, recorded as shown; none when no newer release is known
    // (or the update check is off).
    static std::unique_ptr<WhatsNew> open (std::function<void()> dismiss);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    WhatsNewBody body;
    std::function<void()> dismiss;

private:
    void focusWhenShowing();
};
