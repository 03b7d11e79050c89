#pragma once

// The counts of an assembled circuit: unknowns, capacitors, device ports, sources and outputs.
// Plain data; internal to the solver.
// Threading: written by load, off the audio thread; read only after.

namespace tr808::circuit
{

struct CircuitSizes
{
    int matrixSize = 0;
    int capCount = 0;
    int portCount = 0;
    int sourceCount = 0;
    int outputCount = 0;
    int constantSourceCount = 0;
};

} // namespace tr808::circuit
