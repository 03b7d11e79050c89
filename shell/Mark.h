#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace tolvo
{
class Picture;

// A brand mark for one element id of the panel: an outline in panel millimetres (filled in the
// panel's print colour), or a picture fitted into the place. Copies share the picture.
struct Mark
{
    juce::String id;
    juce::Path outline;                        // empty for a picture mark
    std::shared_ptr<const Picture> picture;    // null for an outline mark
};
}
