#pragma once

// The transient solver's switches, as the solver uses them. The table of every TR808_ switch, with what kind
// each is (the Newton tolerance, TR808_TOL, is a modelling value; the rest speed-up settings and diagnostics),
// and its one reader are in tr808/switches. Internal to the solver's source files.
//
// Threading: read once from the environment during static initialisation, never on the audio thread.

#include "tr808/switches/SwitchReader.h"

namespace tr808::circuit::solver
{

/** The solver's modelling value, speed-up settings and diagnostic switches, with their defaults. */
struct Switches
{
    // Modelling values: they change the circuit's result.
    double tolerance = 1e-5;     // TR808_TOL: a new circuit's Newton tolerance in volts
    bool noJump = false;         // TR808_NOJUMP: an input edge is stepped as any sample, not as a jump

    // Speed-up settings: within the accuracy guard, or off.
    double linWindow = 0.002;    // TR808_LINWINDOW
    double linTolerance = 1e-5;  // TR808_LINTOL
    bool linOff = false;         // TR808_NOLINEAR
    int plainPorts = 6;          // TR808_PLAIN
    double chordRatio = 0.1;     // TR808_CHORD
    bool cellOff = false;        // TR808_NOCELL: switching cells take the plain Newton iteration
    bool reference = false;      // TR808_REFERENCE: no acceleration at all (below)

    // Diagnostics on standard error, or counted.
    bool checkJac = false;       // TR808_CHECKJAC
    int trace = -1;              // TR808_TRACE
    bool nyquist = false;        // TR808_NYQ
    bool failDebug = false;      // TR808_FAILDEBUG
    bool linDebug = false;       // TR808_LINDEBUG
    bool dcDebug = false;        // TR808_DEBUG: a failed operating point
};

/** Reads the switches through `lookup` (the environment or a stand-in) by the switch table's rules: a
    presence switch is on whenever the variable exists; a number takes its leading numeric part; a
    tolerance or chord ratio that is not a positive finite number keeps its default. */
Switches readSwitches (const switches::Lookup& lookup);

/** The switches in force: read from the process environment during static initialisation. The solver only
    reads them; a test may set them directly while no circuit steps. */
extern Switches switches;

/** Linear mode may be entered: neither TR808_NOLINEAR nor the reference solve. */
inline bool linearAllowed() noexcept
{
    return ! switches.linOff && ! switches.reference;
}

/** Switching cells may take their own solve: neither TR808_NOCELL nor the reference solve. */
inline bool cellAllowed() noexcept
{
    return ! switches.cellOff && ! switches.reference;
}

/** The reference solve, which no speed-up setting can move: every sample by the plain Newton iteration at
    the board's own tolerance (Circuit::scaleTolerances does nothing), no linear mode, no switching cell. */
inline bool referenceSolve() noexcept
{
    return switches.reference;
}

} // namespace tr808::circuit::solver
