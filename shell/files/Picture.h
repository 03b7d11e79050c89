#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tolvo
{
// A picture for one artwork place: an SVG drawing or a PNG bitmap, cropped to what it really
// draws. Immutable once loaded, so marks in several owners can share it.
class Picture
{
public:
    std::unique_ptr<juce::Drawable> drawable;   // SVG picture; null for a bitmap
    std::vector<juce::Image> images;            // bitmap: ARGB, cropped, then halved copies
    juce::Rectangle<float> visible;             // the part that has visible pixels

    // Null when the bytes are no usable picture.
    static std::shared_ptr<const Picture> load(const juce::MemoryBlock& data);

    // Smallest rectangle holding every pixel that is not fully transparent; empty when none.
    static juce::Rectangle<int> visiblePixels(const juce::Image& image);

    // The part of area where d draws, measured by rendering area with its longer side pixels long.
    static juce::Rectangle<float> visibleArea(const juce::Drawable& d, juce::Rectangle<float> area, int pixels);

    // Draws the visible part as large as fits into area, keeping its proportions, centred.
    void drawWithin(juce::Graphics& g, juce::Rectangle<float> area) const;

    // Whether every corner lies within kMaxCoordinate of the origin.
    static bool saneBounds(juce::Rectangle<float> r);

    // The work of rendering area: for every shape below d, the share of area its bounds cover
    // (at least kMinShapeWork). Infinite when a shape's bounds are not sane.
    static double drawingWork(const juce::Drawable& d, juce::Rectangle<float> area);

    // Whether the renderer's edge tables for every path below d, drawn through toPixels into a clip
    // of `rows` pixel rows from row `top`, stay within kMaxEdgeCells each and kMaxEdgePoints in all.
    // The renderer sizes a table as its rows times twice the most edge points of any row (or its
    // first guess from the path's size), in an int.
    static bool edgeTablesFit(const juce::Drawable& d, const juce::AffineTransform& toPixels, int top, int rows);

    static constexpr int kMaxSide = 8192;
    static constexpr juce::int64 kMaxEdgeCells = 1 << 24;
    static constexpr juce::int64 kMaxEdgePoints = 1 << 25;
    static constexpr float kMaxCoordinate = 1.0e6f;
    static constexpr double kMaxDrawingWork = 64.0;
    static constexpr double kMinShapeWork = 1.0 / 1024.0;
};
}
