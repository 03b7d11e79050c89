#include "tr808/engine/ProbeRings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// The writer stores a ramp (sample i holds i) and publishes after each batch; the reader copies
// behind the published position and must see only whole, consecutive samples. The writer never
// gets a whole ring ahead of the reader's last copy, as the audio thread never does of the view.
TEST(ProbeRings, WriterAndReaderShareWithoutALock)
{
    tr808::ProbeRings rings;
    rings.allocate();
    constexpr std::uint32_t kBatch = 96;
    constexpr std::uint32_t kTotal = kBatch * 4000;
    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> readerAt{0};
    constexpr std::uint32_t kLead = tr808::ProbeRings::kSize / 2;

    std::thread writer([&] {
        for (std::uint32_t w = 0; w < kTotal; w += kBatch)
        {
            while (w + kBatch > readerAt.load() + kLead)
                std::this_thread::yield();
            for (std::uint32_t i = 0; i < kBatch; ++i)
                for (int r = 0; r < tr808::ProbeRings::kRings; ++r)
                    rings.put(r, w + i, float(w + i));
            rings.publish(w + kBatch);
        }
        done = true;
    });

    std::vector<float> copy(512);
    const auto check = [&] {
        const std::uint32_t end = rings.published();
        readerAt = end;
        if (end < copy.size())
            return;
        rings.read(1, copy.data(), int(copy.size()), end);
        // Only the oldest end may already be overwritten, never the newest samples.
        EXPECT_EQ(copy.back(), float(end - 1));
        for (size_t i = 1; i < copy.size(); ++i)
            ASSERT_LE(copy[i - 1], copy[i]);
    };
    while (!done.load())
        check();
    writer.join();
    check();
    EXPECT_EQ(copy.back(), float(kTotal - 1));
}

TEST(ProbeRings, ZerosBeforeAllocation)
{
    tr808::ProbeRings rings;
    std::vector<float> copy(16, 1.0f);
    rings.read(0, copy.data(), 16, 100);
    for (float v : copy)
        EXPECT_EQ(v, 0.0f);
}
}
