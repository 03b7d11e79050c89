#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tolvo
{
// Reads SVG text from outside (the user's folder, zip archives) into an XML tree that is safe to
// hand to the framework's XML and SVG readers. Refused outright: text over kMaxBytes, any "<!"
// declaration (DOCTYPE, ENTITY and the like), nesting deeper than kMaxDepth, "use" or clip-path
// references that lead back to themselves, and documents whose references expand to more than
// kMaxExpandedElements. "image" elements are kept only when they embed PNG or JPEG data (base64)
// of at most kMaxImageBytes and kMaxImageSide pixels a side; any other image is dropped.
struct SafeSvg
{
    static constexpr size_t kMaxBytes = 16u << 20;
    static constexpr int kMaxDepth = 100;
    static constexpr juce::int64 kMaxExpandedElements = 250000;
    static constexpr size_t kMaxImageBytes = 8u << 20;
    static constexpr int kMaxImageSide = 8192;

    // The document element, or null when the text is refused or is no XML document. The tag name
    // is not checked.
    static std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size);
    static std::unique_ptr<juce::XmlElement> parse(const juce::MemoryBlock& block)
    {
        return parse(block.getData(), block.getSize());
    }

    // The markup scan alone: no "<!" declaration and nesting within kMaxDepth.
    static bool markupAcceptable(const juce::String& text);

    // Whether an image link is embedded PNG or JPEG data within the bounds.
    static bool embeddedImageAcceptable(const juce::String& link);
};
}
