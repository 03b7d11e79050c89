#pragma once

#include "shell/MachineInfo.h"
#include "shell/files/ArtworkFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace tolvo
{
// What the shell's editor sees of the shell processor, and all it may do to it: the installed
// machine with the notes on its ROMs and artwork, and the commands that replace, reload or reset it.
// Message thread only.
class ShellControl
{
public:
    virtual ~ShellControl() = default;

    // Sends a change message after every install, artwork reload and machine left pending.
    virtual juce::ChangeBroadcaster& changes() = 0;

    // The installed machine's entry of tolvo::machines() and its processor; null while none is installed.
    virtual const MachineInfo* current() const = 0;
    virtual juce::AudioProcessor* machine() const = 0;
    // The machine a loaded state names while it cannot be built; empty when none waits.
    virtual juce::String pendingMachineId() const = 0;
    // The installed machine's optional ROMs that its ROM folder lacked, and what it does without them.
    virtual const std::vector<RomSpec>& missingOptionalRoms() const = 0;
    virtual juce::String romNote() const = 0;
    // What was found of the installed machine's artwork, and a count that moves each time the machine
    // is handed its artwork again.
    virtual juce::String artworkStatus() const = 0;
    virtual int artworkGeneration() const = 0;
    // The ROMs of info that its ROM folder does not hold now.
    virtual std::vector<RomSpec> missingRoms(const MachineInfo& info) = 0;

    // Switches to a known machine that is not installed and can be built.
    virtual void selectMachine(const juce::String& id) = 0;
    // Builds the pending machine from its ROM folder, gives it the pending state and installs it; false
    // when none waits or it still cannot be built.
    virtual bool installPending() = 0;
    // Installs a new instance of the installed machine; false when none is installed or its ROMs are missing.
    virtual bool resetMachine() = 0;
    // Rebuilds the installed machine, keeping its state, when the ROM folder now holds more of its
    // missing optional ROMs.
    virtual bool reloadWithRoms() = 0;
    // Hands the installed machine its artwork again when the artwork files changed.
    virtual bool reloadArtwork() = 0;
    // The same with what a search of the folder found (made elsewhere, e.g. off this thread).
    virtual bool useArtwork(const juce::File& folder, const romfolder::ArtworkFound& found) = 0;

    // The whole state, as a host would save it.
    virtual void saveState(juce::MemoryBlock& dest) = 0;
    // Gives a machine's saved state to the installed machine when it is info's, else to a new one of
    // info built from its ROM folder and installed; false when that cannot be built.
    virtual bool loadMachineState(const MachineInfo& info, const juce::MemoryBlock& state) = 0;
};

// Makes the shell's editor over a processor that is also its ShellControl.
using ShellEditorMaker = std::function<juce::AudioProcessorEditor*(juce::AudioProcessor&, ShellControl&)>;
} // namespace tolvo
