/*
 * Ties a circuit's tolerances to the solver's switches: one supplies the starting value, and a
 * reference solve ignores scaling.
 */
#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/detail/SolverSwitches.h"

namespace tr808::circuit
{

double CircuitCore::defaultTolerance()
{
    return solver::switches.tolerance;
}

void Circuit::scaleTolerances (double factor)
{
    if (solver::referenceSolve())
        return;
    core.settings.tolerance *= factor;
    core.settings.toleranceScale *= factor;
}

} // namespace tr808::circuit
