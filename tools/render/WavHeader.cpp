/*
 * Works out the sizes first, lets them decide between the RIFF and RF64 forms, then appends the
 * chunks in file order through a small cursor.
 */
#include "tools/render/WavHeader.h"

#include <cstring>

namespace tolvo::render
{
namespace
{
struct Writer
{
    std::array<unsigned char, kWavHeaderBytes>& out;
    // Next free byte; the fields written must add up to exactly kWavHeaderBytes.
    std::size_t at = 0;

    void tag (const char (&name)[5])
    {
        std::memcpy (out.data() + at, name, 4);
        at += 4;
    }
    void number (std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out[at++] = static_cast<unsigned char> (value >> (8 * i)); // little-endian
    }
};
} // namespace

std::array<unsigned char, kWavHeaderBytes> wavHeader (int channels, std::uint32_t rate, std::uint64_t frames)
{
    constexpr std::uint64_t kSampleBytes = 4;
    constexpr std::uint64_t kNoFit = 0xFFFFFFFF;
    const auto frameBytes = kSampleBytes * static_cast<std::uint64_t> (channels);
    const auto dataBytes = frames * frameBytes;
    // Leaves out the first tag and its size field, 8 bytes: 48000 stereo frames give 86 + 384000 =
    // 384086.
    const auto riffBytes = kWavHeaderBytes - 8 + dataBytes;
    // With at least one channel this is the largest of the three sizes, so if it fits, the data
    // size and frame count do too.
    const bool rf64 = riffBytes > kNoFit;

    std::array<unsigned char, kWavHeaderBytes> header {};
    Writer w { header };
    w.tag (rf64 ? "RF64" : "RIFF");
    w.number (rf64 ? kNoFit : riffBytes, 4);
    w.tag ("WAVE");
    w.tag (rf64 ? "ds64" : "JUNK");
    // 8 + 8 + 8 + 4 bytes in either form, so later chunks keep their offsets.
    w.number (28, 4);
    w.number (rf64 ? riffBytes : 0, 8);
    w.number (rf64 ? dataBytes : 0, 8);
    w.number (rf64 ? frames : 0, 8);
    w.number (0, 4); // no table of further chunk sizes

    w.tag ("fmt ");
    w.number (18, 4);
    w.number (3, 2); // WAVE_FORMAT_IEEE_FLOAT
    w.number (static_cast<std::uint64_t> (channels), 2);
    w.number (rate, 4);
    w.number (rate * frameBytes, 4);
    w.number (frameBytes, 2);
    w.number (8 * kSampleBytes, 2);
    w.number (0, 2); // no extension

    w.tag ("fact");
    w.number (4, 4);
    // Counts frames, whatever the number of channels.
    w.number (rf64 ? kNoFit : frames, 4);

    w.tag ("data");
    w.number (rf64 ? kNoFit : dataBytes, 4);
    return header;
}
} // namespace tolvo::render
