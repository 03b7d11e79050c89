/*
 * Computes a 20-byte digest from bytes that may arrive in pieces of any size. update counts them
 * and gathers 64 at a time, block mixes each full 64 into the five words of h, and finish pads the
 * message through update and writes h out big-endian. finish alters the state and nothing resets
 * it, so an object serves one message; sha1Hex makes a new one per call.
 */
#include "shell/files/Sha1.h"

#include <algorithm>
#include <cstring>

namespace tolvo
{
namespace
{
// n must lie in 1 to 31: a shift by 32, which n = 0 would need, is undefined.
inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}
}

Sha1::Sha1() : h{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u} {}

void Sha1::block(const uint8_t* p)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t(p[4 * t]) << 24) | (uint32_t(p[4 * t + 1]) << 16) | (uint32_t(p[4 * t + 2]) << 8)
               | uint32_t(p[4 * t + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t)
    {
        uint32_t f, k;
        if (t < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5a827999u;
        }
        else if (t < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ed9eba1u;
        }
        else if (t < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdcu;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xca62c1d6u;
        }
        const uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void Sha1::update(const void* data, size_t size)
{
    auto* p = static_cast<const uint8_t*>(data);
    length += uint64_t(size);
    while (size > 0)
    {
        // Whole blocks are hashed straight from the caller's bytes, but only while the buffer is
        // empty: bytes kept from an earlier call come first in the message.
        if (buffered == 0 && size >= 64)
        {
            block(p);
            p += 64;
            size -= 64;
            continue;
        }
        const size_t take = std::min(size, static_cast<size_t>(64) - buffered);
        std::memcpy(buffer.data() + buffered, p, take);
        buffered += take;
        p += take;
        size -= take;
        if (buffered == 64)
        {
            block(buffer.data());
            buffered = 0;
        }
    }
}

std::array<uint8_t, 20> Sha1::finish()
{
    // Taken before the padding, because update adds the padding bytes to length too.
    const uint64_t bits = length * 8u;
    const uint8_t one = 0x80;
    const uint8_t zero = 0;
    update(&one, 1);
    // Leaves 8 bytes for the bit count. With 60 bytes buffered the marker makes 61, three zeros
    // complete that block, and 56 more fill the next one up to here.
    while (buffered != 56)
        update(&zero, 1);
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i)
        tail[i] = uint8_t(bits >> (56 - 8 * i));
    update(tail, 8);

    std::array<uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[static_cast<size_t>(4 * i + j)] = uint8_t(h[static_cast<size_t>(i)] >> (24 - 8 * j));
    return out;
}

juce::String sha1Hex(const void* data, size_t size)
{
    Sha1 s;
    if (size > 0)
        s.update(data, size);
    const auto digest = s.finish();
    static const char* const hex = "0123456789abcdef";
    char text[41];
    for (size_t i = 0; i < 20; ++i)
    {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 15];
    }
    text[40] = 0;
    return juce::String(text);
}
}
