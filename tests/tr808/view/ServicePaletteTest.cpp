#include "tr808/view/ServicePalette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::Colour kSlot(0xff9b968a);

bool isSlot(juce::Colour c)
{
    return std::abs(c.getRed() - kSlot.getRed()) <= 6 && std::abs(c.getGreen() - kSlot.getGreen()) <= 6
        && std::abs(c.getBlue() - kSlot.getBlue()) <= 6;
}

// The trimmer drawn at (100, 100) with radius 20 under a scale of 3, so the glyph is 120 px across.
juce::Image trimmerAt(float rotation)
{
    juce::Image image(juce::Image::ARGB, 600, 600, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(3));
    tr808::service::drawTrimmerAt(g, {100, 100}, 20, rotation);
    return image;
}

// The pixel at a distance of 0.88 radius from the centre in a direction given in degrees clockwise from up.
juce::Colour probe(const juce::Image& image, float degrees)
{
    const float a = juce::degreesToRadians(degrees), d = 0.88f * 60;
    return image.getPixelAt(juce::roundToInt(300 + d * std::sin(a)), juce::roundToInt(300 - d * std::cos(a)));
}
}

TEST(TrimmerGlyph, LongSlotBarPointsWhereTheRotationTurnsIt)
{
    struct Case
    {
        float rotation, barDegrees;
    };
    for (const auto& c : {Case{0.5f, 0}, Case{0.0f, -135}, Case{1.0f, 135}, Case{0.25f, -67.5f}})
    {
        const auto image = trimmerAt(c.rotation);
        EXPECT_TRUE(isSlot(probe(image, c.barDegrees))) << c.rotation;
        EXPECT_TRUE(isSlot(probe(image, c.barDegrees + 180))) << c.rotation;
        // The cross bar is shorter: 0.88 radius across the slot is the rotor or the body.
        EXPECT_FALSE(isSlot(probe(image, c.barDegrees + 90))) << c.rotation;
        EXPECT_FALSE(isSlot(probe(image, c.barDegrees - 90))) << c.rotation;
        if (c.rotation != 0.5f)
        {
            EXPECT_FALSE(isSlot(probe(image, 0))) << c.rotation;
        }
    }
}

TEST(TrimmerGlyph, StaysWithinItsCircleAndShadow)
{
    const auto image = trimmerAt(0.3f);
    EXPECT_EQ(image.getPixelAt(300 - 64, 300).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(300, 300 - 64).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(300, 300 + 60 + 15 + 4).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(300, 300).getAlpha(), 255);
    // The shadow shows below the body.
    EXPECT_GT(image.getPixelAt(300, 300 + 60 + 8).getAlpha(), 0);
}
