// The service scope's settings and procedure; its acquisition is in ScopeAcquisition.cpp.
#include "tr808/view/Scope.h"

namespace tr808::service
{
void Scope::setTimeBase (int index)
{
    set.timeBase = juce::jlimit (0, (int) kTimes.size() - 1, index);
}

void Scope::setVoltsPerDiv (int index)
{
    set.voltsPerDiv = juce::jlimit (0, (int) kVolts.size() - 1, index);
}

void Scope::setTrigger (int trigger)
{
    // Stored unchecked: in acquire a line above 15 gets a zero mask and never fires, and a value
    // below -2 matches no branch, so the trace is held.
    set.trigger = trigger;
}

void Scope::probeChosen (const juce::String& caption)
{
    chosen = caption;
    endProcedure();
}

void Scope::setUp (int trimmer, const juce::String& caption, Settings settings, bool test)
{
    chosen = caption;
    set = settings;
    running = trimmer;
    clapping = test;
    shown.low.clear();
    shown.high.clear();
    shown.reading = 0;
    // acquire skips a trigger edge at the position stored here; zero lets the edge shown last
    // appear again.
    shown.lastTrigger = 0;
}

void Scope::endProcedure()
{
    running = -1;
    clapping = false;
}
} // namespace tr808::service
