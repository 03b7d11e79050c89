#pragma once

// The service view's named colours and its trimmer glyph, shared by the board picture, the part
// drawings, the drawer and the view's paint. Message thread only.

#include <juce_graphics/juce_graphics.h>

namespace tr808::service
{
inline const juce::Colour kOrange{0xffff8c1a};       // selection, hover, warnings
inline const juce::Colour kProbe{0xfff5d742};        // the probe and the SET UP procedure
inline const juce::Colour kSilk{0xffe6ece6};         // the boards' white print
inline const juce::Colour kLead{0xffc9cdd2};         // component leads
inline const juce::Colour kInSpec{0xff46c37b};       // a trimmer within its set-up range
inline const juce::Colour kMask{0xff0f6247};         // green solder mask
inline const juce::Colour kMaskEdge{0xff0a4732};     // a board's edge
inline const juce::Colour kCopperThrough{0xff0c5640}; // copper seen through the mask

// Draws a board trimmer centred on centre, radius in g's current units. rotation 0 to 1 covers its
// 270 degree travel: at 0.5 the long slot bar stands vertical, at 0 it is turned 135 degrees
// counter-clockwise, at 1 135 degrees clockwise.
void drawTrimmerAt(juce::Graphics& g, juce::Point<float> centre, float radius, float rotation);
}
