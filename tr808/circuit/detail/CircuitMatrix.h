#pragma once

// The circuit's linear network: its capacitors, the stamped nodal matrices, the step levels condensed from
// them and the working storage of a level build. Plain data; internal to the solver.
// Threading: stamped and built off the audio thread (load, prepare); after a control change the stepping
// thread rebuilds a level into storage sized at prepare.

#include "tr808/circuit/detail/CircuitLevel.h"

#include <array>
#include <vector>

namespace tr808::circuit
{

struct CircuitMatrix
{
    /** Working storage of a level build, sized at load so that a rebuild writes into existing storage. */
    struct BuildScratch
    {
        std::vector<double> matrix; // the level's nodal matrix, then its LU factors
        std::vector<int> pivots;
        std::vector<double> byCap;    // node responses to each capacitor column
        std::vector<double> bySource; // ... to each source column
        std::vector<double> byPort;   // ... to each port column
    };

    std::vector<int> capElement;
    std::vector<double> capValue;
    std::vector<unsigned char> capEuler;

    std::vector<double> nodalMatrix;
    std::vector<double> capIncidence;
    std::vector<double> sourceMatrix;
    std::vector<double> portIncidence;

    BuildScratch buildScratch;

    std::array<std::array<StepLevel, 4>, 2> levels; // [0] own rules, [1] backward Euler; depth 0..3
    bool backwardEulerLevels = false;               // the step uses levels[1]
};

} // namespace tr808::circuit
