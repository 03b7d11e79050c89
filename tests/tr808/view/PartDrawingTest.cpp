// Part drawings as pixels: a resistor's colour bands.

#include "tr808/view/PartDrawings.h"

#include <gtest/gtest.h>

namespace
{
constexpr float kScale = 20.0f; // pixels per millimetre

// The nearest colour-code digit to a pixel's colour.
int nearestDigit(juce::Colour c)
{
    int best = -1;
    int bestDistance = 1 << 30;
    for (int digit = 0; digit < 10; ++digit)
    {
        const juce::Colour band(tr808::kBand[digit]);
        const int dr = c.getRed() - band.getRed();
        const int dg = c.getGreen() - band.getGreen();
        const int db = c.getBlue() - band.getBlue();
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = digit;
        }
    }
    return best;
}

juce::Image drawn(const tr808::Part& part, const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 400, 400, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(kScale));
    tr808::drawResistor(g, part, text);
    return image;
}

juce::Colour at(const juce::Image& image, juce::Point<float> mm)
{
    return image.getPixelAt(juce::roundToInt(mm.x * kScale), juce::roundToInt(mm.y * kScale));
}

TEST(ResistorDrawing, ALyingResistorShowsItsBandsTowardsPadZero)
{
    tr808::Part part;
    part.ref = "R5";
    const struct
    {
        const char* text;
        int first, second, multiplier;
    } cases[] = {{"4.7k", 4, 7, 2}, {"560", 5, 6, 1}, {"1M", 1, 0, 5}};
    for (const auto& c : cases)
    {
        // Pads 10 mm apart along x: body 6.3 mm long centred at x = 10.
        part.pads = {{5.0f, 10.0f}, {15.0f, 10.0f}};
        const auto image = drawn(part, c.text);
        const float body = 6.3f;
        auto bandCentre = [&](float k) { return juce::Point<float>(10.0f + k * body + 0.25f, 10.0f); };
        EXPECT_EQ(nearestDigit(at(image, bandCentre(-0.34f))), c.first) << c.text;
        EXPECT_EQ(nearestDigit(at(image, bandCentre(-0.21f))), c.second) << c.text;
        EXPECT_EQ(nearestDigit(at(image, bandCentre(-0.08f))), c.multiplier) << c.text;

        // Reversed pads put the bands at the other end.
        part.pads = {{15.0f, 10.0f}, {5.0f, 10.0f}};
        const auto reversed = drawn(part, c.text);
        EXPECT_EQ(nearestDigit(at(reversed, {20.0f - bandCentre(-0.34f).x, 10.0f})), c.first) << c.text;
    }
}

TEST(ResistorDrawing, CloseOrMissingPadsStandOrDrawNothing)
{
    tr808::Part part;
    part.ref = "R5";
    part.pads = {{10.0f, 10.0f}, {15.0f, 10.0f}}; // 5 mm: stands on pad 0 with a ring in its first digit
    const auto standing = drawn(part, "4.7k");
    EXPECT_EQ(nearestDigit(at(standing, {10.0f, 10.9f})), 4);
    EXPECT_EQ(nearestDigit(at(standing, {10.0f, 9.1f})), 4);

    part.pads = {{10.0f, 10.0f}};
    const auto nothing = drawn(part, "4.7k");
    EXPECT_EQ(nothing.getPixelAt(200, 200).getAlpha(), 0);
}
} // namespace

namespace
{
juce::Image drawnDiode(std::vector<juce::Point<float>> pads)
{
    tr808::Part part;
    part.ref = "D1";
    part.pads = std::move(pads);
    juce::Image image(juce::Image::ARGB, 400, 400, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(kScale));
    tr808::drawDiode(g, part);
    return image;
}

bool isCathodeBlack(juce::Colour c)
{
    return c.getAlpha() == 255 && c.getRed() < 0x30 && c.getGreen() < 0x30 && c.getBlue() < 0x30;
}

TEST(DiodeDrawing, TheCathodeBandFacesPadZeroOrRingsPadOne)
{
    // Lying, 7.5 mm: the band spans -1.45..-0.9 mm from the middle towards pad 0.
    const auto lying = drawnDiode({{6.0f, 10.0f}, {13.5f, 10.0f}});
    EXPECT_TRUE(isCathodeBlack(at(lying, {9.75f - 1.175f, 10.0f})));
    EXPECT_FALSE(isCathodeBlack(at(lying, {9.75f + 1.175f, 10.0f})));

    const auto reversed = drawnDiode({{13.5f, 10.0f}, {6.0f, 10.0f}});
    EXPECT_TRUE(isCathodeBlack(at(reversed, {9.75f + 1.175f, 10.0f})));

    // Standing, 4 mm: a black ring round pad 1.
    const auto standing = drawnDiode({{6.0f, 10.0f}, {10.0f, 10.0f}});
    EXPECT_TRUE(isCathodeBlack(at(standing, {10.0f, 10.0f - 0.7125f})));
    EXPECT_FALSE(isCathodeBlack(at(standing, {10.0f, 10.0f})));
}
} // namespace
