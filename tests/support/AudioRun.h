#pragma once

// What the engine's and the processor's tests share about a run of blocks: a MIDI note at a sample
// of the run, the run's peak, and the shape of the clock a 120 BPM host drives.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tr808::test
{

struct Note
{
    int sample; // sample of the run
    int note;
    int velocity;
};

inline float peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        m = std::max(m, std::abs(v[i]));
    return m;
}

// The machine's clock per sample at 48 kHz under a host playing at 120 BPM from the start: low for
// the first 2 ms, then high and low for 10.42 ms (500 samples) each.
inline void expectHostClock(const std::vector<bool>& clock)
{
    ASSERT_GE(clock.size(), static_cast<size_t>(1595));
    for (int i = 0; i < 96; ++i)
        ASSERT_FALSE(clock[static_cast<size_t>(i)]) << "sample " << i;
    for (int i = 97; i < 595; ++i)
        ASSERT_TRUE(clock[static_cast<size_t>(i)]) << "sample " << i;
    for (int i = 597; i < 1095; ++i)
        ASSERT_FALSE(clock[static_cast<size_t>(i)]) << "sample " << i;
    for (int i = 1097; i < 1595; ++i)
        ASSERT_TRUE(clock[static_cast<size_t>(i)]) << "sample " << i;
}

} // namespace tr808::test
