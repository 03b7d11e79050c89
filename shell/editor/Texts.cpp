/*
 * Lays out wrapped text for measuring or drawing, shortens paths for display and composes the ROM
 * and reset sentences around a given name.
 */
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
    // The added slash keeps out folders that merely start with the same letters: with home
    // "/home/u", "/home/u/a.tolvo" becomes "~/a.tolvo" while "/home/u2/a.tolvo" stays whole. The
    // home folder itself also stays whole. substring starts at the slash, which therefore follows
    // the "~".
    if (home.isNotEmpty() && path.startsWith (home + "/"))
        return "~" + path.substring (home.length());
    return path;
}

namespace
{
constexpr const char* kZippedSets = "(zipped ROM sets work as they are)";
}

juce::String romPickText (const juce::String& machineName)
{
    return juce::String ("Pick the file, a zip with it in ") + kZippedSets
           + ", or the folder you keep your ROMs in. Tolvo checks it and starts the full " + machineName + ".";
}

juce::String romMissingText()
{
    return juce::String ("Put it in your ROM folder, loose or in a zip ") + kZippedSets + ". Any file name will do.";
}

juce::String resetQuestion (const juce::String& what)
{
    return "Reset " + what
           + " to its default state? Every control and setting goes back to its default and the machine's memory to "
             "what a new one holds. Save the state first to keep it.";
}
