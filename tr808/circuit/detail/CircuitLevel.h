#pragma once

// One step level: everything a step of a fixed length and integration rule needs, condensed onto the ports,
// with the Newton matrix's factors and the switching cell's fold. Plain data; internal to the solver.
// Threading: built off the audio thread (prepare) or, after a control change, by whoever steps the circuit
// into storage sized at prepare; the factors and the fold are rewritten by the step.

#include "tr808/circuit/detail/CircuitStorage.h"

#include <array>
#include <vector>

namespace tr808::circuit
{

struct StepLevel
{
    double step = 0.0;
    bool built = false;
    std::vector<unsigned char> capEuler;
    std::vector<double> capConductance;
    std::vector<double> capVoltageFactor;
    std::vector<double> capByCap;
    std::vector<double> capBySource;
    std::vector<double> capByPort;
    std::vector<double> portByCap;
    std::vector<double> portBySource;
    std::vector<double> portByPort;
    std::vector<double> outputByCap;
    std::vector<double> outputBySource;
    std::vector<double> outputByPort;
    std::vector<double> updateOffset;
    ColumnMatrix portDriveColumns;
    ColumnMatrix updateColumns;
    ColumnMatrix portByPortColumns;
    std::vector<double> portMatrix;
    std::vector<double> portOffset;
    std::vector<double> capOffset;
    std::vector<double> outputOffset;
    std::vector<double> lu;
    std::vector<int> pivots;
    bool luValid = false;
    std::vector<double> coupling;
    std::vector<int> activePorts;
    std::vector<int> portSlot;
    int activeCount = 0;
    std::vector<double> portScale;
    /** The switching cell's folded transfer at this level: the folded ports (an op-amp's or a follower's)
        taken into the linear part with fixed slopes. */
    struct CellFold
    {
        bool ready = false;
        std::array<double, 9> slopes {};      // the folded ports' slopes it was made with, row-major
        std::array<double, 36> admittance {}; // -P'^-1 on the junction ports, row-major
        std::array<double, 18> reduce {};     // junction residual per folded port's residual
        std::array<double, 9> foldInverse {}; // folded ports' own update per their residual
        std::array<double, 18> back {};       // folded ports' update per junction current change
        std::array<double, 36> factors {};    // the last factors of Y + Jc, for a chord step
        std::array<int, 6> pivots {};
        bool factored = false;
        bool exchanged = false; // the factors took row exchanges (pivots)
    };
    CellFold cell;
};

} // namespace tr808::circuit
