#include "tr808/circuit/detail/CircuitCore.h"
#include "detail/SolverSwitches.h"

namespace tr808::circuit
{

double CircuitCore::defaultTolerance()
{
    return solver::switches.tolerance;
}

} // namespace tr808::circuit
