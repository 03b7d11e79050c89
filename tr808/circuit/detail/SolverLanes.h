#pragma once

// Lanes of the device equations: the limited exponential over many arguments at once, eight to a vector,
// on the widest vectors the processor has. Lane-local arithmetic with separate multiplies and adds, so
// every width gives the bits of the plain kernel. Internal to the solver.
//
// Threads: the width is settled before main (or by forceLaneWidth while no circuit steps); the kernels
// themselves keep no state and may run on any thread.

namespace tr808::circuit::solver
{

/** Arguments go in groups of this many; the storage of a call rounds its count up to it. */
constexpr int kLaneGroup = 8;

/** The vector width in use: 8 (AVX-512), 4 (AVX2) or 1 (plain code). The widest the processor has, or
    TR808_LANES (1, 4 or 8) when that is narrower; chosen once, at the first use. */
int laneWidth() noexcept;

/** Uses `width` lanes from now on, at most what the processor has; returns the width in force. For tests
    and benchmarks, while no circuit steps. */
int forceLaneWidth (int width) noexcept;

/** value[k] and slope[k] of limitedExp (x[k]) for k < count, count rounded up to kLaneGroup (the storage
    must hold that many). */
void limitedExps (const double* x, double* value, double* slope, int count) noexcept;

} // namespace tr808::circuit::solver
