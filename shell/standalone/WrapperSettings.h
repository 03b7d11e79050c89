#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The standalone wrapper's own settings file ("~/.config/mv-beatbox-1.settings": the audio set-up,
// the last state, the window's place), checked by the shell's bounded readers before the
// framework's properties reader sees it.
namespace tolvo::standalone
{
// Larger files are set aside: room for the largest state the shell accepts, Base64-encoded.
inline constexpr juce::int64 kMaxSettingsBytes = 24 << 20;

// A stored window place further out than this is forgotten.
inline constexpr int kMaxWindowPlace = 1 << 20;

juce::PropertiesFile::Options settingsOptions();

// Whether the file's bytes are a settings file the framework may read: plain XML within bounds,
// every value that reads as XML plain XML too, and the saved state ("filterState") a value tree
// that passes the shell's state check.
bool isSafeSettingsFile (const juce::File& file);

// Opens the settings file; one that exists and fails the check, or is no regular file, is first
// renamed to the shell's free aside name (or, when that fails, not read), so the application starts with defaults.
// A stored window place that is no whole number within kMaxWindowPlace is removed.
// aside receives the new name of a file that was set aside.
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file, juce::File* aside = nullptr);
} // namespace tolvo::standalone
