/*
 * Doubles the sample rate with a ring of the last 2n inputs: each input yields a filtered midpoint
 * and a delayed copy of an earlier input. design must run first, or samples pass straight through.
 * Once the ring holds one repeated value, process returns the stored outputs, and holds lets a
 * caller ask about that beforehand.
 */
#include "tr808/board/Interpolator.h"

#include "tr808/board/Decimator.h"

#include <algorithm>

namespace tr808
{

void Interpolator::design(int taps)
{
    Decimator::HalfBand stage;
    stage.design(taps, Decimator::attenuationFor(taps));
    n = int(stage.coefficients.size());
    coefficients = stage.coefficients;
    for (double& c : coefficients)
        c *= 2.0;
    history.assign(static_cast<size_t>(4 * n), 0.0);
    position = 0;
    repeats = 0;
}

void Interpolator::process(double x, double* out) noexcept
{
    if (n == 0) // not designed: pass through
    {
        out[0] = out[1] = x;
        return;
    }
    if (Decimator::sameBits(x, lastInput))
    {
        // With n = 8, 17 equal inputs are computed and the 18th is held. The ring then contains
        // only x, so skipping the write changes nothing.
        if (repeats > 2 * n)
        {
            out[0] = lastOutputs[0];
            out[1] = lastOutputs[1];
            return;
        }
        ++repeats;
    }
    else
    {
        lastInput = x;
        repeats = 1;
    }

    write(x);
    const double* w = history.data() + position; // oldest first
    double mid = 0.0;
    for (int i = 0; i < n; ++i)
        mid += (w[n + i] + w[n - 1 - i]) * coefficients[static_cast<size_t>(i)];
    out[0] = mid;
    out[1] = w[n];
    lastOutputs[0] = out[0];
    lastOutputs[1] = out[1];
}

void Interpolator::push(double x) noexcept
{
    if (n == 0)
        return;
    lastInput = x;
    repeats = 0; // the last outputs are stale: no hold until process has counted afresh
    write(x);
}

void Interpolator::write(double x) noexcept
{
    const int length = 2 * n;
    double* h = history.data();
    h[position] = x;
    // The second copy keeps the 2n samples from position onwards contiguous, so process reads its
    // window without wrapping.
    h[position + length] = x;
    if (++position == length)
        position = 0;
}

bool Interpolator::holds(double x) const noexcept
{
    return n == 0 || (repeats > 2 * n && Decimator::sameBits(x, lastInput));
}

void Interpolator::reset() noexcept
{
    std::fill(history.begin(), history.end(), 0.0);
    position = 0;
    repeats = 0;
}

} // namespace tr808
