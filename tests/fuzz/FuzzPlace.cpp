// Artwork place files (SVG or PNG) as the panel draws them: loaded, then drawn at a place's size
// (80.4 x 12.2 mm at the panel's pixels per millimetre) and at twice and half of it.

#include "FuzzSupport.h"

#include "shell/files/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tolvo::fuzz::scratchFolder();
    const auto bytes = tolvo::fuzz::block(data, size);
    const auto picture = tolvo::Picture::load(bytes);
    if (picture == nullptr)
        return 0;
    for (const float scale : {0.5f, 1.0f, 2.0f})
    {
        const int w = (int) (772 * scale), h = (int) (117 * scale);
        juce::Image canvas(juce::Image::ARGB, w + 8, h + 8, true);
        juce::Graphics g(canvas);
        picture->drawWithin(g, {4.0f, 4.0f, (float) w, (float) h});
    }
    return 0;
}
