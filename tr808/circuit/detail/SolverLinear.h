#pragma once

// Linear mode's pieces that its source files share: the windows' view of the circuit and the replacement
// of the tangents whose ports left their windows. Internal to the solver.
// Threading: whoever steps the circuit; linearize runs on that thread too, into storage reserveLinear sized.

#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/SolverWindows.h"

namespace tr808::circuit::solver
{

/** The windows' view of the circuit. */
inline WindowSight windowSight (CircuitCore& c)
{
    return { c.linear, c.matrix.levels[0][0], c.devices, c.sizes.portCount, c.settings.name };
}

/** Replaces the tangent of every device with a port outside its window by the one where the step put it;
    false when there was none or when one could not be replaced. With moving inputs only an op-amp's slew
    port just past its window is replaced: a junction's tangent taken where a moving step put it carries
    that step's error on, and a resonator tuned by the junction drifts from the circuit. */
bool replaceOutside (CircuitCore& c, const double* ports, bool steady);

} // namespace tr808::circuit::solver
