#pragma once

// The device ports: where each sits in the nodal matrix, its kind, its limits and weights, and the ports
// listed by kind. Plain data; internal to the solver.
// Threading: written by load, off the audio thread; read only after.

#include "tr808/circuit/Netlist.h"

#include <vector>

namespace tr808::circuit
{

struct CircuitPorts
{
    std::vector<int> portPlus;
    std::vector<int> portMinus;
    std::vector<PortKind> portKind;
    std::vector<double> portLimit; // junction ports: the junction voltage n Vt; 0 elsewhere
    std::vector<double> portCritical;
    std::vector<double> portSign;
    std::vector<double> portWeight;
    std::vector<int> plainPorts;
    std::vector<int> comparatorPorts;
    std::vector<int> tanhPorts;
    std::vector<int> junctionPorts;
};

} // namespace tr808::circuit
