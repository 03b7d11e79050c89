#pragma once

// The solver's statistics: only ever increased; the solver itself reads only stepCount and
// newtonIterations. Plain data; internal to the solver.
// Threading: whoever steps the circuit writes them; others read a copy.

#include <cstdint>

namespace tr808::circuit
{

struct CircuitStatistics
{
    std::int64_t stepCount = 0;        // samples stepped
    std::int64_t newtonIterations = 0; // Newton updates taken
    std::int64_t splitSteps = 0;       // samples stepped as an edge jump or in quarter steps
    std::int64_t failedSteps = 0;      // samples whose last attempt failed
    std::int64_t factorCount = 0;      // Newton matrix factorisations
    std::int64_t evaluations = 0;      // device evaluations by the Newton iteration
    std::int64_t linearSteps = 0;      // linear steps accepted
    std::int64_t linearizations = 0;   // successful linearisations
    std::int64_t retangentCount = 0;   // single-device tangents replaced within a linear run
    std::int64_t deepRescues = 0;      // deepest substeps saved by widening the comparators
    std::int64_t reversalCount = 0;    // full steps at which a port reversed its direction (TR808_NYQ)
    std::int64_t cellSteps = 0;        // full steps solved by the switching cell
    std::int64_t cellFallbacks = 0;    // full steps the cell handed to the plain Newton iteration
    std::int64_t cellFolds = 0;        // follower folds made while stepping
    std::int64_t cellExchanges = 0;    // cell factorisations that needed row exchanges
};

} // namespace tr808::circuit
