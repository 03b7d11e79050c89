/*
 * Draws a table of machines and turns mouse positions into row numbers for its owner. The owner
 * fills rows with pointers to entries it keeps alive, sets selected and sizes the component.
 * Clicks go out through onSelect and onLoad and leave selected untouched, so a highlight moves
 * only when the owner writes it back. Hover is the one state tracked here.
 */
#include "shell/editor/MachineList.h"

#include "shell/editor/EditorStyle.h"

namespace ed = tolvo::editor;

bool MachineList::Entry::ready() const
{
    for (const auto& rom : missing)
        if (! rom.optional)
            return false;
    return true;
}

// Status is served first, then the gap and year, and the name takes what is left, so a shrinking
// width eats the name first. For 600: inner 560, status 170, year 56, two gaps of 12, name 310,
// giving x positions 20, 342 and 410. No width goes below zero.
MachineList::Columns MachineList::columns (int w)
{
    const int inner = std::max (0, w - 40);
    const int statusW = std::min (inner, 170);
    const int rest = inner - statusW;
    const int gap1 = std::min (rest, 12);
    const int yearW = std::min (rest - gap1, 56);
    const int rest3 = rest - gap1 - yearW;
    const int gap2 = std::min (rest3, 12);
    const int nameW = rest3 - gap2;
    return { 20, nameW, 20 + nameW + gap2, yearW, 20 + inner - statusW, statusW };
}

juce::String MachineList::yearOf (const juce::String& description)
{
    // Six characters is the shortest fit, as in "(1983)"; the check also keeps the substring start
    // from going negative.
    const auto d = description.trim();
    if (d.length() < 6 || ! d.endsWithChar (')'))
        return {};
    const auto year = d.substring (d.length() - 5, d.length() - 1);
    return year.containsOnly ("0123456789") ? year : juce::String();
}

juce::String MachineList::statusOf (const Entry& e)
{
    if (e.missing.empty())
        return juce::String::fromUTF8 ("[\xe2\x9c\x93] ready");
    if (! e.ready())
        return "[ ] needs ROM";
    // Everything missing is optional by now and the list isn't empty, so front() exists; with
    // several missing, the first one names the mode.
    const auto& rom = e.missing.front();
    return "[~] " + (rom.modeName.isNotEmpty() ? rom.modeName.toLowerCase() : "without " + rom.name);
}

int MachineList::rowAt (juce::Point<int> p) const
{
    // Integer division rounds towards zero, so without this a y of -5 would count as row 0.
    if (p.y < 0)
        return -1;
    const int row = p.y / rowHeight;
    return row < (int) rows.size() ? row : -1;
}

void MachineList::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    if (row != hovered)
    {
        hovered = row;
        repaint();
    }
}

void MachineList::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void MachineList::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    if (row >= 0 && onSelect)
        onSelect (row);
}

void MachineList::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The presses before a double click have already reported the row through onSelect, so onLoad
    // needs no row number.
    if (rowAt (e.getPosition()) >= 0 && onLoad)
        onLoad();
}

void MachineList::paint (juce::Graphics& g)
{
    const int w = getWidth();
    if (rows.empty())
    {
        g.setColour (ed::colours::muted);
        g.setFont (ed::mono (14.0f, false));
        g.drawText ("No machine matches.", juce::Rectangle<int> (20, 0, std::max (0, w - 20), getHeight()),
                    juce::Justification::centredLeft, false);
        return;
    }
    const auto c = columns (w);
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto& e = *rows[static_cast<size_t> (i)];
        const int y = rowHeight * i;
        const juce::Rectangle<float> shape (8.0f, (float) y, (float) (w - 16), (float) rowHeight);
        if (i == selected)
        {
            g.setColour (ed::colours::selection);
            g.fillRoundedRectangle (shape, 6.0f);
        }
        else if (i == hovered)
        {
            g.setColour (ed::colours::ink.withAlpha ((juce::uint8) 0x0f));
            g.fillRoundedRectangle (shape, 6.0f);
        }
        const bool blocked = ! e.ready();
        g.setFont (ed::mono (14.0f, i == selected));
        g.setColour (blocked ? ed::colours::inkSoft : ed::colours::ink);
        g.drawText (e.info->name, c.nameX, y, c.nameW, rowHeight, juce::Justification::centredLeft, true);

        g.setFont (ed::mono (14.0f, false));
        g.setColour (blocked ? ed::colours::muted : ed::colours::inkSoft);
        g.drawText (yearOf (e.info->description), c.yearX, y, c.yearW, rowHeight, juce::Justification::centredLeft,
                    false);

        // Missing only optional ROMs gets the muted colour; the warning colour is kept for
        // machines that can't load.
        g.setColour (e.missing.empty() ? ed::colours::ok : blocked ? ed::colours::warn : ed::colours::muted);
        g.drawText (statusOf (e), c.statusX, y, c.statusW, rowHeight, juce::Justification::centredLeft, true);
    }
}
