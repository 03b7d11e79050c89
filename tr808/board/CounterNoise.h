#pragma once

#include "tr808/board/PolarNormal.h"

#include <cstdint>

namespace tr808
{

/** Normal variates (mean 0, deviation 1) as a function of a sample index, so that skipping, repeating
    or splitting a run never changes the value of an index. Samples 2p and 2p + 1 are the pair that the
    polar method makes from the words of pair p's own stream, a keyed 64-bit mixer of p and a word count.
    The last pair is kept, so a run of indices costs one pair per two samples. */
class CounterNoise
{
public:
    explicit CounterNoise (std::uint64_t key = 2056) : key (key) {}

    double at (std::int64_t index)
    {
        const std::int64_t pair = index >> 1; // floor, also below 0
        if (pair != keptPair)
        {
            Stream stream { mix (key ^ mix (std::uint64_t (pair))), 0 };
            PolarNormal normal;
            kept[0] = normal (stream);
            kept[1] = normal (stream);
            keptPair = pair;
        }
        return kept[index & 1];
    }

    /** A 64-bit finaliser (splitmix64's): every input bit reaches every output bit. */
    static std::uint64_t mix (std::uint64_t x)
    {
        x += 0x9e3779b97f4a7c15ull;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }

private:
    struct Stream
    {
        std::uint64_t seed;
        std::uint64_t count;
        std::uint64_t operator()() { return mix (seed + 0x9e3779b97f4a7c15ull * ++count); }
    };

    std::uint64_t key;
    std::int64_t keptPair = INT64_MIN;
    double kept[2] {};
};

} // namespace tr808
