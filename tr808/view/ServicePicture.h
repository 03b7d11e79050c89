#pragma once

// The service picture's frame: the part of the panel it shows and how panel millimetres land on the view's
// 916 x 732 picture area at a zoom and pan.

#include "tr808/view/DrawnValues.h"

#include <juce_graphics/juce_graphics.h>

namespace tr808
{
struct Boards;
}

namespace tr808::service
{
inline const juce::Rectangle<float> kContent{20.0f, 4.0f, 470.0f, 346.0f}; // panel mm
inline constexpr float kPictureWidth = 916.0f, kPictureHeight = 732.0f;   // view px
inline constexpr float kFit = kPictureWidth / 470.0f;                      // px per mm at zoom 1
inline const juce::Point<float> kOrigin{(kPictureWidth - 470.0f * kFit) / 2.0f, (kPictureHeight - 346.0f * kFit) / 2.0f};
inline constexpr float kMinZoom = 1.0f, kMaxZoom = 8.0f;
inline constexpr float kPanMargin = 12.0f; // px the content's edge may come inside the area

// Panel millimetres to view pixels at a zoom and pan.
juce::AffineTransform pictureTransform(float zoom, juce::Point<float> pan);

// A pan held so the content at this zoom stays in the area: centred along an axis where it fits, else with its
// edges at most kPanMargin inside the area's.
juce::Point<float> clampPan(juce::Point<float> pan, float zoom);

// Every part fitted with these values, on every board, without the boards (panel mm).
void drawParts(juce::Graphics& g, const Boards& model, const DrawnValues& values);

// The designators printed over the boards at pixelsPerMm: above 5 every part's, each placed clear of the parts,
// the trimmers, the board titles and the other designators where it can be (else with a dark halo); at 5 or
// less only the test points'.
void drawDesignators(juce::Graphics& g, const Boards& model, const DrawnValues& values, float pixelsPerMm);
}
