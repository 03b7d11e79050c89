#pragma once

// Pictures checked against small stored references: a picture is reduced by a box filter and each
// pixel's premultiplied channels must lie within a few levels of the stored one's. With
// TOLVO_UPDATE_PICTURES set, the reference is written instead (tools/pictures/update).

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvo::test
{
constexpr int kPictureReduction = 4; // stored pictures are a quarter of the width and height
constexpr int kPictureTolerance = 8; // levels of 255 per premultiplied channel

// The picture averaged over blocks of factor x factor pixels (partial blocks at the edges).
inline juce::Image reducedPicture (const juce::Image& picture, int factor = kPictureReduction)
{
    const int w = (picture.getWidth() + factor - 1) / factor, h = (picture.getHeight() + factor - 1) / factor;
    juce::Image out (juce::Image::ARGB, w, h, true);
    const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int sum[4] = {}, n = 0;
            for (int v = y * factor; v < juce::jmin ((y + 1) * factor, picture.getHeight()); ++v)
                for (int u = x * factor; u < juce::jmin ((x + 1) * factor, picture.getWidth()); ++u, ++n)
                {
                    const auto p = in.getPixelColour (u, v).getPixelARGB();
                    sum[0] += p.getAlpha(), sum[1] += p.getRed(), sum[2] += p.getGreen(), sum[3] += p.getBlue();
                }
            juce::PixelARGB p ((juce::uint8) ((sum[0] + n / 2) / n), (juce::uint8) ((sum[1] + n / 2) / n),
                               (juce::uint8) ((sum[2] + n / 2) / n), (juce::uint8) ((sum[3] + n / 2) / n));
            p.unpremultiply();
            to.setPixelColour (x, y, juce::Colour (p.getInARGBMaskOrder()));
        }
    return out;
}

inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// With the environment variable naming a folder, writes the picture there whole, for looking at.
inline void writeForLooking (const juce::Image& picture, const char* variable, const juce::String& name)
{
    if (const char* folder = std::getenv (variable))
    {
        EXPECT_TRUE (writePng (picture, juce::File (juce::String (folder)).getChildFile (name + ".png"))) << name;
    }
}

// Checks the picture against the reference at the path below the source tree. A picture that differs
// is written reduced to the temporary folder's tolvo-pictures/, named in the failure.
inline void expectAsStored (const juce::Image& picture, const juce::String& reference)
{
    const auto stored = juce::File (TOLVO_SOURCE_DIR).getChildFile (reference);
    const auto reduced = reducedPicture (picture);
    if (std::getenv ("TOLVO_UPDATE_PICTURES") != nullptr)
    {
        EXPECT_TRUE (writePng (reduced, stored)) << stored.getFullPathName();
        return;
    }
    const auto differs = [&] (const juce::String& why)
    {
        const auto actual = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("tolvo-pictures")
                                .getChildFile (stored.getFileName());
        writePng (reduced, actual);
        ADD_FAILURE() << reference << ": " << why << "; this run's is " << actual.getFullPathName()
                      << " (bash tools/pictures/update stores the new look)";
    };
    const auto expected = juce::ImageFileFormat::loadFrom (stored);
    if (! expected.isValid())
        return differs ("no stored picture");
    if (expected.getBounds() != reduced.getBounds())
        return differs ("stored at " + expected.getBounds().toString() + ", drawn at " + reduced.getBounds().toString());
    const juce::Image::BitmapData a (expected, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (reduced, juce::Image::BitmapData::readOnly);
    int off = 0, worst = 0;
    juce::Point<int> first;
    for (int y = 0; y < reduced.getHeight(); ++y)
        for (int x = 0; x < reduced.getWidth(); ++x)
        {
            const auto p = a.getPixelColour (x, y).getPixelARGB(), q = b.getPixelColour (x, y).getPixelARGB();
            const int d = juce::jmax (std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                      std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
            if (d > kPictureTolerance && off++ == 0)
                first = { x, y };
            worst = juce::jmax (worst, d);
        }
    if (off > 0)
        differs (juce::String (off) + " pixels differ by more than " + juce::String (kPictureTolerance)
                 + " levels (worst " + juce::String (worst) + ", first at " + first.toString() + ")");
}
} // namespace tolvo::test
