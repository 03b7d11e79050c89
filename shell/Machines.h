#pragma once

#include "shell/MachineInfo.h"

namespace tolvo
{
// The machines of this build, built once on first use and never changed. Defined by the
// application (app/MachineList.cpp), not by the shell.
const std::vector<MachineInfo>& machines();

// The first machine whose id equals id exactly, or null.
const MachineInfo* findMachine(const juce::String& id);

// The description with the artwork's per-place file prefix set to name.
MachineInfo withPluginName(MachineInfo info, const char* name);

// This build's plug-in name: the prefix of per-place artwork files.
inline constexpr const char* kPluginName = "mv-beatbox-1";
}
