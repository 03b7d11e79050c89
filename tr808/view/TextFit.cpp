/*
 * Finds a layout by trial: for one line, then two and so on, it lowers the horizontal scale step
 * by step until the measured lines fit. Wrapping works on words that carry their leading spaces.
 * If no trial fits, the text is wrapped at the narrowest scale, surplus lines are dropped and an
 * ellipsis marks the cut. Drawing reuses the chosen scale, so the lines appear as they were
 * measured.
 */
#include "tr808/view/TextFit.h"

#include <vector>

namespace tr808
{
namespace
{
const juce::String kEllipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

float widthOf (const juce::Font& font, const juce::String& s)
{
    return font.getStringWidthFloat (s);
}

// A word and the spaces before it, so a line keeps the text's own spacing.
struct Word
{
    juce::String gap, text;
};

// Only the space character separates words. "A  B" gives A with an empty gap and B with a gap of
// two spaces; trailing spaces are dropped.
std::vector<Word> wordsOf (const juce::String& text)
{
    std::vector<Word> words;
    juce::String gap, word;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == ' ')
        {
            if (word.isNotEmpty())
            {
                words.push_back ({ gap, word });
                gap.clear();
                word.clear();
            }
            gap << juce::String::charToString (c);
        }
        else
            word << juce::String::charToString (c);
    }
    if (word.isNotEmpty())
        words.push_back ({ gap, word });
    return words;
}

// Greedy wrap at spaces; a word wider than the width stands on a line of its own.
juce::StringArray wrap (const std::vector<Word>& words, const juce::Font& font, float width)
{
    juce::StringArray lines;
    juce::String line;
    for (const auto& word : words)
    {
        const auto joined = line.isEmpty() ? word.text : line + word.gap + word.text;
        // The gap goes unused at a break, so a new line starts with its word. The isNotEmpty test
        // keeps an overwide first word from producing an empty line.
        if (line.isNotEmpty() && widthOf (font, joined) > width)
        {
            lines.add (line);
            line = word.text;
        }
        else
            line = joined;
    }
    if (line.isNotEmpty())
        lines.add (line);
    return lines;
}

// wrap can return an overwide single word, so widths are checked as well as the line count.
bool fits (const juce::StringArray& lines, const juce::Font& font, float width, int maxLines)
{
    if (lines.size() > maxLines)
        return false;
    for (const auto& line : lines)
        if (widthOf (font, line) > width)
            return false;
    return true;
}

// The longest start of line that fits width with an ellipsis after it: cut after a whole word, or inside the
// first word when even that is too wide.
juce::String ending (const juce::String& line, const juce::Font& font, float width)
{
    auto words = wordsOf (line);
    while (words.size() > 1)
    {
        juce::String kept;
        for (const auto& w : words)
            kept << (kept.isEmpty() ? juce::String() : w.gap) << w.text;
        if (widthOf (font, kept + kEllipsis) <= width)
            return kept + kEllipsis;
        words.pop_back();
    }
    auto kept = words.empty() ? juce::String() : words.front().text;
    while (kept.isNotEmpty() && widthOf (font, kept + kEllipsis) > width)
        kept = kept.dropLastCharacters (1);
    // If not even one character fits, the ellipsis stands alone, even when it is wider than width.
    return kept + kEllipsis;
}

juce::Font squeezed (const juce::Font& font, float scale)
{
    // Multiplies the font's own scale: 0.9 squeezed by 0.95 gives 0.855.
    return font.withHorizontalScale (font.getHorizontalScale() * scale);
}
} // namespace

FittedText fitText (const juce::String& text, const juce::Font& font, float width, int maxLines, float minimumScale)
{
    const auto words = wordsOf (text.trim());
    FittedText result;
    if (words.empty())
        return result;
    // At least one line is kept, so laid has a last element below.
    maxLines = juce::jmax (1, maxLines);
    minimumScale = juce::jlimit (0.1f, 1.0f, minimumScale);

    // Squeezing is preferred to another line. With a minimum of 0.88 the scales tried are 1, 0.95,
    // 0.9 and 0.88, and then the next line count starts again at 1.
    for (int lines = 1; lines <= maxLines; ++lines)
        for (float scale = 1.0f;; scale = juce::jmax (minimumScale, scale - 0.05f))
        {
            const auto laid =
                lines == 1 ? juce::StringArray (text.trim()) : wrap (words, squeezed (font, scale), width);
            if (fits (laid, squeezed (font, scale), width, lines))
            {
                result.lines = laid;
                result.horizontalScale = scale;
                return result;
            }
            if (scale <= minimumScale)
                break;
        }

    const auto narrow = squeezed (font, minimumScale);
    auto laid = wrap (words, narrow, width);
    const bool cut = laid.size() > maxLines;
    laid.removeRange (maxLines, laid.size());
    for (auto& line : laid)
        if (widthOf (narrow, line) > width)
            line = ending (line, narrow, width);
    // A cut last line may fit by itself, yet needs the ellipsis to show that text follows; one the
    // loop just shortened already has it.
    if (auto& last = laid.getReference (laid.size() - 1); cut && ! last.endsWith (kEllipsis))
        last = ending (last, narrow, width);
    result.lines = laid;
    result.horizontalScale = minimumScale;
    result.shortened = true;
    return result;
}

void drawFittedLines (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                      int maxLines, float minimumScale, juce::Justification justification)
{
    const auto fitted = fitText (text, font, area.getWidth(), maxLines, minimumScale);
    if (fitted.lines.isEmpty())
        return;
    g.setFont (squeezed (font, fitted.horizontalScale));
    const float lineHeight = font.getHeight();
    // Two lines of height 10 in an area centred at 50 start at 40 and 50. A block taller than the
    // area overflows equally above and below.
    const float top = area.getCentreY() - lineHeight * (float) fitted.lines.size() / 2;
    const juce::Justification flags (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    for (int i = 0; i < fitted.lines.size(); ++i)
        g.drawText (fitted.lines[i],
                    juce::Rectangle<float> (area.getX(), top + lineHeight * (float) i, area.getWidth(), lineHeight),
                    flags, false);
}
} // namespace tr808
