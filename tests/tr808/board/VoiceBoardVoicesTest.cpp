// The voices as a player meets them: lines, accent, switches, cables, choke, knobs; and the setters.

#include "tr808/board/BoardInspection.h"

#include "BoardFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using tr808::board::Inspection;

namespace
{
using tr808::Controls;
using tr808::Voice;
using tr808::VoiceBoard;

// Turns seconds into sample counts throughout these tests, so it has to equal the host rate the
// rigs run at; 0.1 s is 4800 samples.
constexpr int kRate = 48000;

// A board at 48 kHz with the fitted unit's calibration, settled to sleep.
struct Rig : tr808::test::UnitBoard
{
    using UnitBoard::UnitBoard;

    // Strikes a line word and renders `seconds` after it; the master and every MULTI OUT signal.
    struct Take
    {
        std::vector<float> master;
        // Sized up front because the outputs are indexed by the number of the voice, whether or
        // not that voice was struck.
        std::vector<std::vector<float>> multi = std::vector<std::vector<float>> (tr808::kVoiceCount);
        const std::vector<float>& of (Voice v) const { return multi[static_cast<size_t> (v)]; }
    };
    // Holds the trigger and the word for 57 samples, about 1.19 ms, then drops both and renders
    // the rest. The pulse is part of the take, so 0.1 s gives 57 + 4800 = 4857 samples. Nothing is
    // reset first: a second hit plays over whatever still rings. A word of 0 gives the same pulse
    // with no voice.
    Take hit (std::uint16_t word, double seconds)
    {
        Take take;
        board.setLines (true, word);
        for (int i = 0; i < 57; ++i)
            render (take, 1);
        board.setLines (false, 0);
        render (take, int (seconds * kRate));
        return take;
    }
    void render (Take& take, int n) { tr808::test::renderInto (board, n, take.multi, &take.master); }
};

// The bit of a voice is its number, so Voice (1) gives 2. Words can be joined with | to strike
// several lines on one pulse.
std::uint16_t line (Voice v)
{
    return std::uint16_t (1u << int (v));
}

// Largest absolute value over [from, to). The end is clipped to the signal, so SIZE_MAX means "to
// the end", and an empty range gives 0. A constant offset counts towards the peak.
float peak (const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, s.size()); ++i)
        p = std::max (p, std::fabs (s[i]));
    return p;
}

// A plain sum of squares, not divided by the length, so two energies compare fairly only over
// equally long ranges or as ratios.
double energy (const std::vector<float>& s, size_t from, size_t to)
{
    double e = 0.0;
    const size_t end = std::min (to, s.size());
    for (size_t i = from; i < end; ++i)
        e += double (s[i]) * s[i];
    return e;
}

// Sign changes of the signal around its mean over [from, to).
int crossings (const std::vector<float>& s, size_t from, size_t to)
{
    // The mean is taken out first so that an offset on the output cannot hide the swings. Unlike
    // peak and energy, the range is not clipped: it must be non-empty and end within the signal.
    double mean = 0.0;
    for (size_t i = from; i < to; ++i)
        mean += s[i];
    mean /= double (to - from);
    int n = 0;
    // A sample exactly on the mean counts as above it, so -1, 0, 1 around a zero mean is one
    // crossing, not two. A steady tone crosses twice per period: 100 Hz over 0.1 s gives about 20.
    for (size_t i = from + 1; i < to; ++i)
        n += (s[i - 1] - mean < 0.0) != (s[i] - mean < 0.0);
    return n;
}

TEST (BoardVoices, EveryVoiceSoundsFromItsOwnLineOnItsOwnOutput)
{
    Rig rig;
    for (int v = 0; v < tr808::kVoiceCount; ++v)
    {
        const auto take = rig.hit (line (Voice (v)), 0.1);
        const float own = peak (take.multi[static_cast<size_t> (v)]);
        EXPECT_GT (own, 0.01f) << tr808::kVoiceNames[v];
        EXPECT_GT (peak (take.master), 0.01f) << tr808::kVoiceNames[v];
        for (int w = 0; w < tr808::kVoiceCount; ++w)
            if (w != v)
            {
                // A resting output may hold a steady voltage, so its first sample is subtracted
                // and only the rise above it counts as crosstalk. An output resting at 0.2 that
                // peaks at 0.2 scores 0.
                EXPECT_LT (peak (take.multi[static_cast<size_t> (w)])
                               - peak (take.multi[static_cast<size_t> (w)], 0, 1),
                           own * 0.5f)
                    << tr808::kVoiceNames[w] << " sounds with " << tr808::kVoiceNames[v];
            }
        // Ends the tail of this voice, which would otherwise sound on its output during the next
        // strike and be taken for crosstalk.
        rig.board.reset();
    }
}

TEST (BoardVoices, ShortVoicesReturnToSleep)
{
    Rig rig;
    for (Voice v : { Voice::Sd, Voice::Mt, Voice::Rs, Voice::Ch })
    {
        // Zero seconds renders the 57 pulse samples alone, so the board is looked at while the
        // voice has barely begun.
        rig.hit (line (v), 0.0);
        EXPECT_FALSE (rig.board.asleep());
        EXPECT_LT (tr808::test::renderUntilAsleep (rig.board, kRate * 3), kRate * 3) << tr808::kVoiceNames[int (v)];
        // A sleeping voice reports the jack voltage it fell asleep with (through its jack decimator).
        EXPECT_NEAR (rig.board.voiceOut (v),
                     Inspection (rig.board).signalValue (std::string ("jack.") + tr808::kVoiceNames[int (v)]), 1e-6);
    }
}

TEST (BoardVoices, AResetAfterPlayingLeavesTheMetallicVoicesAtTheirRunningPoint)
{
    Rig rig;
    const float first = peak (rig.hit (line (Voice::Cb), 0.1).of (Voice::Cb));
    tr808::test::renderUntilAsleep (rig.board, kRate * 2);
    rig.board.reset();
    const float afterReset = peak (rig.hit (line (Voice::Cb), 0.1).of (Voice::Cb));
    // The peak after the reset must lie within 30% of the first; a voice left away from its
    // running point would strike at another level.
    EXPECT_NEAR (afterReset / first, 1.0, 0.3);
}

TEST (BoardVoices, AccentRaisesTheLevel)
{
    // Accent is the bit above the eleven voice lines and travels in the same word, so it arrives
    // on the very pulse that strikes the voice.
    constexpr std::uint16_t kAccent = 1u << 11;
    for (Voice v : { Voice::Bd, Voice::Sd, Voice::Cb, Voice::Ch })
    {
        // Two boards, so the accented hit does not land on the tail of the plain one.
        Rig plain, accented;
        const float soft = peak (plain.hit (line (v), 0.1).of (v));
        const float loud = peak (accented.hit (std::uint16_t (line (v) | kAccent), 0.1).of (v));
        EXPECT_GT (loud, soft * 1.15f) << tr808::kVoiceNames[int (v)];
    }
}

TEST (BoardVoices, SwitchesTurnTomsIntoCongasRimShotIntoClavesClapIntoMaracas)
{
    struct Row
    {
        bool Controls::*member;
        Voice voice;
    };
    const Row rows[] = { { &Controls::ltConga, Voice::Lt },
                         { &Controls::mtConga, Voice::Mt },
                         { &Controls::htConga, Voice::Ht },
                         { &Controls::rsClaves, Voice::Rs },
                         { &Controls::cpMaracas, Voice::Cp } };
    for (const Row& r : rows)
    {
        Controls on;
        on.*r.member = true;
        Rig plain, switched (on);
        const auto a = plain.hit (line (r.voice), 0.08).of (r.voice);
        const auto b = switched.hit (line (r.voice), 0.08).of (r.voice);
        // Energy of the sample-by-sample difference, which must exceed a quarter of the plain
        // sound's. Both hits last equally long, so one index serves both. This shows that the
        // switch changes the sound, not in which way.
        double difference = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            difference += (double (a[i]) - b[i]) * (double (a[i]) - b[i]);
        EXPECT_GT (peak (b), 0.01f) << tr808::kVoiceNames[int (r.voice)];
        EXPECT_GT (difference, 0.25 * energy (a, 0, a.size())) << tr808::kVoiceNames[int (r.voice)];
        if (r.voice != Voice::Cp && r.voice != Voice::Rs) // a conga rings higher than its tom
        {
            // Skipping 200 samples, about 4.2 ms, leaves out the trigger pulse and the attack, so
            // the count reflects the ringing.
            EXPECT_GT (crossings (b, 200, b.size()), crossings (a, 200, a.size())) << tr808::kVoiceNames[int (r.voice)];
        }
    }
    // With the maracas on, the clap's circuits are not stepped at all.
    Controls maracas;
    maracas.cpMaracas = true;
    Rig rig (maracas);
    const Inspection look (rig.board);
    // Counted after the rig has settled, so only steps caused by the hit could raise it. Unit 6 is
    // the clap and unit 11 the maracas; both answer to the Cp line, and the switch picks which one
    // runs.
    const long long clapSteps = look.units()[6].blocks[0].circuit.counters().steps;
    rig.hit (line (Voice::Cp), 0.02);
    EXPECT_EQ (look.units()[6].blocks[0].circuit.counters().steps, clapSteps);
    EXPECT_TRUE (look.units()[11].awake);
}

TEST (BoardVoices, APluggedVoiceLeavesTheMixForItsOwnJack)
{
    for (Voice v : { Voice::Bd, Voice::Cp, Voice::Oh })
    {
        Rig loose, plugged;
        plugged.board.setPlugged (v, true);
        // Plugging a cable wakes circuits, so the board settles again before the strike and that
        // disturbance stays out of the take.
        tr808::test::renderUntilAsleep (plugged.board, kRate);
        const auto inMix = loose.hit (line (v), 0.1);
        const auto cabled = plugged.hit (line (v), 0.1);
        EXPECT_LT (peak (cabled.master), 0.1f * peak (inMix.master)) << tr808::kVoiceNames[int (v)];
        EXPECT_GT (peak (cabled.of (v)), 0.5f * peak (inMix.of (v))) << tr808::kVoiceNames[int (v)];
    }
}

TEST (BoardVoices, TheClosedHatChokesARingingOpenHat)
{
    Rig ringing, choked;
    auto open = ringing.hit (line (Voice::Oh), 0.05);
    auto cut = choked.hit (line (Voice::Oh), 0.05);
    // The first board gets a pulse with no voice, so both takes have the same length and the same
    // trigger, and the closed hat is the only difference.
    const auto restA = ringing.hit (0, 0.3);
    const auto restB = choked.hit (line (Voice::Ch), 0.3);
    const size_t from = static_cast<size_t> (kRate * 0.1);
    EXPECT_LT (energy (restB.of (Voice::Oh), from, SIZE_MAX), 0.3 * energy (restA.of (Voice::Oh), from, SIZE_MAX));
}

TEST (BoardVoices, TuningRaisesThePitchAndDecayLengthensTheSound)
{
    struct Row
    {
        double Controls::*member;
        Voice voice;
        bool pitch; // else decay
    };
    const Row rows[] = { { &Controls::ltTuning, Voice::Lt, true },
                         { &Controls::htTuning, Voice::Ht, true },
                         { &Controls::bdDecay, Voice::Bd, false },
                         { &Controls::ohDecay, Voice::Oh, false } };
    for (const Row& r : rows)
    {
        Controls low, high;
        low.*r.member = 0.0;
        high.*r.member = 1.0;
        Rig a (low), b (high);
        // Decay needs the longer take because its tail starts at 0.15 s, sample 7200; a 0.1 s take
        // ends at 4857 and would leave the tail empty.
        const double seconds = r.pitch ? 0.1 : 0.4;
        const auto x = a.hit (line (r.voice), seconds).of (r.voice);
        const auto y = b.hit (line (r.voice), seconds).of (r.voice);
        if (r.pitch)
            EXPECT_GT (crossings (y, 200, y.size()), crossings (x, 200, x.size()) * 1.1)
                << tr808::kVoiceNames[int (r.voice)];
        else
        {
            const size_t tail = static_cast<size_t> (kRate * 0.15);
            // Tail over head, so a knob that merely made the whole sound louder would not pass as
            // a longer decay.
            EXPECT_GT (energy (y, tail, SIZE_MAX) / energy (y, 0, tail),
                       2.0 * energy (x, tail, SIZE_MAX) / energy (x, 0, tail))
                << tr808::kVoiceNames[int (r.voice)];
        }
    }
}

// Sets the listed knobs only; the switches keep their defaults. A knob added to Controls stays at
// its default here until it joins the list.
Controls allKnobs (double x)
{
    Controls c;
    for (double* k :
         { &c.accent,   &c.bdLevel, &c.bdTone,   &c.bdDecay, &c.sdLevel,  &c.sdTone,  &c.sdSnappy, &c.ltLevel,
           &c.ltTuning, &c.mtLevel, &c.mtTuning, &c.htLevel, &c.htTuning, &c.rsLevel, &c.cpLevel,  &c.cbLevel,
           &c.cyLevel,  &c.cyTone,  &c.cyDecay,  &c.ohLevel, &c.ohDecay,  &c.chLevel, &c.volume })
        *k = x;
    return c;
}

TEST (BoardVoices, ExtremeKnobsAndLinesTogglingEverySampleStayFinite)
{
    for (double x : { 0.0, 1.0 })
    {
        Rig rig (allKnobs (x));
        // All eleven voices and the accent at once.
        const auto take = rig.hit (0xfff, 0.1);
        for (float y : take.master)
            ASSERT_TRUE (std::isfinite (y)) << x;
        for (const auto& m : take.multi)
            for (float y : m)
                ASSERT_TRUE (std::isfinite (y)) << x;
    }
    Rig rig;
    // A fixed seed gives the same line words on every run, so a failure can be repeated.
    std::mt19937 random (7);
    Rig::Take take;
    for (int i = 0; i < 2000; ++i)
    {
        // The trigger is high on even samples, so it rises every second sample: 1000 rising edges
        // in about 42 ms, each with a random word.
        rig.board.setLines (i % 2 == 0, std::uint16_t (random() & 0xfff));
        rig.render (take, 1);
    }
    for (float y : take.master)
        ASSERT_TRUE (std::isfinite (y));
    EXPECT_LT (peak (take.master), 5.0f);
}

TEST (BoardSetters, ControlsWakeOnlyWhatChanged)
{
    Rig rig;
    ASSERT_TRUE (rig.board.asleep());
    // Setting the values already in force must not wake anything.
    rig.board.setControls (rig.board.appliedControls());
    EXPECT_TRUE (rig.board.asleep());
    Controls c = rig.board.appliedControls();
    c.bdLevel = 0.3;
    rig.board.setControls (c);
    const Inspection look (rig.board);
    EXPECT_TRUE (look.units()[0].awake);
    EXPECT_FALSE (look.units()[1].awake);
    EXPECT_EQ (rig.board.appliedControls(), c);
    // Knobs go through the calibration's curves; volume and the clap's offset do not.
    const auto& cal = rig.board.calibration();
    auto control = [] (const tr808::board::Block& b, const char* name)
    { return b.circuit.controlValues()[static_cast<size_t> (b.controlIndex.at (name))]; };
    // a partition holds only the controls of its own pots and switches
    auto unitControl = [&control] (const tr808::board::Unit& u, const char* name)
    {
        for (const auto& b : u.blocks)
            if (b.controlIndex.count (name) != 0)
                return control (b, name);
        // Records the failure without ending the test; -1 lies outside the range of a knob, so the
        // comparison that follows fails too.
        ADD_FAILURE() << "no block holds " << name;
        return -1.0;
    };
    c.sdSnappy = 0.25;
    c.volume = 0.25;
    rig.board.setControls (c);
    EXPECT_DOUBLE_EQ (unitControl (look.units()[1], "snappy"), cal.knob ("sd_snappy", 0.25));
    // Pins the curve itself, where the line above only shows that the board uses it. A change to
    // the sd_snappy calibration has to change this number.
    EXPECT_DOUBLE_EQ (unitControl (look.units()[1], "snappy"), 0.18);
    EXPECT_EQ (control (look.block (tr808::board::kMix), "volume"), 0.25);
    EXPECT_EQ (unitControl (look.units()[6], "offset"), cal.cpOffset);
    // The clap and the maracas share the level knob.
    c.cpLevel = 0.1;
    rig.board.setControls (c);
    EXPECT_EQ (unitControl (look.units()[11], "level"), cal.knob ("cp_level", 0.1));
}

TEST (BoardSetters, TheMonostableFiresOnARisingTriggerOnly)
{
    Rig rig;
    const Inspection m (rig.board);
    rig.board.setLines (true, 1);
    // The full time is there before anything is rendered, so setLines itself judges the edge,
    // against the trigger level of the call before.
    EXPECT_EQ (m.monostableLeft(), 0.001);
    std::vector<float> out (8);
    // Eight samples are about 0.17 ms, well inside the 1 ms pulse, so some time must be left.
    rig.board.render (out.data(), int (out.size()), nullptr); // part of the pulse runs
    const double left = m.monostableLeft();
    ASSERT_GT (left, 0.0);
    ASSERT_LT (left, 0.001);
    // The trigger is already high, so this is no edge and the time left stays as it was.
    rig.board.setLines (true, 1);
    EXPECT_EQ (m.monostableLeft(), left);
    rig.board.setLines (false, 1);
    // A low and a high with no render between them still make an edge: the time starts afresh and
    // the new word replaces the old.
    rig.board.setLines (true, 2);
    EXPECT_EQ (m.monostableLeft(), 0.001);
    EXPECT_EQ (m.lines(), 2);
}

TEST (BoardSetters, TrimsApplyInPlaceAndCablesReachBothCircuits)
{
    Rig rig;
    const Inspection m (rig.board);
    const double scale = m.noiseScale();
    const auto& cal = rig.board.calibration();
    // Trims equal to the current ones leave the board asleep and the noise scale exactly the same.
    rig.board.setTrims (cal.oscillatorHz[0], cal.oscillatorHz[1], cal.noiseRms, cal.cpOffset);
    EXPECT_TRUE (rig.board.asleep());
    EXPECT_EQ (m.noiseScale(), scale);
    rig.board.setTrims (600.0, 850.0, cal.noiseRms * 2.0, 0.8);
    // The increment is in cycles per step at 192 kHz, four steps per host sample: 600 / 192000 =
    // 0.003125.
    EXPECT_DOUBLE_EQ (m.oscillators()[0].increment, 600.0 / 192000.0);
    EXPECT_DOUBLE_EQ (m.oscillators()[1].increment, 850.0 / 192000.0);
    EXPECT_DOUBLE_EQ (m.noiseScale(), scale * 2.0);
    EXPECT_TRUE (m.units()[6].awake);
    EXPECT_EQ (rig.board.calibration().cpOffset, 0.8);

    auto control = [] (const tr808::board::Block& b, const char* name)
    {
        // A missing control gives -1 here instead of throwing, because the search below also asks
        // blocks that have no such control.
        const auto it = b.controlIndex.find (name);
        return it == b.controlIndex.end() ? -1.0 : b.circuit.controlValues()[static_cast<size_t> (it->second)];
    };
    rig.board.setPlugged (Voice::Ch, true);
    EXPECT_EQ (control (m.block (tr808::board::kMix), "plug_ch"), 1.0);
    EXPECT_TRUE (std::any_of (m.units()[9].blocks.begin(), m.units()[9].blocks.end(),
                              [&] (const auto& b) { return control (b, "plug_ch") == 1.0; }));
    rig.board.setPlugged (Voice::Cp, true);
    // The clap and the maracas share one jack, so the cable must reach both units, whichever the
    // switch has chosen. The control is expected in the last block of each.
    EXPECT_EQ (control (m.units()[6].blocks.back(), "plug"), 1.0);
    EXPECT_EQ (control (m.units()[11].blocks.back(), "plug"), 1.0);
    EXPECT_TRUE (rig.board.plugged (Voice::Cp));
    // Cables survive a prepare.
    rig.board.prepare (96000.0);
    EXPECT_EQ (control (m.units()[11].blocks.back(), "plug"), 1.0);
    EXPECT_EQ (control (m.block (tr808::board::kMix), "plug_ch"), 1.0);
}
} // namespace
