#pragma once

// A panel's bottom bar: its geometry and its clickable items with their tooltips.

#include <juce_core/juce_core.h>

#include <vector>

namespace tolvo::panel
{
class Bar
{
public:
    struct Item
    {
        float x = 0, y = 0, w = 0, h = 0;
        juce::String tip;
    };

    // Set by the view when it lays itself out; items take itemY when added.
    float width = 0, top = 0, height = 0, itemY = 0;
    std::vector<Item> items;

    // Index passed to tip() for the help item, which is not in items.
    static constexpr int kHelp = -2;

    // Appends an item 26 high at itemY: 10 from the left for the first, else 8 right of the previous
    // item's right edge. Returns its index.
    int add(float width, juce::String tip);

    // The item's tooltip; for kHelp the help item's text. index must be kHelp or a valid item.
    juce::String tip(int index) const;
};
}
