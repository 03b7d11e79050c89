/*
 * Fills the solver's process-wide tuning and debug settings from a name lookup, at start-up with
 * the environment as that lookup.
 */
#include "tr808/circuit/detail/SolverSwitches.h"

namespace tr808::circuit::solver
{

Switches readSwitches (const switches::Lookup& lookup)
{
    using switches::Id;
    const switches::Reader read (lookup);
    Switches s;
    // A value the reader does not return leaves the field at its default from Switches.
    s.tolerance = read.positive (Id::tol).value_or (s.tolerance);
    // The on() flags are assigned outright, so a default set in Switches for one of them has no
    // effect here.
    s.noJump = read.on (Id::noJump);
    s.linWindow = read.number (Id::linWindow).value_or (s.linWindow);
    s.linTolerance = read.positive (Id::linTolerance).value_or (s.linTolerance);
    s.linOff = read.on (Id::noLinear);
    s.plainPorts = read.whole (Id::plainPorts).value_or (s.plainPorts);
    s.chordRatio = read.positive (Id::chordRatio).value_or (s.chordRatio);
    s.cellOff = read.on (Id::noCell);
    s.reference = read.on (Id::reference);
    s.checkJac = read.on (Id::checkJacobian);
    s.trace = read.whole (Id::trace).value_or (s.trace);
    s.nyquist = read.on (Id::nyquist);
    s.failDebug = read.on (Id::failDebug);
    s.linDebug = read.on (Id::linDebug);
    s.dcDebug = read.on (Id::debug);
    return s;
}

// Runs during static initialisation, whose order between source files is unspecified: another
// file's global initialiser must not rely on these values.
Switches switches = readSwitches (switches::environment);

} // namespace tr808::circuit::solver
