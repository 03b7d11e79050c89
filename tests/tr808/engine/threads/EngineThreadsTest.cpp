// The engine's threads: the message thread asks for boards, switches probes and power, pushes keys
// and reads the status while the audio thread plays and the builder prepares boards.

#include "tr808/engine/Engine.h"
#include "tr808/engine/Published.h"
#include "tr808/engine/SpscQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// One thread pushes and one pops. The producer's counter moves on only when push succeeds, so a
// refused item is offered again, and the consumer can demand exactly 0, 1, 2 and so on.
TEST (EngineThreads, QueueHandsOverEveryItemInOrder)
{
    tr808::engine::SpscQueue<int, 64> queue;
    constexpr int kItems = 200000;
    std::thread producer (
        [&]
        {
            for (int i = 0; i < kItems;)
                if (queue.push (i))
                    ++i;
        });
    int expected = 0;
    while (expected < kItems)
    {
        // No pushed item is -1, so a pop that reports success without filling v fails the
        // comparison.
        int v = -1;
        if (queue.pop (v))
        {
            ASSERT_EQ (v, expected);
            ++expected;
        }
    }
    producer.join();
}

// Every published pair has b equal to -a, so a read mixing two publishes, such as 5 with -4, shows
// up at once. The reader may see one value twice or skip some, hence the check for not less rather
// than for one more.
TEST (EngineThreads, PublishedValuesAreWholeAndNeverGoBack)
{
    struct Pair
    {
        long a = 0;
        long b = 0;
    };
    tr808::engine::Published<Pair> published;
    std::atomic<bool> done { false };
    std::thread writer (
        [&]
        {
            for (long i = 1; i <= 200000; ++i)
                published.publish ({ i, -i });
            // Set after the last publish, so the read that follows the join has to give 200000.
            done = true;
        });
    long last = 0;
    while (! done.load())
    {
        const Pair p = published.read();
        ASSERT_EQ (p.a, -p.b);
        ASSERT_GE (p.a, last);
        last = p.a;
    }
    writer.join();
    EXPECT_EQ (published.read().a, 200000);
}

TEST (EngineThreads, PanelAndBuilderWorkWhileTheAudioThreadPlays)
{
    tr808::engine::BoardRecipe recipe;
    recipe.calibration = tr808::unitCalibration();
    tr808::engine::Engine engine (nullptr, 0, recipe, 2);
    tr808::engine::Settings settings;
    engine.prepare (48000.0, settings);

    std::atomic<bool> done { false };
    // The audio thread reads settings by reference without a lock, so the message side must leave
    // that object alone until the join.
    std::thread audio (
        [&]
        {
            std::vector<float> main (256);
            std::array<float*, tr808::kVoiceCount> outs {};
            const tr808::engine::NoteEvent notes[] = { { 0, 36, 120 }, { 100, 39, 90 } };
            while (! done.load())
                engine.process (settings, notes, 2, main.data(), outs.data(), 256);
        });
    // Rounds 0 and 2 put probe 0 on "bd.q1" and pass "" for probe 1; round 1 passes "" for probe 0
    // and puts probe 1 on "tp3". Both probes thus change in every round while blocks run.
    for (int round = 0; round < 3; ++round)
    {
        auto next = recipe;
        next.calibration.cpPortionChanged = round % 2 == 0;
        engine.rebuild (next);
        engine.setProbe (0, round % 2 ? "" : "bd.q1");
        engine.setProbe (1, round % 2 ? "tp3" : "");
        engine.pushKey (17, true);
        engine.pushPad (38, 100);
        engine.setPower (false);
        (void) engine.status();
        engine.setPower (true);
        std::vector<float> ring (64);
        engine.readProbe (0, ring.data(), 64, engine.probePosition());
        engine.waitForBoards();
    }
    done = true;
    audio.join();
    EXPECT_TRUE (engine.error().empty());
}
} // namespace
