#pragma once

// How one sample of a circuit went. Plain data; any thread.

namespace tr808::circuit
{

/** How one sample of a circuit went. */
enum class StepResult : unsigned char
{
    linear,   // taken by the linear model
    solved,   // taken by the nonlinear solver
    failed,   // the last attempt failed: the circuit holds its last good substep, counted in failedSteps
    notBuilt, // the circuit could not be rebuilt after a change; nothing was stepped
};

} // namespace tr808::circuit
