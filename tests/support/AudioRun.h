#pragma once

// What the engine's and the processor's tests share about a run of blocks: a MIDI note at a sample
// of the run, and the run's peak.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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

} // namespace tr808::test
