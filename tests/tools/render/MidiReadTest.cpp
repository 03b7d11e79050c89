// The render tool's MIDI reading: the strict structure check, the merged times, the block buffers.

#include "RenderToolSupport.h"

#include "tools/render/MidiCheck.h"
#include "tools/render/MidiInput.h"
#include "tools/render/Render.h"

#include <gtest/gtest.h>

namespace
{
using namespace tolvo::render;
using namespace tolvo::render::test;

Bytes cat (std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const auto& p : parts)
        b.insert (b.end(), p.begin(), p.end());
    return b;
}

constexpr size_t kTrack1 = 22; // the first track's first byte in a file made by smf()

TEST (MidiCheck, DamagedTracksAreRefusedWithTheFaultAndItsOffset)
{
    struct Case
    {
        Bytes track;
        const char* fault;
        size_t at; // from the track's first byte
    };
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
        const auto file = smf ({ c.track });
        const auto r = checkMidiFile (file.data(), file.size());
        EXPECT_NE (r.fault.find (c.fault), std::string::npos) << c.fault << " / " << r.fault;
        EXPECT_EQ (r.offset, kTrack1 + c.at) << c.fault;
    }
}

TEST (MidiCheck, DamagedFilesAreRefusedWithTheFaultAndItsOffset)
{
    const auto one = smf ({ kEnd });
    auto withDivision = [] (unsigned division) { return smf ({ kEnd }, 1, division); };
    auto cut = one;
    cut.resize (cut.size() - 1);
    auto threeOver = one;
    threeOver.insert (threeOver.end(), { 1, 2, 3 });
    auto shortHeader = one;
    shortHeader[7] = 5;
    struct Case
    {
        Bytes file;
        const char* fault;
        size_t at;
    };
    const Case cases[] = {
        { {}, "no MThd header", 0 },
        { Bytes (one.begin(), one.begin() + 13), "no MThd header", 0 },
        { cat ({ Bytes { 'R', 'I', 'F', 'F' }, Bytes (one.begin() + 4, one.end()) }), "no MThd header", 0 },
        { shortHeader, "a header of 5 bytes, not 6", 4 },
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
    const auto file = cat ({ smf ({ track }), Bytes { 'X', 'y', 'z', 'w', 0, 0, 0, 2, 9, 9 } });
    const auto r = checkMidiFile (file.data(), file.size());
    EXPECT_TRUE (r.ok()) << r.fault << " at " << r.offset;
    EXPECT_EQ (r.events, 7u);
    EXPECT_EQ (r.tempoEvents, 1u);

    // What the framework writes.
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 0);
    seq.addEvent (juce::MidiMessage::noteOn (10, 36, juce::uint8 (100)), 10);
    seq.addEvent (juce::MidiMessage::noteOff (10, 36), 70);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);
    midi.addTrack (seq);
    juce::MemoryOutputStream out;
    midi.writeTo (out);
    const auto written = checkMidiFile (static_cast<const std::uint8_t*> (out.getData()), out.getDataSize());
    EXPECT_TRUE (written.ok()) << written.fault << " at " << written.offset;
    EXPECT_EQ (written.events, 4u);
}

TEST (MidiCheck, EventAndTempoBoundsAreRefused)
{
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
    const Case cases[] = {
        { kMaxMidiEvents - 1, false, "" },
        { kMaxMidiEvents, false, "more than 2000000 events" },
        { kMaxTempoEvents, true, "" },
        { kMaxTempoEvents + 1, true, "more than 100000 tempo events" },
    };
    for (const auto& c : cases)
    {
        const auto file = events (c.n, c.tempo);
        EXPECT_EQ (checkMidiFile (file.data(), file.size()).fault, c.fault) << c.n;
    }
}

TEST (MidiInput, TimesAgreeWithTheFrameworksTempoMap)
{
    // Tempo changes in two tracks, notes in three, events sharing ticks across tracks.
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);
    juce::Random random (808);
    for (int t = 0; t < 3; ++t)
    {
        juce::MidiMessageSequence seq;
        for (int i = 0; i < 60; ++i)
        {
            const double tick = double (random.nextInt (2000) / 8 * 8);
            if (t < 2 && i % 6 == 0)
                seq.addEvent (juce::MidiMessage::tempoMetaEvent (200000 + random.nextInt (600000)), tick);
            else
                seq.addEvent (juce::MidiMessage::noteOn (10, 36 + t, juce::uint8 (1 + random.nextInt (120))), tick);
        }
        seq.sort();
        midi.addTrack (seq);
    }
    juce::MemoryOutputStream out;
    midi.writeTo (out);

    const auto ours = MidiInput::read (out.getData(), out.getDataSize(), "test");
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MidiFile theirs;
    ASSERT_TRUE (theirs.readFrom (in, false));
    theirs.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence merged;
    for (int t = 0; t < theirs.getNumTracks(); ++t)
        merged.addSequence (*theirs.getTrack (t), 0.0);
    merged.sort();
    std::vector<const juce::MidiMessage*> expected;
    for (const auto* e : merged)
        if (! e->message.isMetaEvent())
            expected.push_back (&e->message);

    ASSERT_EQ (ours.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (ours.events[i].seconds, expected[i]->getTimeStamp(), 1e-9) << i;
        EXPECT_EQ (ours.events[i].message.getDescription(), expected[i]->getDescription()) << i;
    }
    EXPECT_NEAR (ours.length, merged.getEndTime(), 1e-9);
}

TEST (MidiInput, FrameTimesAndRefusals)
{
    // 25 frames of 40 ticks: 1000 ticks a second, tempo events aside.
    Bytes track { 0x00, 0x99, 0x24, 0x64, 0x87, 0x68, 0xff, 0x51, 0x03, 0x01, 0x00, 0x00, 0x83, 0x74, 0x26, 0x64 };
    track.insert (track.end(), kEnd.begin(), kEnd.end());
    const auto file = smf ({ track }, 1, 0xe728);
    const auto in = MidiInput::read (file.data(), file.size(), "f");
    ASSERT_EQ (in.events.size(), 2u);
    EXPECT_DOUBLE_EQ (in.events[0].seconds, 0.0);
    EXPECT_DOUBLE_EQ (in.events[1].seconds, 1.5);

    const auto bad = smf ({ { 0x00, 0x3c, 0x64 } });
    try
    {
        MidiInput::read (bad.data(), bad.size(), "the MIDI file x.mid");
        FAIL() << "read a damaged file";
    }
    catch (const Failure& e)
    {
        EXPECT_EQ (std::string (e.what()),
                   "the MIDI file x.mid: data byte 0x3C where the first status byte of track 1 belongs at byte 23");
    }
}

TEST (MidiInput, BlocksFilledInOrderReadBackAsAdded)
{
    const juce::MidiMessage messages[] = { juce::MidiMessage::noteOn (10, 36, juce::uint8 (100)),
                                           juce::MidiMessage::noteOn (10, 38, juce::uint8 (60)),
                                           juce::MidiMessage::programChange (3, 7),
                                           juce::MidiMessage::createSysExMessage ("\x43\x12\x00", 3),
                                           juce::MidiMessage::noteOff (10, 36) };
    const int samples[] = { 0, 0, 5, 5, 511 };
    juce::MidiBuffer ours, theirs;
    for (int i = 0; i < 5; ++i)
    {
        appendInOrder (ours, messages[i], samples[i]);
        theirs.addEvent (messages[i], samples[i]);
    }
    EXPECT_EQ (ours.getNumEvents(), 5);
    EXPECT_EQ (ours.data, theirs.data);
    int i = 0;
    for (const auto meta : ours)
    {
        EXPECT_EQ (meta.samplePosition, samples[i]);
        EXPECT_EQ (meta.getMessage().getDescription(), messages[i].getDescription());
        ++i;
    }
}
} // namespace
