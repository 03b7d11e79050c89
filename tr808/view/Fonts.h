#pragma once

// The TR-808 views' typefaces, embedded so the views look the same whatever fonts are installed:
// IBM Plex Mono in three weights for readouts, the bar, the help overlay, tooltips and the drawer;
// TeX Gyre Heros, a Helvetica-like sans, for the panel legends and the boards' print.

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace tr808::fonts
{
enum class Weight : int
{
    Regular = 0,
    Medium = 1,
    SemiBold = 2
};

// IBM Plex Mono of the weight (any other value gives Regular) at a height in the units it is drawn in.
// The first call makes all three typefaces; later calls share them.
juce::Font mono(float height, Weight weight);

// mono as a font maker taking the weight as an int, for the bar, help overlay and tooltips
// (tolvo::panel::drawTooltip takes it).
extern const std::function<juce::Font(float height, int weight)> kMono;

// Cap height of "Helvetica Neue", the face the panel and the boards' print were designed with, as a
// fraction of its font height.
inline constexpr float kDesignCapHeight = 0.717f;

// The sans of the legends and the boards' print: TeX Gyre Heros (Bold when bold) standing in for
// "Helvetica Neue" at height, so sized that its capitals are kDesignCapHeight * height tall as the
// design's were. Heros has a taller line than Helvetica Neue, so the font's getHeight() is larger than
// height: lay text out with capHeightOf, not with getHeight().
juce::Font sans(float height, bool bold);

// The sans whose capitals are capHeight tall (the panel legends): sans(capHeight / kDesignCapHeight, bold).
juce::Font sansForCapHeight(float capHeight, bool bold);

// How tall a font's capitals print: its height times its face's H measured from the face.
float capHeightOf(const juce::Font& font);
}
