#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvo::render
{
// Bounds of one MIDI file: real files stay far below them; the events' time conversion and
// merging stay linear up to them.
inline constexpr std::size_t kMaxMidiEvents = 2'000'000;
inline constexpr std::size_t kMaxTempoEvents = 100'000;
inline constexpr unsigned kMaxTracks = 32767; // the MIDI file reader's count is a signed 16-bit number

// What a strict walk over a standard MIDI file found: the first fault and where it is, or the
// counts of a sound file.
struct MidiCheck
{
    std::string fault;      // empty: the file is sound
    std::size_t offset = 0; // byte offset of the fault from the start of the file
    std::size_t events = 0; // every event of every track, end-of-track events included
    std::size_t tempoEvents = 0;

    bool ok() const { return fault.empty(); }
};

// Checks the header, every chunk and every event of every track before a lenient reader sees
// the file: no event cut by its track's end, no data byte without a status byte, no status
// byte in a message's data, each track closed by one end-of-track event, nothing left over; and
// nothing the MIDI file reader would read differently (a header longer than 6 bytes, more than
// kMaxTracks tracks).
MidiCheck checkMidiFile (const std::uint8_t* data, std::size_t size);
} // namespace tolvo::render
