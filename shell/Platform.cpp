#include "shell/Platform.h"

#include <cstdlib>

namespace tolvo::platform
{
juce::File supportFolder()
{
#if JUCE_MAC || JUCE_IOS
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("Tolvo");
#else
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String::fromUTF8(xdg);
        if (juce::File::isAbsolutePath(path) && path.startsWithChar('/'))
            return juce::File(path).getChildFile("Tolvo");
    }
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile(".config")
        .getChildFile("Tolvo");
#endif
}
}
