// Part drawings as pixels: a resistor's colour bands.

#include "tr808/view/PartDrawings.h"

#include <gtest/gtest.h>

#include <functional>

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

namespace
{
// Drop shadows: each body casts two hard shadows, each offset by its own (x, y) pair, so below a flat
// bottom edge the alpha steps from both shadows to the second alone at o1.y and to nothing at o2.y.
struct ShadowCase
{
    const char* name;
    std::function<void (juce::Graphics&)> draw;
    juce::Point<float> edge; // a point on the body's flat bottom edge (mm)
    juce::Point<float> o1, o2;
};

int alphaAt (const juce::Image& image, juce::Point<float> mm)
{
    return at (image, mm).getAlpha();
}

TEST (PartShadows, EachShadowFallsByItsOwnOffsetPair)
{
    const auto part = [] (const char* ref, std::vector<juce::Point<float>> pads)
    {
        tr808::Part p;
        p.ref = ref;
        p.pads = std::move (pads);
        return p;
    };
    const ShadowCase cases[] = {
        { "IF transformer can",
          [&] (juce::Graphics& g) { tr808::drawIft (g, part ("T1", { { 7.5f, 5.5f }, { 12.5f, 5.5f }, { 7.5f, 10.5f }, { 12.5f, 10.5f } })); },
          { 10.0f, 13.0f }, { 0.72f, 1.4f }, { 1.43f, 2.68f } },
        { "film capacitor",
          [&] (juce::Graphics& g) { tr808::drawCapacitor (g, part ("C1", { { 7.0f, 8.0f }, { 12.0f, 8.0f } }), "0.047u"); },
          { 9.5f, 9.6f }, { 0.336f, 0.632f }, { 0.662f, 1.192f } },
        { "lying resistor",
          [&] (juce::Graphics& g) { tr808::drawResistor (g, part ("R1", { { 5.0f, 8.0f }, { 15.0f, 8.0f } }), "4.7k"); },
          { 10.8f, 9.2f }, { 0.272f, 0.504f }, { 0.534f, 0.944f } },
        { "connector",
          [&] (juce::Graphics& g) { tr808::drawConnector (g, part ("CN1", { { 6.0f, 8.0f }, { 8.54f, 8.0f }, { 11.08f, 8.0f }, { 13.62f, 8.0f } })); },
          { 9.81f, 10.5f }, { 0.48f, 0.92f }, { 0.95f, 1.75f } },
    };
    const int both = 100, second = 0x29; // 0x47 over 0x29, and 0x29 alone
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 400, 400, true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (kScale));
            c.draw (g);
        }
        const auto below = [&] (float d) { return alphaAt (image, c.edge + juce::Point<float> (0, d)); };
        EXPECT_NEAR (below (c.o1.y - 0.1f), both, 6) << c.name;
        EXPECT_NEAR (below (c.o1.y + 0.1f), second, 6) << c.name;
        EXPECT_NEAR (below (c.o2.y - 0.1f), second, 6) << c.name;
        EXPECT_EQ (below (c.o2.y + 0.1f), 0) << c.name;
    }

    // Along x too: right of the square can's edge.
    juce::Image image (juce::Image::ARGB, 400, 400, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (kScale));
        cases[0].draw (g);
    }
    const auto right = [&] (float d) { return alphaAt (image, { 15.0f + d, 8.0f }); };
    EXPECT_NEAR (right (0.72f - 0.1f), both, 6);
    EXPECT_NEAR (right (0.72f + 0.1f), second, 6);
    EXPECT_NEAR (right (1.43f - 0.1f), second, 6);
    EXPECT_EQ (right (1.43f + 0.1f), 0);
}
} // namespace
