// The header of the tool's float WAV files: its chunks, the fact chunk's length, and the RF64 form
// of a file too long for the RIFF header's sizes.

#include "tools/render/WavHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
using tolvo::render::kWavHeaderBytes;
using tolvo::render::wavHeader;

// Builds the number from the highest byte down, as WAV fields are little-endian: the bytes 80 BB
// 00 00 give 0x0000BB80, which is 48000. Eight bytes are the most the result can hold, and offset
// + bytes must stay inside the header.
std::uint64_t at (const std::array<unsigned char, kWavHeaderBytes>& h, size_t offset, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | h[offset + static_cast<size_t> (i)];
    return v;
}

std::string tag (const std::array<unsigned char, kWavHeaderBytes>& h, size_t offset)
{
    // A chunk tag has no terminator, so the length is given; without it the string would run on
    // into the size field.
    return std::string (reinterpret_cast<const char*> (h.data() + offset), 4);
}

TEST (WavHeader, AFloatFileNamesItsFramesInTheFactChunk)
{
    struct Case
    {
        int channels;
        std::uint32_t rate;
        std::uint64_t frames;
    };
    const Case cases[] = { { 2, 48000, 0 }, { 2, 44100, 4800 }, { 1, 384000, 1000000000 } };
    for (const auto& c : cases)
    {
        const auto h = wavHeader (c.channels, c.rate, c.frames);
        // The 64-bit frame count comes first and keeps the product wide: 1000000000 mono frames
        // make 4000000000 bytes, too many for a signed 32-bit int but still within RIFF's
        // 4294967295.
        const auto data = c.frames * 4 * std::uint64_t (c.channels);
        EXPECT_EQ (tag (h, 0), "RIFF");
        EXPECT_EQ (at (h, 4, 4), kWavHeaderBytes - 8 + data);
        EXPECT_EQ (tag (h, 8), "WAVE");
        // JUNK fills the place that ds64 takes in a long file: 8 bytes of chunk header and 28 of
        // body from offset 12 lead to 48, so the later fields keep their offsets in both forms.
        EXPECT_EQ (tag (h, 12), "JUNK");
        EXPECT_EQ (at (h, 16, 4), 28u);
        EXPECT_EQ (tag (h, 48), "fmt ");
        EXPECT_EQ (at (h, 52, 4), 18u);
        EXPECT_EQ (at (h, 56, 2), 3u); // WAVE_FORMAT_IEEE_FLOAT
        EXPECT_EQ (at (h, 58, 2), std::uint64_t (c.channels));
        EXPECT_EQ (at (h, 60, 4), c.rate);
        EXPECT_EQ (at (h, 64, 4), c.rate * 4u * std::uint64_t (c.channels));
        EXPECT_EQ (at (h, 68, 2), 4u * std::uint64_t (c.channels));
        EXPECT_EQ (at (h, 70, 2), 32u);
        EXPECT_EQ (at (h, 72, 2), 0u);
        EXPECT_EQ (tag (h, 74), "fact");
        EXPECT_EQ (at (h, 78, 4), 4u);
        EXPECT_EQ (at (h, 82, 4), c.frames);
        EXPECT_EQ (tag (h, 86), "data");
        EXPECT_EQ (at (h, 90, 4), data);
    }
}

TEST (WavHeader, AFileBeyondFourGigabytesTakesTheRf64Form)
{
    // An hour of stereo at 384 kHz: 11 GB of samples.
    const std::uint64_t frames = 3600ull * 384000ull;
    const auto h = wavHeader (2, 384000, frames);
    EXPECT_EQ (tag (h, 0), "RF64");
    EXPECT_EQ (at (h, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ (tag (h, 12), "ds64");
    EXPECT_EQ (at (h, 16, 4), 28u);
    EXPECT_EQ (at (h, 20, 8), kWavHeaderBytes - 8 + frames * 8);
    EXPECT_EQ (at (h, 28, 8), frames * 8);
    EXPECT_EQ (at (h, 36, 8), frames);
    // The 1382400000 frames would fit in 32 bits, yet the fact chunk must carry the marker as
    // well; the real count stands in ds64 at 36.
    EXPECT_EQ (at (h, 82, 4), 0xFFFFFFFFu);
    EXPECT_EQ (at (h, 90, 4), 0xFFFFFFFFu);

    // The last length that fits stays RIFF.
    const std::uint64_t most = (0xFFFFFFFFull - (kWavHeaderBytes - 8)) / 8;
    // The limit is on the RIFF size, which counts the header less 8 bytes as well as the samples.
    // The division rounds down, so one more 8-byte frame passes 0xFFFFFFFF.
    EXPECT_EQ (tag (wavHeader (2, 48000, most), 0), "RIFF");
    EXPECT_EQ (tag (wavHeader (2, 48000, most + 1), 0), "RF64");
}
} // namespace
