#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// The shell's saved state: one value tree of kStateType with the layout's version, the version of
// the program that saved it, the machine's id and that machine's own state bytes. Any thread.
namespace tolvo::state
{
// The tree's type and property names.
extern const juce::Identifier kStateType, kVersion, kSavedBy, kMachine, kMachineState;

// Replaces dest with the shell state: the layout's version and this program's; with a machine id,
// also that id and the machine's own state bytes.
void writeShellState(juce::MemoryBlock& dest, const juce::String& machineId, const juce::MemoryBlock& machineState);

// The shell state tree held in bytes from a host or a file; an invalid tree when the bytes are not
// one whose counts and lengths the bounded check accepts, or not of kStateType.
juce::ValueTree readShellState(const void* data, std::size_t size);
}
