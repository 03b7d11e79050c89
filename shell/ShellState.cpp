#include "shell/ShellState.h"

#include "shell/StateCheck.h"

namespace tolvo::state
{
const juce::Identifier kStateType{"TOLVO"};
const juce::Identifier kVersion{"version"};
const juce::Identifier kSavedBy{"savedBy"};
const juce::Identifier kMachine{"machine"};
const juce::Identifier kMachineState{"state"};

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
