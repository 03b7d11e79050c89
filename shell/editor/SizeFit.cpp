#include "shell/editor/SizeFit.h"

namespace tolvo::editor
{
juce::Point<int> largestWithin (juce::ComponentBoundsConstrainer& constrainer, juce::Rectangle<int> current,
                                juce::Point<int> room)
{
    const juce::Rectangle<int> asked (current.getX(), current.getY(), std::max (0, room.x), std::max (0, room.y));
    // The height follows the width; where that is too tall, the width follows the height.
    auto byWidth = asked;
    constrainer.checkBounds (byWidth, current, {}, false, false, false, true);
    if (byWidth.getHeight() <= asked.getHeight())
        return { byWidth.getWidth(), byWidth.getHeight() };
    auto byHeight = asked;
    constrainer.checkBounds (byHeight, current, {}, false, false, true, false);
    return { byHeight.getWidth(), byHeight.getHeight() };
}
} // namespace tolvo::editor
