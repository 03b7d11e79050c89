#pragma once

#include "tr808/view/HardwareView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Reading the panel description: numbers, points, colours and elements, with the readers' defaults.
namespace tr808::panel
{
// The value when it is a JSON integer or floating-point number, else the default.
float num(const juce::var& value, float fallback);

// [x, y]; a missing or non-numeric coordinate reads 0.
juce::Point<float> pointOf(const juce::var& value);

// Entry index of an array, or a void value when the value is no array or the index is out of range.
const juce::var& at(const juce::var& array, int index);

// A colour name looked up in the document's "colours"; anything else gives the fallback.
juce::Colour colourOf(const juce::var& document, const juce::var& value, juce::Colour fallback);

// The object's value under key (void when absent), as a number with a default, and as a palette colour of
// the embedded panel description with a default.
inline juce::var prop(const juce::var& object, const char* key) { return object.getProperty(key, {}); }
inline float numOf(const juce::var& object, const char* key, float fallback) { return num(prop(object, key), fallback); }
juce::Colour colourAt(const juce::var& object, const char* key, juce::Colour fallback);

// A palette colour of the embedded panel description by name.
juce::Colour paletteColour(const char* name, juce::Colour fallback);

// The colour of print that names no colour of the palette.
inline const juce::Colour kMissing{0xffff00ff};

// One element record from its JSON object.
HardwareView::Element readElement(const juce::var& object);

// The records of the document's "elements" array in array order; none without that array.
std::vector<HardwareView::Element> readElements(const juce::var& document);
}
