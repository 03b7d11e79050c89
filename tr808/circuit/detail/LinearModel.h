#pragma once

// Linear mode: the affine model of the whole circuit around an operating point, the ports' windows around
// it, the tangents replaced since, the bound that spares checking every port, and the scheduling of when
// to try it again. Plain data; internal to the solver.
// Threading: whoever steps the circuit; every vector is sized off the audio thread (reserveLinear), and a
// copy keeps the capacities so a copied circuit linearises without allocating.

#include "tr808/circuit/detail/CircuitStorage.h"

#include <cstdint>

namespace tr808::circuit
{

struct LinearModel
{
    bool active = false;
    int countdown = 0;
    int backoff = 8;
    std::int64_t runLength = 0;
    KeptVector<double> portFromCaps;
    KeptVector<double> portFromInputs;
    KeptVector<double> portBase;
    KeptVector<double> capFromCaps;
    KeptVector<double> capFromInputs;
    KeptVector<double> capBase;
    KeptVector<double> outputFromCaps;
    KeptVector<double> outputFromInputs;
    KeptVector<double> outputBase;
    ColumnMatrix stepColumns;
    KeptVector<double> stepOffset;
    KeptVector<double> windowLow;
    KeptVector<double> windowHigh;
    KeptVector<double> pointVoltages;
    KeptVector<double> pointCurrents;
    KeptVector<double> pointConductance;
    KeptVector<double> latestPorts;
    KeptVector<double> reducedLu;
    KeptVector<double> currentOffset;
    KeptVector<double> solveScratch;
    KeptVector<double> currentFromCaps;
    KeptVector<double> currentFromInputs;
    KeptVector<double> currentBase;
    KeptVector<int> reducedPivots;
    KeptVector<double> loadedTransfer; // port voltages per current put into each port, tangents included
    bool transferReady = false;        // loadedTransfer belongs to the present tangents
    int retangents = 0;                // device tangents replaced since the last linearisation
    KeptVector<double> portResponse;   // port currents per current put into one port
    KeptVector<double> response;       // ring rows per current put into a device's ports
    KeptVector<double> shift;          // that current per step-map column, offset last
    KeptVector<double> heldOffset;     // stepOffset with the inputs' columns at heldInputs added
    KeptVector<double> heldInputs;
    bool heldValid = false;
    KeptVector<double> boundFrom;   // history the last checked step started from
    KeptVector<double> boundWeight; // per history entry: the most it moves a port, in shares of the margin
    KeptVector<double> boundScratch;
    bool boundValid = false; // boundFrom and boundWeight belong to the present map and held inputs
    bool portsStale = false; // the ring's current row lacks its port voltages
};

} // namespace tr808::circuit
