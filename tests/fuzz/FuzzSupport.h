#pragma once

// Shared set-up of the fuzz targets that reach the shell: the framework started once, and a
// temporary home folder so that nothing touches the real one.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace tolvo::fuzz
{
inline juce::File scratchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::createTempFile("tolvo-fuzz");
        f.createDirectory();
        setenv("HOME", f.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", f.getChildFile("config").getFullPathName().toRawUTF8(), 1);
        static juce::ScopedJuceInitialiser_GUI framework;
        return f;
    }();
    return folder;
}

inline juce::MemoryBlock block(const uint8_t* data, size_t size)
{
    return juce::MemoryBlock(data, size);
}
}
