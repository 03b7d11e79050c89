// What the panel and the audio thread share: keys, pads, probes and the status snapshot.

#include "ProcessorRig.h"

namespace
{
using tr808::test::makeProcessor;
using tr808::test::run;

TEST(PanelExchange, ReadProbeBeforeSetProbeGivesZeros)
{
    TR808Processor p(nullptr, {});
    std::vector<float> out(64, 3.0f);
    p.readProbe(0, out.data(), 64, 1000);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(PanelExchange, PadWhilePoweredOffIsDropped)
{
    auto p = makeProcessor();
    p->togglePower();
    p->pushPad(36, 120);
    run(*p, 512, 512);
    p->togglePower();
    run(*p, 512, 512);
    EXPECT_EQ(p->midiPulse, 0);
    EXPECT_EQ(p->midiLines, 0);
    EXPECT_TRUE(p->padQueue.empty());

    // The same pad with the power on plays.
    p->pushPad(36, 120);
    run(*p, 1, 1);
    EXPECT_EQ(p->midiLines, 0x001 | 0x800);
}

TEST(PanelExchange, StartStopPressAndReleaseInOneBlockToggles)
{
    const auto rom = tr808::test::idleProgram();
    auto p = makeProcessor(&rom);
    p->pushKey(17, true);
    p->pushKey(17, false);
    run(*p, 256, 256);
    EXPECT_TRUE(p->running);
    EXPECT_TRUE(p->snapshot().running);
    p->pushKey(17, false); // a release alone never toggles
    run(*p, 256, 256);
    EXPECT_TRUE(p->running);
    p->pushKey(17, true);
    run(*p, 256, 256);
    EXPECT_FALSE(p->running);

    // A step key pressed and released in one block ends up up.
    p->pushKey(4, true);
    p->pushKey(4, false);
    run(*p, 64, 64);
    EXPECT_FALSE(p->machine.keys[4]);
}

TEST(PanelExchange, StartStopWithoutRomDoesNothing)
{
    auto p = makeProcessor();
    p->pushKey(17, true);
    run(*p, 256, 256);
    EXPECT_FALSE(p->running);
    EXPECT_FALSE(p->snapshot().running);
    EXPECT_TRUE(p->snapshot().powered);
}

TEST(PanelExchange, TempoTestPointFillsTheRing)
{
    auto p = makeProcessor();
    p->setProbe(0, "tp3");
    const int n = 4800; // 100 ms: the 24 ppqn clock runs at 48 Hz at 120 BPM
    run(*p, n, 480);
    const unsigned end = p->probePosition();
    EXPECT_EQ(end, unsigned(n * p->voiceBoard.samplesPerHost));
    std::vector<float> ring(static_cast<size_t>(end));
    p->readProbe(0, ring.data(), int(end), end);
    int high = 0;
    for (float v : ring)
    {
        ASSERT_TRUE(v == 0.0f || v == 5.0f);
        high += v == 5.0f;
    }
    EXPECT_GT(high, 0);
    EXPECT_LT(high, int(end));

    // Both probes off: the position stays.
    p->setProbe(0, "");
    run(*p, 480, 480);
    EXPECT_EQ(p->probePosition(), end);
}
TEST(PanelExchange, BoardProbesReachTheRingsAtTheInternalRate)
{
    auto p = makeProcessor();
    p->setProbe(0, "cp.o19"); // TP5, the clap's mixer output
    p->setProbe(1, "wn");     // TP4, the white noise
    const int n = 4800;
    run(*p, n, 480, { { 480, 39, 120 } }); // a clap with accent
    const unsigned end = p->probePosition();
    const int k = p->voiceBoard.samplesPerHost;
    ASSERT_EQ(end, unsigned(n * k));
    std::vector<float> clap(end), noise(end), gate(end);
    p->readProbe(0, clap.data(), int(end), end);
    p->readProbe(1, noise.data(), int(end), end);
    p->readProbe(2, gate.data(), int(end), end);

    // The clap's node moves once the note plays, not before.
    const size_t note = size_t(480 * k);
    float before = 0.0f, after = 0.0f;
    for (size_t i = 0; i < end; ++i)
    {
        float& moved = i < note ? before : after;
        moved = std::max(moved, std::abs(clap[i] - clap[note - 1]));
    }
    EXPECT_LT(before, 0.01f);
    EXPECT_GT(after, 0.1f);
    double power = 0.0;
    for (float v : noise)
        power += double(v) * v;
    EXPECT_GT(std::sqrt(power / end), 0.01);
    // The gate carries the clap's and the accent's line bits while the trigger lasts.
    EXPECT_EQ(gate[note - 1], 0.0f);
    EXPECT_EQ(*std::max_element(gate.begin(), gate.end()), float(0x040 | 0x800));
    EXPECT_EQ(gate.back(), 0.0f);
}

TEST(PanelExchange, AnUnknownBoardProbeLeavesItsRingAtZero)
{
    auto p = makeProcessor();
    p->setProbe(0, "nowhere.q1");
    run(*p, 960, 480);
    const unsigned end = p->probePosition();
    ASSERT_EQ(end, unsigned(960 * p->voiceBoard.samplesPerHost));
    std::vector<float> ring(end, 1.0f);
    p->readProbe(0, ring.data(), int(end), end);
    EXPECT_EQ(*std::max_element(ring.begin(), ring.end()), 0.0f);
    EXPECT_EQ(*std::min_element(ring.begin(), ring.end()), 0.0f);
}
}
