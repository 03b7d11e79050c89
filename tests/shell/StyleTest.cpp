#include "shell/FontHelpers.h"
#include "shell/Style.h"

#include "Ink.h"

#include <gtest/gtest.h>

using tolvo::test::hasGlyph;
using tolvo::test::inkOf;

TEST(StyleMono, RegularAndHeavyAreJetBrainsMonoAtTheHeightAskedSharingOneTypefaceEach)
{
    const auto regular = tolvo::style::mono(12, false);
    const auto heavy = tolvo::style::mono(12, true);
    EXPECT_EQ(regular.getTypefaceName(), "JetBrains Mono");
    EXPECT_EQ(regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ(heavy.getTypefaceName(), "JetBrains Mono");
    EXPECT_EQ(heavy.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ(regular.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ(heavy.getHeight(), 12.0f);
    EXPECT_EQ(tolvo::style::mono(30, false).getTypefacePtr().get(), regular.getTypefacePtr().get());
    EXPECT_EQ(tolvo::style::mono(9, true).getTypefacePtr().get(), heavy.getTypefacePtr().get());
    EXPECT_NE(regular.getTypefacePtr().get(), heavy.getTypefacePtr().get());
}

TEST(StyleMono, BothWeightsDrawInkAndBoldDrawsMore)
{
    auto inkAt = [](bool heavy) {
        return inkOf(200, 40, [&](juce::Graphics& g) {
            g.setFont(tolvo::style::mono(20, heavy));
            g.drawSingleLineText("Tolvo 0.1", 4, 28);
        });
    };
    const auto regular = inkAt(false), bold = inkAt(true);
    EXPECT_FALSE(regular.box.isEmpty());
    EXPECT_FALSE(bold.box.isEmpty());
    EXPECT_GT(bold.amount, regular.amount * 1.15);
}

TEST(StyleMono, HasTheGlyphsOfTheShellTexts)
{
    for (bool heavy : {false, true})
        for (juce::juce_wchar c : {0x2713, 0x2026, 0x00b7, 0x00d7})
            EXPECT_TRUE(hasGlyph(tolvo::style::mono(20, heavy), c)) << "U+" << std::hex << (int) c << " heavy " << heavy;
}

TEST(StyleDrawLabel, DrawsUpperCaseLeftAlignedAndCentredVertically)
{
    const juce::Rectangle<float> area(20, 10, 200, 40);
    auto label = [&](const juce::String& text, juce::Rectangle<float> where) {
        return inkOf(260, 60, [&](juce::Graphics& g) { tolvo::style::drawLabel(g, text, where, juce::Colours::white); });
    };
    const auto roms = label("Roms", area);
    EXPECT_EQ(roms.box, label("ROMS", area).box);
    EXPECT_NEAR(roms.amount, label("ROMS", area).amount, 1e-9);
    EXPECT_GE(roms.box.getX(), 20);
    EXPECT_LE(roms.box.getX(), 22);
    EXPECT_NEAR(roms.box.toFloat().getCentreY(), area.getCentreY(), 2.0);

    // Capitals 12 px fonts tall in the bold face.
    const float capHeight = 12.0f * tolvo::fonts::capHeightRatio(tolvo::style::mono(12, true).getTypefacePtr());
    EXPECT_NEAR(roms.box.getHeight(), capHeight, 1.0);
}

TEST(StyleDrawLabel, TooLongTextIsCutWithoutAnEllipsis)
{
    const juce::Rectangle<float> narrow(10, 0, 40, 30);
    const auto cut = inkOf(200, 30, [&](juce::Graphics& g) {
        tolvo::style::drawLabel(g, "Machine picker", narrow, juce::Colours::white);
    });
    ASSERT_FALSE(cut.box.isEmpty());
    EXPECT_LE(cut.box.getRight(), 51);
    // An ellipsis would draw dots on the baseline only; cut capitals reach the cap line to the last one.
    const auto lastColumn = inkOf(200, 30, [&](juce::Graphics& g) {
        g.reduceClipRegion(cut.box.getRight() - 4, 0, 4, 30);
        tolvo::style::drawLabel(g, "Machine picker", narrow, juce::Colours::white);
    });
    EXPECT_EQ(lastColumn.box.getY(), cut.box.getY());
}
