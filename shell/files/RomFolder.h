#pragma once

#include "shell/MachineInfo.h"

namespace tolvo::romfolder
{
// The ROMs of specs found in the folder (loose files at any depth, or zip archive entries),
// known by size and SHA-1 alone. Specs not found are appended to missing when it is given.
// cutShort (when given) tells whether the walk stopped at its bounds (a folder too large to
// search in time) before it had looked at every file.
RomSet load(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing,
            bool* cutShort = nullptr);

// Whether load could find one of specs in this file: its size is a spec's, or it is a zip archive
// small enough to be opened.
bool mightHold(const juce::File& file, const std::vector<RomSpec>& specs);

// Zip archives this large or larger are not opened.
inline constexpr juce::int64 kMaxArchiveSize = 268435456;

// A zip entry's name as a safe relative path: no empty, "." or ".." parts, "/" separators.
juce::String safeEntryPath(const juce::String& name);
}
