#pragma once

// Where the circuit is in time: capacitor history (and the ring of capacitor rows the column step writes),
// port voltages and currents, the sources now and at the previous sample, and the outputs.
// Plain data; internal to the solver.
// Threading: whoever steps the circuit. capHistory and capDelta follow the ring lazily (syncCaps), so a
// reader that holds the circuit const may bring them up to date; that reader is the stepping thread too.

#include <vector>

namespace tr808::circuit
{

struct CircuitHistory
{
    /** What a circuit needs to continue from a point in time. */
    struct State
    {
        std::vector<double> capHistory;
        std::vector<double> capDelta;
        std::vector<double> portVoltages;
        std::vector<double> sourceValues;
    };

    mutable std::vector<double> capHistory;
    mutable std::vector<double> capDelta;
    std::vector<double> portVoltages;
    std::vector<double> portCurrents;
    std::vector<double> sourceValues;
    std::vector<double> prevSourceValues;
    std::vector<double> outputValues;
    std::vector<double> capRing;
    int ringStride = 0;
    int ringPortColumn = 0;
    int ringCurrent = 0;
    int ringNext = 1;
    int ringPrevious = 2;
    bool ringFresh = false;
    mutable bool capsStale = false; // capHistory and capDelta lag the ring
};

} // namespace tr808::circuit
