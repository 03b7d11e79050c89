/*
 * Lays items out from left to right; add returns the index that tip takes.
 */
#include "shell/PanelBar.h"

namespace tolvo::panel
{
int Bar::add(float itemWidth, juce::String itemTip)
{
    // After a first item 60 wide, the second starts at 10 + 60 + 8 = 78.
    const float x = items.empty() ? 10.0f : items.back().x + items.back().w + 8.0f;
    items.push_back({x, itemY, itemWidth, 26.0f, std::move(itemTip)});
    return (int) items.size() - 1;
}

juce::String Bar::tip(int index) const
{
    if (index == kHelp)
        return "The computer keys and what the mouse does";
    jassert(index >= 0 && index < (int) items.size());
    return items[static_cast<size_t> (index)].tip;
}
}
