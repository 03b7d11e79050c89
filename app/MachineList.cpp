// The machines this application is built with.

#include "shell/Machines.h"

#include "tr808/processor/TR808Description.h"

namespace tolvo
{
const std::vector<MachineInfo>& machines()
{
    static const std::vector<MachineInfo> list{withPluginName(drivers::tr808(), kPluginName)};
    return list;
}
}
