#pragma once

#include <juce_core/juce_core.h>

namespace tolvo
{
// A new folder only this user can enter, made atomically under a unique name in parent (the
// system's temporary folder by default), and deleted with everything in it on destruction.
class PrivateFolder
{
public:
    explicit PrivateFolder(const juce::String& stem,
                           const juce::File& parent = juce::File::getSpecialLocation(juce::File::tempDirectory));
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // False when the folder could not be made.
    bool ok() const { return folder != juce::File(); }
    const juce::File& get() const { return folder; }

    // Copies source (a regular file, opened without waiting) to a new file of the folder; refuses a
    // name that exists already or is a link.
    bool copyIn(const juce::File& source, const juce::String& name) const;

private:
    juce::File folder;
};
}
