#pragma once

// What a caller hands the voice board besides its settings: the line changes inside a render and a
// plan for the probe channels. Plain values, made on the caller's thread (a plan on any thread) and
// taken by the board between renders.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace tr808::board
{

/** A change of the trigger input and the trigger-line word (as setLines takes them) before host
    sample `at` of a render. */
struct LineChange
{
    int at = 0;
    bool mono = false;
    std::uint16_t lines = 0;
};

/** A change of both probe channels made ready away from the renders: the circuits it rebuilds,
    built by planProbes on any thread, then taken by applyProbes between renders. */
struct ProbePlan
{
    ProbePlan();
    ~ProbePlan();
    std::array<std::string, 2> names; // the names the channels take
    std::array<bool, 2> resolved {};  // each name resolved (or is off)
    std::uint64_t build = 0;          // the prepare it was made after (buildNumber)
    struct Parts;
    std::unique_ptr<Parts> parts;
};

} // namespace tr808::board
