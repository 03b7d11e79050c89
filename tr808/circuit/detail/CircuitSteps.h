#pragma once

// Pieces of a circuit's build and step that the solver's own sources, its tests and its benchmarks call
// directly. Internal to the solver.
// Threading: buildLevel off the audio thread (or into storage sized at prepare); the rest on the thread that
// steps the circuit.

#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/SolverWindows.h"

namespace tr808::circuit::solver
{

/** Condenses the linear circuit onto its ports for the level's step; throws a runtime_error when it is
    singular. */
void buildLevel (CircuitCore& c, CircuitCore::Level& level, bool backwardEuler);

/** CircuitCore::advance with N ports (1 to 11, 13, 16, 20), or any count for N = 0. */
template <int N>
bool advanceT (CircuitCore& c, int row, const double* sources);

/** Moves the capacitor ring on by a full step: the next row becomes the current one, the current one the
    previous one. */
inline void rotateRing (CircuitCore& c) noexcept
{
    const int oldCurrent = c.history.ringCurrent;
    c.history.ringCurrent = c.history.ringNext;
    c.history.ringNext = c.history.ringPrevious;
    c.history.ringPrevious = oldCurrent;
}

/** The capacitors' history drive for a level: each history voltage times its companion conductance, plus
    the last change for a trapezoidal capacitor. */
inline void capacitorDrive (const CircuitCore& c, const CircuitCore::Level& level, double* out) noexcept
{
    for (int k = 0; k < c.sizes.capCount; ++k)
        out[k] = c.history.capHistory[static_cast<size_t> (k)] * level.capConductance[static_cast<size_t> (k)]
                 + (level.capEuler[static_cast<size_t> (k)] ? 0.0 : c.history.capDelta[static_cast<size_t> (k)]);
}

/** Keeps the present inputs as the previous sample's, for the next sample's ramp. */
inline void keepInputs (CircuitCore& c) noexcept
{
    for (int s = c.sizes.constantSourceCount; s < c.sizes.sourceCount; ++s)
        c.history.prevSourceValues[static_cast<size_t> (s)] = c.history.sourceValues[static_cast<size_t> (s)];
}

/** Within linear mode, replaces the tangent of device d by the one at its port voltages `at`, the other
    devices keeping theirs; false when the device is outside its linear regime there or the update fails,
    after which the linear model must not be stepped. */
bool replaceTangent (CircuitCore& c, const CircuitCore::Device& d, const double* at);

/** Linear mode's windows' view of the circuit. */
inline WindowSight windowSight (CircuitCore& c)
{
    return { c.linear, c.matrix.levels[0][0], c.devices, c.sizes.portCount, c.settings.name };
}

/** Four steps of a depth with the inputs ramping from `from` to `to`. */
bool advanceFour (CircuitCore& c, int depth, const double* from, const double* to);

} // namespace tr808::circuit::solver
