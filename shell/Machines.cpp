/*
 * Finds a machine by linear search, returning a pointer into the shared list, and names copies of
 * descriptions.
 */
#include "shell/Machines.h"

namespace tolvo
{
const MachineInfo* findMachine(const juce::String& id)
{
    for (const auto& m : machines())
        if (m.id == id)
            return &m;
    return nullptr;
}

MachineInfo withPluginName(MachineInfo info, const char* name)
{
    info.artwork.prefix = juce::String::fromUTF8(name);
    return info;
}
}
