#pragma once

// The shell palette and font as the editor uses them, in one place.

#include <juce_graphics/juce_graphics.h>

namespace tolvo::editor
{
namespace colours
{
inline const juce::Colour ground { 0xff1a1b26 };
inline const juce::Colour panel { 0xff16161e };
inline const juce::Colour well { 0xff292e42 };
inline const juce::Colour selection { 0xff33467c };
inline const juce::Colour ink { 0xffc0caf5 };
inline const juce::Colour inkSoft { 0xffa9b1d6 };
inline const juce::Colour muted { 0xff737aa2 };
inline const juce::Colour rule { 0x73565f89 };
inline const juce::Colour accent { 0xff7aa2f7 };
inline const juce::Colour title { 0xffa9c1ff };
inline const juce::Colour onAccent { 0xff16161e };
inline const juce::Colour warn { 0xffe0af68 };
inline const juce::Colour ok { 0xff9ece6a };
} // namespace colours

// The shell's monospaced font at a height in px, bold when heavy.
inline juce::Font mono (float height, bool heavy)
{
    return juce::Font ("JetBrains Mono", height, heavy ? juce::Font::bold : juce::Font::plain);
}
} // namespace tolvo::editor
