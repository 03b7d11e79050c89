// The render tool's MIDI reading: the merged times, refusals and the block buffers.

#include "RenderToolSupport.h"

#include "tools/render/MidiCheck.h"
#include "tools/render/MidiInput.h"
#include "tools/render/Render.h"

#include <gtest/gtest.h>

namespace
{
using namespace tolvo::render;
using namespace tolvo::render::test;

// A round trip: the checker must accept a file that juce::MidiFile writes.
TEST (MidiInput, WhatTheFrameworkWritesPassesTheCheck)
{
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
    // Three events were added above; the fourth is the end-of-track event that JUCE writes to
    // close the track.
    EXPECT_EQ (written.events, 4u);
}

TEST (MidiInput, TimesAgreeWithTheFrameworksTempoMap)
{
    // Tempo changes in two tracks, notes in three, events sharing ticks across tracks.
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);
    // The fixed seed gives the same file on every run, so a mismatch can be reproduced.
    juce::Random random (808);
    for (int t = 0; t < 3; ++t)
    {
        juce::MidiMessageSequence seq;
        for (int i = 0; i < 60; ++i)
        {
            // Integer division rounds down to a multiple of 8 (1999 becomes 1992), leaving 250
            // possible ticks for 180 events, so shared ticks are certain.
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
    // With false, JUCE adds no note-offs of its own. The tracks repeat notes without releasing
    // them, so added ones would upset the count and the pairing by index below.
    ASSERT_TRUE (theirs.readFrom (in, false));
    theirs.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence merged;
    for (int t = 0; t < theirs.getNumTracks(); ++t)
        merged.addSequence (*theirs.getTrack (t), 0.0);
    // The sort is stable, so events on one tick stay in track order, which the comparison by index
    // relies on.
    merged.sort();
    // These pointers reach into merged, which must stay unchanged while they are in use.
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
    // The end time is taken from merged, not expected, so a meta event after the last note counts
    // towards the length.
    EXPECT_NEAR (ours.length, merged.getEndTime(), 1e-9);
}

TEST (MidiInput, FrameTimesAndRefusals)
{
    // 25 frames of 40 ticks: 1000 ticks a second, tempo events aside.
    Bytes track { 0x00, 0x99, 0x24, 0x64, 0x87, 0x68, 0xff, 0x51, 0x03, 0x01, 0x00, 0x00, 0x83, 0x74, 0x26, 0x64 };
    track.insert (track.end(), kEnd.begin(), kEnd.end());
    // In the division 0xe728 the high byte 0xe7 is -25 as a signed byte, for the frame rate, and
    // the low byte 0x28 is 40 ticks.
    const auto file = smf ({ track }, 1, 0xe728);
    const auto in = MidiInput::read (file.data(), file.size(), "f");
    ASSERT_EQ (in.events.size(), 2u);
    EXPECT_DOUBLE_EQ (in.events[0].seconds, 0.0);
    // The deltas 87 68 (7 * 128 + 104 = 1000) and 83 74 (3 * 128 + 116 = 500) add up to 1500
    // ticks. The second note has no status byte of its own: 0x99 carries over the tempo event.
    EXPECT_DOUBLE_EQ (in.events[1].seconds, 1.5);

    // After the 14-byte file header and 8-byte track header, the delta is byte 22 and the stray
    // 0x3c byte 23.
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
    // Positions never decrease, and the repeated ones check that events on one sample keep the
    // order they were added in.
    const int samples[] = { 0, 0, 5, 5, 511 };
    juce::MidiBuffer ours, theirs;
    for (int i = 0; i < 5; ++i)
    {
        appendInOrder (ours, messages[i], samples[i]);
        theirs.addEvent (messages[i], samples[i]);
    }
    EXPECT_EQ (ours.getNumEvents(), 5);
    // Compares the raw storage, so positions, sizes and message bytes must all match what addEvent
    // lays out, for messages of differing length.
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
