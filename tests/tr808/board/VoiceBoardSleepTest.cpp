// Sleep and wake of blocks, units and the board; settling, reset and cold start.

#include "tr808/board/BoardSwitches.h"
#include "tr808/board/BoardInspection.h"

#include "BoardFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using tr808::board::Inspection;

namespace
{
using tr808::VoiceBoard;
using tr808::board::Block;
using tr808::board::Signals;
using tr808::board::Unit;

// A block whose output "out" follows its input x; with a capacitor on a side branch.
struct SmallBlock
{
    Signals signals;
    Block block;
    int x = 0;
    int out = 0;

    explicit SmallBlock (const std::string& extra = "", const char* input = "x")
    {
        block.load (("VIN a 0 input " + std::string (input) + "\nR1 a 0 1k\n" + extra + ".output out a\n").c_str(), "t",
                    signals, {});
        block.circuit.setRate (96000.0);
        x = signals.find (std::string ("t.") + input);
        if (x < 0)
            x = signals.index (tr808::board::signalName (input, "t"));
        out = signals.find ("jack.t");
    }
    void step (int window) { block.step (signals.values.data(), window); }
    // Steps until the block sleeps; the number of steps taken, or -1.
    int stepsToSleep (int window, int most = 100000)
    {
        for (int n = 1; n <= most; ++n)
        {
            step (window);
            if (! block.awake)
                return n;
        }
        return -1;
    }
};

TEST (BlockSleep, ABlockSleepsAtItsWindowthQuietStepAndAUnitOneEarlier)
{
    constexpr int kWindow = 40;
    SmallBlock b;
    for (int i = 0; i < 5; ++i)
        b.step (kWindow);
    b.signals.values[static_cast<size_t> (b.x)] = 1.0; // a loud step
    b.step (kWindow);
    EXPECT_EQ (b.block.quiet, 0);
    EXPECT_EQ (b.stepsToSleep (kWindow), kWindow);

    SmallBlock u;
    Unit unit;
    unit.blocks.push_back (std::move (u.block));
    unit.finish (u.signals, { "t" });
    ASSERT_EQ (unit.jackSignals.size(), 1u);
    double* values = u.signals.values.data();
    for (int i = 0; i < 5; ++i)
        unit.stepOnce (values, kWindow);
    values[u.x] = 1.0;
    unit.stepOnce (values, kWindow); // the loud step
    int steps = 0;
    while (unit.awake && steps < 1000)
    {
        unit.stepOnce (values, kWindow);
        ++steps;
    }
    EXPECT_EQ (steps, kWindow - 1);
    // A sleeping unit's jack keeps its value.
    EXPECT_EQ (values[unit.jackSignals[0]], 1.0);
}

TEST (BlockSleep, AMoveOfExactlyTheFloorIsQuietAndMoreIsLoud)
{
    SmallBlock b;
    b.block.floor = 0.5;
    b.step (1000);
    b.step (1000);
    ASSERT_EQ (b.block.quiet, 2);
    b.signals.values[static_cast<size_t> (b.x)] = 0.5;
    b.step (1000);
    EXPECT_EQ (b.block.quiet, 3);
    b.signals.values[static_cast<size_t> (b.x)] = std::nextafter (0.5, 1.0) + 1e-9;
    b.step (1000);
    EXPECT_EQ (b.block.quiet, 0);
}

TEST (BlockSleep, OnlyCapacitorsOfATenthMicrofaradOrMoreKeepABlockAwake)
{
    struct Row
    {
        const char* capacitor;
        bool sleepsAtWindow;
    };
    // The capacitor charges through 1k while the output stays put.
    const Row rows[] = { { "C1 b 0 1u\n", false }, { "C1 b 0 0.09u\n", true }, { "", true } };
    for (const Row& r : rows)
    {
        SmallBlock b (std::string ("R2 a b 1k\n") + r.capacitor);
        b.step (50);
        b.signals.values[static_cast<size_t> (b.x)] = 1.0;
        b.step (50); // the input's jump is loud
        const int steps = b.stepsToSleep (50);
        if (r.sleepsAtWindow)
            EXPECT_EQ (steps, 50) << r.capacitor;
        else
            EXPECT_GT (steps, 50) << r.capacitor; // asleep only once the capacitor has settled
    }
}

TEST (BlockSleep, ASleepingPartitionWakesWhenAWakeInputMovesMoreThanTwentyMillivolts)
{
    SmallBlock b ("", "@w");
    b.block.ownSleep = true;
    ASSERT_EQ (b.block.wakeSignals.size(), 1u);
    const int w = b.block.wakeSignals[0];
    b.signals.values[static_cast<size_t> (w)] = 1.0;
    ASSERT_GT (b.stepsToSleep (20), 0);
    const long long steps = b.block.circuit.counters().steps;
    b.signals.values[static_cast<size_t> (w)] = 1.015;
    b.step (20);
    EXPECT_FALSE (b.block.awake);
    EXPECT_EQ (b.block.circuit.counters().steps, steps); // a sleeping block is not stepped
    b.signals.values[static_cast<size_t> (w)] = 0.975;
    b.step (20);
    EXPECT_TRUE (b.block.awake);
    EXPECT_EQ (b.block.circuit.counters().steps, steps + 1);
    EXPECT_NEAR (b.signals.values[static_cast<size_t> (b.out)], 0.975, 1e-9);
}

TEST (BlockSleep, SleepDecisionsAreReportedWhenAskedFor)
{
    auto& switches = tr808::board::switches();
    const bool saved = switches.sleepDebug;
    switches.sleepDebug = true;
    SmallBlock b ("R2 a b 1k\nC1 b 0 1u\n");
    b.signals.values[static_cast<size_t> (b.x)] = 1.0;
    testing::internal::CaptureStderr();
    (void) b.stepsToSleep (50);
    const std::string text = testing::internal::GetCapturedStderr();
    switches.sleepDebug = saved;
    EXPECT_NE (text.find ("b: capacitor 0 moved"), std::string::npos) << text;
}

TEST (BlockControls, SetChangesAKnownControlOnceAndWakesTheBlock)
{
    SmallBlock b ("P1 a c 0 10k level\n");
    b.block.awake = false;
    EXPECT_FALSE (b.block.set ("nosuch", 0.3));
    EXPECT_FALSE (b.block.awake);
    EXPECT_TRUE (b.block.set ("level", 0.3));
    EXPECT_TRUE (b.block.awake);
    b.block.awake = false;
    EXPECT_FALSE (b.block.set ("level", 0.3));
    EXPECT_FALSE (b.block.awake);
    EXPECT_TRUE (b.block.set ("level", std::nan ("")));
}

long long failedSteps (const VoiceBoard& board)
{
    long long failed = 0;
    Inspection (board).forEachBlock ([&] (const Block& b) { failed += b.circuit.counters().failedSteps; });
    return failed;
}

// Host samples from now until the board sleeps, in blocks of 64.
int hostSamplesToSleep (VoiceBoard& board, double mostSeconds)
{
    return tr808::test::renderUntilAsleep (board, int (board.hostRate() * mostSeconds), 64);
}

// A block silenced because its circuit could not be rebuilt, and rebuilt after a knob moves, is no
// longer counted.
TEST (BoardFailures, ACircuitRebuiltAfterAFailureIsNoLongerCounted)
{
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    auto& bassDrum = tr808::board::Inspection::unitToBreak (board, 0);
    auto& circuit = bassDrum.blocks[0].circuit;
    const auto elements = circuit.netlist().elements;
    tr808::test::breakCircuit (circuit);
    bassDrum.wake();
    std::vector<float> out (512);
    board.render (out.data(), int (out.size()), nullptr);
    ASSERT_EQ (board.failedBlocks(), 1);

    auto& core = tr808::circuit::testing::CircuitAccess::core (circuit);
    core.settings.netlist.elements = elements;
    core.settings.dirty = true;
    auto controls = board.appliedControls();
    controls.bdDecay = 0.3;
    board.setControls (controls);
    board.render (out.data(), int (out.size()), nullptr);
    EXPECT_EQ (board.failedBlocks(), 0);
}

TEST (BoardSleep, APreparedBoardFallsAsleepSoonWithoutAFailedStep)
{
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    EXPECT_FALSE (board.asleep()); // the base-rate voices wake from a reset
    // The units' window of 0.1 s, then the mix's own window behind the last unit.
    EXPECT_LE (hostSamplesToSleep (board, 1.0), int (48000 * 0.3));
    EXPECT_TRUE (board.asleep());
    EXPECT_EQ (failedSteps (board), 0);
    EXPECT_EQ (board.failedBlocks(), 0);

    // After a strike, a reset settles the board again.
    tr808::test::strike (board, 0x7ff);
    EXPECT_FALSE (board.asleep());
    board.reset();
    EXPECT_LE (hostSamplesToSleep (board, 1.0), int (48000 * 0.3));
    EXPECT_EQ (failedSteps (board), 0);
}

TEST (BoardSleep, ThePulseAndThePowerOnMuteKeepTheBoardAwake)
{
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    hostSamplesToSleep (board, 1.0);
    ASSERT_TRUE (board.asleep());
    board.setLines (true, 0);
    float x = 0.0f;
    board.render (&x, 1, nullptr);
    EXPECT_FALSE (board.asleep()); // a pulse with no voice still runs the trigger circuits

    board.coldStart();
    EXPECT_FALSE (board.asleep());
    // The mute holds the master near silent for 1.5 s while the circuits charge up.
    std::vector<float> out (static_cast<size_t> (48000 * 1.4));
    board.render (out.data(), int (out.size()), nullptr);
    EXPECT_FALSE (board.asleep());
    float peak = 0.0f;
    for (float y : out)
        peak = std::max (peak, std::fabs (y));
    EXPECT_LT (peak, 0.05f);
    EXPECT_LE (hostSamplesToSleep (board, 20.0), int (48000 * 20.0) - 64);
    EXPECT_TRUE (board.asleep());
    EXPECT_EQ (failedSteps (board), 0);
}

// Steps of the noise and metallic source circuits so far.
std::int64_t sourceSteps (const VoiceBoard& board)
{
    const Inspection look (board);
    return look.block (tr808::board::kNoise).circuit.counters().steps
           + look.block (tr808::board::kMetal).circuit.counters().steps;
}

// Asleep, the board steps nothing (sources included) while the sample count and the outputs go on;
// whatever wakes a circuit ends the pause.
TEST (BoardSleep, AnAsleepBoardPausesItsSourcesUntilSomethingWakesIt)
{
    struct Case
    {
        const char* what;
        void (*wake) (VoiceBoard&);
    };
    const Case cases[] = {
        { "a snare hit", [] (VoiceBoard& b) { tr808::test::strike (b, 1u << 1); } },
        { "a knob",
          [] (VoiceBoard& b)
          {
              tr808::Controls c = b.appliedControls();
              c.sdTone = c.sdTone > 0.5 ? 0.2 : 0.8;
              b.setControls (c);
          } },
        { "a cable", [] (VoiceBoard& b) { b.setPlugged (tr808::Voice (1), ! b.plugged (tr808::Voice (1))); } },
        { "a probe", [] (VoiceBoard& b) { b.setProbe (0, "wn"); } },
    };
    for (const Case& c : cases)
    {
        VoiceBoard board;
        board.setCalibration (tr808::unitCalibration());
        ASSERT_GE (hostSamplesToSleep (board, 1.0), 0) << c.what;
        std::vector<float> out (4096);
        board.render (out.data(), 4096, nullptr); // past the next test point
        ASSERT_TRUE (board.asleep()) << c.what;

        const std::int64_t steps = sourceSteps (board);
        const std::int64_t index = Inspection (board).noiseIndex();
        const double phase = Inspection (board).oscillators()[0].phase;
        const float held = out.back();
        constexpr int kBlocks = 94; // about a second
        for (int block = 0; block < kBlocks; ++block)
        {
            board.render (out.data(), 512, nullptr);
            for (float x : out)
                ASSERT_EQ (x, held) << c.what;
        }
        EXPECT_EQ (sourceSteps (board), steps) << c.what;
        EXPECT_EQ (Inspection (board).oscillators()[0].phase, phase) << c.what;
        EXPECT_EQ (Inspection (board).noiseIndex(), index + kBlocks * 512 * board.samplesPerHost()) << c.what;

        c.wake (board);
        board.render (out.data(), 512, nullptr);
        EXPECT_GT (sourceSteps (board), steps) << c.what;
    }

    // A hit after a second's rest has the level of one on a board whose sources ran on (a probe keeps
    // them); only the phases the hit meets differ.
    auto hitAfterRest = [] (bool probed)
    {
        VoiceBoard board;
        board.setCalibration (tr808::unitCalibration());
        if (probed)
            board.setProbe (0, "wn");
        std::vector<float> out (48000);
        board.render (out.data(), 48000, nullptr);
        EXPECT_TRUE (board.asleep());
        std::vector<float> master;
        tr808::test::strike (board, (1u << 1) | (1u << 7), &master);
        board.render (out.data(), 4800, nullptr);
        master.insert (master.end(), out.begin(), out.begin() + 4800);
        double sum = 0.0;
        for (float x : master)
            sum += double (x) * x;
        return std::sqrt (sum / double (master.size()));
    };
    const double paused = hitAfterRest (false), running = hitAfterRest (true);
    EXPECT_GT (running, 0.005);
    EXPECT_NEAR (20.0 * std::log10 (paused / running), 0.0, 0.5);
}

TEST (BoardSleep, SleepingPartitionsSleepAloneUnlessSwitchedOff)
{
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    struct Row
    {
        int voice, unit;
    };
    for (const Row r :
         { Row { 1, 1 }, Row { 9, 9 } }) // the snare's snap; the closed hat's part while the open hat rings
    {
        tr808::test::strike (board, std::uint16_t (1u << r.voice));
        auto& unit = Inspection (board).units()[static_cast<size_t> (r.unit)];
        bool partAsleepInWakingUnit = false;
        std::vector<float> out (64);
        for (int i = 0; i < 48000 * 3 / 64 && unit.awake; ++i)
        {
            board.render (out.data(), 64, nullptr);
            partAsleepInWakingUnit = partAsleepInWakingUnit
                                     || (unit.awake
                                         && std::any_of (unit.blocks.begin(), unit.blocks.end(),
                                                         [] (const Block& b) { return b.ownSleep && ! b.awake; }));
        }
        EXPECT_TRUE (partAsleepInWakingUnit) << r.voice;
        EXPECT_FALSE (unit.awake) << r.voice;
    }

    auto& switches = tr808::board::switches();
    const bool saved = switches.noPartSleep;
    switches.noPartSleep = true;
    board.prepare (48000.0);
    switches.noPartSleep = saved;
    for (const Unit& u : Inspection (board).units())
        for (const Block& b : u.blocks)
            EXPECT_FALSE (b.maySleep) << b.circuit.name();
}

TEST (BoardNoise, TheWhiteNoiseAtTp4FollowsItsTrimmedLevel)
{
    VoiceBoard board;
    board.prepare (48000.0);
    const double gain = board.tp4PerNoiseRms();
    EXPECT_GT (gain, 0.75);
    EXPECT_LT (gain, 1.25);
    const Inspection look (board);
    const int wn = look.signals().find ("wn");
    // An asleep board pauses its sources; a probe on TP4 keeps them running.
    ASSERT_TRUE (board.setProbe (0, "wn"));
    for (double level : { 0.13, 0.26 })
    {
        board.setTrims (board.calibration().oscillatorHz[0], board.calibration().oscillatorHz[1], level, 0.5);
        double sum = 0.0;
        const int n = 24000;
        float x = 0.0f;
        for (int i = 0; i < 2400; ++i) // let the level settle
            board.renderInterleaved (&x, 1, nullptr);
        for (int i = 0; i < n; ++i)
        {
            board.renderInterleaved (&x, 1, nullptr);
            const double v = look.signals().values[static_cast<size_t> (wn)];
            sum += v * v;
        }
        EXPECT_NEAR (std::sqrt (sum / n) / (level * gain), 1.0, 0.1) << level;
    }
    // The switch is read at a prepare, never by setTrims (which runs on the audio thread).
    tr808::test::ScopedEnv none ("TR808_NONOISE", "1");
    board.setTrims (board.calibration().oscillatorHz[0], board.calibration().oscillatorHz[1], 0.13, 0.5);
    EXPECT_GT (look.noiseScale(), 0.0);
    board.prepare (48000.0);
    board.setTrims (board.calibration().oscillatorHz[0], board.calibration().oscillatorHz[1], 0.13, 0.5);
    EXPECT_EQ (look.noiseScale(), 0.0);
}
} // namespace
