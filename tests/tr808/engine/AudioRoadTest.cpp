// The audio road: MIDI to trigger lines, block-size independence, the sequencer on its clocks,
// host sync, power and MULTI OUT.

#include "EngineRig.h"

#include <cstring>

namespace
{
using tr808::test::EngineRig;
using tr808::test::Note;
using tr808::test::peak;

TEST (EngineRoad, NoteRaisesItsLineAtItsSampleForTheHold)
{
    EngineRig r;
    ASSERT_EQ (tr808::engine::Engine::triggerHold (48000.0), 57);
    auto& e = *r.e;
    // One-sample blocks: the line word is up from the note's sample for 57 samples.
    r.run (10, 1);
    EXPECT_EQ (e.midiLines, 0);
    r.run (1, 1, { { 0, 36, 90 } });
    EXPECT_EQ (e.midiLines, 0x001);
    EXPECT_EQ (e.midiPulse, 56);
    r.run (55, 1);
    EXPECT_EQ (e.midiLines, 0x001);
    r.run (1, 1);
    EXPECT_EQ (e.midiPulse, 0);
    EXPECT_EQ (e.midiLines, 0);

    // In a block: the note at sample 10 of 64 leaves 57 - 54 samples of its pulse.
    r.run (64, 64, { { 10, 36, 90 } });
    EXPECT_EQ (e.midiPulse, 57 - 54);
}

TEST (EngineRoad, AccentChordsAndNewEdges)
{
    EngineRig r;
    struct Case
    {
        std::vector<Note> notes;
        std::uint16_t lines;
    };
    const Case cases[] = {
        { { { 0, 36, 100 } }, 0x801 },                // velocity 100 accents
        { { { 0, 36, 99 } }, 0x001 },                 // 99 does not
        { { { 0, 36, 90 }, { 0, 38, 90 } }, 0x003 },  // same sample: one chord
        { { { 0, 36, 90 }, { 5, 42, 90 } }, 0x401 },  // within 0.2 ms: joins the chord
        { { { 0, 36, 90 }, { 48, 38, 90 } }, 0x002 }, // 1 ms later: a new pulse with its own lines
        { { { 0, 60, 127 } }, 0x000 },                // not in the map
    };
    for (const auto& c : cases)
    {
        r.run (200, 200); // let any pulse end
        r.run (50, 50, c.notes);
        EXPECT_EQ (r.e->midiLines, c.lines) << c.notes.size() << " notes, first " << c.notes[0].note;
    }
}

// Every voice, then a rest long enough for the board to fall asleep, then voices with noise again.
TEST (EngineRoad, BitIdenticalForAnyBlockSizeAndWorkers)
{
    std::vector<Note> notes;
    const int voices[] = { 36, 38, 41, 45, 48, 37, 39, 56, 49, 46, 42 };
    for (size_t i = 0; i < std::size (voices); ++i)
        notes.push_back ({ 100 + int (i) * 700, voices[i], i % 2 ? 80 : 110 });
    // The reference finds when the board has fallen asleep (its voice levels read 0).
    int rest = 0;
    {
        EngineRig r (nullptr, 48000.0, 0);
        r.run (4096, 4096, notes);
        for (rest = 4096; rest < 48000 * 12 && r.e->status().voiceLevels != std::array<float, 11> {}; rest += 4096)
            r.run (4096, 4096);
        ASSERT_LT (rest, 48000 * 12) << "the board never fell asleep";
    }
    for (const Note n : { Note { rest + 100, 38, 110 }, Note { rest + 100, 39, 80 }, Note { rest + 1000, 42, 100 } })
        notes.push_back (n);
    const int total = rest + 4800;
    std::vector<float> reference;
    struct Case
    {
        int block;
        int workers;
    };
    for (const Case c : { Case { 512, 0 }, Case { 1, 0 }, Case { 64, 4 }, Case { 4096, 0 }, Case { 512, 4 } })
    {
        EngineRig r (nullptr, 48000.0, c.workers);
        auto out = r.run (rest, c.block, notes);
        std::vector<Note> later;
        for (const Note& n : notes)
            if (n.sample >= rest)
                later.push_back ({ n.sample - rest, n.note, n.velocity });
        const auto second = r.run (total - rest, c.block, later);
        out.insert (out.end(), second.begin(), second.end());
        if (reference.empty())
        {
            reference = out;
            EXPECT_GT (peak (out), 0.01f);
            continue;
        }
        ASSERT_EQ (out.size(), reference.size());
        size_t differ = 0;
        for (size_t i = 0; i < out.size(); ++i)
            differ += std::memcmp (&out[i], &reference[i], sizeof (float)) != 0;
        EXPECT_EQ (differ, 0u) << "block " << c.block << ", workers " << c.workers;
    }
}

TEST (EngineRoad, SequencerStrobesFollowTheTempoClock)
{
    const auto rom = tr808::test::sixteenthsProgram();
    const int block = 16;
    EngineRig r (&rom, 48000.0);
    auto& e = *r.e;
    e.pushKey (17, true);
    e.pushKey (17, false);
    std::vector<int> strobes; // the block in which each strobe fell
    int seen = e.machine.strobes();
    for (int b = 0; b < 48000 * 4 / 10 / block; ++b) // 400 ms
    {
        r.run (block, block);
        if (e.machine.strobes() != seen)
        {
            seen = e.machine.strobes();
            strobes.push_back (b * block);
            EXPECT_EQ (e.cpuPulse > 0 ? e.machine.lines() & 0x001 : 1, 0x001);
        }
    }
    ASSERT_GE (strobes.size(), 3u);
    EXPECT_GE (strobes[0], 48 * 9); // after the 9 ms start hold
    for (size_t i = 1; i < strobes.size(); ++i)
        EXPECT_NEAR (strobes[i] - strobes[i - 1], 6000, block) << i; // 125 ms at 120 BPM
}

TEST (EngineRoad, SyncedClockFollowsTheHostTwoMillisecondsLate)
{
    const auto rom = tr808::test::idleProgram();
    EngineRig r (&rom, 48000.0);
    auto& e = *r.e;
    r.settings.sync = true;
    r.settings.hostKnown = true;
    r.settings.hostPlaying = true;
    r.settings.hostBpm = 120.0;
    std::vector<bool> clock;
    for (int i = 0; i < 2200; ++i)
    {
        r.settings.hostPpq = double (i) / 48000.0 * 120.0 / 60.0;
        r.run (1, 1);
        clock.push_back (e.machine.statusLines().clock);
    }
    ASSERT_NO_FATAL_FAILURE (tr808::test::expectHostClock (clock));
    EXPECT_TRUE (e.status().hostSynced);
    EXPECT_TRUE (e.status().running);

    e.pushKey (17, true); // START/STOP does nothing while synced
    r.run (1, 1);
    EXPECT_FALSE (e.running);
}

TEST (EngineRoad, PowerRampsTheGainAndComesBackFromACold)
{
    EngineRig r;
    auto& e = *r.e;
    e.setPower (false);
    r.run (241, 241);
    EXPECT_EQ (e.gain, 0.0f);
    const auto off = r.run (4800, 480, { { 10, 36, 127 } });
    EXPECT_EQ (peak (off), 0.0f);
    EXPECT_EQ (e.midiPulse, 0); // notes while off are never played
    e.waitForBoards();
    e.setPower (true);
    r.run (120, 120);
    EXPECT_NEAR (e.gain, 0.5f, 0.01f);
    r.run (120, 120);
    EXPECT_NEAR (e.gain, 1.0f, 1e-5f); // 240 samples: 5 ms
    r.run (1, 1);
    EXPECT_EQ (e.gain, 1.0f);
    EXPECT_TRUE (e.status().powered);
    // The board came on from discharged circuits: muted for 1.5 s, then a note plays.
    EXPECT_LT (peak (r.run (48000, 512, { { 100, 36, 127 } })), 0.005f);
    r.run (24000, 512);
    EXPECT_GT (peak (r.run (24000, 512, { { 2400, 36, 127 } })), 0.02f);
}

TEST (EngineRoad, PluggedVoiceLeavesTheMainOutputForItsOwn)
{
    EngineRig r;
    r.e->setPlugged (tr808::Voice::Bd, true);
    std::vector<std::vector<float>> voices;
    const auto main = r.run (4800, 480, { { 10, 36, 127 } }, &voices);
    EXPECT_GT (peak (voices[0]), 0.02f);
    EXPECT_LT (peak (main), 0.1f * peak (voices[0]));
    EXPECT_EQ (peak (voices[1]), 0.0f);
}
} // namespace

// A prepare (a device or rate change) or a new board (serial, PORTION) while the power is off keeps the
// next power-on cold: the same muted start as any other power-on.
TEST (EngineRoad, PowerOnAfterAPrepareOrRebuildWhileOffStartsFromACold)
{
    enum class WhileOff
    {
        nothing,
        prepare,
        rebuild
    };
    const auto bassDrumAfterPowerOn = [] (WhileOff what)
    {
        EngineRig r;
        auto& e = *r.e;
        e.setPower (false);
        r.run (4800, 480);
        if (what == WhileOff::prepare)
            e.prepare (48000.0, r.settings);
        if (what == WhileOff::rebuild)
            e.rebuild (e.recipe());
        r.run (48000 * 2, 4800); // longer off than a power-on's mute lasts
        e.waitForBoards();
        e.setPower (true);
        return peak (r.run (24000, 480, { { 9600, 36, 127 } })); // 0.2 s after the power-on
    };
    const float plain = bassDrumAfterPowerOn (WhileOff::nothing);
    EXPECT_LT (plain, 0.005f);
    EXPECT_EQ (bassDrumAfterPowerOn (WhileOff::prepare), plain);
    EXPECT_EQ (bassDrumAfterPowerOn (WhileOff::rebuild), plain);
}
