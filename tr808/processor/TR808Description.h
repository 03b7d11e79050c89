#pragma once

#include "shell/MachineInfo.h"

namespace tolvo::drivers
{
// The TR-808's description, built once on first use. Its artwork prefix is empty.
const MachineInfo& tr808();

// The blank whole-panel artwork template the shell writes into a ROM folder.
extern const char* const kTR808BlankArtwork;
}
