#include "tools/render/MidiInput.h"

#include "tools/render/Failure.h"
#include "tools/render/MidiCheck.h"

#include <algorithm>
#include <cstring>

namespace tolvo::render
{
MidiInput MidiInput::read (const void* data, size_t size, const std::string& name)
{
    const auto check = checkMidiFile (static_cast<const std::uint8_t*> (data), size);
    if (! check.ok())
        throw Failure (name + ": " + check.fault + " at byte " + std::to_string (check.offset));

    juce::MemoryInputStream in (data, size, false);
    juce::MidiFile file;
    if (! file.readFrom (in, false) || file.getTimeFormat() == 0)
        throw Failure (name + " is not a standard MIDI file");

    // The tracks merged once: each is in tick order, and a stable sort keeps the earlier track's
    // event first where two share a tick.
    struct Ticked
    {
        double tick;
        const juce::MidiMessage* message;
    };
    std::vector<Ticked> merged;
    merged.reserve (check.events);
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* e : *file.getTrack (t))
            merged.push_back ({ e->message.getTimeStamp(), &e->message });
    std::stable_sort (merged.begin(), merged.end(), [] (const Ticked& a, const Ticked& b) { return a.tick < b.tick; });

    // Ticks to seconds in one pass: the time at the last tempo change plus the ticks since it.
    const int format = file.getTimeFormat();
    const bool frames = format < 0;
    const double tickLength = frames ? 1.0 / (-(format >> 8) * (format & 0xff)) : 1.0 / (format & 0x7fff);
    double secondsPerTick = frames ? tickLength : 0.5 * tickLength;
    double baseTick = 0.0, baseSeconds = 0.0;

    MidiInput result;
    result.events.reserve (merged.size());
    for (const auto& [tick, message] : merged)
    {
        const double seconds = baseSeconds + (tick - baseTick) * secondsPerTick;
        result.length = std::max (result.length, seconds);
        if (message->isTempoMetaEvent() && ! frames)
        {
            baseTick = tick;
            baseSeconds = seconds;
            secondsPerTick = tickLength * message->getTempoSecondsPerQuarterNote();
        }
        if (! message->isMetaEvent())
            result.events.push_back ({ seconds, *message });
    }
    return result;
}

void appendInOrder (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int sample)
{
    // The buffer's own layout: the sample position, the size, the bytes.
    const int size = message.getRawDataSize();
    if (size <= 0 || size > 0xffff)
        return;
    const auto position = juce::int32 (sample);
    const auto length = juce::uint16 (size);
    auto& data = buffer.data;
    const int at = data.size();
    data.insertMultiple (at, 0, int (sizeof (position) + sizeof (length)) + size);
    auto* d = data.begin() + at;
    std::memcpy (d, &position, sizeof (position));
    std::memcpy (d + sizeof (position), &length, sizeof (length));
    std::memcpy (d + sizeof (position) + sizeof (length), message.getRawData(), static_cast<size_t> (size));
}
} // namespace tolvo::render
