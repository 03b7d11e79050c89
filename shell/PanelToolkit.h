#pragma once

// What the shell lends a machine's panel view: the bar and overlay palette, the bar, the keys and
// the tooltip drawer.

#include "shell/PanelBar.h"
#include "shell/PanelKeys.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace tolvo::panel
{
namespace col
{
inline const juce::Colour bar{0xff1b1d21};
inline const juce::Colour barLine{0xff2a2f37};
inline const juce::Colour pill{0xff232830};
inline const juce::Colour pillHover{0xff2c323b};
inline const juce::Colour pillOn{0xff2a1e12};
inline const juce::Colour border{0xff2e343d};
inline const juce::Colour accent{0xffff8c1a};
inline const juce::Colour ink{0xffe9ecf1};
inline const juce::Colour inkOn{0xffffb866};
inline const juce::Colour status{0xff9aa4b1};
inline const juce::Colour overlay{0xf01b1f25};
inline const juce::Colour overlayText{0xffc8ced6};
inline const juce::Colour tip{0xe8101317};
}

// Makes a font from a height and a weight (0 regular, 1 medium, 2 semibold).
using FontMaker = std::function<juce::Font(float height, int weight)>;

// Where drawTooltip puts its box: 22 high, as wide as the text plus 16, centred on anchor.x with its
// top at anchor.y, kept 4 inside bounds (and no larger than that inner area).
juce::Rectangle<float> tooltipBox(const juce::String& text, juce::Point<float> anchor,
                                  juce::Rectangle<float> bounds, const FontMaker& font);

// Draws the text in font(12, 1) in a rounded box (tooltipBox); an empty text draws nothing.
void drawTooltip(juce::Graphics& g, const juce::String& text, juce::Point<float> anchor,
                 juce::Rectangle<float> bounds, const FontMaker& font);
}
