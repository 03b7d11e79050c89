#pragma once

// What a circuit is and how it is set: its netlist and name, rate, controls and the Newton tolerance.
// Plain data; internal to the solver.
// Threading: written off the audio thread (load, setRate, setPoleTrap, the tolerances) except the control
// values, which the stepping thread writes at a block boundary; read by whoever steps the circuit.

#include "tr808/circuit/Netlist.h"

#include <string>
#include <vector>

namespace tr808::circuit
{

struct CircuitSettings
{
    // what a step reads first, then what only a build reads
    double rate = 96000.0;
    bool poleTrap = false;
    bool dirty = true;           // the levels no longer match the rate or the controls
    double tolerance = 0.0;      // Newton tolerance; a new circuit's is set from the switches
    double toleranceScale = 1.0; // linear mode's tolerance over the switches' (a circuit's own share)
    double stepDivisor = 1.0;    // the present step's share of a full sample
    Netlist netlist;
    std::string name;
    std::vector<double> controlValues;
};

} // namespace tr808::circuit
