// Probes: which names resolve and where, what a render records, and that looking changes nothing.

#include "BoardFixtures.h"
#include "tr808/board/BoardSwitches.h"
#include "tr808/board/BoardInspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using tr808::board::Inspection;

namespace
{
using tr808::VoiceBoard;
using tr808::test::ScopedEnv;
using tr808::test::strike;

// Setting the calibration prepares the board, so it can be probed and rendered as returned.
std::unique_ptr<VoiceBoard> makeBoard()
{
    auto board = std::make_unique<VoiceBoard>();
    board->setCalibration (tr808::unitCalibration());
    return board;
}

// The block of a probe channel, or null for a signal probe.
const tr808::board::Block* probedBlock (const VoiceBoard& board, int channel)
{
    return Inspection (board).probes()[static_cast<size_t> (channel)].block;
}

// Copies the samples out, because the next render writes over the channel's buffer. The count is
// in internal samples and should be that of the last render times samplesPerHost. A channel that
// is off gives an empty list.
std::vector<float> trace (const VoiceBoard& board, int channel, int samples)
{
    const float* p = board.probeSamples (channel);
    return p != nullptr ? std::vector<float> (p, p + samples) : std::vector<float>();
}

// Lists of different lengths give infinity, so a short or absent trace fails each limit instead of
// being compared over the common part. Two empty lists give 0.
float largestGap (const std::vector<float>& a, const std::vector<float>& b)
{
    float gap = a.size() == b.size() ? 0.0f : INFINITY;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        gap = std::max (gap, std::fabs (a[i] - b[i]));
    return gap;
}

class VoiceBoardProbes : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shared = makeBoard().release(); }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    // The board is shared, so both channels are switched off after each test; a probe left on
    // would change the next test's outputs and probed rows.
    void TearDown() override
    {
        shared->setProbe (0, "");
        shared->setProbe (1, "");
    }
    static VoiceBoard* shared;
};
VoiceBoard* VoiceBoardProbes::shared = nullptr;

struct NameRow
{
    int channel;
    const char* name;
    bool accepted;
    // In the rows below 0 is off, 1 a signal of the noise, trigger and accent blocks, 2 one of the
    // metal source, 3 a voice's node or jack, and 4 the mix.
    int kind; // of the channel afterwards
};

TEST_F (VoiceBoardProbes, NamesResolveToTheirKindsOrSwitchTheChannelOff)
{
    // Accepted does not mean on: an empty name and ground are valid requests that leave the
    // channel off. Channels 2 and -1 are refused for their number, the rest for a name that does
    // not resolve, and case counts, so CP.o19 is not cp.o19.
    const NameRow rows[] = {
        { 2, "wn", false, 0 },         { -1, "wn", false, 0 },       { 0, "", true, 0 },
        { 0, "cp.0", true, 0 },        { 0, "cp.gnd", true, 0 },      { 1, "zz.q1", false, 0 },
        { 1, "nothing", false, 0 },    { 0, "cp.nowhere", false, 0 }, { 0, "CP.o19", false, 0 },
        { 0, "wn", true, 1 },          { 0, "trig", true, 1 },        { 0, "data.bd", true, 1 },
        { 0, "accent.acc", true, 1 },  { 1, "o1", true, 2 },          { 1, "metal.lo", true, 2 },
        { 0, "cp.o19", true, 3 },      { 0, "jack.bd", true, 3 },     { 1, "jack.ch", true, 3 },
        { 0, "mix.lo", true, 4 },      { 1, "mixin.cy", true, 4 },
    };
    for (const NameRow& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.channel) + " " + row.name);
        EXPECT_EQ (shared->setProbe (row.channel, row.name), row.accepted);
        // The two refused channel numbers cannot be used as an index into the probes.
        if (row.channel == 0 || row.channel == 1)
        {
            EXPECT_EQ (Inspection (*shared).probes()[static_cast<size_t> (row.channel)].kind, row.kind);
            EXPECT_EQ (shared->probeSamples (row.channel) != nullptr, row.kind != 0);
        }
        shared->setProbe (0, "");
        shared->setProbe (1, "");
        // The gate is recorded while at least one channel is on, so it has no samples once both
        // are off.
        EXPECT_EQ (shared->gateSamples(), nullptr);
    }
}

// Resolving must use find and not index, or each mistyped name would add a signal to the board for
// good. The first name fails as a jack, the second as a node.
TEST_F (VoiceBoardProbes, ANameLooksUpASignalWithoutMakingIt)
{
    const Inspection look (*shared);
    const size_t before = look.signals().values.size();
    EXPECT_FALSE (shared->setProbe (0, "jack.nobody"));
    EXPECT_FALSE (shared->setProbe (0, "bd.nowhere"));
    EXPECT_EQ (look.signals().values.size(), before);
}

struct RowCase
{
    const char* name;
    int row;
};

// Voices are rendered in rows of jobs, and a voice probe must be recorded by the row that runs its
// circuit. The clap and maracas share row 2 and the hats row 1; a jack goes with the voice that
// drives it, so jack.rs is on row 5.
TEST_F (VoiceBoardProbes, VoiceProbesRecordOnTheirJobRow)
{
    const RowCase rows[] = { { "cy.out", 0 }, { "oh.ch", 1 }, { "cp.o19", 2 }, { "ma.out", 2 },
                             { "bd.out", 3 }, { "cb.out", 4 }, { "rs.out", 5 }, { "sd.out", 6 },
                             { "lt.out", 7 }, { "mt.out", 8 }, { "ht.out", 9 }, { "jack.rs", 5 } };
    for (const RowCase& r : rows)
    {
        SCOPED_TRACE (r.name);
        ASSERT_TRUE (shared->setProbe (1, r.name));
        EXPECT_EQ (Inspection (*shared).probes()[1].row, r.row);
        // Channel 0 is off here, so exactly one row may be marked as probed.
        for (int row = 0; row < tr808::board::kJobCount; ++row)
            EXPECT_EQ (Inspection (*shared).rowProbed (static_cast<size_t> (row)), row == r.row);
    }
}

// A node where the circuit is cut appears in several partitions: as a computed node in one, and as
// an input named with @ in those that take it over. The probe belongs in the first kind.
TEST_F (VoiceBoardProbes, ANodeIsProbedInThePartitionThatComputesIt)
{
    ASSERT_TRUE (shared->setProbe (0, "bd.q43b"));
    const tr808::board::Block* block = probedBlock (*shared, 0);
    ASSERT_NE (block, nullptr);
    EXPECT_GT (block->circuit.netlist().node ("q43b"), 0);
    EXPECT_LT (block->circuit.netlist().input ("@q43b"), 0);
    bool takenElsewhere = false;
    const Inspection look (*shared);
    for (const auto& b : look.units()[0].blocks)
        takenElsewhere = takenElsewhere || (&b != block && b.circuit.netlist().input ("@q43b") >= 0);
    // Shows that the node really lies on a cut; otherwise the checks above would hold for any
    // node.
    EXPECT_TRUE (takenElsewhere);

    // The clap's TP5 sits in its output partition, after the partition's own outputs.
    ASSERT_TRUE (shared->setProbe (0, "cp.o19"));
    block = probedBlock (*shared, 0);
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (block->circuit.name(), "cp:out");
    const auto& outputs = block->circuit.netlist().outputs;
    // The probe's output is added behind the wired ones, so their positions do not move and the
    // output wiring still fits. Its own position is therefore the number of wired outputs.
    ASSERT_EQ (outputs.size(), block->outputWiring.size() + 1);
    EXPECT_EQ (outputs.back().name, "#probe0");
    EXPECT_EQ (look.probes()[0].output, int (block->outputWiring.size()));
}

TEST_F (VoiceBoardProbes, ProbeOutputsLeaveABlockWhenNobodyLooks)
{
    // Both channels on one node give the block two probe outputs, one per channel, not a shared
    // one.
    ASSERT_TRUE (shared->setProbe (0, "cy.out"));
    ASSERT_TRUE (shared->setProbe (1, "cy.out"));
    const tr808::board::Block* block = probedBlock (*shared, 0);
    ASSERT_EQ (block, probedBlock (*shared, 1));
    EXPECT_EQ (block->probeNodes.size(), 2u);
    EXPECT_EQ (block->circuit.netlist().outputs.back().name, "#probe1");
    // Moving a channel to a signal elsewhere must take its output out of the old block. The block
    // itself stays in place while its circuit changes, so the pointer remains good.
    ASSERT_TRUE (shared->setProbe (1, "wn"));
    EXPECT_EQ (block->probeNodes.size(), 1u);
    ASSERT_TRUE (shared->setProbe (0, ""));
    EXPECT_TRUE (block->probeNodes.empty());
    // Back to the wired outputs alone, so an unwatched block has nothing extra to compute.
    EXPECT_EQ (block->circuit.netlist().outputs.size(), block->outputWiring.size());
}

TEST (VoiceBoardProbeTraces, ANodeAndItsSignalGiveOneValuePerInternalSample)
{
    auto board = makeBoard();
    ASSERT_TRUE (board->setProbe (0, "bd.out"));  // the node that drives jack.bd
    ASSERT_TRUE (board->setProbe (1, "jack.bd")); // the signal it writes
    // The number of internal samples for each host sample; probes and gate are recorded at this
    // finer rate.
    const int S = board->samplesPerHost();
    std::vector<float> bd0, bd1;
    std::vector<std::uint16_t> gates;
    float x = 0.0f;
    board->setLines (true, 0x801); // bass drum with accent
    // Each call renders one host sample and starts the buffers again from their beginning, so the
    // S new values are collected after every call. This covers the path for tiny blocks before the
    // long one below.
    for (int i = 0; i < 57; ++i)
    {
        board->render (&x, 1, nullptr);
        for (int k = 0; k < S; ++k)
        {
            bd0.push_back (board->probeSamples (0)[k]);
            bd1.push_back (board->probeSamples (1)[k]);
            gates.push_back (board->gateSamples()[k]);
        }
    }
    board->setLines (false, 0);
    std::vector<float> out (512);
    board->render (out.data(), 512, nullptr); // the parallel path
    const auto more0 = trace (*board, 0, 512 * S);
    const auto more1 = trace (*board, 1, 512 * S);
    bd0.insert (bd0.end(), more0.begin(), more0.end());
    bd1.insert (bd1.end(), more1.begin(), more1.end());
    // Exact, since the signal is written from this very node. A difference would mean that the two
    // kinds of probe are recorded at different moments.
    EXPECT_EQ (largestGap (bd0, bd1), 0.0f);
    float peak = 0.0f;
    for (float y : bd0)
        peak = std::max (peak, std::fabs (y));
    // Keeps the comparison from passing on two silent traces.
    EXPECT_GT (peak, 0.5f);

    // The gate holds the twelve line bits while the trigger pulse runs, then 0.
    EXPECT_EQ (gates.front(), 0x801);
    for (std::uint16_t g : gates)
        EXPECT_TRUE (g == 0 || g == 0x801) << g;
    const std::uint16_t* after = board->gateSamples();
    // The last internal sample of the long render, far behind the pulse.
    EXPECT_EQ (after[512 * S - 1], 0);
}

// Renders a struck cymbal into both channels' traces: channel 0 a node, channel 1 the white noise.
struct Traces
{
    std::vector<float> node, noise, master;
};

// The caller gives a freshly made board, so two calls can be compared sample by sample. Probes are
// set before the strike, and the traces begin with the first block after it returns.
Traces strikeCymbal (VoiceBoard& board, bool interleaved, const char* node)
{
    Traces t;
    EXPECT_TRUE (board.setProbe (0, node));
    EXPECT_TRUE (board.setProbe (1, "wn"));
    strike (board, 1u << 8);
    const int S = board.samplesPerHost();
    for (int block = 0; block < 8; ++block)
    {
        std::vector<float> out (128);
        if (interleaved)
            board.renderInterleaved (out.data(), 128, nullptr);
        else
            board.render (out.data(), 128, nullptr);
        // Taken after each block, since the next one reuses the buffers.
        const auto a = trace (board, 0, 128 * S);
        const auto b = trace (board, 1, 128 * S);
        t.node.insert (t.node.end(), a.begin(), a.end());
        t.noise.insert (t.noise.end(), b.begin(), b.end());
        t.master.insert (t.master.end(), out.begin(), out.end());
    }
    return t;
}

// Two boards are needed because rendering moves a board's state on. Both start alike and get the
// same strike, so the job path and the interleaved path must agree exactly, down to the noise.
TEST (VoiceBoardProbeTraces, BothRenderPathsRecordTheSameSamples)
{
    auto a = makeBoard();
    auto b = makeBoard();
    const Traces parallel = strikeCymbal (*a, false, "cy.out");
    const Traces alone = strikeCymbal (*b, true, "cy.out");
    EXPECT_EQ (largestGap (parallel.node, alone.node), 0.0f);
    EXPECT_EQ (largestGap (parallel.noise, alone.noise), 0.0f);
    EXPECT_EQ (largestGap (parallel.master, alone.master), 0.0f);
}

TEST (VoiceBoardProbeTraces, WholeAndPartitionedCircuitsGiveTheSameTrace)
{
    Traces parts, whole;
    {
        auto board = makeBoard();
        parts = strikeCymbal (*board, false, "cy.o5a");
    }
    {
        // Lives just for this block, so the board above was built in partitions and this one
        // whole.
        ScopedEnv full ("TR808_FULL", "1");
        auto board = makeBoard();
        // Makes sure the setting took effect; otherwise two partitioned boards would be compared
        // and agree trivially.
        ASSERT_EQ (Inspection (*board).units()[8].blocks.size(), 1u);
        whole = strikeCymbal (*board, false, "cy.o5a");
    }
    float peak = 0.0f;
    for (float y : parts.node)
        peak = std::max (peak, std::fabs (y));
    ASSERT_GT (peak, 0.05f);
    // Cutting a circuit changes its solution slightly, so the limit is one hundredth of the peak
    // and not zero.
    EXPECT_LT (largestGap (parts.node, whole.node), 0.01f * peak);
}

// The probe moves every 256 samples while the voices ring: to the clap, to two cymbal nodes, to
// the mix, then off. Each move changes a circuit in the middle of its decay, so its state has to
// be carried over.
TEST (VoiceBoardProbeTraces, LookingAtARingingVoiceDoesNotChangeItsSound)
{
    auto probed = makeBoard();
    auto plain = makeBoard();
    for (VoiceBoard* board : { probed.get(), plain.get() })
        strike (*board, (1u << 6) | (1u << 8)); // clap and cymbal
    std::vector<float> a (256), b (256), outA, outB;
    const char* names[] = { "cp.o19", "cy.out", "cy.o5a", "mix.lo", "" };
    for (const char* name : names)
    {
        ASSERT_TRUE (probed->setProbe (0, name)) << name;
        probed->render (a.data(), 256, nullptr);
        plain->render (b.data(), 256, nullptr);
        outA.insert (outA.end(), a.begin(), a.end());
        outB.insert (outB.end(), b.begin(), b.end());
    }
    float peak = 0.0f;
    for (float y : outB)
        peak = std::max (peak, std::fabs (y));
    ASSERT_GT (peak, 0.05f);
    // A changed circuit may settle on slightly different digits, hence a thousandth of the peak
    // and not equality.
    EXPECT_LT (largestGap (outA, outB), 1e-3f * peak);
}

TEST (VoiceBoardProbeTraces, ASleepingBlockShowsItsNodeNotZero)
{
    auto board = makeBoard();
    // At most four seconds at 48000 Hz, enough for the board to come to rest.
    tr808::test::renderUntilAsleep (*board, 48000 * 4);
    ASSERT_TRUE (board->asleep());
    // The clap's envelope node rests near the negative supply; its partition hands it on as a signal.
    ASSERT_TRUE (board->setProbe (0, "cp.tcp"));
    // Read before the render, so the trace is compared with the value the node was sleeping at.
    const double resting = Inspection (*board).signalValue ("cp.tcp");
    // The value must be far from zero, or a block that recorded zeros while asleep would pass
    // below.
    ASSERT_LT (resting, -10.0);
    std::vector<float> out (64);
    board->render (out.data(), 64, nullptr);
    for (float y : trace (*board, 0, 64 * board->samplesPerHost()))
        ASSERT_NEAR (y, resting, 1e-3);
}

// A new calibration prepares the board again, so both probes have to be resolved anew in the new
// circuits. The block is fetched after that for the same reason.
TEST (VoiceBoardProbeTraces, ProbesSurviveANewCalibration)
{
    auto board = makeBoard();
    ASSERT_TRUE (board->setProbe (0, "cp.o19"));
    ASSERT_TRUE (board->setProbe (1, "o2"));
    board->setCalibration (tr808::unitCalibration());
    const Inspection look (*board);
    EXPECT_EQ (look.probes()[0].kind, 3);
    EXPECT_EQ (look.probes()[1].kind, 2);
    const tr808::board::Block* block = probedBlock (*board, 0);
    ASSERT_NE (block, nullptr);
    // One, not two: the probe is put back once and not added to an older one.
    EXPECT_EQ (block->probeNodes.size(), 1u);
    std::vector<float> out (32);
    board->render (out.data(), 32, nullptr);
    EXPECT_NE (board->probeSamples (1), nullptr);
    float swing = 0.0f;
    for (float y : trace (*board, 1, 32 * board->samplesPerHost()))
        swing = std::max (swing, y);
    EXPECT_GT (swing, 1.0f); // the cowbell's oscillator runs
}

TEST (VoiceBoardProbeTraces, AnUnknownNameSaysSoOnTheDebugSwitch)
{
    auto board = makeBoard();
    // The switches are shared by the whole test program, so the old value is kept and put back
    // before any check can fail.
    const bool saved = tr808::board::switches().sleepDebug;
    tr808::board::switches().sleepDebug = true;
    testing::internal::CaptureStderr();
    const bool accepted = board->setProbe (1, "bd.nowhere");
    const std::string said = testing::internal::GetCapturedStderr();
    tr808::board::switches().sleepDebug = saved;
    EXPECT_FALSE (accepted);
    EXPECT_NE (said.find ("bd.nowhere"), std::string::npos) << said;
    // With the switch back at its old value, which this test takes to be off, a bad name is
    // refused without a word.
    testing::internal::CaptureStderr();
    board->setProbe (1, "bd.elsewhere");
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
}

// When the probe's circuit cannot be built, the request is refused and the channel stays off, but
// the circuit in use goes on playing and the other channel still works.
TEST (VoiceBoardProbeTraces, ACircuitThatCannotTakeTheProbeKeepsPlaying)
{
    auto board = makeBoard();
    // Outputs up to the reader's limit in what probe circuits are built from: one more for the probe
    // cannot be assembled.
    auto& block = tr808::board::Inspection::unitToBreak (*board, 0).blocks.back();
    auto& outputs = block.plain.netlist.outputs;
    while (outputs.size() < tr808::circuit::Netlist::kMaxNames)
        outputs.push_back (outputs.front());
    EXPECT_FALSE (board->setProbe (0, "bd.out"));
    EXPECT_EQ (board->probeSamples (0), nullptr);
    EXPECT_TRUE (board->setProbe (1, "wn"));
    std::vector<float> master;
    // The strike's own samples are kept in master, as the loudest part of the drum may fall within
    // them.
    strike (*board, 1u, &master);
    std::vector<float> out (256);
    board->render (out.data(), 256, nullptr);
    master.insert (master.end(), out.begin(), out.end());
    EXPECT_GT (*std::max_element (master.begin(), master.end()), 0.03f); // the bass drum still plays
}

TEST (VoiceBoardProbeTraces, BuffersHoldLongRendersAndAreSizedBeforeTheFirst)
{
    auto board = makeBoard();
    // Sized by prepare, so that switching a probe on in the audio callback does not allocate them.
    const Inspection look (*board);
    EXPECT_GE (look.gateBuffer().size(), static_cast<size_t> (8192 * board->samplesPerHost()));
    // Kept to compare addresses: if switching the probe on made a new buffer, the pointer would
    // differ.
    const float* before = look.probeBuffer (0).data();
    ASSERT_TRUE (board->setProbe (0, "wn"));
    EXPECT_EQ (board->probeSamples (0), before);
    // Longer than the 8192 host samples checked above, so the trace must still cover the whole
    // render and not just the first part.
    std::vector<float> out (9000);
    board->render (out.data(), 9000, nullptr);
    const auto noise = trace (*board, 0, 9000 * board->samplesPerHost());
    // The very last sample holds noise, so recording went on to the end; differing from the first
    // rules out one value held throughout.
    EXPECT_NE (noise.back(), 0.0f);
    EXPECT_NE (noise.front(), noise.back());
}
} // namespace
