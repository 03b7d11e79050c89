#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Texts and text helpers that every panel of the shell editor shares.

// The trademark disclaimer of the machine picker and the About box.
inline constexpr const char* kDisclaimer =
    "Machine names identify the original equipment and are trademarks of their owners. "
    "Tolvo is not affiliated with or endorsed by them.";

// The ROM prompt's pick text and the ROMs call-out's missing-ROM line.
juce::String romPickText (const juce::String& machineName);
juce::String romMissingText();

// The question before a reset of what (the machine's name, or the program's), the same wherever
// a reset is asked for.
juce::String resetQuestion (const juce::String& what);

// Word-wrapped, left-justified text in one font and colour, laid out at a width.
juce::TextLayout layoutOf (const juce::String& text, const juce::Font& font, juce::Colour colour, float width);

// The file's full path with the user's home folder written as "~" when it lies inside it.
juce::String shortPath (const juce::File& file);
