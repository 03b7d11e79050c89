#pragma once

#include "tr808/view/Boards.h"

namespace tr808
{

// The resistor colour code's colours by digit, and the tolerance band's gold.
extern const juce::uint32 kBand[10];
constexpr juce::uint32 kBandGold = 0xFFC9A24A;

// The shading across a cylinder lying from a to b, halfWidth to each side of its axis.
juce::ColourGradient across(juce::Colour c, juce::Point<float> a, juce::Point<float> b, float halfWidth);

// A resistor's colour code: its two digits and its multiplier (0..9). Without a value of at least
// one ohm, an E12 value is made from the designator's hash.
void bandsFor(const Part& part, const juce::String& text, int* bands);

// The type printed on an integrated circuit; empty for parts that carry none.
juce::String marking(const Part& part, const juce::String& boardId);

// A resistor from its first two pads: standing on pad 0 when they are closer than 6.2 mm, else lying
// with three value bands towards pad 0 and the gold band towards pad 1.
void drawResistor(juce::Graphics& g, const Part& part, const juce::String& text);

// A diode from its first two pads: standing on pad 1 when they are closer than 5.2 mm, else a lying
// glass body with its cathode band towards pad 0.
void drawDiode(juce::Graphics& g, const Part& part);

} // namespace tr808
