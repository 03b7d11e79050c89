#include "Circuit.h"
#include "detail/SolverSwitches.h"

namespace tr808::circuit
{

double Circuit::defaultTolerance()
{
    return solver::switches.tolerance;
}

} // namespace tr808::circuit
