// PNG files from the ROM folder: the decoder and the bitmap picture.

#include "FuzzSupport.h"

#include "shell/files/Picture.h"
#include "shell/files/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tolvo::fuzz::scratchFolder();
    // The input is a PNG body: the signature is put in front so that most inputs reach libpng.
    juce::MemoryBlock bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.append(data, size);
    tolvo::Png::decode(bytes.getData(), bytes.getSize(), 1024);
    if (auto picture = tolvo::Picture::load(bytes))
    {
        juce::Image canvas(juce::Image::ARGB, 32, 32, true);
        juce::Graphics g(canvas);
        picture->drawWithin(g, {0.0f, 0.0f, 32.0f, 32.0f});
    }
    return 0;
}
