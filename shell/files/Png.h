#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tolvo
{
// PNG data from outside, decoded with libpng's simplified reader, whose every error comes back
// as a failure (the framework's decoder is never handed outside bytes).
struct Png
{
    static constexpr int kMaxSide = 8192;

    // Width and height from the header, or false when libpng does not read the header.
    static bool size(const void* data, size_t bytes, int& width, int& height);

    // A premultiplied ARGB image, or an invalid image when libpng does not decode the whole
    // image or a side is outside 1 to maxSide.
    static juce::Image decode(const void* data, size_t bytes, int maxSide = kMaxSide);

    // The image encoded as PNG by the framework's writer.
    static juce::MemoryBlock encode(const juce::Image& image);
};
}
