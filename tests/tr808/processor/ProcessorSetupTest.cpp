// The processor's set-up: ROM, parameters and their texts, workers, calibration and trimmers.

#include "tr808/processor/TR808Description.h"

#include "ProcessorRig.h"

#include <filesystem>

#include <system_error>

namespace
{
using tr808::test::makeProcessor;

TEST(ProcessorSetup, WithoutRomPlaysNotesOnly)
{
    auto p = makeProcessor();
    EXPECT_FALSE(p->isRomPresent());
    EXPECT_EQ(p->getName(), "TR-808 Rhythm Composer");
    int written = 0;
    for (auto nibble : p->engine->machine.memory())
        written += nibble != 0;
    EXPECT_GT(written, 0); // the factory rhythms

    const auto quiet = tr808::test::run(*p, 4096, 512);
    EXPECT_LT(tr808::test::peak(quiet), 1e-4f);
    // The note sits at sample 100, so one run gives both a quiet part and a sounding part. The
    // output delay can only move the sound later, not into the first 100 samples.
    const auto played = tr808::test::run(*p, 4800, 512, {{100, 36, 90}});
    EXPECT_LT(tr808::test::peak(played, 0, 100), 1e-4f);
    EXPECT_GT(tr808::test::peak(played, 100), 0.02f);
}

TEST(ProcessorSetup, RomSizes)
{
    // One byte short and twice the size are both refused: a larger image is not cut down to its
    // first 2048 bytes.
    for (size_t size : {2047u, 2048u, 4096u})
    {
        juce::MemoryBlock image(size, true);
        TR808Processor p(&image, {});
        EXPECT_EQ(p.isRomPresent(), size == 2048) << size;
    }
    // The second way in: the description finds the image in the set under kRomName and hands it to
    // the processor it makes.
    tolvo::RomSet set;
    set.files[TR808Processor::kRomName] = juce::MemoryBlock(2048, true);
    auto made = tolvo::drivers::tr808().create(set);
    EXPECT_TRUE(dynamic_cast<TR808Processor&>(*made).isRomPresent());
}

// The processor knows no view: the machine's description hands it the editor it makes.
TEST(ProcessorSetup, EditorComesFromTheDescription)
{
    EXPECT_FALSE(TR808Processor(nullptr, {}).hasEditor());
    EXPECT_EQ(TR808Processor(nullptr, {}).createEditor(), nullptr);
    EXPECT_TRUE(tolvo::drivers::tr808().create({})->hasEditor());
}

TEST(ProcessorSetup, ParametersInOrder)
{
    TR808Processor p(nullptr, {});
    // The position in this list is the parameter's index, so one inserted in the middle shifts all
    // those after it and fails at each moved index.
    const char* ids[] = {"ac_level", "bd_level", "bd_tone", "bd_decay", "sd_level", "sd_tone", "sd_snappy",
                         "lt_level", "lt_tuning", "mt_level", "mt_tuning", "ht_level", "ht_tuning", "rs_level",
                         "cp_level", "cb_level", "cy_level", "cy_tone", "cy_decay", "oh_level", "oh_decay",
                         "ch_level", "volume", "tempo", "fine", "mode", "instrument", "autofill", "variation",
                         "ifvariation", "prescale", "lc", "mc", "hc", "cl", "ma", "sync", "tm_int", "tm_tempo",
                         "tm_cp", "tm_noise", "tm_cb1", "tm_cb2"};
    const auto& params = p.getParameters();
    // This must stop the test when the count differs, because the loop below indexes both lists up
    // to 42.
    ASSERT_EQ(params.size(), 43);
    for (int i = 0; i < 43; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), ids[i]) << i;
        // JUCE sorts Audio Unit parameters by version hint, so another hint on one of them would
        // change the order there.
        EXPECT_EQ(ranged->getVersionHint(), 1);
    }
    // Gives the default in the parameter's own units rather than 0 to 1. For a choice that is the
    // index from zero, so prescale's 2.0 is the entry shown as "3".
    const auto def = [&](const char* id) {
        auto* r = p.parameters.getParameter(id);
        return r->convertFrom0to1(r->getDefaultValue());
    };
    EXPECT_EQ(def("ac_level"), 0.75f);
    EXPECT_EQ(def("bd_tone"), 0.5f);
    EXPECT_EQ(def("volume"), 0.7f);
    EXPECT_EQ(def("tempo"), 0.62893403f);
    EXPECT_EQ(def("mode"), 3.0f);
    EXPECT_EQ(def("prescale"), 2.0f);
    EXPECT_EQ(def("sync"), 0.0f);
    EXPECT_EQ(def("tm_tempo"), 0.5f);
    EXPECT_EQ(p.parameters.getParameter("mode")->getCurrentValueAsText(), "Manual Play");
    EXPECT_EQ(p.parameters.getParameter("prescale")->getCurrentValueAsText(), "3");
    auto* instrument = dynamic_cast<juce::AudioParameterChoice*>(p.parameters.getParameter("instrument"));
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument->choices.joinIntoString(","), "1 AC,2 BD,3 SD,4 LT,5 MT,6 HT,7 RS,8 CP,9 CB,10 CY,11 OH,12 CH");
}

// The board starts at the settings a user starts with: every knob parameter's default is the voice
// board's default, and each knob's MIDI controller moves it.
TEST(ProcessorSetup, KnobDefaultsAndControllersFollowTheOneTable)
{
    TR808Processor p(nullptr, {});
    const tr808::Controls board;
    for (const auto& row : tr808::kKnobTable)
    {
        auto* param = p.parameters.getParameter(row.id);
        ASSERT_NE(param, nullptr) << row.id;
        // Each row ties a parameter id to a field of Controls through a pointer to member, so a
        // default changed on one side only fails here.
        EXPECT_EQ(param->convertFrom0to1(param->getDefaultValue()), float(board.*(row.member))) << row.id;
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, row.controller, 127), 0);
        juce::AudioBuffer<float> buffer(2, 16);
        p.processBlock(buffer, midi);
        // The test applies the moves itself after the block, so the result does not hang on when
        // the polling of a prepared processor comes round. Controller value 127 must give exactly
        // 1.0.
        p.applyControllerMoves();
        EXPECT_EQ(param->getValue(), 1.0f) << row.id;
    }
}

TEST(ProcessorSetup, TextForms)
{
    TR808Processor p(nullptr, {});
    auto* knob = p.parameters.getParameter("bd_level");
    auto* dial = p.parameters.getParameter("tempo");
    auto* trim = p.parameters.getParameter("tm_cp");
    // A knob shows its 0 to 1 value as 0 to 10 with one decimal, a trimmer as a percentage.
    EXPECT_EQ(knob->getText(0.75f, 10), "7.5");
    EXPECT_EQ(knob->getText(0.5f, 10), "5.0");
    EXPECT_EQ(trim->getText(0.5f, 10), "50.0 %");
    struct Case
    {
        juce::AudioProcessorParameter* param;
        const char* text;
        float value;
    };
    // Text is scaled back and then limited to 0 to 1: "12" on a knob is 1.2 and becomes 1.0, "150"
    // on a trimmer is 1.5 and becomes 1.0. Text without a number gives 0. The tempo dial takes its
    // number unscaled, so "0.25" stays 0.25 and "6.3" is limited to 1.0.
    const Case cases[] = {
        {knob, "7.5", 0.75f}, {knob, "12", 1.0f},     {knob, "-3", 0.0f},  {knob, "abc", 0.0f},
        {trim, "25 %", 0.25f}, {trim, "150", 1.0f},   {dial, "6.3", 1.0f}, {dial, "0.25", 0.25f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.param->getValueForText(c.text), c.value) << c.text;
}

TEST(ProcessorSetup, WorkerCountFromTheEnvironment)
{
    {
        // The variable has to be set before the processor is constructed, and the braces end one
        // setting before the next begins.
        tr808::test::ScopedEnv env("TR808_WORKERS", "3");
        TR808Processor p(nullptr, {});
        EXPECT_EQ(p.workerCount(), 3);
    }
    {
        tr808::test::ScopedEnv env("TR808_WORKERS", "0");
        TR808Processor p(nullptr, {});
        EXPECT_EQ(p.workerCount(), 0);
    }
}

// Threads that cannot start give fewer workers, or none, instead of a failed processor.
TEST(ProcessorSetup, WorkerCountAsASetting)
{
    for (const int workers : {0, 2})
    {
        TR808Processor p(nullptr, {}, workers);
        EXPECT_EQ(p.workerCount(), workers);
    }
}

TEST(ProcessorSetup, CalibrationIsTheUnitsAtTheFactoryTrims)
{
    TR808Processor p(nullptr, {});
    const auto c = p.calibration();
    const auto u = tr808::unitCalibration();
    EXPECT_TRUE(c.sdPortionChanged && c.cpPortionChanged);
    // The flags tell for which trimmers the factory position gives the unit's value exactly. Only
    // those are compared for equality; for the others the test claims nothing.
    const auto exact = p.factoryTrims().exact;
    if (exact[static_cast<size_t>(tr808::Trimmer::Cp)])
    {
        EXPECT_EQ(c.cpOffset, u.cpOffset);
    }
    if (exact[static_cast<size_t>(tr808::Trimmer::Noise)])
    {
        EXPECT_EQ(c.noiseRms, u.noiseRms);
    }
    if (exact[static_cast<size_t>(tr808::Trimmer::Cb1)])
    {
        EXPECT_EQ(c.oscillatorHz[0], u.oscillatorHz[0]);
    }
    if (exact[static_cast<size_t>(tr808::Trimmer::Cb2)])
    {
        EXPECT_EQ(c.oscillatorHz[1], u.oscillatorHz[1]);
    }
    // The third oscillator and the monostable times are compared whatever the flags say.
    EXPECT_EQ(c.oscillatorHz[2], u.oscillatorHz[2]);
    EXPECT_EQ(c.monostableMs, u.monostableMs);
}

TEST(ProcessorSetup, TrimmerMovedAndReturnedGivesTheExactValue)
{
    TR808Processor p(nullptr, {});
    // The last comparison is only meaningful if the factory position of this trimmer is exact, so
    // that is required first.
    ASSERT_TRUE(p.factoryTrims().exact[static_cast<size_t>(tr808::Trimmer::Cb1)]);
    auto* cb1 = p.parameters.getParameter("tm_cb1");
    const float factory = cb1->getValue();
    cb1->setValueNotifyingHost(factory + 0.1f);
    EXPECT_NE(p.calibration().oscillatorHz[0], tr808::unitCalibration().oscillatorHz[0]);
    // Equality is exact here, so the calibration has to follow from the trimmer's position and
    // must not gather rounding errors from the moves made before.
    cb1->setValueNotifyingHost(factory);
    EXPECT_EQ(p.calibration().oscillatorHz[0], tr808::unitCalibration().oscillatorHz[0]);
}

TEST(ProcessorSetup, BusesAndLayouts)
{
    TR808Processor p(nullptr, {});
    // The twelve are the main output and one bus for each of the eleven voices. The voices follow
    // the main bus, so voice 2, LT/LC, is bus 3.
    ASSERT_EQ(p.getBusCount(false), 12);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(false, 3)->getName(), "LT/LC");
    EXPECT_EQ(p.getBusCount(true), 0);
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(juce::AudioChannelSet::discreteChannels(4));
    EXPECT_FALSE(p.isBusesLayoutSupported(layout));
    // A four-channel main bus was refused; a stereo one with eleven mono voice buses is accepted.
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    for (int v = 0; v < 11; ++v)
        layout.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_TRUE(p.isBusesLayoutSupported(layout));
}
}

namespace
{
using tr808::test::makeProcessor;

// Throws what the std::thread constructor throws when the system has no thread to give, so callers
// meet the real failure without the machine being exhausted.
std::thread failingStarter(std::function<void()>)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(ProcessorSetup, RunsWithoutWorkersWhenNoThreadStarts)
{
    // Four workers are asked for, so a count of zero below comes from the failed starts and not
    // from the setting.
    tr808::test::ScopedEnv env("TR808_WORKERS", "4");
    const auto saved = tr808::Parallel::threadStarter;
    tr808::Parallel::threadStarter = &failingStarter;
    std::unique_ptr<TR808Processor> p;
    EXPECT_NO_THROW(p = makeProcessor());
    // The starter is shared by the whole process. It is put back before ASSERT_NE can leave the
    // test, or later processors would get no threads either.
    tr808::Parallel::threadStarter = saved;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->workerCount(), 0);
    const auto out = tr808::test::run(*p, 2400, 480, {{0, 36, 100}});
    EXPECT_GT(tr808::test::peak(out), 0.02f);
}

// Linux lists one directory per thread of the process under /proc/self/task, so the number of
// entries is the number of threads.
int processThreads()
{
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator()));
}

// A released processor (one the shell retired on a Reset or a load that switches machines) keeps no
// thread and no timer running; a prepare starts them again.
TEST(ProcessorSetup, ReleasedItKeepsNoThreadOrTimerRunning)
{
    // Only the difference from this count matters, since the test program may have threads of its
    // own.
    const int before = processThreads();
    std::vector<std::unique_ptr<TR808Processor>> retired;
    for (int i = 0; i < 3; ++i)
    {
        // The released processors stay alive in the vector, so it is releaseResources and not a
        // destructor that has to end their threads.
        retired.push_back(makeProcessor(nullptr, 48000.0, 512, 1));
        EXPECT_TRUE(retired.back()->pollingControllers());
        retired.back()->releaseResources();
        EXPECT_FALSE(retired.back()->pollingControllers());
    }
    // The count is taken straight after the releases, so the threads must have ended by the time
    // releaseResources returns.
    EXPECT_EQ(processThreads(), before);
    retired.back()->prepareToPlay(48000.0, 512);
    EXPECT_TRUE(retired.back()->pollingControllers());
    EXPECT_EQ(processThreads(), before + 2) << "its worker and its board builder";
}
}
