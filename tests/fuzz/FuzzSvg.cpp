// SVG text from the ROM folder: the artwork readers and the picture loader.

#include "FuzzSupport.h"

#include "shell/Artwork.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tolvo::fuzz::scratchFolder();
    const auto bytes = tolvo::fuzz::block(data, size);
    tolvo::romfolder::hasMarks(bytes);
    tolvo::Artwork::parse(&bytes);
    if (auto picture = tolvo::Picture::load(bytes))
    {
        juce::Image canvas(juce::Image::ARGB, 64, 64, true);
        juce::Graphics g(canvas);
        picture->drawWithin(g, {2.0f, 2.0f, 60.0f, 40.0f});
    }
    return 0;
}
