#pragma once

// Linear mode's windows: per device port, the range around the tangent point within which the tangent's
// error stays below a tolerance. Internal to the solver.
// Threading: whoever steps the circuit; writes the linear model's windows.

#include "tr808/circuit/detail/CircuitDevices.h"
#include "tr808/circuit/detail/CircuitLevel.h"
#include "tr808/circuit/detail/LinearModel.h"

#include <string>

namespace tr808::circuit::solver
{

/** A window's bound that no port reaches: the window is open on that side. */
constexpr double kOpen = 1e30;
/** The most ports one device has. */
constexpr int kMaxDevicePorts = 3;

/** What the windows are made from: the linear model and its tangent point, the full step's level, the
    devices, and the circuit's name for the report of a refusal. */
struct WindowSight
{
    LinearModel& linear;
    const StepLevel& full;
    const CircuitDevices& devices;
    int portCount = 0;
    const std::string& name;
};

/** The validity windows of one device's ports around its tangent point, for tangent errors up to `tol`;
    false when the device is outside its linear regime. */
bool deviceWindows (const WindowSight& c, const CircuitDevices::Device& d, double tol);

/** The validity windows of every port for tangent errors up to `tol`; false when a device is outside its
    linear regime. */
bool windows (const WindowSight& c, double tol);

} // namespace tr808::circuit::solver
