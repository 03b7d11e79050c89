#pragma once

// Texts laid out to fit a box: squeezed a little, else wrapped at spaces, else ended at a whole word
// with an ellipsis. Message thread.

#include <juce_graphics/juce_graphics.h>

namespace tr808
{
struct FittedText
{
    juce::StringArray lines;
    float horizontalScale = 1.0f;
    bool shortened = false; // words were left out and the last line ends with an ellipsis
};

// The fewest lines (at most maxLines) that hold text in width, each line squeezed no further than
// minimumScale. What still does not fit ends after the last whole word that does, with an ellipsis; a
// single word wider than the box is cut with an ellipsis.
FittedText fitText (const juce::String& text, const juce::Font& font, float width, int maxLines,
                    float minimumScale = 1.0f);

// fitText's lines drawn in area, one under the other and centred as a block on its vertical middle,
// each placed by justification's horizontal flags.
void drawFittedLines (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                      int maxLines, float minimumScale, juce::Justification justification);
} // namespace tr808
