// The render tool's strict MIDI file check: every fault named with its offset, sound files passed.

#include "MidiBytes.h"

#include "tools/render/MidiCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace tolvo::render;
using namespace tolvo::render::test;

// Joins the parts in the order given, with nothing between them, so a test can put a foreign tag
// before a file's remainder or a further chunk after its end.
Bytes cat (std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const auto& p : parts)
        b.insert (b.end(), p.begin(), p.end());
    return b;
}

// 14 bytes of file header (tag, length and a body of 6) and 8 of track header (tag and length)
// come first.
constexpr size_t kTrack1 = 22; // the first track's first byte in a file made by smf()

TEST (MidiCheck, DamagedTracksAreRefusedWithTheFaultAndItsOffset)
{
    struct Case
    {
        Bytes track;
        const char* fault;
        size_t at; // from the track's first byte
    };
    // The expected offset depends on the fault. A cut or malformed event is reported at its status
    // byte, 1 after a one-byte delta time; a bad delta time at its own first byte; an overlong
    // length at the length's first byte; a misplaced status byte at that byte, as with 0x92 at 4.
    // Four bytes in a row with the top bit set call for a fifth, which makes the number too long.
    const Case cases[] = {
        { { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1 }, "a tempo event cut by the end of its track", 1 },
        { { 0x00, 0xff, 0x51, 0x02, 0x07, 0xa1, 0x00, 0xff, 0x2f, 0x00 }, "a tempo event of 2 bytes, not 3", 1 },
        { { 0x00, 0xff, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0xff, 0x2f, 0x00 }, "a tempo of 0 microseconds", 1 },
        { { 0x00, 0xff, 0x03, 0x05, 'a', 'b' }, "a meta event cut by the end of its track", 1 },
        { { 0x00, 0xff, 0x03, 0x80, 0x80, 0x80, 0x80, 0x00 }, "a meta event's length longer than four bytes", 3 },
        { { 0x00, 0xff, 0x2f }, "a meta event cut by the end of its track", 1 },
        { { 0x00, 0x3c, 0x64, 0x00, 0xff, 0x2f, 0x00 },
          "data byte 0x3C where the first status byte of track 1 belongs",
          1 },
        { { 0x00, 0x99, 0x24, 0xa4, 0x00, 0xff, 0x2f, 0x00 }, "status byte 0xA4 where a data byte belongs", 3 },
        { { 0x00, 0x99, 0x24 }, "a channel message cut by the end of its track", 1 },
        { { 0x00, 0xc9 }, "a channel message cut by the end of its track", 1 },
        { { 0x00, 0x99, 0x24, 0x64 }, "track 1 ends without its end-of-track event", 4 },
        { { 0x00, 0xff, 0x2f, 0x00, 0x00, 0x99, 0x24, 0x64 }, "bytes after the end-of-track event of track 1", 4 },
        { { 0x00, 0xff, 0x2f, 0x01, 0x00 }, "an end-of-track event with data", 1 },
        { { 0x80, 0x80, 0x80, 0x80, 0x00, 0xff, 0x2f, 0x00 }, "a delta time longer than four bytes", 0 },
        { { 0x00, 0x99, 0x24, 0x64, 0x81 }, "a delta time cut by the end of its track", 4 },
        { { 0x00, 0x99, 0x24, 0x64, 0x00 }, "a delta time without its event", 4 },
        { { 0x00, 0xf0, 0x02, 0x43, 0x12, 0x00, 0xff, 0x2f, 0x00 }, "without its closing 0xF7", 1 },
        { { 0x00, 0xf0, 0x03, 0x43, 0x92, 0xf7, 0x00, 0xff, 0x2f, 0x00 },
          "status byte 0x92 inside a system exclusive",
          4 },
        { { 0x00, 0xf0, 0x09, 0x43, 0xf7 }, "a system exclusive event cut by the end of its track", 1 },
        { { 0x00, 0xf7, 0x01, 0xf8, 0x00, 0xff, 0x2f, 0x00 }, "an escaped (0xF7) event", 1 },
        { { 0x00, 0xf8, 0x00, 0xff, 0x2f, 0x00 }, "status byte 0xF8, which a MIDI file cannot hold", 1 },
    };
    for (const auto& c : cases)
    {
        // smf() writes the body's real length into the track header, so a cut event runs out of
        // track while the chunk itself is whole. That keeps these rows apart from the file's own
        // "chunk cut" fault.
        const auto file = smf ({ c.track });
        const auto r = checkMidiFile (file.data(), file.size());
        // The rows hold only a part of the message, so this is a search; the offset below must
        // match exactly.
        EXPECT_NE (r.fault.find (c.fault), std::string::npos) << c.fault << " / " << r.fault;
        EXPECT_EQ (r.offset, kTrack1 + c.at) << c.fault;
    }
}

TEST (MidiCheck, DamagedFilesAreRefusedWithTheFaultAndItsOffset)
{
    const auto one = smf ({ kEnd });
    // The division's top bit selects frame timing: the high byte is then the negative frame rate
    // and the low byte the ticks a frame. 0xe928 is -23 and 40, and 0xe700 is -25 and 0.
    auto withDivision = [] (unsigned division) { return smf ({ kEnd }, 1, division); };
    auto cut = one;
    // The track header still promises 4 bytes where 3 are left, and the fault is placed at the
    // chunk's start, 14, not where the bytes run out.
    cut.resize (cut.size() - 1);
    auto threeOver = one;
    threeOver.insert (threeOver.end(), { 1, 2, 3 });
    auto shortHeader = one;
    // Byte 7 is the low byte of the header's big-endian length, so this turns 6 into 5 and leaves
    // the other bytes as they were.
    shortHeader[7] = 5;
    // A longer header hides its extra bytes from the checker but not from the framework's reader,
    // which reads six and takes the rest for the first track; and it reads the track count signed.
    auto longHeader = one;
    longHeader[7] = 7;
    // The seventh header byte goes in at 14, just before the first track, so the file really has
    // the length its header states.
    longHeader.insert (longHeader.begin() + 14, 0);
    auto negativeTracks = one;
    // Bytes 10 and 11 hold the track count, high byte first: 0x8000 is 32768, or -32768 to a
    // reader that takes it as signed.
    negativeTracks[10] = 0x80;
    negativeTracks[11] = 0x00;
    struct Case
    {
        Bytes file;
        const char* fault;
        size_t at;
    };
    // Header faults are placed at the field concerned: 4 for the length, 8 for the format, 10 for
    // the track count, 12 for the division. Faults past the last promised chunk are placed where
    // the surplus begins: 26 for the stray bytes, 38 for the third track. The empty file's data
    // pointer may be null, so its size must be looked at before any byte is read.
    const Case cases[] = {
        { {}, "no MThd header", 0 },
        { Bytes (one.begin(), one.begin() + 13), "no MThd header", 0 },
        { cat ({ Bytes { 'R', 'I', 'F', 'F' }, Bytes (one.begin() + 4, one.end()) }), "no MThd header", 0 },
        { shortHeader, "a header of 5 bytes, not 6", 4 },
        { longHeader, "a header of 7 bytes, not 6", 4 },
        { negativeTracks, "32768 tracks, more than 32767", 10 },
        { smf ({ kEnd }, 3), "format 3, not 0, 1 or 2", 8 },
        { smf ({}), "no tracks", 10 },
        { smf ({ kEnd, kEnd }, 0), "format 0 with 2 tracks", 10 },
        { withDivision (0), "0 ticks a quarter note", 12 },
        { withDivision (0xe700), "0 ticks a frame", 12 },
        { withDivision (0xe928), "23 frames a second, not 24, 25, 29 or 30", 12 },
        { cut, "a chunk cut by the end of the file", 14 },
        { threeOver, "3 stray bytes after the last chunk", one.size() },
        { cat ({ smf ({ kEnd, kEnd }), Bytes { 'M', 'T', 'r', 'k', 0, 0, 0, 4 }, kEnd }),
          "more tracks than the header's 2", smf ({ kEnd, kEnd }).size() },
    };
    for (const auto& c : cases)
    {
        const auto r = checkMidiFile (c.file.data(), c.file.size());
        EXPECT_NE (r.fault.find (c.fault), std::string::npos) << c.fault << " / " << r.fault;
        EXPECT_EQ (r.offset, c.at) << c.fault;
    }
    // 24 frames a second is fine: that row's fault must be none.
    const auto smpte = withDivision (0xe828);
    EXPECT_TRUE (checkMidiFile (smpte.data(), smpte.size()).ok());

    // The header promises two tracks, the file holds one.
    auto missing = smf ({ kEnd });
    // Only the count's low byte changes. The lack of a second track shows when the chunks run out,
    // so the offset is the end of the file.
    missing[11] = 2;
    const auto r = checkMidiFile (missing.data(), missing.size());
    EXPECT_EQ (r.fault, "1 of the header's 2 tracks");
    EXPECT_EQ (r.offset, missing.size());
}

TEST (MidiCheck, SoundFilesPassWithTheirCounts)
{
    // Running status across a meta event, an unknown chunk, a sysex, a program change.
    const Bytes track {
        0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0x99, 0x24, 0x64, 0x00, 0xff, 0x01, 0x01, 'x',
        0x10, 0x26, 0x64, 0x00, 0xf0, 0x03, 0x43, 0x12, 0xf7, 0x00, 0xc9, 0x05, 0x00, 0xff, 0x2f, 0x00
    };
    // The unknown chunk follows the last track and must be stepped over by its length of 2,
    // without counting towards the header's one track.
    const auto file = cat ({ smf ({ track }), Bytes { 'X', 'y', 'z', 'w', 0, 0, 0, 2, 9, 9 } });
    const auto r = checkMidiFile (file.data(), file.size());
    EXPECT_TRUE (r.ok()) << r.fault << " at " << r.offset;
    // Tempo, note, text, the note 0x26 under the running status 0x99, system exclusive, program
    // change and end of track: the meta events and the end count too.
    EXPECT_EQ (r.events, 7u);
    EXPECT_EQ (r.tempoEvents, 1u);
}

TEST (MidiCheck, EventAndTempoBoundsAreRefused)
{
    // Makes one track of n like events, each at delta time 0, and closes it with an end-of-track
    // event that counts as an event but not as a tempo.
    const auto events = [] (size_t n, bool tempo)
    {
        Bytes t;
        for (size_t i = 0; i < n; ++i)
            if (tempo)
                t.insert (t.end(), { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 });
            else
                t.insert (t.end(), { 0x00, 0x99, 0x24, 0x64 });
        t.insert (t.end(), kEnd.begin(), kEnd.end());
        return smf ({ t });
    };
    struct Case
    {
        size_t n;
        bool tempo;
        const char* fault;
    };
    // The closing event explains the uneven bounds: kMaxMidiEvents - 1 notes and the end just
    // reach the event limit, and one more note passes it. Tempo events have a limit of their own,
    // which the end does not touch, so kMaxTempoEvents of them still pass.
    const Case cases[] = {
        { kMaxMidiEvents - 1, false, "" },
        { kMaxMidiEvents, false, "more than 2000000 events" },
        { kMaxTempoEvents, true, "" },
        { kMaxTempoEvents + 1, true, "more than 100000 tempo events" },
    };
    for (const auto& c : cases)
    {
        const auto file = events (c.n, c.tempo);
        // The whole text is compared here, as a search for the passing rows' empty string would
        // succeed in any fault.
        EXPECT_EQ (checkMidiFile (file.data(), file.size()).fault, c.fault) << c.n;
    }
}
} // namespace
