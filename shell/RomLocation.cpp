/*
 * Finds and remembers the ROM folder of each machine in the settings: reads fall back from the
 * machine's own key to the shared one and then the default, and writes save before the settings
 * object, and its lock, is released.
 */
#include "shell/RomLocation.h"

#include "shell/Platform.h"
#include "shell/Settings.h"

namespace tolvo::romfolder
{
namespace
{
bool isStoredPath(const juce::String& s)
{
    return s.startsWithChar('~') || s.startsWithChar('/');
}

juce::File lastChosen(const juce::PropertiesFile& settings)
{
    const auto stored = settings.getValue("romFolder");
    return isStoredPath(stored) ? juce::File(stored) : defaultLocation();
}
}

juce::File defaultLocation()
{
    return platform::supportFolder().getChildFile("ROMs");
}

juce::File lastChosen()
{
    return lastChosen(*settings());
}

juce::File location(const juce::String& id)
{
    auto s = settings();
    const auto own = s->getValue("romFolder." + id);
    if (isStoredPath(own))
        return juce::File(own);
    // Passes on the open settings object, since asking for a second one here would break the
    // one-at-a-time rule.
    return lastChosen(*s);
}

void setLocation(const juce::String& id, const juce::File& folder)
{
    auto s = settings();
    s->setValue("romFolder", folder.getFullPathName());
    s->setValue("romFolder." + id, folder.getFullPathName());
    s->saveIfNeeded();
}

void keepLocation(const juce::String& id, const juce::File& folder)
{
    auto s = settings();
    if (s->containsKey("romFolder." + id))
        return;
    s->setValue("romFolder." + id, folder.getFullPathName());
    s->saveIfNeeded();
}
}
