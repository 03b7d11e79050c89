#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvo
{
// SHA-1 (FIPS 180-4), fed in pieces.
class Sha1
{
public:
    Sha1();
    void update(const void* data, size_t size);
    std::array<uint8_t, 20> finish();

private:
    void block(const uint8_t* p);

    std::array<uint32_t, 5> h{};
    std::array<uint8_t, 64> buffer{};
    size_t buffered = 0;
    uint64_t length = 0;
};

// The SHA-1 digest of the bytes as 40 lower-case hexadecimal digits.
juce::String sha1Hex(const void* data, size_t size);
}
