#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Reading the panel description: numbers, points, colours and elements, with the readers' defaults.
// Message thread (the embedded description and its elements are built once, on first use).
namespace tr808::panel
{
// One element of the panel description, in panel millimetres.
struct Element
{
    juce::String type;
    juce::String id;
    juce::String param; // "param", else "param_hint"
    juce::String label;
    juce::Rectangle<float> bbox;
    juce::Point<float> centre; // "x" and "y", each else the bbox centre
    juce::var json;            // the element's whole object
};

// The parsed embedded panel description, built once per process.
const juce::var& document();

// The embedded description's elements in document order, built once per process.
const std::vector<Element>& elements();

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
Element readElement(const juce::var& object);

// The records of the document's "elements" array in array order; none without that array.
std::vector<Element> readElements(const juce::var& document);
}
