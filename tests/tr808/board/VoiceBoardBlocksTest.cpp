// How the board is built from its netlists: signal names, units and partitions, wiring, the job
// test, replacement netlists.

#include "tr808/board/Netlists.h"
#include "tr808/board/BoardInspection.h"
#include "tr808/board/NetlistTexts.h"

#include "BoardFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "ReplacementFolder.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

using tr808::board::Inspection;

namespace
{
using tr808::VoiceBoard;
using tr808::board::Block;
using tr808::board::signalName;
using tr808::test::ScopedEnv;

// An @ name becomes the unit's name, a dot and the rest. Shared names pass through unchanged, data
// lines and outputs get "data." and "jack." with their voice, and a name that fits no rule is made
// private to its unit.
TEST (VoiceBoardSignals, PortNamesMapToSignalsByFixedRules)
{
    struct Row
    {
        const char* port;
        const char* unit; // null: a board block
        const char* signal;
    };
    // The match is exact and minds case: in the cowbell o6 is a shared signal while o7 becomes
    // cb.o7, and "OUT" stays inside the bass drum where "out" is its jack. Without a unit, just
    // the @ form changes, to "board.".
    const Row rows[] = {
        { "@q43b", "bd", "bd.q43b" },  { "@x", nullptr, "board.x" }, { "trig", "sd", "trig" },
        { "ntrig", "cb", "ntrig" },    { "mono", "bd", "mono" },     { "acc", "bd", "acc" },
        { "nz", "sd", "nz" },          { "wn", "cp", "wn" },         { "pn", "lt", "pn" },
        { "o1", "cb", "o1" },          { "o6", "cb", "o6" },         { "hi", "cy", "hi" },
        { "lo", "cy", "lo" },          { "data", "rs", "data.rs" },  { "dataoh", "oh", "data.oh" },
        { "datach", "oh", "data.ch" }, { "out", "bd", "jack.bd" },   { "out", "cp", "jack.cp" },
        { "oh", "oh", "jack.oh" },     { "ch", "oh", "jack.ch" },    { "res", "bd", "bd.res" },
        { "OUT", "bd", "bd.OUT" },     { "data", nullptr, "data" },  { "out", nullptr, "out" },
        { "lo", nullptr, "lo" },       { "o7", "cb", "cb.o7" },
    };
    for (const Row& r : rows)
        EXPECT_EQ (signalName (r.port, r.unit), r.signal) << r.port << " in " << (r.unit ? r.unit : "(board)");
}

// index makes a signal for a name it does not know, while find just looks and gives -1. Asking for
// a known name again must give the same number, because wiring holds signals by number.
TEST (VoiceBoardSignals, IndexAddsNewNamesWithZeroAndKeepsOldOnes)
{
    tr808::board::Signals s;
    const int a = s.index ("a");
    s.values[static_cast<size_t> (a)] = 3.0;
    const int b = s.index ("nobody.uses.this");
    EXPECT_NE (a, b);
    EXPECT_EQ (s.index ("a"), a);
    EXPECT_EQ (s.values[static_cast<size_t> (b)], 0.0);
    EXPECT_EQ (s.find ("missing"), -1);
}

// One prepared board shared by the structure tests (preparing is the slow part).
class PreparedBoard : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        board = new VoiceBoard();
        // Setting the calibration leaves the board prepared, so no prepare call follows here.
        board->setCalibration (tr808::unitCalibration());
    }
    static void TearDownTestSuite()
    {
        delete board;
        board = nullptr;
    }
    // The inspection is a temporary, yet tests keep references obtained through it. What it hands
    // out must therefore live in the board and not in the inspection.
    static tr808::board::Inspection look() { return tr808::board::Inspection (*board); }
    // Gives -1 for a name the board does not have, so a test that goes on to use the number checks
    // it first, as with bd.m below.
    static int signal (const char* name) { return look().signals().find (name); }
    static bool blockReads (const Block& b, int s)
    {
        // The second of each wiring pair is a signal number, the same kind of number that signal()
        // gives.
        return std::any_of (b.inputWiring.begin(), b.inputWiring.end(), [&] (auto w) { return w.second == s; });
    }
    static bool blockWrites (const Block& b, int s)
    {
        return std::any_of (b.outputWiring.begin(), b.outputWiring.end(), [&] (auto w) { return w.second == s; });
    }
    // Static, because googletest makes a new fixture object for each test while this board
    // outlives them all. Tests must leave it as they found it.
    static VoiceBoard* board;
};
VoiceBoard* PreparedBoard::board = nullptr;

// The parts are listed in block order, and the order counts: names are compared position by
// position, and other tests pick blocks by these positions.
TEST_F (PreparedBoard, UnitsArePartitionedWithTheirFloorsAndSleepingParts)
{
    struct Row
    {
        int unit;
        std::vector<const char*> parts; // circuit names after the unit's colon
        std::vector<const char*> sleeping;
        // The first two belong to the unit as a whole; sleepFloor is for those blocks that the row
        // lists as sleeping and is 0 where none do.
        double floor, capThreshold, sleepFloor;
    };
    const Row rows[] = {
        { 0, { "trig", "res" }, {}, 1e-5, 0.005, 0 },
        { 1, { "trig", "res", "snap", "out" }, { "snap" }, 0.001, 0.005, 0.001 },
        { 2, { "trig", "res", "noise", "out" }, { "noise" }, 1e-5, 0.005, 3e-4 },
        { 5, { "trig", "res", "out" }, {}, 1e-5, 0.005, 0 },
        { 6, { "noise", "trig", "env", "exp", "vca", "ota", "out" }, { "vca", "ota" }, 0.001, 0.005, 0.001 },
        { 7, { "env", "vca" }, {}, 0.001, 0.025, 0 },
        { 8, { "env", "hi", "mid", "lo", "out" }, { "hi", "mid", "lo" }, 1e-4, 0.005, 3e-4 },
        { 9, { "gates", "ohenv", "chenv", "oh", "ch" }, { "oh", "ch" }, 1e-4, 0.005, 3e-4 },
        { 11, { "trig", "noise", "out" }, {}, 0.001, 0.005, 0 },
    };
    for (const Row& r : rows)
    {
        const auto& unit = look().units()[static_cast<size_t> (r.unit)];
        SCOPED_TRACE (r.unit);
        // Stops the test on a wrong count, since the loop below uses one index for both lists.
        ASSERT_EQ (unit.blocks.size(), r.parts.size());
        EXPECT_EQ (unit.floor, r.floor);
        EXPECT_EQ (unit.capThreshold, r.capThreshold);
        // Unit 9 holds both hats under the open hat's name, and the maracas' unit 11 names its
        // blocks after the clap, so neither prefix can come from the voice names by unit number.
        const std::string prefix = r.unit == 9    ? "oh:"
                                   : r.unit == 11 ? "cp:"
                                                  : std::string (tr808::kVoiceNames[r.unit]) + ":";
        for (size_t i = 0; i < unit.blocks.size(); ++i)
        {
            const Block& b = unit.blocks[i];
            EXPECT_EQ (b.circuit.name(), prefix + r.parts[i]);
            const bool sleeps = std::find_if (r.sleeping.begin(), r.sleeping.end(),
                                              [&] (const char* p) { return prefix + p == b.circuit.name(); })
                                != r.sleeping.end();
            // Both flags must be set for exactly the listed parts. In the snare, for example, snap
            // may sleep while trig, res and out stay awake.
            EXPECT_EQ (b.ownSleep, sleeps) << b.circuit.name();
            EXPECT_EQ (b.maySleep, sleeps) << b.circuit.name();
            EXPECT_EQ (b.floor, sleeps ? r.sleepFloor : 1e-5) << b.circuit.name(); // only sleeping parts test it
        }
    }
    // Unit 10 is empty because unit 9 holds the gates, envelopes and outputs of both hats.
    EXPECT_TRUE (look().units()[10].blocks.empty());
    // The noise and metal sources may not sleep; the accent and the mix may.
    EXPECT_FALSE (look().block (tr808::board::kNoise).maySleep);
    EXPECT_FALSE (look().block (tr808::board::kMetal).maySleep);
    EXPECT_TRUE (look().block (tr808::board::kAccent).maySleep);
    EXPECT_TRUE (look().block (tr808::board::kMix).maySleep);
}

TEST_F (PreparedBoard, SignalsAreWiredAcrossBlocksUnitsAndTheMix)
{
    // The mix reads the voices through "mixin." and writes its own lo to "mix.lo".
    for (int v = 0; v < tr808::kVoiceCount; ++v)
    {
        // Both names are built per voice and looked up, so the mix must take the "mixin." signal
        // and leave the voice's own jack signal alone.
        EXPECT_TRUE (blockReads (look().block (tr808::board::kMix),
                                 signal ((std::string ("mixin.") + tr808::kVoiceNames[v]).c_str())));
        EXPECT_FALSE (blockReads (look().block (tr808::board::kMix),
                                  signal ((std::string ("jack.") + tr808::kVoiceNames[v]).c_str())));
    }
    EXPECT_TRUE (blockWrites (look().block (tr808::board::kMix), signal ("mix.lo")));
    // The metal source and the mix both have an output port called lo. On one signal the mix would
    // overwrite what the cymbal reads, so the mix's goes under its own prefix.
    EXPECT_TRUE (blockWrites (look().block (tr808::board::kMetal), signal ("lo")));
    EXPECT_FALSE (blockWrites (look().block (tr808::board::kMix), signal ("lo")));
    // The snare, clap and maracas read the white noise at the group rate; the toms the pink noise.
    for (int u : { 1, 6, 11 })
        for (const Block& b : look().units()[static_cast<size_t> (u)].blocks)
            EXPECT_FALSE (blockReads (b, signal ("wn"))) << b.circuit.name();
    // One reading block per unit is enough, as not each partition takes the noise. Together with
    // the loop above this shows that the unit moved to wn.up as a whole.
    for (int u : { 1, 6, 11 })
        EXPECT_TRUE (std::any_of (look().units()[static_cast<size_t> (u)].blocks.begin(),
                                  look().units()[static_cast<size_t> (u)].blocks.end(),
                                  [&] (const Block& b) { return blockReads (b, signal ("wn.up")); }));
    // Block 2 of the low tom is its noise part, as the partition table above lists it.
    EXPECT_TRUE (blockReads (look().units()[2].blocks[2], signal ("pn")));
    // The maracas and the clap share their signals; the hats read both data lines.
    EXPECT_TRUE (blockWrites (look().units()[11].blocks.back(), signal ("jack.cp")));
    EXPECT_TRUE (blockWrites (look().units()[6].blocks.back(), signal ("jack.cp")));
    // The hats' circuit takes the closed hat's data line too, although its name is the open hat's.
    EXPECT_TRUE (std::any_of (look().units()[9].blocks.begin(), look().units()[9].blocks.end(),
                              [&] (const Block& b) { return blockReads (b, signal ("data.ch")); }));
    // Partitions meet at "unit.node" signals; the later one wakes on them.
    const Block& trig = look().units()[0].blocks[0];
    // res is the second block and trig the first, so this wake signal runs against the block
    // order: activity in res wakes the part before it.
    const Block& res = look().units()[0].blocks[1];
    const int m = signal ("bd.m");
    ASSERT_GE (m, 0);
    EXPECT_TRUE (blockWrites (res, m));
    EXPECT_TRUE (std::find (trig.wakeSignals.begin(), trig.wakeSignals.end(), m) != trig.wakeSignals.end());
    // Board blocks have no wake inputs.
    for (int slot = 0; slot < tr808::board::kBoardBlockCount; ++slot)
        EXPECT_TRUE (look().block (slot).wakeSignals.empty()) << slot;
}

// Jobs exchange values through two sorted lists of signal numbers, one for the plain rate and one
// for the group rate. Each unit's imports are pairs of a position in such a list and the signal
// expected there.
TEST_F (PreparedBoard, TheJobTestHoldsAndFillsTheExchangeLists)
{
    EXPECT_TRUE (look().checkJobs());
    EXPECT_TRUE (look().parallelOk());
    const auto& exports = look().exports();
    const auto& groupExports = look().groupExports();
    auto has = [] (const std::vector<int>& list, int s)
    { return std::find (list.begin(), list.end(), s) != list.end(); };
    // These are written by board blocks and read by voices; one that is absent from the list would
    // not reach the units' jobs.
    for (const char* name : { "trig", "ntrig", "mono", "acc", "nz", "wn", "pn", "mute", "data.bd", "data.ch" })
        EXPECT_TRUE (has (exports, signal (name))) << name;
    for (const char* name : { "o1", "o6", "hi", "lo", "wn.up" })
        EXPECT_TRUE (has (groupExports, signal (name))) << name;
    EXPECT_TRUE (std::is_sorted (exports.begin(), exports.end()));
    EXPECT_TRUE (std::is_sorted (groupExports.begin(), groupExports.end()));
    // No two job units write one signal (the clap and maracas share a row).
    std::set<int> written;
    // insert fails at the second unit that writes a signal. Jobs can run side by side, so with two
    // writers the value would depend on which finished last.
    for (int u = 0; u < tr808::board::kUnitCount; ++u)
    {
        // The unit is asked for by circuit name, so the exception follows the maracas if the units
        // are renumbered.
        if (u == tr808::board::circuitNamed ("ma")->unit)
            continue;
        for (int s : look().writeList (static_cast<size_t> (u)))
            EXPECT_TRUE (written.insert (s).second) << "signal " << s << " of unit " << u;
    }
    // Imports point into the export rows.
    for (const auto& [position, s] : look().unitImports (0))
        EXPECT_EQ (exports[static_cast<size_t> (position)], s);
    for (const auto& [position, s] : look().unitGroupImports (8))
        EXPECT_EQ (groupExports[static_cast<size_t> (position)], s);
    EXPECT_FALSE (look().unitGroupImports (8).empty()); // the cymbal reads hi and lo
    EXPECT_TRUE (look().unitGroupImports (0).empty());  // the bass drum reads nothing at the group rate
}

// checkJobs takes a function that changes the units' wiring for that one check. The plain call
// afterwards must hold again, which shows that the shared board was left unchanged.
TEST_F (PreparedBoard, TheJobTestFailsWhenTwoUnitsWriteOneSignal)
{
    // The jack signals are in voice order, so 1 is the snare.
    const int snareJack = look().jackSignals()[1];
    // The bass drum writing the snare's jack.
    EXPECT_FALSE (look().checkJobs ([&] (auto& units) { units[0].blocks.back().outputWiring[0].second = snareJack; }));
    EXPECT_TRUE (look().checkJobs());
}

// With TR808_FULL set, a unit is not cut into partitions: its one block has a serial number where
// a part's name would stand, and it may not sleep.
TEST (VoiceBoardBuild, FullUnitsAreOneBlockNamedBySerial)
{
    // Set before the board is made and held to the end of the test, so that both prepares see it.
    ScopedEnv full ("TR808_FULL", "1");
    VoiceBoard board;
    board.prepare (48000.0);
    const Inspection look (board);
    const Block& b = look.units()[0].blocks.at (0);
    EXPECT_EQ (look.units()[0].blocks.size(), 1u);
    EXPECT_EQ (b.circuit.name().rfind ("bd:", 0), 0u);
    // The number starts after the three characters of "bd:". stoi throws if no digits stand there,
    // which also fails the test.
    EXPECT_GT (std::stoi (b.circuit.name().substr (3)), 0);
    EXPECT_FALSE (b.maySleep);
    EXPECT_TRUE (look.checkJobs());
    // Board blocks get a new serial at every build.
    const std::string before = look.block (tr808::board::kAccent).circuit.name();
    board.prepare (48000.0);
    EXPECT_NE (look.block (tr808::board::kAccent).circuit.name(), before);
    EXPECT_EQ (look.block (tr808::board::kAccent).circuit.name().rfind ("board:", 0), 0u);
}

TEST (VoiceBoardBuild, SignalIndicesSurviveAPrepare)
{
    VoiceBoard board;
    board.prepare (48000.0);
    const Inspection look (board);
    // A copy of the table from the first prepare, while look goes on reading the live board. The
    // second prepare may add names but must not move one, or numbers kept from before would mean
    // other signals.
    const auto names = look.signals().names;
    board.prepare (96000.0);
    for (const auto& [name, index] : names)
        EXPECT_EQ (look.signals().find (name), index) << name;
}

using tr808::test::ReplacementFolder;

// Starts from a board that works, so the failed prepare has to put a playable state out of use and
// not just leave an empty one. Each call made on the failed board must return without throwing.
TEST (VoiceBoardReplacements, ABrokenNetlistFailsPrepareAndTheBoardRendersSilence)
{
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    ASSERT_TRUE (board.prepared());
    {
        ReplacementFolder folder;
        // The resistor's value is a word, so the reader fails, and its message must reach error().
        folder.write ("bd", "* broken\nR1 a b notanumber\n");
        EXPECT_THROW (board.prepare (48000.0), std::runtime_error);
        EXPECT_FALSE (board.prepared());
        EXPECT_NE (board.error().find ("not a number"), std::string::npos) << board.error();

        // Filled with ones, so that a render which returned early without writing would show as
        // clearly as one that made sound.
        std::vector<float> out (600, 1.0f);
        std::vector<std::vector<float>> multi (tr808::kVoiceCount, std::vector<float> (600, 1.0f));
        std::vector<float*> pointers;
        for (auto& m : multi)
            pointers.push_back (m.data());
        // Eleven ones: the lines of all voices at once, so there would be something to hear if any
        // circuit still ran.
        board.setLines (true, 0x7ff);
        board.render (out.data(), 600, pointers.data());
        // An odd, short length through the other render path; the samples after the seventh stay
        // as the first render left them.
        board.renderInterleaved (out.data(), 7, pointers.data());
        board.coldStart();
        board.reset();
        board.setControls (tr808::Controls {});
        board.setTrims (500.0, 800.0, 0.13, 0.5);
        board.setPlugged (tr808::Voice::Bd, true);
        for (float x : out)
            ASSERT_EQ (x, 0.0f);
        for (const auto& m : multi)
            for (float x : m)
                ASSERT_EQ (x, 0.0f);
        EXPECT_TRUE (board.asleep());
    }
    // Without the folder the board prepares and plays again.
    board.prepare (48000.0);
    // The same object recovers; a good prepare also clears the error text.
    EXPECT_TRUE (board.prepared());
    EXPECT_TRUE (board.error().empty());
    std::vector<float> master;
    // Bit 1 is the snare.
    tr808::test::strike (board, 1u << 1, &master);
    std::vector<float> out (4800);
    board.render (out.data(), int (out.size()), nullptr);
    // Picks the sample of largest size but keeps its sign, hence the second fabs below.
    const float peak =
        *std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
    EXPECT_GT (std::fabs (peak), 0.01f);
}

TEST (VoiceBoardReplacements, ReplacementFilesReplaceTheirKeyAndMissingOnesFallBack)
{
    // Replacement files are found while this object lives, so it stays in scope for both the text
    // checks and the prepare.
    ReplacementFolder folder;
    // The noise source without its gain stage: "wn" follows "nz" through a plain divider.
    folder.write ("noise", "VNZ nz 0 input nz\nR1 nz 1 1k\nR2 1 0 1k\nR3 pn 0 1k\n.output wn 1\n.output pn pn\n");
    // There is no file for the bass drum, so its text must be the built-in one.
    EXPECT_EQ (std::string (tr808::board::netlistText ("bd")), tr808::Netlists::embedded ("bd"));
    EXPECT_NE (std::string (tr808::board::netlistText ("noise")), tr808::Netlists::embedded ("noise"));
    VoiceBoard board;
    board.prepare (96000.0);
    ASSERT_TRUE (board.prepared());
    // No capacitors shows that the replacement was built. It also means the circuit has no memory,
    // so an impulse gives one sample of one half and no tail, which the next check relies on.
    EXPECT_EQ (Inspection (board).block (tr808::board::kNoise).circuit.capCount(), 0);
    // An impulse through a gain of one half: the energy is 1/4, so tp4 = 0.5 sqrt(R / 2) / 9793.65.
    EXPECT_NEAR (board.tp4PerNoiseRms() / (0.5 * std::sqrt (48000.0) / 9793.650432135631), 1.0, 1e-5);
}
} // namespace
