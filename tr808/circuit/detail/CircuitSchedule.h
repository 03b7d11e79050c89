#pragma once

// How the next samples are stepped: the input edge and the quarter steps still due, and the predictor's
// state with its trial of extrapolation against plain starts. Plain data; internal to the solver.
// Threading: whoever steps the circuit; markInputEdge writes it between samples on that thread.

#include <cstdint>
#include <vector>

namespace tr808::circuit
{

struct CircuitSchedule
{
    int edgeGroups = 0;
    bool edgePending = false;
    int splitHold = 0;
    bool currentsFresh = false;
    std::vector<double> prevPortVoltages;
    bool prevPortsValid = false;
    bool extrapolate = false;
    bool predictorTrial = false;
    std::int64_t windowSteps = 0;
    std::int64_t windowIterations = 0;
    double baselineIterations = 1e9;
};

} // namespace tr808::circuit
