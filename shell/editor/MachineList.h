#pragma once

#include "shell/MachineInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The picker's list of machines: one 32 px row per entry with its name, year and ROM status.
class MachineList : public juce::Component
{
public:
    // One machine as the picker found it.
    struct Entry
    {
        const tolvo::MachineInfo* info = nullptr;
        std::vector<tolvo::RomSpec> missing; // the ROMs its ROM folder lacks
        bool hasArtwork = false;
        // Loadable: only optional ROMs are missing.
        bool ready() const;
    };

    // The x and width of the name, year and status columns for a list width.
    struct Columns
    {
        int nameX, nameW, yearX, yearW, statusX, statusW;
    };
    static Columns columns (int width);

    // The four digits before the closing parenthesis that ends the description, or empty.
    static juce::String yearOf (const juce::String& description);
    // "[✓] ready", "[ ] needs ROM" or "[~] " and the reduced mode.
    static juce::String statusOf (const Entry& entry);

    static constexpr int rowHeight = 32;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int)> onSelect;
    std::function<void()> onLoad;
    std::vector<Entry*> rows;
    int selected = -1;
    int hovered = -1;

private:
    int rowAt (juce::Point<int> p) const;
};
