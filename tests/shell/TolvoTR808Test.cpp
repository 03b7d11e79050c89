// The shell with the registry's TR-808.

#include "shell/Machines.h"
#include "shell/TolvoProcessor.h"
#include "tr808/processor/TR808Processor.h"

#include "ProcessorDoor.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
TEST(ShellWithTR808, BuildsWithoutRomOrFolder)
{
    // Made before the shell, so the shell looks for ROMs in an empty temporary home and the result
    // does not depend on the user's own files.
    tolvo::test::TempHome home;
    TolvoProcessor shell;
    ASSERT_NE(shell.current(), nullptr);
    EXPECT_EQ(shell.current()->id, "tr808");
    ASSERT_NE(dynamic_cast<TR808Processor*>(shell.machine()), nullptr);
    EXPECT_EQ(shell.romNote(), "Without d650c-085.ic4: voices only, played from MIDI, no sequencer.");
    ASSERT_EQ(shell.missingOptionalRoms().size(), 1u);
    // Slots follow the machine's parameter order index for index; slot 43 lies beyond the
    // machine's parameters and has no target.
    EXPECT_EQ(TolvoProcessorDoor::slot(shell, 23).getTarget(), shell.machine()->getParameters()[23]);
    EXPECT_EQ(TolvoProcessorDoor::slot(shell, 43).getTarget(), nullptr);
    EXPECT_EQ(shell.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE(shell.pendingMachineId().isEmpty());
    EXPECT_FALSE(shell.reloadWithRoms()); // no further ROM found
}

// Every replaced machine used to keep its worker threads for the life of the process.
TEST(ShellWithTR808, RetiredMachineStopsItsWorkers)
{
    tolvo::test::TempHome home;
    // Set before the shell is built, because its constructor makes the machine that takes up this
    // count, and unset right after so that machines made later do not inherit it.
    setenv("TR808_WORKERS", "2", 1);
    TolvoProcessor shell;
    unsetenv("TR808_WORKERS");
    auto* first = dynamic_cast<TR808Processor*>(shell.machine());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->workerCount(), 2);
    // Replaces the machine with a new one from the same info. The pointer first stays valid, since
    // the shell keeps the old machine as retired.
    shell.install(*shell.current(), shell.current()->create({}), true);
    EXPECT_EQ(first->workerCount(), 0);
    ASSERT_EQ(TolvoProcessorDoor::retired(shell).size(), 1u);
    EXPECT_EQ(TolvoProcessorDoor::retired(shell)[0].get(), first);
}

TEST(ShellWithTR808, StateRoundTripKeepsTheMachineState)
{
    tolvo::test::TempHome home;
    TolvoProcessor shell;
    // Set on the machine's own parameter, so the value has to be saved through the machine's
    // state.
    shell.machine()->getParameters()[1]->setValueNotifyingHost(0.25f);
    juce::MemoryBlock saved;
    shell.getStateInformation(saved);

    TolvoProcessor other;
    other.setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_EQ(other.machine()->getParameters()[1]->getValue(), 0.25f);
    juce::MemoryBlock again;
    other.getStateInformation(again);
    // Loading and saving again gives identical bytes, so a round trip adds and drops nothing.
    EXPECT_EQ(again, saved);
}

// The state's board (another serial) is built while the host's blocks go on: a host that calls
// processBlock as the framework's player does (under the callback lock, unless the processor is
// suspended) is never turned away during the load.
TEST(ShellWithTR808, AStateLoadKeepsTheAudioRunningWhileItsBoardIsBuilt)
{
    tolvo::test::TempHome home;
    TolvoProcessor other;
    // The cast to a reference throws if the registry's machine is of another type, which fails the
    // test at once.
    dynamic_cast<TR808Processor&>(*other.machine()).setSerial(90000);
    juce::MemoryBlock state;
    // Taken from the machine, not the shell, since loadMachineState expects the machine's own
    // bytes without the shell's wrapping.
    other.machine()->getStateInformation(state);

    TolvoProcessor shell;
    shell.prepareToPlay(48000.0, 256);
    std::atomic<bool> stop{false}, loading{false};
    std::atomic<int> turnedAway{0}, blocksDuringLoad{0};
    std::thread host([&] {
        juce::AudioBuffer<float> buffer(shell.getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;
        while (!stop.load())
        {
            const juce::ScopedLock lock(shell.getCallbackLock());
            // Read once per turn, after the lock is held, so the turn is counted by a single value
            // even if the load ends meanwhile.
            const bool during = loading.load();
            if (shell.isSuspended())
                turnedAway += during ? 1 : 0;
            else
            {
                shell.processBlock(buffer, midi);
                blocksDuringLoad += during ? 1 : 0;
            }
        }
    });
    loading = true;
    const bool loaded = shell.loadMachineState(*shell.current(), state);
    loading = false;
    stop = true;
    // The host thread uses the shell, so it has to end before the resources are released.
    host.join();
    shell.releaseResources();

    EXPECT_TRUE(loaded);
    EXPECT_EQ(dynamic_cast<TR808Processor&>(*shell.machine()).serialNumber(), 90000);
    EXPECT_EQ(turnedAway.load(), 0);
    // Gives the zero above its meaning: a host thread that never got a turn during the load would
    // not have been turned away either.
    EXPECT_GT(blocksDuringLoad.load(), 0);
}
}
