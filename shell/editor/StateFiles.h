#pragma once

#include <juce_core/juce_core.h>

namespace tolvo
{
class ShellControl;
}

// Where state files go, the name a save proposes and the targets it refuses; saving and loading
// them for the State call-out and the standalone application's Options menu alike.
namespace tolvo::stateFiles
{
// The extension of state files.
inline constexpr const char* kExtension = ".tolvo";

// The file a chooser offers: the last file used when its folder still exists (with the extension
// added when it has none), else a state file named after the program in the last folder used, else
// in the documents folder (see documentsFolder). Never a folder: a last path that names one gives
// the program's name inside it. lastUsed counts only as an absolute path ("/..." or "~/...").
juce::File proposed (const juce::String& lastUsed);

// The user's documents folder when it exists (on Linux the XDG documents folder named in
// user-dirs.dirs, else ~/Documents), else the home folder.
juce::File documentsFolder();

// Whether a save may write to f: it is no folder (nor any other kind of non-file).
bool canSaveTo (const juce::File& f);

// Writes the shell's whole state to f, replacing it only when every byte is written; the
// sentence that tells the problem, empty on success.
juce::String save (tolvo::ShellControl& shell, const juce::File& f);

// Loads a state file into the shell (switching machines when it belongs to another); the
// sentence that tells the problem, empty on success. A file that is no saved state changes nothing.
juce::String load (tolvo::ShellControl& shell, const juce::File& f);

// Larger files are not read.
inline constexpr juce::int64 kMaxFileBytes = 268435456;
} // namespace tolvo::stateFiles
