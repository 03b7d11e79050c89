// Saving and loading the sequencer's state while the audio thread plays a running program: the
// message side never touches the machine while a block runs.

#include "tr808/engine/Engine.h"

#include "MachineAccess.h"
#include "MachinePrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
TEST (EngineThreads, StateSavesAndLoadsMeetTheMachineOnlyAtBlockBoundaries)
{
    const auto rom = tr808::test::sixteenthsProgram();
    tr808::engine::BoardRecipe recipe;
    recipe.calibration = tr808::unitCalibration();
    tr808::engine::Engine engine (rom.data(), rom.size(), recipe, 0);
    tr808::engine::Settings settings;
    settings.bpm = 600.0; // the program counts clock edges into its RAM
    engine.prepare (48000.0, settings);
    engine.pushKey (17, true);

    std::atomic<int> blocks { 0 };
    std::atomic<bool> done { false };
    std::thread audio (
        [&]
        {
            std::vector<float> main (64);
            while (! done.load())
            {
                engine.process (settings, nullptr, 0, main.data(), nullptr, 64);
                ++blocks;
            }
        });
    const auto waitBlocks = [&] (int count)
    {
        const int until = blocks.load() + count;
        while (blocks.load() < until)
            std::this_thread::yield();
    };

    std::vector<unsigned char> saved;
    for (int round = 0; round < 20; ++round)
    {
        engine.saveMachineState (saved);
        ASSERT_EQ (saved.size(), tr808::Machine::kStateSize);
        ASSERT_TRUE (std::equal (tr808::Machine::kStateMagic.begin(), tr808::Machine::kStateMagic.end(), saved.begin()));
        auto marked = saved;
        marked[4 + 2000] = std::uint8_t (round & 0xF);
        ASSERT_TRUE (engine.loadMachineState (marked));
        engine.saveMachineState (saved); // the load asked for, though no block may have taken it yet
        EXPECT_EQ (saved[4 + 2000], round & 0xF);
        waitBlocks (3);
        engine.saveMachineState (saved); // as a block left it
        EXPECT_EQ (saved[4 + 2000], round & 0xF);
    }
    EXPECT_FALSE (engine.loadMachineState (std::vector<unsigned char> (10, 1)));
    waitBlocks (48000 / 64 / 5); // the program strobes again after its last restart
    done = true;
    audio.join();
    EXPECT_GT (engine.machine.strobes(), 0);

    // Released, the machine is reached directly.
    engine.release();
    tr808::testing::MachineAccess::memory (engine.machine)[2001] = 7;
    engine.saveMachineState (saved);
    EXPECT_EQ (saved[4 + 2001], 7);
    saved[4 + 2001] = 9;
    ASSERT_TRUE (engine.loadMachineState (saved));
    EXPECT_EQ (engine.machine.memory()[2001], 9);
}
} // namespace

// Probe changes quicker than the builder plans them: plans replace each other untaken, the audio
// thread applies the latest between blocks while the builder reads what the board's prepare fixed.
TEST (EngineThreads, RapidProbeChangesWhileTheBoardPlays)
{
    tr808::engine::BoardRecipe recipe;
    recipe.calibration = tr808::unitCalibration();
    tr808::engine::Engine engine (nullptr, 0, recipe, 2);
    tr808::engine::Settings settings;
    const auto u = tr808::unitCalibration();
    settings.trims = { u.oscillatorHz[0], u.oscillatorHz[1], u.noiseRms, u.cpOffset };
    engine.prepare (48000.0, settings);
    std::atomic<bool> done { false };
    std::thread audio (
        [&]
        {
            std::vector<float> main (128);
            const tr808::engine::NoteEvent notes[] = { { 0, 49, 127 }, { 64, 39, 120 } };
            while (! done.load())
                engine.process (settings, notes, 2, main.data(), nullptr, 128);
        });
    const char* const names[] = { "cy.b1n", "cp.o19", "wn", "", "bd.q1", "jack.cy", "tp3", "mix.lo" };
    for (int i = 0; i < 40; ++i)
        engine.setProbe (i % 2, names[static_cast<size_t> (i) % std::size (names)]);
    engine.setProbe (0, "wn");
    engine.waitForBoards();
    std::vector<float> ring (4096);
    const auto start = engine.probePosition();
    while (engine.probePosition() - start < 8192)
        std::this_thread::yield();
    engine.readProbe (0, ring.data(), int (ring.size()), engine.probePosition());
    done = true;
    audio.join();
    EXPECT_TRUE (std::any_of (ring.begin(), ring.end(), [] (float v) { return v != 0.0f; }));
}
