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

// A capacitor from pads 0 and 1 (a one-pad part gets a second 2.5 mm to its right): an electrolytic can sized
// by its value, a ceramic bead below 1 nF or a film box, covering its pads.
void drawCapacitor(juce::Graphics& g, const Part& part, const juce::String& text);

// A TO-92 transistor over its pads, its flat face along the first-to-last pad direction.
void drawTransistor(juce::Graphics& g, const Part& part);

// An integrated circuit over its pad rows: a dual-in-line package with leads and notch, or a single-row
// package, with its marking along the rows. Needs 3 pads.
void drawIc(juce::Graphics& g, const Part& part, const juce::String& marking);

// A potentiometer: its dark box behind the pads and short leads.
void drawPot(juce::Graphics& g, const Part& part);

// A connector's cream housing over its pads with a pin hole at each. Needs 2 pads.
void drawConnector(juce::Graphics& g, const Part& part);

// A switch: round for many pads in a square field, square for up to four pads, else a long body.
void drawSwitch(juce::Graphics& g, const Part& part);

// A jumper wire between pads 0 and 1, or a dot for one pad.
void drawJumper(juce::Graphics& g, const Part& part);

// A test point's metal ring on its first pad.
void drawTestPoint(juce::Graphics& g, const Part& part);

// An IF transformer's square can with its yellow slug.
void drawIft(juce::Graphics& g, const Part& part);

} // namespace tr808
