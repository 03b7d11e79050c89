#pragma once

// The shell's look: its monospaced font, the label drawing of its headings, and its palette.

#include <juce_graphics/juce_graphics.h>

namespace tolvo::style
{
namespace colours
{
inline const juce::Colour ground{0xff1a1b26};
inline const juce::Colour panel{0xff16161e};
inline const juce::Colour well{0xff292e42};
inline const juce::Colour selection{0xff33467c};
inline const juce::Colour ink{0xffc0caf5};
inline const juce::Colour inkSoft{0xffa9b1d6};
inline const juce::Colour muted{0xff737aa2};
inline const juce::Colour rule{0x73565f89};
inline const juce::Colour accent{0xff7aa2f7};
inline const juce::Colour title{0xffa9c1ff};
inline const juce::Colour onAccent{0xff16161e};
inline const juce::Colour warn{0xffe0af68};
inline const juce::Colour ok{0xff9ece6a};
}

// JetBrains Mono (Bold when heavy) at a height in pixels. The first call makes both typefaces;
// later calls share them, from any thread that draws.
juce::Font mono(float height, bool heavy);

// Draws the text in upper case in mono 12 heavy with extra kerning 0.06, left-aligned and centred
// vertically in area, cut without an ellipsis when it does not fit.
void drawLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour);
}
