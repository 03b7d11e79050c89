/*
 * Gives the shell's text one look: mono() picks one of two shared typefaces, and drawLabel() sets
 * its text in the heavy one.
 */
#include "shell/Style.h"

#include "shell/FontHelpers.h"

#include <TolvoFonts.h>

namespace tolvo::style
{
juce::Font mono(float height, bool heavy)
{
    // A static local is made once, even when two threads make the first call together.
    static const juce::Typeface::Ptr regular =
        fonts::typefaceFrom(TolvoFonts::JetBrainsMonoRegular_ttf, TolvoFonts::JetBrainsMonoRegular_ttfSize);
    static const juce::Typeface::Ptr bold =
        fonts::typefaceFrom(TolvoFonts::JetBrainsMonoBold_ttf, TolvoFonts::JetBrainsMonoBold_ttfSize);
    return fonts::fontOf(heavy ? bold : regular, height);
}

void drawLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour(colour);
    g.setFont(mono(12.0f, true).withExtraKerningFactor(0.06f));
    g.drawText(text.toUpperCase(), area, juce::Justification::centredLeft, false);
}
}
