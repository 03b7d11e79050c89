// What the panel and the audio thread share: keys, pads, probes and the status snapshot.

#include "EngineRig.h"

#include <cstring>

namespace
{
using tr808::test::EngineRig;
using tr808::test::Note;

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
    EXPECT_FALSE (e.machine.key (4));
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
    const size_t note = static_cast<size_t> (480 * k);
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

// Moving a probe while a voice sounds changes nothing in the sound: the live board takes the probe
// between two blocks with its circuits' state, and the ring then carries the new node. A probe on the
// sounding circuit itself rebuilds it from its state, which leaves it within a rounding of where it was.
TEST (EnginePanel, AProbeChangeLeavesTheSoundAsItWas)
{
    struct Case
    {
        const char* what;
        std::array<const char*, 2> probes; // set at 200 ms, both off again at 300 ms
        bool knobMoved;                    // the cymbal's decay turned at 100 ms
        bool sounding;                     // the probe rebuilds the ringing circuit
    };
    const Case cases[] = {
        { "white noise", { "wn", nullptr }, false, false },
        { "clap node", { "cp.o19", nullptr }, false, false },
        { "cymbal jack", { "jack.cy", nullptr }, false, false },
        { "SET UP, two channels", { "wn", "cp.o19" }, false, false },
        { "test point", { "tp2", nullptr }, false, false },
        { "cymbal envelope", { "cy.b1n", nullptr }, false, true },
        { "cymbal envelope, knob moved", { "cy.b1n", nullptr }, true, true },
    };
    const int ms = 48;
    // Four 100 ms stretches of an accented cymbal struck at 10 ms.
    const auto play = [&] (const Case& c, bool probing)
    {
        EngineRig r;
        auto out = r.run (100 * ms, 480, { { 10 * ms, 49, 127 } });
        if (c.knobMoved)
            r.settings.controls.cyDecay = 0.8;
        for (int stretch = 1; stretch < 4; ++stretch)
        {
            if (probing && stretch == 2)
            {
                for (int channel = 0; channel < 2; ++channel)
                    if (c.probes[static_cast<size_t> (channel)] != nullptr)
                        r.e->setProbe (channel, c.probes[static_cast<size_t> (channel)]);
                r.e->waitForBoards();
            }
            if (probing && stretch == 3)
            {
                if (c.probes[0][0] != 't')
                {
                    // The ring carries the new node.
                    std::vector<float> ring (static_cast<size_t> (100 * ms * 2));
                    r.e->readProbe (0, ring.data(), int (ring.size()), r.e->probePosition());
                    EXPECT_TRUE (std::any_of (ring.begin(), ring.end(), [] (float v) { return v != 0.0f; })) << c.what;
                }
                r.e->setProbe (0, ""); // the editor closes
                r.e->setProbe (1, "");
                r.e->waitForBoards();
            }
            const auto next = r.run (100 * ms, 480);
            out.insert (out.end(), next.begin(), next.end());
        }
        return out;
    };
    for (const auto& c : cases)
    {
        const auto plain = play (c, false);
        float tail = 0.0f;
        for (size_t i = static_cast<size_t> (200 * ms); i < static_cast<size_t> (300 * ms); ++i)
            tail = std::max (tail, std::abs (plain[i]));
        ASSERT_GT (tail, 0.001f) << "the cymbal still rings when the probe moves";
        const auto probed = play (c, true);
        ASSERT_EQ (probed.size(), plain.size());
        if (! c.sounding)
        {
            EXPECT_EQ (std::memcmp (probed.data(), plain.data(), plain.size() * sizeof (float)), 0) << c.what;
            continue;
        }
        float diff = 0.0f;
        for (size_t i = 0; i < plain.size(); ++i)
            diff = std::max (diff, std::abs (probed[i] - plain[i]));
        EXPECT_LT (diff, 1e-5f) << c.what;
    }
}
