#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The largest size a component's constrainer allows within a room: its limits and proportions
// kept, as when the room's width or height alone were dragged. Message thread.
namespace tolvo::editor
{
// current: the component's bounds now (the constrainer's previous bounds). Where even its smallest
// size is larger than room, that smallest size.
juce::Point<int> largestWithin (juce::ComponentBoundsConstrainer& constrainer, juce::Rectangle<int> current,
                                juce::Point<int> room);
} // namespace tolvo::editor
