#pragma once

// Sets of voices: a bit per Voice, and the set as a fixed list for loops that run per sample.
// Constant data and constexpr functions; safe from any thread.

#include "tr808/panel/Voice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tr808
{

/** Some of the eleven voices. */
class VoiceSet
{
public:
    constexpr VoiceSet() = default;
    constexpr VoiceSet (std::initializer_list<Voice> voices)
    {
        for (Voice v : voices)
            bits |= bit (v);
    }

    constexpr bool contains (Voice v) const { return (bits & bit (v)) != 0; }
    constexpr std::size_t size() const
    {
        std::size_t n = 0;
        for (int v = 0; v < kVoiceCount; ++v)
            n += contains (Voice (v)) ? 1 : 0;
        return n;
    }
    constexpr VoiceSet operator| (VoiceSet other) const { return VoiceSet (std::uint16_t (bits | other.bits)); }

private:
    constexpr explicit VoiceSet (std::uint16_t b) : bits (b) {}
    static constexpr std::uint16_t bit (Voice v) { return std::uint16_t (1u << static_cast<int> (v)); }
    std::uint16_t bits = 0;
};

/** A voice set's voices in Voice order, as a list of fixed length. */
template <std::size_t N>
constexpr std::array<Voice, N> voiceList (VoiceSet set)
{
    std::array<Voice, N> list {};
    std::size_t n = 0;
    for (int v = 0; v < kVoiceCount && n < N; ++v)
        if (set.contains (Voice (v)))
            list[n++] = Voice (v);
    return list;
}

} // namespace tr808
