/*
 * Reads PNG bytes through libpng's simplified interface and writes them through JUCE. A successful
 * begin leaves state in the png_image that must be released on each way out, by png_image_free or
 * by png_image_finish_read. decode checks the sides before it makes the image, so a header alone
 * cannot cause a huge allocation.
 */
#include "shell/files/Png.h"

#include <png.h>

namespace tolvo
{
namespace
{
// The header read; false (and nothing left to free) when libpng refuses it.
bool begin(png_image& image, const void* data, size_t bytes)
{
    image = {};
    image.version = PNG_IMAGE_VERSION;
    return data != nullptr && bytes > 0 && png_image_begin_read_from_memory(&image, data, bytes) != 0;
}
}

bool Png::size(const void* data, size_t bytes, int& width, int& height)
{
    png_image image;
    if (!begin(image, data, bytes))
        return false;
    // The cap at 2^30 keeps an unsigned header value from overflowing the int.
    width = (int) std::min<png_uint_32>(image.width, 1u << 30);
    height = (int) std::min<png_uint_32>(image.height, 1u << 30);
    png_image_free(&image);
    return true;
}

juce::Image Png::decode(const void* data, size_t bytes, int maxSide)
{
    png_image image;
    if (!begin(image, data, bytes))
        return {};
    if (image.width < 1 || image.height < 1 || image.width > (png_uint_32) maxSide
        || image.height > (png_uint_32) maxSide)
    {
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_BGRA;
    const int w = (int) image.width, h = (int) image.height;
    juce::Image out(juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData pixels(out, juce::Image::BitmapData::readWrite);
    // libpng writes packed pixels of four bytes straight into the image, so any other stride would
    // misplace them.
    if (pixels.pixelStride != 4)
    {
        png_image_free(&image);
        return {};
    }
    // On failure libpng has freed its own state.
    if (png_image_finish_read(&image, nullptr, pixels.data, (png_int_32) pixels.lineStride, nullptr) == 0)
        return {};
    // libpng gives plain colours, while JUCE's ARGB pixels hold colours multiplied by alpha: red
    // 255 at alpha 128 becomes about 128.
    for (int y = 0; y < h; ++y)
    {
        auto* line = pixels.getLinePointer(y);
        for (int x = 0; x < w; ++x)
        {
            auto* px = line + x * pixels.pixelStride;
            juce::PixelARGB p(px[3], px[2], px[1], px[0]);
            p.premultiply();
            *reinterpret_cast<juce::PixelARGB*>(px) = p;
        }
    }
    return out;
}

juce::MemoryBlock Png::encode(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}
}
