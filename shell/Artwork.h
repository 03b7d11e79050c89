#pragma once

#include "shell/MachineInfo.h"
#include "shell/Mark.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tolvo
{
// The brand marks a machine's panel draws, in the order they were made.
class Artwork
{
public:
    std::vector<Mark> marks;

    // The outline marks of the whole-panel SVG filed under spec.file, with each place's picture
    // (filed under "artwork/" + key) replacing the outline marks of that place's id.
    static Artwork load(const RomSet& set, const ArtworkSpec& spec);

    // The outline marks of an SVG text, in its own user units; none for null, empty or non-SVG.
    static Artwork parse(const juce::MemoryBlock* svg);

    // Appends the marks found among the drawables below parent.
    static void collect(const juce::Component& parent, std::vector<Mark>& marks);

    // The outline of a drawable in its parent's coordinates.
    static juce::Path outlineOf(const juce::Drawable& d);
};
}
