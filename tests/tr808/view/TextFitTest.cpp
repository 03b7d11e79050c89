// Texts fitted to a box: squeezed, wrapped at spaces, or ended at a whole word with an ellipsis.
#include "tr808/view/Fonts.h"
#include "tr808/view/TextFit.h"

#include <gtest/gtest.h>

namespace
{
const juce::String kEllipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

juce::Font font()
{
    // A fixed-width font, given both to the measuring below and to fitText, so the two agree on
    // what fits.
    return tr808::fonts::mono (10, tr808::fonts::Weight::Regular);
}

// The boxes are measured from the font instead of written as pixels, so the cases hold whatever
// its metrics are. The scale measures a squeezed line as wide as it is drawn.
float widthOf (const juce::String& s, float scale = 1.0f)
{
    return font().withHorizontalScale (scale).getStringWidthFloat (s);
}
} // namespace

TEST (TextFit, KeepsSqueezesWrapsOrEndsAtAWholeWord)
{
    const juce::String text = "MULTI OUT: no cables, all on the main out";
    const float full = widthOf (text);
    const struct
    {
        const char* what;
        float width;
        int maxLines;
        // 1.0 rules out squeezing. With 0.9, a box 0.92 of the text's width still takes it on one
        // line although maxLines allows two: squeezing comes before wrapping.
        float minimumScale;
        juce::StringArray lines;
        bool shortened;
    } cases[] = {
        { "fits", full + 1, 1, 1.0f, { text }, false },
        { "squeezed onto one line", full * 0.92f, 2, 0.9f, { text }, false },
        { "wrapped at a space",
          widthOf ("MULTI OUT: no cables, all on") + 1,
          2,
          1.0f,
          { "MULTI OUT: no cables, all on", "the main out" },
          false },
        { "ended after a whole word",
          widthOf ("MULTI OUT: no cables,") + widthOf (kEllipsis) + 1,
          1,
          1.0f,
          { "MULTI OUT: no cables," + kEllipsis },
          true },
    };
    for (const auto& c : cases)
    {
        const auto fitted = tr808::fitText (text, font(), c.width, c.maxLines, c.minimumScale);
        EXPECT_EQ (fitted.lines, c.lines) << c.what;
        EXPECT_EQ (fitted.shortened, c.shortened) << c.what;
        for (const auto& line : fitted.lines)
            EXPECT_LE (widthOf (line, fitted.horizontalScale), c.width) << c.what;
    }
}

TEST (TextFit, AWordWiderThanTheBoxIsCutWithAnEllipsisAndEmptyTextGivesNoLines)
{
    // The box holds "R101 (not" exactly, so an ellipsis after it has no room; the whole word goes
    // and "R101" is left.
    const auto fitted = tr808::fitText ("R101 (not modelled)", font(), widthOf ("R101 (not"), 1);
    EXPECT_EQ (fitted.lines, juce::StringArray ("R101" + kEllipsis));
    EXPECT_TRUE (fitted.shortened);

    // With no space to wrap at, the second line stays unused and the word is cut inside. How many
    // letters remain depends on the ellipsis's width, so only the start is checked.
    const auto word = tr808::fitText ("uPD650C-085", font(), widthOf ("uPD650"), 2);
    ASSERT_EQ (word.lines.size(), 1);
    EXPECT_TRUE (word.lines[0].startsWith ("uPD6"));
    EXPECT_TRUE (word.lines[0].endsWith (kEllipsis));
    EXPECT_LE (widthOf (word.lines[0]), widthOf ("uPD650"));

    EXPECT_TRUE (tr808::fitText ("   ", font(), 100, 2).lines.isEmpty());
    // The text's own spacing stays, on one line and within wrapped lines.
    EXPECT_EQ (tr808::fitText ("STOP   RUN", font(), 100, 2).lines, juce::StringArray ("STOP   RUN"));
    // The three spaces inside the first line stay, while the one at the break belongs to neither
    // line.
    EXPECT_EQ (tr808::fitText ("SN 1   wheel: zoom", font(), widthOf ("SN 1   wheel:") + 1, 2).lines,
               juce::StringArray ("SN 1   wheel:", "zoom"));
}
