#pragma once

// Working vectors of a step, sized at load so that a step writes into existing storage. Their contents do
// not outlive the step that wrote them. Plain data; internal to the solver.
// Threading: whoever steps the circuit; a const solve may write activeRhs.

#include <array>
#include <vector>

namespace tr808::circuit
{

struct CircuitScratch
{
    std::vector<double> stepDrive;
    std::vector<double> residual;
    std::vector<double> linearPorts;
    std::vector<double> newtonStep;
    std::vector<double> jacobian;
    std::vector<double> savedPortVoltages;
    std::vector<double> savedPortCurrents;
    std::vector<double> quarterFrom;
    std::vector<double> quarterTo;
    std::array<std::vector<double>, 4> splitTo;
    std::array<std::vector<double>, 4> splitFrom;
    mutable std::vector<double> activeRhs;
};

} // namespace tr808::circuit
