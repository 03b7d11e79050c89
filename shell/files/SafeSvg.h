#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace tolvo
{
// Reads SVG text from outside (the user's folder, zip archives) into an XML tree that is safe to
// hand to the framework's XML and SVG readers. Refused outright: text over kMaxBytes, text that is
// not valid UTF-8 or holds a NUL, anything but plain well-formed XML (no "<!" declaration, no
// processing instruction after the leading XML declaration), nesting deeper than kMaxDepth, more
// than kMaxElements elements or more attributes than kMaxAttributes and kMaxAllAttributes, more
// entity references than the framework's reader reads in linear time (see XmlCheck), "use" or clip-path references that lead back to themselves, and
// documents whose references expand to more than kMaxExpandedElements elements or to more than
// kMaxImageArea image pixels, and documents with a point, stroke or text beyond kMaxCoordinate
// after the transforms, view boxes and uses that place it (gradient transforms included), or more
// dash pieces or points in all than kMaxDashes and kMaxPoints. "image" elements are kept only when they embed PNG data (base64) of
// at most kMaxImageBytes that decodes whole at most kMaxImageSide pixels a side; the data is then
// written anew by our own encoder. Any other image is dropped.
struct SafeSvg
{
    static constexpr size_t kMaxBytes = 16u << 20;
    static constexpr int kMaxDepth = 100;
    static constexpr juce::int64 kMaxElements = 100000;
    static constexpr juce::int64 kMaxExpandedElements = 20000;
    // Attributes of one element (an editor's own elements carry a few dozen) and of all.
    static constexpr int kMaxAttributes = 128;
    static constexpr juce::int64 kMaxAllAttributes = 200000;
    static constexpr size_t kMaxImageBytes = 8u << 20;
    static constexpr int kMaxImageSide = 8192;
    static constexpr juce::int64 kMaxImageArea = 64 << 20;
    // Real panel artwork spans a few thousand user units. A bound of a million, checked through
    // every transform, keeps what the SVG reader makes far inside the int range it converts
    // bounds to, with room for unit factors (an inch is 96 units) and stroke joins.
    static constexpr double kMaxCoordinate = 1.0e6;
    // Pieces stroke-dasharrays may cut the drawing's outlines into, and points its paths, lines and
    // shapes may hold, summed over the whole drawing (each use counted again).
    static constexpr double kMaxDashes = 100000;
    static constexpr double kMaxPoints = 250000;

    // The document element, or null when the text is refused or is no XML document. The tag name
    // is not checked.
    static std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size);
    static std::unique_ptr<juce::XmlElement> parse(const juce::MemoryBlock& block)
    {
        return parse(block.getData(), block.getSize());
    }

    // The text checks alone: size, UTF-8, plain well-formed XML, nesting and element count.
    static bool textAcceptable(const void* data, size_t size);

    // The image of an embedded PNG link within the bounds; invalid for anything else.
    static juce::Image embeddedImage(const juce::String& link);
};
}
