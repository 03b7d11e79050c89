#pragma once

// Tuning and diagnostic switches of the transient solver. Internal to the solver's source files.

#include <functional>

namespace tr808::circuit::solver
{

/** The solver's tuning values and diagnostic switches, with their defaults. */
struct Switches
{
    double linWindow = 0.002;    // TR808_LINWINDOW
    double linTolerance = 1e-5;  // TR808_LINTOL
    bool linOff = false;         // TR808_NOLINEAR
    bool checkJac = false;       // TR808_CHECKJAC
    int trace = -1;              // TR808_TRACE
    bool nyquist = false;        // TR808_NYQ
    bool failDebug = false;      // TR808_FAILDEBUG
    bool linDebug = false;       // TR808_LINDEBUG
    bool noJump = false;         // TR808_NOJUMP
    int plainPorts = 6;          // TR808_PLAIN
    double chordRatio = 0.1;     // TR808_CHORD
    double tolerance = 1e-5;     // TR808_TOL: a new circuit's Newton tolerance
    bool dcDebug = false;        // TR808_DEBUG: a failed operating point on standard error
    bool cellOff = false;        // TR808_NOCELL: switching cells take the plain Newton iteration
    bool reference = false;      // TR808_REFERENCE: no acceleration at all (below)
};

/** Reads the switches through `lookup` (getenv or a stand-in): a presence switch is on whenever the
    variable exists; numbers go through atof/atoi. A tolerance or chord ratio that is not a positive
    finite number keeps its default. */
Switches readSwitches (const std::function<const char* (const char*)>& lookup);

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
