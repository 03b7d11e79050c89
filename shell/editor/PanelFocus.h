#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window part that hosts a machine's panel, as the parts inside it see it: they hand it what
// they put over the window, and the keyboard goes back to the panel when that is gone. Message
// thread only.
class PanelFocus
{
public:
    virtual ~PanelFocus() = default;

    // Calls for the panel's focus when transient (a call-out box or a dialog over the window) is deleted.
    virtual void focusPanelWhenGone (juce::Component& transient) = 0;
};
