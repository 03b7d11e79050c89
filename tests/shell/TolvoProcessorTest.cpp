/*
 * Drives the shell's processor with a fake machine and checks what the host side and the machine
 * side each see. A test hands a FakeMachine to install, then works through the public calls, while
 * TolvoProcessorDoor opens the slots, the retired machines and the pending state. Host listens on
 * the shell and records what reaches it. State tests build their bytes with shellState and feed
 * them to setStateInformation. A raw pointer to a machine stays usable after install because the
 * shell owns the machine from then on and keeps a replaced one in its retired list.
 */
#include "shell/Machines.h"
#include "shell/ShellState.h"
#include "shell/TolvoProcessor.h"

#include "ProcessorDoor.h"
#include "ShellTestSupport.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// A machine with n float parameters that counts what the shell does to it.
struct FakeMachine : tolvo::test::TestProcessor
{
    explicit FakeMachine(int n)
    {
        // The range is 0 to 1, so the plain and the normalised value are the same number, and the
        // default of 0.5 tells a machine's own value from one a test wrote. The processor takes
        // ownership of each parameter.
        for (int i = 0; i < n; ++i)
            addParameter(new juce::AudioParameterFloat(juce::ParameterID{"k" + juce::String(i), 1},
                                                       "K" + juce::String(i), 0.0f, 1.0f, 0.5f));
    }
    const juce::String getName() const override { return "fake"; }
    void prepareToPlay(double, int) override { ++prepares; }
    void releaseResources() override { ++releases; }
    void processBlock(juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.applyGain(0.5f); }
    using juce::AudioProcessor::processBlock;
    // Differs from the base's 0.0, so a test can tell that the shell passes on its machine's tail.
    double getTailLengthSeconds() const override { return 1.5; }
    void getStateInformation(juce::MemoryBlock& d) override { d = state; }
    // Copies the bytes, so the caller's buffer may go away after the call.
    void setStateInformation(const void* data, int size) override { state = juce::MemoryBlock(data, static_cast<size_t>(size)); }
    bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }

    int prepares = 0, releases = 0;
    juce::MemoryBlock state;
};

const tolvo::MachineInfo& fakeInfo()
{
    // One static object, because the shell hands back its address from current() and the tests
    // compare that address. It has to outlive the shells that were given it.
    static const tolvo::MachineInfo info = [] {
        tolvo::MachineInfo m;
        m.id = "fake";
        return m;
    }();
    return info;
}

// What a host hears from the shell.
struct Host : juce::AudioProcessorListener
{
    // Recorded in order of arrival. A Host is a local of its test and dies before the fixture's
    // shell, so each test that adds one removes it before returning.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back({index, value});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { begins.push_back(index); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ends.push_back(index); }
    std::vector<std::pair<int, float>> changes;
    std::vector<int> begins, ends;
};

struct ShellFixture : testing::Test
{
    // Must stay ahead of the shell: members are built in this order and destroyed in reverse, so
    // the temporary home covers the shell's whole life.
    tolvo::test::TempHome home;
    TolvoProcessor shell;
};

TEST_F(ShellFixture, NameSlotsAndBuses)
{
    EXPECT_EQ(shell.getName(), "mv-beatbox-1");
    ASSERT_EQ(shell.getParameters().size(), 128);
    // Slots are indexed from zero but their IDs count from one with three digits: index 0 is p001
    // and index 127 is p128. Saved host automation refers to such IDs, so they must not shift.
    EXPECT_EQ(TolvoProcessorDoor::slot(shell, 0).getParameterID(), "p001");
    EXPECT_EQ(TolvoProcessorDoor::slot(shell, 127).getParameterID(), "p128");
    // One main output and eleven voice outputs, so the last voice is bus 11. The main bus starts
    // enabled and that last voice starts disabled.
    ASSERT_EQ(shell.getBusCount(false), 12);
    EXPECT_EQ(shell.getBus(false, 0)->getName(), "Output");
    EXPECT_TRUE(shell.getBus(false, 0)->isEnabled());
    EXPECT_EQ(shell.getBus(false, 1)->getName(), "BD");
    EXPECT_EQ(shell.getBus(false, 11)->getName(), "CH");
    EXPECT_FALSE(shell.getBus(false, 11)->isEnabled());
    EXPECT_EQ(shell.getBusCount(true), 0);
}

// The shell knows no editor: it makes the one its maker makes, over itself as processor and shell.
TEST_F(ShellFixture, EditorComesFromItsMaker)
{
    // The fixture's shell was built without a maker, which leaves it with no editor to offer.
    EXPECT_FALSE(shell.hasEditor());
    EXPECT_EQ(shell.createEditor(), nullptr);

    juce::AudioProcessor* seenProcessor = nullptr;
    tolvo::ShellControl* seenShell = nullptr;
    TolvoProcessor made([&](juce::AudioProcessor& p, tolvo::ShellControl& s) -> juce::AudioProcessorEditor* {
        seenProcessor = &p;
        seenShell = &s;
        return nullptr;
    });
    // The maker above returns null, yet hasEditor is true: the answer depends on there being a
    // maker, not on what it makes.
    EXPECT_TRUE(made.hasEditor());
    made.createEditor();
    EXPECT_EQ(seenProcessor, &made);
    EXPECT_EQ(seenShell, &made);
}

TEST_F(ShellFixture, WithoutMachineClearsTheBlock)
{
    // The state before any install.
    TolvoProcessorDoor::machine(shell).reset();
    // A new shell already holds a machine, so the owner and the info pointer are both emptied by
    // hand to reach the state this test needs.
    TolvoProcessorDoor::current(shell) = nullptr;
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    // One loud sample in each channel, at different places, so clearing only one channel would
    // still leave a magnitude of 1.
    buffer.setSample(0, 3, 1.0f);
    buffer.setSample(1, 9, -1.0f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, 1.0f), 0);
    shell.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
    // Only the audio is cleared; the incoming note is still in the MIDI buffer.
    EXPECT_EQ(midi.getNumEvents(), 1);
}

TEST_F(ShellFixture, InstallPointsSlotsAndRetiresThePrevious)
{
    auto first = std::make_unique<FakeMachine>(3);
    auto* firstRaw = first.get();
    // Comes before install on purpose: the shell is already prepared, so install has to prepare
    // the new machine itself, and exactly once.
    shell.prepareToPlay(48000.0, 256);
    shell.install(fakeInfo(), std::move(first), false);
    EXPECT_EQ(shell.current(), &fakeInfo());
    // Three parameters fill slots 0 to 2; slot 3 is the first without a target.
    EXPECT_EQ(TolvoProcessorDoor::slot(shell, 2).getTarget(), firstRaw->getParameters()[2]);
    EXPECT_EQ(TolvoProcessorDoor::slot(shell, 3).getTarget(), nullptr);
    EXPECT_EQ(firstRaw->prepares, 1);
    EXPECT_EQ(shell.getTailLengthSeconds(), 1.5);
    EXPECT_TRUE(shell.pendingMachineId().isEmpty());

    TolvoProcessorDoor::slot(shell, 5).setValue(0.9f); // no target: kept by the slot
    // Eight parameters give slot 5 a target it lacked before. The 0.9 it kept for itself then
    // gives way to the machine's 0.5.
    auto second = std::make_unique<FakeMachine>(8);
    auto* secondRaw = second.get();
    shell.install(fakeInfo(), std::move(second), false);
    EXPECT_EQ(TolvoProcessorDoor::slot(shell, 5).getValue(), 0.5f); // now the machine's value
    // Reading through firstRaw is valid here only because the replaced machine was moved to the
    // retired list and not destroyed.
    EXPECT_EQ(firstRaw->releases, 1);
    ASSERT_FALSE(TolvoProcessorDoor::retired(shell).empty());
    EXPECT_EQ(TolvoProcessorDoor::retired(shell).back().get(), firstRaw);
    EXPECT_EQ(shell.machine(), secondRaw);
}

TEST_F(ShellFixture, ForwardsBothWaysWithoutEcho)
{
    auto m = std::make_unique<FakeMachine>(4);
    // Taken before the move, after which m is empty and the shell owns the machine.
    auto* raw = m.get();
    shell.install(fakeInfo(), std::move(m), false);
    Host host;
    shell.addListener(&host);

    // A host change reaches the machine and is not sent back to the host.
    TolvoProcessorDoor::slot(shell, 1).setValue(0.25f);
    // The slot's setValue does not notify the host by itself, so an entry in host.changes could
    // only come from the shell passing the machine's change back.
    EXPECT_EQ(raw->getParameters()[1]->getValue(), 0.25f);
    EXPECT_TRUE(host.changes.empty());

    // A change made on the machine's side reaches the host as the slot's change.
    raw->getParameters()[2]->beginChangeGesture();
    // Goes through the machine's parameter, not the slot, and is wrapped in a gesture so that
    // begin, change and end must each arrive once under slot index 2.
    raw->getParameters()[2]->setValueNotifyingHost(0.75f);
    raw->getParameters()[2]->endChangeGesture();
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].first, 2);
    EXPECT_EQ(host.changes[0].second, 0.75f);
    EXPECT_EQ(host.begins, std::vector<int>{2});
    EXPECT_EQ(host.ends, std::vector<int>{2});
    shell.removeListener(&host);
}

TEST_F(ShellFixture, AnnouncedInstallSendsOneGesturePerTargetedSlot)
{
    Host host;
    shell.addListener(&host);
    // The last argument asks for the announcement. Five parameters mean a begin, a change to 0.5
    // and an end for slots 0 to 4, and nothing for the 123 slots without a target.
    shell.install(fakeInfo(), std::make_unique<FakeMachine>(5), true);
    EXPECT_EQ(host.begins, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(host.ends, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(host.changes.size(), 5u);
    for (const auto& c : host.changes)
        EXPECT_EQ(c.second, 0.5f);
    shell.removeListener(&host);
}

TEST_F(ShellFixture, InstallSwapsUnderTheCallbackLock)
{
    // The callback lock is re-entrant, so an install on the thread that holds it would go straight
    // through. The second install therefore runs on its own thread.
    shell.install(fakeInfo(), std::make_unique<FakeMachine>(1), false);
    auto* before = shell.machine();
    std::atomic<bool> done{false};
    std::thread installer;
    {
        // Plays the part of an audio callback in progress. The installer may prepare its machine
        // meanwhile but cannot swap it in.
        const juce::ScopedLock lock(shell.getCallbackLock());
        installer = std::thread([&] {
            shell.install(fakeInfo(), std::make_unique<FakeMachine>(1), false);
            done = true;
        });
        // Gives the installer time to reach the lock. A slow start of the thread cannot fail the
        // checks below, as the old machine is then still in place.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done.load());
        EXPECT_EQ(shell.machine(), before);
    }
    // Must stay outside the block: joining while holding the lock would wait for a thread that
    // waits for the lock.
    installer.join();
    EXPECT_TRUE(done.load());
    EXPECT_NE(shell.machine(), before);
}

TEST_F(ShellFixture, LayoutTable)
{
    using Set = juce::AudioChannelSet;
    // The voice layout is applied to all eleven voice buses of a case.
    struct Case
    {
        const char* what;
        Set main;
        Set voice;
        bool accepted;
    };
    const Case cases[] = {
        {"stereo main, voices off", Set::stereo(), Set::disabled(), true},
        {"mono main, mono voices", Set::mono(), Set::mono(), true},
        {"stereo voices", Set::stereo(), Set::stereo(), true},
        {"4-channel main", Set::discreteChannels(4), Set::disabled(), false},
        {"no main", Set::disabled(), Set::disabled(), false},
        {"quad voice", Set::stereo(), Set::quadraphonic(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(c.main);
        // With the main bus this makes twelve output buses, the number the shell declares.
        for (int v = 0; v < 11; ++v)
            layout.outputBuses.add(c.voice);
        EXPECT_EQ(shell.isBusesLayoutSupported(layout), c.accepted) << c.what;
    }
}

// Builds a state in the form the shell writes. The order of the properties matters, because a test
// compares the result byte for byte with getStateInformation. An empty machine name leaves out
// both the machine and its bytes.
juce::MemoryBlock shellState(const juce::String& machine, const juce::MemoryBlock& bytes)
{
    juce::ValueTree tree(tolvo::state::kStateType);
    tree.setProperty(tolvo::state::kVersion, 1, nullptr);
    tree.setProperty(tolvo::state::kSavedBy, "0.1.1", nullptr);
    if (machine.isNotEmpty())
    {
        tree.setProperty(tolvo::state::kMachine, machine, nullptr);
        tree.setProperty(tolvo::state::kMachineState, bytes, nullptr);
    }
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    return out.getMemoryBlock();
}

TEST_F(ShellFixture, StateKeepsAnUnknownMachinesBytes)
{
    TolvoProcessorDoor::machine(shell).reset();
    TolvoProcessorDoor::current(shell) = nullptr;
    // The zero in the middle shows that the bytes are carried by length; read as a C string they
    // would end after two.
    const juce::MemoryBlock bytes("\x01\x02\x00\x03", 4);
    shell.setStateInformation(shellState("tr909", bytes).getData(), int(shellState("tr909", bytes).getSize()));
    EXPECT_EQ(shell.pendingMachineId(), "tr909");
    EXPECT_EQ(TolvoProcessorDoor::pendingState(shell), bytes);
    juce::MemoryBlock again;
    shell.getStateInformation(again);
    // The machine's name and bytes are written out unchanged, so saving again without that machine
    // does not lose its settings.
    EXPECT_EQ(again, shellState("tr909", bytes));

    // A state without a machine changes nothing.
    const auto empty = shellState({}, {});
    shell.setStateInformation(empty.getData(), int(empty.getSize()));
    EXPECT_EQ(shell.pendingMachineId(), "tr909");
}

TEST_F(ShellFixture, StateForAnotherMachineLeavesTheInstalledOne)
{
    shell.install(fakeInfo(), std::make_unique<FakeMachine>(2), false);
    auto* installed = shell.machine();
    const auto state = shellState("tr909", juce::MemoryBlock("x", 1));
    shell.setStateInformation(state.getData(), int(state.getSize()));
    EXPECT_EQ(shell.machine(), installed);
    // With a machine installed, a state for another one is not kept as pending either.
    EXPECT_TRUE(shell.pendingMachineId().isEmpty());

    // The name matches the installed machine's id, so this time the bytes are handed on to it.
    const auto mine = shellState("fake", juce::MemoryBlock("abc", 3));
    shell.setStateInformation(mine.getData(), int(mine.getSize()));
    EXPECT_EQ(static_cast<FakeMachine*>(installed)->state, juce::MemoryBlock("abc", 3));
}

TEST_F(ShellFixture, HostileStateBytesAreRefused)
{
    shell.install(fakeInfo(), std::make_unique<FakeMachine>(2), false);
    auto* installed = static_cast<FakeMachine*>(shell.machine());
    // A marker that would be overwritten if a refused state got through to the machine. The
    // snapshot below is taken after it, so it contains the marker.
    installed->state = juce::MemoryBlock("keep", 4);
    juce::MemoryBlock before;
    shell.getStateInformation(before);

    auto good = shellState("fake", juce::MemoryBlock("new", 3));
    std::vector<juce::MemoryBlock> hostile;
    // A child count of two billion after an otherwise valid tree.
    {
        juce::MemoryOutputStream out;
        // Six bytes, because the type name is stored with its terminating zero.
        out.write("TOLVO", 6);
        out.writeCompressedInt(0);
        out.writeCompressedInt(0x7fffffff);
        hostile.push_back(out.getMemoryBlock());
    }
    // A binary value that claims more bytes than follow.
    {
        juce::MemoryOutputStream out;
        out.write("TOLVO", 6);
        out.writeCompressedInt(1);
        out.write("state", 6);
        // Claims a hundred million bytes where only a handful follow, so the length has to be
        // checked against what is left before memory is set aside.
        out.writeCompressedInt(100000000);
        out.writeByte(8);
        out.write("ab", 2);
        out.writeCompressedInt(0);
        hostile.push_back(out.getMemoryBlock());
    }
    // Ten thousand nested children.
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < 10000; ++i)
        {
            // Each level announces one child and the last one's child never comes. A reader that
            // calls itself per child would go ten thousand calls deep.
            out.write("TOLVO", 6);
            out.writeCompressedInt(0);
            out.writeCompressedInt(1);
        }
        hostile.push_back(out.getMemoryBlock());
    }
    hostile.push_back(juce::MemoryBlock(good.getData(), good.getSize() - 2)); // cut short
    for (const auto& b : hostile)
    {
        shell.setStateInformation(b.getData(), int(b.getSize()));
        juce::MemoryBlock after;
        shell.getStateInformation(after);
        // Compares the shell's whole state, so a refusal must leave nothing half applied.
        EXPECT_EQ(after, before);
        EXPECT_EQ(installed->state, juce::MemoryBlock("keep", 4));
    }
}
}
