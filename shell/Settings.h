#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tolvo
{
// A fresh properties object on the shell's settings file "Tolvo.settings", already read. The caller
// owns it; releasing it writes any unsaved change. From this call until the object is released the
// process-wide settings lock is held, so no save drops a key another thread saved in between; a
// thread must therefore release one object before it asks for the next. The object starts no save
// timer: writers call saveIfNeeded() at once (or let the release save).
std::unique_ptr<juce::PropertiesFile> settings();

// A settings file that is larger, is not valid UTF-8 or is not the plain XML this program writes
// (at most 1000 elements, 16 deep) reads as empty: it is renamed to "Tolvo.settings.bad" (or, when
// that is taken, "Tolvo.settings.bad.2", ".bad.3" ..., so earlier ones are kept) and the next save
// writes a clean file.
inline constexpr juce::int64 kMaxSettingsBytes = 1 << 20;

// Where a bad settings file is set aside: name + ".bad", else ".bad.2", ".bad.3" ... so that earlier
// ones are kept; none when every name up to kMaxAside is taken.
inline constexpr int kMaxAside = 100;
juce::File asideName(const juce::File& file);

// The file settings() opens.
juce::File settingsFile();

// Whether the user has answered the missing-ROM prompt of a machine ("romPromptAnswered." + id).
bool romPromptAnswered(const juce::String& id);
void setRomPromptAnswered(const juce::String& id, bool answered);
}
