// The processor's side of the audio road: MIDI controllers, the host's transport, the buses.

#include "ProcessorRig.h"

#include "MessagePump.h"

#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace
{
using tr808::test::makeProcessor;
using tr808::test::run;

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
    EXPECT_EQ(p->engine->midiPulse, 57 - 32); // the note-off did not shorten the pulse
    EXPECT_EQ(p->engine->midiLines, 0x001);
    EXPECT_EQ(midi.getNumEvents(), 5); // left as it came
    // The processor's timer sets the parameters on the message thread.
    auto* level = p->parameters.getParameter("bd_level");
    auto* volume = p->parameters.getParameter("volume");
    EXPECT_TRUE(tolvo::test::pumpUntil([&] { return level->getValue() == 1.0f && volume->getValue() == 0.0f; }, 2000));
}

// Records the threads that parameter changes reach the processor's listeners on.
struct ThreadRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    bool calledOn(std::thread::id id)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return threads.count(id) != 0;
    }
    std::mutex mutex;
    std::set<std::thread::id> threads;
};

// A storm of every knob's controller: no parameter listener runs on the audio thread; afterwards
// the message thread sets each knob to its controller's last value.
TEST(AudioRoad, ControllersReachTheParametersOnlyOffTheAudioThread)
{
    auto p = makeProcessor();
    ThreadRecorder recorder;
    p->addListener(&recorder);
    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < 8; ++b)
        {
            midi.clear();
            for (int i = 0; i < 200; ++i)
            {
                const auto& row = tr808::kKnobTable[static_cast<size_t>(i) % tr808::kKnobTable.size()];
                midi.addEvent(juce::MidiMessage::controllerEvent(1, row.controller, (b * 200 + i) % 128), i);
            }
            p->processBlock(buffer, midi);
        }
    });
    audio.join();
    EXPECT_FALSE(recorder.calledOn(audioThread));

    p->applyControllerMoves();
    EXPECT_TRUE(recorder.calledOn(std::this_thread::get_id()));
    for (size_t k = 0; k < tr808::kKnobTable.size(); ++k)
    {
        const int last = 199 - int((199 - k) % tr808::kKnobTable.size()); // the last event of this knob
        EXPECT_EQ(p->parameters.getParameter(tr808::kKnobTable[k].id)->getValue(), float((7 * 200 + last) % 128) / 127.0f)
            << tr808::kKnobTable[k].id;
    }
    p->removeListener(&recorder);
}

// A controller sounds in the block it comes in, as the parameter set before that block would, and
// after the message thread has set the parameter the sound is the same again.
TEST(AudioRoad, AControllerSoundsInItsOwnBlock)
{
    auto moved = makeProcessor();
    auto set = makeProcessor();
    set->parameters.getParameter("bd_decay")->setValueNotifyingHost(20.0f / 127.0f);
    juce::AudioBuffer<float> a(2, 512), b(2, 512);
    for (int block = 0; block < 6; ++block)
    {
        juce::MidiBuffer notes;
        if (block == 0)
            notes.addEvent(juce::MidiMessage::noteOn(10, 36, juce::uint8(127)), 10);
        juce::MidiBuffer withController(notes);
        if (block == 0)
            withController.addEvent(juce::MidiMessage::controllerEvent(10, 23, 20), 0); // bd_decay
        if (block == 3)
            moved->applyControllerMoves();
        a.clear();
        b.clear();
        moved->processBlock(a, withController);
        set->processBlock(b, notes);
        EXPECT_GT(b.getMagnitude(0, 0, 512), 0.0f) << block;
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(a.getSample(0, i), b.getSample(0, i)) << "block " << block << ", sample " << i;
    }
    EXPECT_EQ(moved->parameters.getParameter("bd_decay")->getValue(), 20.0f / 127.0f);
}

// A state saved while a controller's value is still on its way holds that value; a state loaded
// afterwards is not overridden by it.
TEST(AudioRoad, StateHoldsTheControllersAndALoadedStateWins)
{
    auto p = makeProcessor();
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 24, 0), 0); // bd_level
    p->processBlock(buffer, midi);
    juce::MemoryBlock saved;
    p->getStateInformation(saved);
    auto q = makeProcessor();
    q->setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_EQ(q->parameters.getParameter("bd_level")->getValue(), 0.0f);

    p->parameters.getParameter("bd_level")->setValueNotifyingHost(0.5f);
    p->getStateInformation(saved);
    midi.clear();
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 24, 127), 0);
    p->processBlock(buffer, midi);
    p->setStateInformation(saved.getData(), int(saved.getSize()));
    p->applyControllerMoves();
    EXPECT_EQ(p->parameters.getParameter("bd_level")->getValue(), 0.5f);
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
        clock.push_back(p->engine->machine.statusLines().clock);
    }
    p->setPlayHead(nullptr);
    ASSERT_NO_FATAL_FAILURE(tr808::test::expectHostClock(clock));
    EXPECT_TRUE(p->snapshot().hostSynced);
    EXPECT_TRUE(p->snapshot().running);

    p->pushKey(17, true); // START/STOP does nothing while synced
    host.sample = 2200;
    p->setPlayHead(&host);
    p->processBlock(buffer, midi);
    p->setPlayHead(nullptr);
    EXPECT_FALSE(p->engine->running);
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
    p->togglePlugged(tr808::Voice::Bd);

    std::vector<std::vector<float>> channels;
    run(*p, 4800, 480, {{10, 36, 127}}, &channels);
    ASSERT_EQ(channels.size(), 13u);
    const int bd = p->getChannelIndexInProcessBlockBuffer(false, 1, 0);
    const int sd = p->getChannelIndexInProcessBlockBuffer(false, 2, 0);
    EXPECT_GT(tr808::test::peak(channels[static_cast<size_t>(bd)]), 0.02f);
    EXPECT_LT(tr808::test::peak(channels[0]), 0.1f * tr808::test::peak(channels[static_cast<size_t>(bd)]));
    EXPECT_EQ(tr808::test::peak(channels[static_cast<size_t>(sd)]), 0.0f);
    EXPECT_EQ(channels[0], channels[1]); // main channel 0 copied into channel 1
}
}

namespace
{
// The host's block size and the worker count never change a sample: all eleven voices from MIDI.
TEST(AudioRoad, BitIdenticalAcrossHostBlocksAndWorkers)
{
    std::vector<tr808::test::Note> notes;
    const int voices[] = {36, 38, 41, 45, 48, 37, 39, 56, 49, 46, 42};
    for (size_t i = 0; i < std::size(voices); ++i)
        notes.push_back({100 + int(i) * 700, voices[i], i % 2 ? 80 : 110});
    notes.push_back({9000, 42, 127});
    const int total = 24000;
    std::vector<float> reference;
    for (const int workers : {0, 4})
        for (const int block : {512, 1, 64, 4096})
        {
            auto p = std::make_unique<TR808Processor>(nullptr, tolvo::Artwork{}, workers);
            p->setRateAndBufferSizeDetails(48000.0, block);
            p->prepareToPlay(48000.0, block);
            const auto out = tr808::test::run(*p, total, block, notes);
            if (reference.empty())
            {
                reference = out;
                EXPECT_GT(tr808::test::peak(out), 0.05f);
                continue;
            }
            ASSERT_EQ(out.size(), reference.size());
            size_t differ = 0;
            for (size_t i = 0; i < out.size(); ++i)
                differ += std::memcmp(&out[i], &reference[i], sizeof(float)) != 0;
            EXPECT_EQ(differ, 0u) << "block " << block << ", workers " << workers;
        }
}
}
