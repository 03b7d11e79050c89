/*
 * Checks the view fonts in two ways: by the names, styles and heights they report, and by drawing
 * text offscreen and measuring what it leaves. A drawing lambda is handed to inkOf with a canvas
 * size, and the result carries an amount of ink, compared by the weight tests, and a bounding box,
 * compared by the cap height tests. Fonts asked for by height and fonts asked for by cap height
 * are tied together through kDesignCapHeight. The last test asks for single glyphs instead of
 * drawing.
 */
#include "tr808/view/Fonts.h"

#include "Ink.h"

#include <gtest/gtest.h>

using tr808::fonts::Weight;
using tolvo::test::hasGlyph;
using tolvo::test::inkOf;

namespace
{
// The order matters: the ink test walks this list and expects more ink at each entry than at the
// one before, so a new weight belongs at its place from light to heavy.
const std::vector<std::pair<Weight, juce::String>> kWeights{
    {Weight::Regular, "Regular"}, {Weight::Medium, "Medium"}, {Weight::SemiBold, "SemiBold"}};

// Text, position and canvas are fixed, so two amounts can be compared as weights if the fonts have
// the same height.
double inkAmount(const juce::Font& font)
{
    return inkOf(240, 40, [&](juce::Graphics& g) {
               g.setFont(font);
               g.drawSingleLineText("SD 4.7k 0.1 ms", 4, 28);
           })
        .amount;
}
}

TEST(ViewMono, EachWeightIsIbmPlexMonoAndDrawsMoreInkThanTheLighterOne)
{
    // Starting from zero, the first weight just has to draw something; each later one needs over 4
    // percent more than its predecessor, so 100 must be followed by more than 104.
    double lighter = 0;
    for (const auto& [weight, style] : kWeights)
    {
        const auto font = tr808::fonts::mono(20, weight);
        EXPECT_EQ(font.getTypefaceName(), "IBM Plex Mono");
        EXPECT_EQ(font.getTypefaceStyle(), style);
        EXPECT_FLOAT_EQ(font.getHeight(), 20);
        const double ink = inkAmount(font);
        EXPECT_GT(ink, lighter * 1.04) << style;
        lighter = ink;
    }
}

TEST(ViewMono, CallsShareTheirTypefacesAndOtherWeightsAreRegular)
{
    const auto a = tr808::fonts::mono(10.5f, Weight::SemiBold);
    const auto b = tr808::fonts::mono(10.5f, Weight::SemiBold);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.getTypefacePtr().get(), b.getTypefacePtr().get());
    // 7 is no listed weight and falls back to Regular. The heights differ, 12 and 30, so this also
    // shows that one typeface serves several heights.
    EXPECT_EQ(tr808::fonts::mono(12, static_cast<Weight>(7)).getTypefacePtr().get(),
              tr808::fonts::mono(30, Weight::Regular).getTypefacePtr().get());
    for (int weight = 0; weight < 3; ++weight)
        EXPECT_TRUE(tr808::fonts::kMono(9, weight) == tr808::fonts::mono(9, static_cast<Weight>(weight)));
}

TEST(ViewSans, RegularAndBoldDrawInkAndBoldDrawsMore)
{
    const auto regular = tr808::fonts::sans(20, false), bold = tr808::fonts::sans(20, true);
    EXPECT_EQ(regular.getTypefaceName(), "TeX Gyre Heros");
    EXPECT_EQ(bold.getTypefaceStyle(), "Bold");
    const double thin = inkAmount(regular);
    // Without this floor a regular face that drew nothing would give 0, and the bold comparison
    // below would pass with hardly any ink.
    EXPECT_GT(thin, 50);
    EXPECT_GT(inkAmount(bold), thin * 1.2);
}

// Legends are given by cap height in mm and drawn at 2.4 px per mm (and twice that on a dense display).
TEST(ViewSans, CapitalsDrawnAtACapHeightMeasureItWithinOnePixel)
{
    struct Case
    {
        float capHeight, scale;
    };
    for (bool bold : {false, true})
        for (const auto& c : {Case{1.8f, 2.4f}, Case{2.7f, 2.4f}, Case{3.3f, 4.8f}, Case{4.0f, 4.8f}, Case{25.0f, 1.0f}})
        {
            const auto font = tr808::fonts::sansForCapHeight(c.capHeight, bold);
            EXPECT_NEAR(tr808::fonts::capHeightOf(font), c.capHeight, 1e-4);
            const auto ink = inkOf(200, 120, [&](juce::Graphics& g) {
                g.addTransform(juce::AffineTransform::scale(c.scale));
                juce::GlyphArrangement glyphs;
                // The transform also scales the baseline, so dividing by it puts the baseline at
                // pixel 100: at 2.4 it is 41.67, and 41.67 * 2.4 = 100.
                glyphs.addLineOfText(font, "HEH", 2, 100 / c.scale);
                glyphs.draw(g);
            });
            EXPECT_NEAR(ink.box.getHeight(), c.capHeight * c.scale, 1.0)
                << "cap " << c.capHeight << " scale " << c.scale << " bold " << bold;
            // H and E stand on the baseline without descending, so the lower edge of the ink is
            // the baseline.
            EXPECT_NEAR(ink.box.getBottom(), 100, 1.0);
        }
}

// Texts given a sans height print the capitals "Helvetica Neue" would at that height.
TEST(ViewSans, AHeightPrintsTheDesignFacesCapitals)
{
    for (bool bold : {false, true})
    {
        const auto font = tr808::fonts::sans(40, bold);
        EXPECT_TRUE(font == tr808::fonts::sansForCapHeight(40 * tr808::fonts::kDesignCapHeight, bold));
        const auto ink = inkOf(200, 60, [&](juce::Graphics& g) {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText(font, "TM1", 2, 50);
            glyphs.draw(g);
        });
        // 40 * 0.717 = 28.68 pixels. The number is written out here so that a changed
        // kDesignCapHeight shows up, which the comparison above would follow.
        EXPECT_NEAR(ink.box.getHeight(), 40 * 0.717, 1.0);
    }
}

TEST(ViewFonts, FacesHaveTheGlyphsTheViewsPrint)
{
    const std::vector<juce::juce_wchar> monoGlyphs{0x2713, 0x2026, 0x00b7, 0x00d7, 0x00b5};
    for (const auto& [weight, style] : kWeights)
        for (auto c : monoGlyphs)
            EXPECT_TRUE(hasGlyph(tr808::fonts::mono(20, weight), c)) << style << " U+" << std::hex << (int) c;

    for (bool bold : {false, true})
    {
        for (juce::juce_wchar c : {0x2026, 0x00b7, 0x00d7, 0x00b5})
            EXPECT_TRUE(hasGlyph(tr808::fonts::sans(20, bold), c)) << "sans U+" << std::hex << (int) c;
        // The sans has no check mark: texts with one are drawn in mono.
        EXPECT_FALSE(hasGlyph(tr808::fonts::sans(20, bold), 0x2713));
    }
}
