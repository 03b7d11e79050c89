#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace tolvo::render
{
// The events of a standard MIDI file, every track merged in time order, times in seconds.
struct MidiInput
{
    struct Event
    {
        double seconds = 0.0;
        juce::MidiMessage message;
    };

    std::vector<Event> events; // without meta events
    double length = 0.0;       // the last event's time, meta events included

    // Checks the file's bytes with checkMidiFile, then reads them; throws Failure naming `name` and
    // the fault with its byte offset, or the bound the file goes beyond.
    static MidiInput read (const void* data, size_t size, const std::string& name);
};

// Appends an event at `sample`, not before any event already in the buffer: unlike
// MidiBuffer::addEvent, which searches from the buffer's start, a block of n events costs O(n).
void appendInOrder (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int sample);
} // namespace tolvo::render
