#pragma once

// The shell tests' way into the shell processor: states that the shell reaches only through a host or
// the file system (no machine installed, a machine left pending, notes on ROMs and artwork), and the
// machines it retired. Message thread only.

#include "shell/SlotParameter.h"
#include "shell/TolvoProcessor.h"

#include <memory>
#include <vector>

struct TolvoProcessorDoor
{
    static const tolvo::MachineInfo*& current (TolvoProcessor& p) { return p.installedInfo; }
    static std::unique_ptr<juce::AudioProcessor>& machine (TolvoProcessor& p) { return p.installed; }
    static std::vector<std::unique_ptr<juce::AudioProcessor>>& retired (TolvoProcessor& p) { return p.retired; }
    static juce::String& pendingMachineId (TolvoProcessor& p) { return p.pendingId; }
    static juce::MemoryBlock& pendingState (TolvoProcessor& p) { return p.pendingState; }
    static juce::String& romNote (TolvoProcessor& p) { return p.romText; }
    static juce::String& artworkStatus (TolvoProcessor& p) { return p.artworkText; }
    static int& artworkGeneration (TolvoProcessor& p) { return p.artworkCount; }
    static std::vector<tolvo::RomSpec>& missingOptionalRoms (TolvoProcessor& p) { return p.missingOptional; }

    // Retires the installed machine: the shell as it is while no machine can be built.
    static void retire (TolvoProcessor& p)
    {
        p.retired.push_back (std::move (p.installed));
        p.installedInfo = nullptr;
    }

    // Slot n (0-127), through the processor's parameters.
    static tolvo::SlotParameter& slot (TolvoProcessor& p, int n)
    {
        return dynamic_cast<tolvo::SlotParameter&> (*p.getParameters()[n]);
    }
};
