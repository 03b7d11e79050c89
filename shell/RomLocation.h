#pragma once

#include <juce_core/juce_core.h>

// Where each machine's ROM folder is: the folder the user picked, kept in the shell's settings, else
// the default. Any thread, one settings object at a time (see settings()).
namespace tolvo::romfolder
{
// "ROMs" in the per-user support folder; not created here.
juce::File defaultLocation();

// The machine's folder: "romFolder." + id, else "romFolder", else the default. Only stored values
// beginning with "~" or "/" count.
juce::File location(const juce::String& id);

// The last folder the user picked ("romFolder"), else the default.
juce::File lastChosen();

// Remembers a folder the user picked, for this machine and as the last one chosen.
void setLocation(const juce::String& id, const juce::File& folder);

// Remembers the folder for this machine unless it already has a key of its own.
void keepLocation(const juce::String& id, const juce::File& folder);
}
