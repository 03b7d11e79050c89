#pragma once

// The board's process-wide switches. Read from the environment on the first call of switches();
// tests set them before any board steps, and renders only read them.

namespace tr808::board
{

/** Process-wide switches of the board: read from the environment on first use, settable by tests
    before any board steps. */
struct Switches
{
    int edgeBackwardEuler = 8; // TR808_EDGEBE: backward-Euler step groups after a trigger edge
    bool sleepDebug = false;   // TR808_SLEEPDEBUG: sleep decisions on standard error
    bool noPartSleep = false;  // TR808_NOPARTSLEEP: partitions marked sleep do not sleep alone
};
Switches& switches();

} // namespace tr808::board
