#pragma once

// The board's process-wide switches, as the board uses them. Read through the switch table's reader
// (tr808/switches) on the first call of switches(), which the first board's build makes, never while a
// board renders; tests set them before any board steps, and renders only read them. The switches read at
// every build are read in VoiceBoard::prepare.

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
