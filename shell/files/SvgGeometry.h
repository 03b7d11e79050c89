#pragma once

#include <juce_core/juce_core.h>

namespace tolvo::svg
{
// Bounds on what SVG numbers can make of a point, read the way the framework's SVG reader reads
// them, so that SafeSvg can refuse a drawing before the reader turns a far-off coordinate into an
// int (undefined behaviour) or dashes a long outline into millions of pieces.

// How far a map can move a point: |map (p)| <= scale * |p| + shift in the largest coordinate.
// scale is never below 1, so a map the reader skips is still covered by the bound.
struct Reach
{
    double scale = 1.0;
    double shift = 0.0;

    // This map followed by outer.
    Reach then (const Reach& outer) const { return { scale * outer.scale, shift * outer.scale + outer.shift }; }

    double of (double magnitude) const { return magnitude * scale + shift; }
};

// Whether the framework's number readers can read every number in text without overflowing an
// int: no run of ten or more significant digits (leading zeros aside) except in a fraction. An
// exponent's digits are read into an int, and so are colour components.
bool numbersReadable (const juce::String& text);

// The numbers of a length attribute or style value: the largest magnitude of the plain ones (unit
// factors applied: in, cm, mm, pc) and of the percentages (as a fraction: 50% is 0.5).
struct Lengths
{
    double plain = 0.0;
    double percent = 0.0;
    int count = 0; // numbers read

    double at (double percentBase) const { return plain + percent * percentBase; }
    void add (const Lengths& other);
    void widen (const Lengths& other);
};

// False when a number cannot be read as a finite double.
bool readLengths (const juce::String& text, Lengths& out);

// The leading numbers of a coordinate list (a viewBox) as the reader reads them, units applied; how
// many were read, at most maxValues.
int readCoords (const juce::String& text, double* values, int maxValues);

// The reach of a transform attribute (matrix, translate, scale, rotate, skewX, skewY), or false
// when a number in it is not finite.
bool readTransform (const juce::String& text, Reach& out);

// Path data as the reader draws it: the largest coordinate of any point, control point or arc
// bulge, a bound on the outline's length (the length of its control polygon) and the points the
// reader makes of it. False when a
// number is over maxNumber or not finite, or an arc has no finite centre.
struct PathSize
{
    double extent = 0.0;
    double length = 0.0;
    double points = 0.0; // points the reader adds to its path (an arc's line pieces included)
};
bool readPath (const juce::String& d, double maxNumber, PathSize& out);

// A lower bound on one period of a stroke-dasharray (percentages count as nothing), or infinity
// when the list draws no dashes.
double dashPeriod (const juce::String& list);
} // namespace tolvo::svg
