#include "shell/Machines.h"

#include "shell/TR808Description.h"

namespace tolvo
{
const std::vector<MachineInfo>& machines()
{
    static const std::vector<MachineInfo> list{withPluginName(drivers::tr808(), kPluginName)};
    return list;
}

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
