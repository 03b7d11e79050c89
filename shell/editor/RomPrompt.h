#pragma once

#include "shell/editor/RomPromptBody.h"

// The ROM prompt: a dim layer over the whole window with the card centred on it, shrunk to fit
// a small window. It takes no clicks of its own and stays until it is answered.
class RomPrompt : public juce::Component
{
public:
    RomPrompt (tolvo::ShellControl& shell, std::function<void (const juce::String&)> notify,
               std::function<void()> dismiss);

    void paint (juce::Graphics&) override;
    void resized() override;

    RomPromptBody body;
};
