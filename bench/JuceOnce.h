#pragma once

// JUCE started once for a benchmark process.

#include <juce_events/juce_events.h>

/** Starts JUCE's GUI support on the first call and keeps it to the end of the process: JUCE's shutdown list is
    a static made after a function's static, so an initialiser destroyed at exit would run the shutdown after
    that list is gone. */
inline void startJuce()
{
    static const auto* init = new juce::ScopedJuceInitialiser_GUI;
    juce::ignoreUnused(init);
}
