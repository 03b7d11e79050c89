#pragma once

// Linear mode's pieces that its source files share: the ports' windows around the tangent point and the
// replacement of the tangents whose ports left them. Internal to the solver.
// Threading: whoever steps the circuit; linearize runs on that thread too, into storage reserveLinear sized.

#include "tr808/circuit/detail/CircuitCore.h"

namespace tr808::circuit::solver
{

/** A window's bound that no port reaches: the window is open on that side. */
constexpr double kOpen = 1e30;
/** The most ports one device has. */
constexpr int kMaxDevicePorts = 3;

/** The validity windows of one device's ports around its tangent point, for tangent errors up to `tol`;
    false when the device is outside its linear regime. */
bool deviceWindows (CircuitCore& c, const CircuitCore::Device& d, double tol);

/** The validity windows of every port for tangent errors up to `tol`; false when a device is outside its
    linear regime. */
bool windows (CircuitCore& c, double tol);

/** Replaces the tangent of every device with a port outside its window by the one where the step put it;
    false when there was none or when one could not be replaced. With moving inputs only an op-amp's slew
    port just past its window is replaced: a junction's tangent taken where a moving step put it carries
    that step's error on, and a resonator tuned by the junction drifts from the circuit. */
bool replaceOutside (CircuitCore& c, const double* ports, bool steady);

} // namespace tr808::circuit::solver
