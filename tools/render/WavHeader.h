#pragma once

// The header of the tool's WAV files: 32-bit float samples (WAVE_FORMAT_IEEE_FLOAT) with the fact
// chunk that format asks for. Plain C++, any thread.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvo::render
{
// Chunks: RIFF (or RF64), a reserve the size of a ds64 chunk (JUNK, or ds64 itself), fmt, fact, and
// the data chunk's header. Its size is the same for every length, so that the final header
// replaces the first one in place.
inline constexpr std::size_t kWavHeaderBytes = 12 + 36 + 26 + 12 + 8;

// The header of a file of `frames` frames of `channels` interleaved float samples at `rate` Hz
// (a whole number). A file whose sizes do not fit the RIFF header's 32-bit fields gets the RF64
// form: 0xFFFFFFFF there and the true sizes in the ds64 chunk.
std::array<unsigned char, kWavHeaderBytes> wavHeader (int channels, std::uint32_t rate, std::uint64_t frames);
} // namespace tolvo::render
