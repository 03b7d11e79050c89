// What the host may do to the processor without harm: prepare at rates that are no positive
// numbers, start with a broken replacement netlist, and play while the panel and the host change
// everything, allocating and freeing nothing in processBlock.

#include "ProcessorRig.h"

#include "AllocationCounter.h"

#include "tr808/board/NetlistTexts.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace
{
using tr808::test::makeProcessor;
using tr808::test::peak;
using tr808::test::run;
namespace allocation = tr808::test::allocation;

// Each bad rate is tried on the same processor with a 48 kHz prepare after it, so every pass
// starts from a working state and shows that neither the error nor the silence outlasts a good
// prepare.
TEST (ProcessorSafety, BadRatesGiveSilenceAndAnErrorAndAGoodPrepareHeals)
{
    auto p = makeProcessor();
    // NaN needs its own case beside zero and a negative rate: it compares false with everything,
    // so a plain test for rate <= 0 lets it through.
    for (const double bad : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        EXPECT_NO_THROW (p->prepareToPlay (bad, 512)) << bad;
        EXPECT_TRUE (p->errorText().isNotEmpty()) << bad;
        std::vector<float> out;
        EXPECT_NO_THROW (out = run (*p, 4800, 512, { { 10, 36, 127 } })) << bad;
        EXPECT_EQ (peak (out), 0.0f) << bad;
        // The processor had a latency of more than 16 samples from its good prepare; a failed one
        // must not leave that old figure standing.
        EXPECT_EQ (p->getLatencySamples(), 0) << bad;

        p->prepareToPlay (48000.0, 512);
        EXPECT_TRUE (p->errorText().isEmpty()) << bad;
        EXPECT_GT (peak (run (*p, 4800, 512, { { 10, 36, 127 } })), 0.02f) << bad;
    }
}

TEST (ProcessorSafety, ABrokenReplacementNetlistDoesNotThrowFromTheConstructor)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("tr808-processor-netlists-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the processor reads the folder. The transistor line names one node and no model,
    // which is too little to build from.
    std::ofstream (folder / "sd.cir") << "* broken\nQ1 a\n";
    tr808::board::setReplacementFolder (folder.string());
    std::unique_ptr<TR808Processor> p;
    EXPECT_NO_THROW (p = makeProcessor());
    // The folder is reset before ASSERT_NE, which may leave the test early; otherwise later tests
    // would build from the broken netlist too.
    tr808::board::setReplacementFolder (std::nullopt);
    std::filesystem::remove_all (folder);
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->errorText().isNotEmpty());
    EXPECT_EQ (peak (run (*p, 4800, 512, { { 10, 38, 127 } })), 0.0f);
    // With the folder gone, a new prepare alone must bring the snare back; the processor is not
    // made again.
    p->prepareToPlay (48000.0, 512);
    EXPECT_GT (peak (run (*p, 4800, 512, { { 10, 38, 127 } })), 0.02f);
}

TEST (ProcessorSafety, ReportsTheBoardsFilterDelayAsLatency)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        auto p = makeProcessor (nullptr, rate);
        EXPECT_EQ (p->getLatencySamples(), p->engine->latencySamples()) << rate;
        // The strict bounds admit 17 to 63 samples at either rate.
        EXPECT_GT (p->getLatencySamples(), 16) << rate;
        EXPECT_LT (p->getLatencySamples(), 64) << rate;
    }
}

TEST (ProcessorSafety, ProcessBlockNeitherAllocatesNorFrees)
{
    const auto rom = tr808::test::sixteenthsProgram (true);
    juce::MemoryBlock image (rom.data(), rom.size());
    TR808Processor p (&image, {}, 0);
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    for (int v = 0; v < 11; ++v)
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    p.pushKey (17, true);
    p.pushKey (17, false);
    // One second of running play comes before the first count, so work done only on first use
    // stays out of it.
    run (p, 48000, 512);

    juce::MemoryBlock otherSerial;
    {
        // The second processor lives only in this scope and leaves just its state blob, which
        // carries serial 60000 for a later step.
        TR808Processor q (nullptr, {}, 0);
        q.setSerial (60000);
        q.getStateInformation (otherSerial);
    }
    auto* decay = p.parameters.getParameter ("bd_decay");
    auto* trim = p.parameters.getParameter ("tm_noise");
    struct Step
    {
        const char* what;
        std::function<void()> before; // on the message thread, not counted
        int block;
        int notes;
        bool automate;
    };
    const Step steps[] = {
        { "playing", [] {}, 512, 0, false },
        { "power off", [&] { p.togglePower(); }, 512, 0, false },
        { "power on", [&] { p.togglePower(); }, 512, 0, false },
        { "probe on", [&] { p.setProbe (0, "sd.q1"); }, 512, 0, false },
        { "probe off", [&] { p.setProbe (0, {}); }, 512, 0, false },
        { "serial", [&] { p.setSerial (90000); }, 512, 0, false },
        { "portion", [&] { p.setPortion (false); }, 512, 0, false },
        { "state with another serial",
          [&] { p.setStateInformation (otherSerial.getData(), int (otherSerial.getSize())); }, 512, 0, false },
        { "cable", [&] { p.togglePlugged (tr808::Voice::Cp); }, 512, 0, false },
        { "note storm", [] {}, 512, 600, false },
        { "knob automation", [] {}, 512, 0, true },
        { "4096", [] {}, 4096, 30, true },
    };
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 4096);
    juce::MidiBuffer midi;
    midi.ensureSize (4096 * 16);
    for (const auto& step : steps)
    {
        step.before();
        // A changed serial asks for new boards. Waiting keeps their building from overlapping the
        // counted blocks.
        p.engine->waitForBoards();
        midi.clear();
        for (int i = 0; i < step.notes; ++i)
        {
            // The division spreads the notes over the block and keeps the last one inside it: of
            // 600 notes in 512 samples, note 599 falls on 599 * 512 / 600 = 511.
            const int at = i * step.block / std::max (step.notes, 1);
            // Notes run from 35 to 75 and velocities from 1 to 127. Velocity 0 is left out because
            // MIDI reads such a note-on as a note-off.
            midi.addEvent (juce::MidiMessage::noteOn (10, 35 + i % 41, juce::uint8 (1 + i % 127)), at);
            const auto& knob = tr808::kKnobTable[static_cast<size_t> (i) % tr808::kKnobTable.size()];
            midi.addEvent (juce::MidiMessage::controllerEvent (10, knob.controller, i % 128), at);
        }
        // The last argument avoids reallocation: the buffer was made for 4096 samples, so the
        // shorter blocks reuse its memory.
        buffer.setSize (buffer.getNumChannels(), step.block, false, false, true);
        for (int b = 0; b < 4; ++b)
        {
            const long made = allocation::during (
                [&]
                {
                    if (step.automate)
                    {
                        // Both values differ from block to block, and they are set inside the
                        // count, so the cost of notifying is measured as well.
                        decay->setValueNotifyingHost (float (b) / 4.0f);
                        trim->setValueNotifyingHost (0.3f + float (b) / 10.0f);
                    }
                    p.processBlock (buffer, midi);
                });
            EXPECT_EQ (made, 0) << step.what << ", block " << b;
        }
    }
    // Frees: the same run with the count of frees.
    const auto counts = allocation::duringMarked (
        [&]
        {
            for (int b = 0; b < 8; ++b)
                p.processBlock (buffer, midi);
        });
    EXPECT_EQ (counts.frees, 0);
    // Strobes show that the sequencer did run, so the zero counts do not come from an idle
    // machine.
    EXPECT_GT (p.engine->machine.strobes(), 0);
}
} // namespace
