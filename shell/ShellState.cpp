#include "shell/ShellState.h"

#include "shell/BuildInfo.h"
#include "shell/StateCheck.h"

namespace tolvo::state
{
const juce::Identifier kStateType{"TOLVO"};
const juce::Identifier kVersion{"version"};
const juce::Identifier kSavedBy{"savedBy"};
const juce::Identifier kMachine{"machine"};
const juce::Identifier kMachineState{"state"};

void writeShellState(juce::MemoryBlock& dest, const juce::String& machineId, const juce::MemoryBlock& machineState)
{
    juce::ValueTree tree(kStateType);
    tree.setProperty(kVersion, 1, nullptr);
    tree.setProperty(kSavedBy, build::kVersion, nullptr);
    if (machineId.isNotEmpty())
    {
        tree.setProperty(kMachine, machineId, nullptr);
        tree.setProperty(kMachineState, machineState, nullptr);
    }
    dest.reset();
    juce::MemoryOutputStream out(dest, false);
    tree.writeToStream(out);
}

juce::ValueTree readShellState(const void* data, std::size_t size)
{
    // Hosts, files and the wrapper's Load menu hand us these bytes: check their shape before
    // the framework's reader, which trusts counts and sizes, sees them.
    if (data == nullptr || size == 0 || !isSafeValueTree(data, size))
        return {};
    auto tree = juce::ValueTree::readFromData(data, size);
    if (!tree.isValid() || tree.getType() != kStateType)
        return {};
    return tree;
}
}
