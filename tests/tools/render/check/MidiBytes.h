#pragma once

// Standard MIDI files built byte by byte, for the render tool's tests.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvo::render::test
{
using Bytes = std::vector<std::uint8_t>;

// A standard MIDI file from raw track bodies (each without its MTrk header).
inline Bytes smf (const std::vector<Bytes>& tracks, unsigned format = 1, unsigned division = 480)
{
    const auto be32 = [] (Bytes& b, size_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back (std::uint8_t (v >> s));
    };
    Bytes b { 'M', 'T', 'h', 'd', 0, 0, 0, 6 };
    for (const unsigned v : { format, unsigned (tracks.size()), division })
    {
        b.push_back (std::uint8_t (v >> 8));
        b.push_back (std::uint8_t (v));
    }
    for (const auto& t : tracks)
    {
        b.insert (b.end(), { 'M', 'T', 'r', 'k' });
        be32 (b, t.size());
        b.insert (b.end(), t.begin(), t.end());
    }
    return b;
}

// Appends a variable-length number.
inline void vlq (Bytes& b, std::uint32_t v)
{
    std::uint8_t groups[5];
    int n = 0;
    do
    {
        groups[n++] = std::uint8_t (v & 0x7f);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0)
        b.push_back (std::uint8_t (groups[n] | (n > 0 ? 0x80 : 0)));
}

inline const Bytes kEnd { 0x00, 0xff, 0x2f, 0x00 };

} // namespace tolvo::render::test
