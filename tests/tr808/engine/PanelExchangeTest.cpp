// What the panel and the audio thread share: keys, pads, probes and the status snapshot.

#include "EngineRig.h"

namespace
{
using tr808::test::EngineRig;

TEST (EnginePanel, ReadProbeBeforeSetProbeGivesZeros)
{
    EngineRig r;
    std::vector<float> out (64, 3.0f);
    r.e->readProbe (0, out.data(), 64, 1000);
    for (float v : out)
        EXPECT_EQ (v, 0.0f);
}

TEST (EnginePanel, PadWhilePoweredOffIsDropped)
{
    EngineRig r;
    auto& e = *r.e;
    e.setPower (false);
    e.pushPad (36, 120);
    r.run (512, 512);
    e.setPower (true);
    r.run (512, 512);
    EXPECT_EQ (e.midiPulse, 0);
    EXPECT_EQ (e.midiLines, 0);

    // The same pad with the power on plays.
    e.pushPad (36, 120);
    r.run (1, 1);
    EXPECT_EQ (e.midiLines, 0x001 | 0x800);
}

TEST (EnginePanel, StartStopPressAndReleaseInOneBlockToggles)
{
    const auto rom = tr808::test::idleProgram();
    EngineRig r (&rom);
    auto& e = *r.e;
    e.pushKey (17, true);
    e.pushKey (17, false);
    r.run (256, 256);
    EXPECT_TRUE (e.running);
    EXPECT_TRUE (e.status().running);
    e.pushKey (17, false); // a release alone never toggles
    r.run (256, 256);
    EXPECT_TRUE (e.running);
    e.pushKey (17, true);
    r.run (256, 256);
    EXPECT_FALSE (e.running);

    // A step key pressed and released in one block ends up up.
    e.pushKey (4, true);
    e.pushKey (4, false);
    r.run (64, 64);
    EXPECT_FALSE (e.machine.keys[4]);
}

TEST (EnginePanel, StartStopWithoutRomDoesNothing)
{
    EngineRig r;
    r.e->pushKey (17, true);
    r.run (256, 256);
    EXPECT_FALSE (r.e->running);
    EXPECT_FALSE (r.e->status().running);
    EXPECT_TRUE (r.e->status().powered);
}

// A queue that is full refuses, and nothing pushed before is lost.
TEST (EnginePanel, AFullKeyQueueRefusesAndKeepsWhatItHas)
{
    const auto rom = tr808::test::idleProgram();
    EngineRig r (&rom);
    int accepted = 0;
    while (r.e->pushKey (17, true) && accepted < 100000)
        ++accepted;
    EXPECT_GT (accepted, 16);
    EXPECT_LT (accepted, 100000);
    r.run (64, 64);
    EXPECT_EQ (r.e->running, accepted % 2 == 1); // every press toggled once
    EXPECT_TRUE (r.e->pushKey (17, false));
}

TEST (EnginePanel, TempoTestPointFillsTheRing)
{
    EngineRig r;
    auto& e = *r.e;
    e.setProbe (0, "tp3");
    const int n = 4800; // 100 ms: the 24 ppqn clock runs at 48 Hz at 120 BPM
    r.run (n, 480);
    const unsigned end = e.probePosition();
    EXPECT_EQ (end, unsigned (n * 2));
    std::vector<float> ring (static_cast<size_t> (end));
    e.readProbe (0, ring.data(), int (end), end);
    int high = 0;
    for (float v : ring)
    {
        ASSERT_TRUE (v == 0.0f || v == 5.0f);
        high += v == 5.0f;
    }
    EXPECT_GT (high, 0);
    EXPECT_LT (high, int (end));

    // Both probes off: the position stays.
    e.setProbe (0, "");
    r.run (480, 480);
    EXPECT_EQ (e.probePosition(), end);
}

TEST (EnginePanel, BoardProbesReachTheRingsAtTheInternalRate)
{
    EngineRig r;
    auto& e = *r.e;
    e.setProbe (0, "cp.o19"); // TP5, the clap's mixer output
    e.setProbe (1, "wn");     // TP4, the white noise
    e.waitForBoards();
    const int n = 4800;
    r.run (n, 480, { { 480, 39, 120 } }); // a clap with accent
    const unsigned end = e.probePosition();
    const int k = 2;
    ASSERT_EQ (end, unsigned (n * k));
    EXPECT_EQ (e.status().internalRate, 96000.0);
    std::vector<float> clap (end), noise (end), gate (end);
    e.readProbe (0, clap.data(), int (end), end);
    e.readProbe (1, noise.data(), int (end), end);
    e.readProbe (2, gate.data(), int (end), end);

    // The clap's node moves once the note plays, not before.
    const size_t note = size_t (480 * k);
    float before = 0.0f, after = 0.0f;
    for (size_t i = 0; i < end; ++i)
    {
        float& moved = i < note ? before : after;
        moved = std::max (moved, std::abs (clap[i] - clap[note - 1]));
    }
    EXPECT_LT (before, 0.01f);
    EXPECT_GT (after, 0.1f);
    double power = 0.0;
    for (float v : noise)
        power += double (v) * v;
    EXPECT_GT (std::sqrt (power / end), 0.01);
    // The gate carries the clap's and the accent's line bits while the trigger lasts.
    EXPECT_EQ (gate[note - 1], 0.0f);
    EXPECT_EQ (*std::max_element (gate.begin(), gate.end()), float (0x040 | 0x800));
    EXPECT_EQ (gate.back(), 0.0f);
}

TEST (EnginePanel, AnUnknownBoardProbeLeavesItsRingAtZero)
{
    EngineRig r;
    auto& e = *r.e;
    e.setProbe (0, "nowhere.q1");
    e.waitForBoards();
    r.run (960, 480);
    const unsigned end = e.probePosition();
    ASSERT_EQ (end, unsigned (960 * 2));
    std::vector<float> ring (end, 1.0f);
    e.readProbe (0, ring.data(), int (end), end);
    EXPECT_EQ (*std::max_element (ring.begin(), ring.end()), 0.0f);
    EXPECT_EQ (*std::min_element (ring.begin(), ring.end()), 0.0f);
    EXPECT_EQ (e.probeName (0), "nowhere.q1");
}
} // namespace

// The steps of a block run in their order: power, then the host's transport, then the panel's keys
// and pads, so that a key or pad in the block where the power comes on or the host stops counts.
TEST (EnginePanel, KeysAndPadsActAfterThePowerAndTheTransportOfTheirBlock)
{
    const auto rom = tr808::test::idleProgram();
    {
        EngineRig r (&rom);
        auto& e = *r.e;
        e.setPower (false);
        r.run (512, 512);
        e.setPower (true);
        e.pushKey (17, true);
        e.pushPad (36, 120);
        r.run (1, 1);
        EXPECT_TRUE (e.running) << "START/STOP in the power-on block";
        EXPECT_EQ (e.midiLines, 0x001 | 0x800) << "a pad in the power-on block";
    }
    {
        EngineRig r (&rom);
        auto& e = *r.e;
        r.settings.sync = true;
        r.settings.hostKnown = true;
        r.settings.hostPlaying = true;
        r.settings.hostBpm = 120.0;
        r.run (512, 512);
        ASSERT_TRUE (e.status().hostSynced);
        r.settings.hostPlaying = false; // the host stops, and START/STOP comes in the same block
        e.pushKey (17, true);
        r.run (512, 512);
        EXPECT_TRUE (e.running) << "START/STOP in the block where the host stopped";
    }
}
