#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The picker's search box; the up and down arrows move the list's selection instead of the caret.
class SearchField : public juce::TextEditor
{
public:
    bool keyPressed (const juce::KeyPress&) override;

    std::function<void (int)> onMove;
};
