#pragma once

#include <juce_core/juce_core.h>

// Where state files go: the name a save proposes and the targets it refuses.
namespace tolvo::stateFiles
{
// The extension of state files.
inline constexpr const char* kExtension = ".tolvo";

// The file a chooser offers: the last file used when its folder still exists, else a state file
// named after the program in the last folder used, else in the home folder. Never a folder: a
// last path that names one (or a file without the extension) gives the program's name inside it
// (or beside it). lastUsed counts only as an absolute path ("/..." or "~/...").
juce::File proposed (const juce::String& lastUsed);

// Whether a save may write to f: it is no folder (nor any other kind of non-file).
bool canSaveTo (const juce::File& f);
} // namespace tolvo::stateFiles
