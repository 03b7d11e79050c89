#pragma once

#include "shell/MachineInfo.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tolvo
{
class ShellControl;
}

// The ROM prompt's card: which ROM is missing and where it was looked for, then two ways on:
// locate the ROM (a file, a zip or a folder, checked by size and SHA-1) or carry on without it.
// 760 px wide; its height follows its texts.
class RomPromptBody : public juce::Component
{
public:
    RomPromptBody (tolvo::ShellControl& shell, std::function<void (const juce::String&)> notify,
                   std::function<void()> dismiss);

    // The missing ROMs' names, joined with ", ".
    juce::String names() const;
    // Whether place (a folder) holds at least one of the missing ROMs, loose or in a zip.
    bool hasAny (const juce::File& place) const;
    // Opens the chooser; its answer goes to located().
    void locate();
    // Takes a located file or folder: checks it, files it and reloads the machine.
    void located (const juce::File& chosen);
    void fail (const juce::String& text);
    // Rebuilds the machine with the ROMs now found and tells the bar; false when nothing was rebuilt.
    bool reload (const juce::String& text);
    // Carries on without the ROM and asks no more for this machine.
    void useReducedMode();

    // Whether file passes the ROM check: copied into a fresh private temporary folder it is one of
    // specs (by size and SHA-1, also inside a zip). The folder is gone when this returns.
    static bool passesCheck (const juce::File& file, const std::vector<tolvo::RomSpec>& specs,
                             const juce::File& temporaryParent);

    // Lays the card out, drawing when given a graphics context; returns its height.
    int layout (juce::Graphics* g);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int kWidth = 760;

    tolvo::ShellControl& shell;
    const tolvo::MachineInfo* info;
    std::vector<tolvo::RomSpec> missing;
    std::function<void (const juce::String&)> notify;
    std::function<void()> dismiss;
    juce::File folder;
    bool artworkAbsent = false;
    juce::Rectangle<float> locateCard, useCard;
    int hover = 0;
    juce::String problem;
    Pill locatePill;
    Pill usePill;
    juce::Rectangle<int> locateBounds, useBounds;
    std::unique_ptr<FileChoice> chooser;
    // Where the ROM check makes its temporary folder.
    juce::File temporaryParent = juce::File::getSpecialLocation (juce::File::tempDirectory);

private:
    juce::String mode() const;
    void setHover (int h);
};
