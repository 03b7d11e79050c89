/*
 * Works out the settings folder from the platform's conventions, without touching the disk to
 * create it.
 */
#include "shell/Platform.h"

#include "shell/files/FolderWalk.h"

#include <cstdlib>
#include <cstring>

namespace tolvo::platform
{
juce::File supportFolder()
{
#if JUCE_MAC || JUCE_IOS
    // On macOS JUCE gives ~/Library here, so Application Support is added by hand.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("Tolvo");
#else
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && FolderWalk::isUsableName(xdg, std::strlen(xdg)))
    {
        const auto path = juce::String::fromUTF8(xdg);
        // isAbsolutePath also accepts a leading "~", so the slash is required too: "~/cfg" falls
        // through to ~/.config.
        if (juce::File::isAbsolutePath(path) && path.startsWithChar('/'))
            return juce::File(path).getChildFile("Tolvo");
    }
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile(".config")
        .getChildFile("Tolvo");
#endif
}
}
