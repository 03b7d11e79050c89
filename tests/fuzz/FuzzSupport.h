#pragma once

// Shared set-up of the fuzz targets that reach the shell: the framework started once for the
// process, and a temporary home folder so that nothing touches the real one.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace tolvo::fuzz
{
// The framework is started on first use and never shut down: a shutdown at exit would run after
// some of the framework's own statics are gone (a double free). The home folder goes at exit.
inline juce::File scratchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::createTempFile("tolvo-fuzz");
        f.createDirectory();
        setenv("HOME", f.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", f.getChildFile("config").getFullPathName().toRawUTF8(), 1);
        juce::initialiseJuce_GUI();
        return f;
    }();
    static const bool cleanUp = std::atexit([] { folder.deleteRecursively(); }) == 0;
    juce::ignoreUnused(cleanUp);
    return folder;
}

inline juce::MemoryBlock block(const uint8_t* data, size_t size)
{
    return juce::MemoryBlock(data, size);
}
}
