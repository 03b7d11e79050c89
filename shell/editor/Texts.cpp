#include "shell/editor/Texts.h"

juce::TextLayout layoutOf (const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.append (text, font, colour);
    juce::TextLayout layout;
    layout.createLayout (s, width);
    return layout;
}

juce::String shortPath (const juce::File& file)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const auto path = file.getFullPathName();
    if (home.isNotEmpty() && path.startsWith (home + "/"))
        return "~" + path.substring (home.length());
    return path;
}
