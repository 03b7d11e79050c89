// The audio road: MIDI to trigger lines, block-size independence, the sequencer on its clocks,
// host sync, power and MULTI OUT.

#include "ProcessorRig.h"

namespace
{
using tr808::test::makeProcessor;
using tr808::test::run;

TEST(AudioRoad, NoteRaisesItsLineAtItsSampleForTheHold)
{
    auto p = makeProcessor(nullptr, 48000.0, 1);
    ASSERT_EQ(p->triggerHold(), 57);
    // One-sample blocks: the line word is up from the note's sample for 57 samples.
    run(*p, 10, 1);
    EXPECT_EQ(p->midiLines, 0);
    run(*p, 1, 1, {{0, 36, 90}});
    EXPECT_EQ(p->midiLines, 0x001);
    EXPECT_EQ(p->midiPulse, 56);
    run(*p, 55, 1);
    EXPECT_EQ(p->midiLines, 0x001);
    run(*p, 1, 1);
    EXPECT_EQ(p->midiPulse, 0);
    EXPECT_EQ(p->midiLines, 0);

    // In a block: the note at sample 10 of 64 leaves 57 - 54 samples of its pulse.
    run(*p, 64, 64, {{10, 36, 90}});
    EXPECT_EQ(p->midiPulse, 57 - 54);
}

TEST(AudioRoad, AccentChordsAndNewEdges)
{
    auto p = makeProcessor();
    struct Case
    {
        std::vector<tr808::test::Note> notes;
        std::uint16_t lines;
    };
    const Case cases[] = {
        {{{0, 36, 100}}, 0x801},               // velocity 100 accents
        {{{0, 36, 99}}, 0x001},                // 99 does not
        {{{0, 36, 90}, {0, 38, 90}}, 0x003},   // same sample: one chord
        {{{0, 36, 90}, {5, 42, 90}}, 0x401},   // within 0.2 ms: joins the chord
        {{{0, 36, 90}, {48, 38, 90}}, 0x002},  // 1 ms later: a new pulse with its own lines
        {{{0, 60, 127}}, 0x000},               // not in the map
    };
    for (const auto& c : cases)
    {
        run(*p, 200, 200); // let any pulse end
        run(*p, 50, 50, c.notes);
        EXPECT_EQ(p->midiLines, c.lines) << c.notes.size() << " notes, first " << c.notes[0].note;
    }
}

TEST(AudioRoad, NoteOffChangesNothingAndControllersMoveKnobs)
{
    auto p = makeProcessor();
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, juce::uint8(90)), 0);
    midi.addEvent(juce::MidiMessage::noteOff(1, 36), 1);
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 24, 127), 2); // bd_level
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 7, 0), 3);    // volume
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 1, 64), 4);   // not in the map
    p->processBlock(buffer, midi);
    EXPECT_EQ(p->midiPulse, 57 - 32); // the note-off did not shorten the pulse
    EXPECT_EQ(p->midiLines, 0x001);
    EXPECT_EQ(p->parameters.getParameter("bd_level")->getValue(), 1.0f);
    EXPECT_EQ(p->parameters.getParameter("volume")->getValue(), 0.0f);
    EXPECT_EQ(midi.getNumEvents(), 5); // left as it came
}

TEST(AudioRoad, BitIdenticalForAnyBlockSizeAndWorkers)
{
    const std::vector<tr808::test::Note> notes{{100, 36, 110}, {1500, 38, 80}, {1500, 42, 80}, {3000, 39, 100}};
    const int total = 4800;
    std::vector<float> reference;
    struct Case
    {
        int block;
        const char* workers;
    };
    for (const Case c : {Case{512, "0"}, Case{1, "0"}, Case{64, "4"}, Case{4096, "0"}, Case{512, "4"}})
    {
        tr808::test::ScopedEnv env("TR808_WORKERS", c.workers);
        auto p = makeProcessor(nullptr, 48000.0, c.block);
        const auto out = run(*p, total, c.block, notes);
        if (reference.empty())
        {
            reference = out;
            EXPECT_GT(tr808::test::peak(out), 0.01f);
            continue;
        }
        ASSERT_EQ(out.size(), reference.size());
        size_t differ = 0;
        for (size_t i = 0; i < out.size(); ++i)
            differ += std::memcmp(&out[i], &reference[i], sizeof(float)) != 0;
        EXPECT_EQ(differ, 0u) << "block " << c.block << ", workers " << c.workers;
    }
}

TEST(AudioRoad, SequencerStrobesFollowTheTempoClock)
{
    const auto rom = tr808::test::sixteenthsProgram();
    const int block = 16;
    auto p = makeProcessor(&rom, 48000.0, block);
    p->pushKey(17, true);
    p->pushKey(17, false);
    std::vector<int> strobes; // the block in which each strobe fell
    int seen = p->machine.strobes;
    for (int b = 0; b < 48000 * 4 / 10 / block; ++b) // 400 ms
    {
        run(*p, block, block);
        if (p->machine.strobes != seen)
        {
            seen = p->machine.strobes;
            strobes.push_back(b * block);
            EXPECT_EQ(p->cpuPulse > 0 ? p->machine.lines & 0x001 : 1, 0x001);
        }
    }
    ASSERT_GE(strobes.size(), 3u);
    EXPECT_GE(strobes[0], 48 * 9); // after the 9 ms start hold
    for (size_t i = 1; i < strobes.size(); ++i)
        EXPECT_NEAR(strobes[i] - strobes[i - 1], 6000, block) << i; // 125 ms at 120 BPM
}

// A host transport at a fixed tempo from quarter-note 0.
struct FakeHost : juce::AudioPlayHead
{
    double bpm = 120.0;
    juce::int64 sample = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setIsPlaying(true);
        info.setPpqPosition(double(sample) / 48000.0 * bpm / 60.0);
        return info;
    }
};

TEST(AudioRoad, SyncedClockFollowsTheHostTwoMillisecondsLate)
{
    const auto rom = tr808::test::idleProgram();
    auto p = makeProcessor(&rom, 48000.0, 1);
    p->parameters.getParameter("sync")->setValueNotifyingHost(1.0f);
    FakeHost host;
    p->setPlayHead(&host);
    std::vector<bool> clock;
    juce::AudioBuffer<float> buffer(2, 1);
    juce::MidiBuffer midi;
    for (int i = 0; i < 2200; ++i)
    {
        host.sample = i;
        p->processBlock(buffer, midi);
        clock.push_back(p->machine.clock);
    }
    p->setPlayHead(nullptr);
    for (int i = 0; i < 96; ++i)
        ASSERT_FALSE(clock[size_t(i)]) << "sample " << i; // the first 2 ms read low
    // Then high and low for 10.42 ms (500 samples) each.
    for (int i = 97; i < 595; ++i)
        ASSERT_TRUE(clock[size_t(i)]) << "sample " << i;
    for (int i = 597; i < 1095; ++i)
        ASSERT_FALSE(clock[size_t(i)]) << "sample " << i;
    for (int i = 1097; i < 1595; ++i)
        ASSERT_TRUE(clock[size_t(i)]) << "sample " << i;
    EXPECT_TRUE(p->snapshot().hostSynced);
    EXPECT_TRUE(p->snapshot().running);

    p->pushKey(17, true); // START/STOP does nothing while synced
    host.sample = 2200;
    p->setPlayHead(&host);
    p->processBlock(buffer, midi);
    p->setPlayHead(nullptr);
    EXPECT_FALSE(p->running);
}

TEST(AudioRoad, PowerRampsTheGain)
{
    auto p = makeProcessor();
    p->togglePower();
    run(*p, 241, 241);
    EXPECT_EQ(p->gain, 0.0f);
    const auto off = run(*p, 4800, 480, {{10, 36, 127}});
    EXPECT_EQ(tr808::test::peak(off), 0.0f);
    EXPECT_EQ(p->midiPulse, 0); // notes while off are never played
    p->togglePower();
    run(*p, 120, 120);
    EXPECT_NEAR(p->gain, 0.5f, 0.01f);
    run(*p, 120, 120);
    EXPECT_NEAR(p->gain, 1.0f, 1e-5f); // 240 samples: 5 ms
    run(*p, 1, 1);
    EXPECT_EQ(p->gain, 1.0f);
    EXPECT_TRUE(p->snapshot().powered);
}

TEST(AudioRoad, PluggedVoiceLeavesTheMainOutputForItsBus)
{
    auto p = std::make_unique<TR808Processor>(nullptr, tolvo::Artwork{});
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    for (int v = 0; v < 11; ++v)
        layout.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(p->setBusesLayout(layout));
    p->setRateAndBufferSizeDetails(48000.0, 480);
    p->prepareToPlay(48000.0, 480);
    p->plugged[0].store(true);

    std::vector<std::vector<float>> channels;
    run(*p, 4800, 480, {{10, 36, 127}}, &channels);
    ASSERT_EQ(channels.size(), 13u);
    const int bd = p->getChannelIndexInProcessBlockBuffer(false, 1, 0);
    const int sd = p->getChannelIndexInProcessBlockBuffer(false, 2, 0);
    EXPECT_GT(tr808::test::peak(channels[size_t(bd)]), 0.02f);
    EXPECT_LT(tr808::test::peak(channels[0]), 0.1f * tr808::test::peak(channels[size_t(bd)]));
    EXPECT_EQ(tr808::test::peak(channels[size_t(sd)]), 0.0f);
    EXPECT_EQ(channels[0], channels[1]); // main channel 0 copied into channel 1
}
}
