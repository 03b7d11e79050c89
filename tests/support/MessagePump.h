#pragma once

// Runs the JUCE message queue from a test, which has no dispatch loop of its own.

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tolvo::test
{
// Dispatches pending messages until done() holds or timeoutMs have passed; returns done().
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    }
    return true;
}

// Dispatches whatever is pending now and what arrives within ms.
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}
} // namespace tolvo::test
