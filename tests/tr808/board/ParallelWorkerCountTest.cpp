/*
 * Runs pairs of a hardware thread count and a setting text through the switch reader and then the
 * worker count rule, so reading the text and limiting the number are checked as one path.
 */
#include "tr808/board/Parallel.h"
#include "tr808/switches/SwitchReader.h"

#include <gtest/gtest.h>

namespace
{
TEST(ParallelWorkerCount, FromHardwareThreadsAndTheEnvironmentSetting)
{
    struct Case
    {
        unsigned hardware;
        const char* setting; // TR808_WORKERS, null: unset
        int workers;
    };
    // Unset, the count is the threads less two, held between 0 and 4. A setting replaces that,
    // held between 0 and 16: "7x" gives its leading 7, "word" gives 0.
    const Case cases[] = {
        {0, nullptr, 0}, {1, nullptr, 0}, {2, nullptr, 0}, {3, nullptr, 1}, {4, nullptr, 2},
        {5, nullptr, 3}, {6, nullptr, 4}, {64, nullptr, 4},
        {4, "3", 3}, {64, "0", 0}, {1, "5", 5}, {8, "16", 16}, {8, "17", 16}, {8, "400", 16},
        {8, "99999999999999999999999", 16}, {8, "-2", 0}, {8, "", 0}, {8, "word", 0}, {8, "7x", 7},
        {8, " 2", 2},
    };
    for (const auto& c : cases)
    {
        const tr808::switches::Reader environment([&c](const char*) { return c.setting; });
        EXPECT_EQ(tr808::Parallel::workerCountFor(c.hardware, environment.whole(tr808::switches::Id::workers)),
                  c.workers)
            << c.hardware << " threads, setting " << (c.setting ? c.setting : "(unset)");
    }
}
} // namespace
