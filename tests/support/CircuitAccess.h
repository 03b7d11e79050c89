#pragma once

// The solver's whole circuit behind a Circuit, for tests that reach into a circuit they did not build
// themselves (a board's block) to break it or to read the solver's own state. Test code only.

#include "tr808/circuit/Circuit.h"

namespace tr808::circuit::testing
{

struct CircuitAccess
{
    static CircuitCore& core (Circuit& c) noexcept { return c.core; }
    static const CircuitCore& core (const Circuit& c) noexcept { return c.core; }
};

} // namespace tr808::circuit::testing
