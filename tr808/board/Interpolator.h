#pragma once

#include <vector>

namespace tr808
{

// A 1:2 Kaiser-windowed half-band interpolator: one input sample in, two output samples out.
class Interpolator
{
public:
    std::vector<double> coefficients; // twice the half-band stage's c[i]
    std::vector<double> history;      // ring of 2n stored twice
    int n = 0;                        // taps per side
    int position = 0;
    double lastInput = 0.0;
    double lastOutputs[2] = {0.0, 0.0};
    int repeats = 0;

    // n taps per side, as a decimator's last stage of n taps is designed.
    void design(int taps);
    // Consumes x and writes out[0], out[1] in time order.
    void process(double x, double* out) noexcept;
    // Takes x into the history without computing outputs; the next process computes afresh.
    void push(double x) noexcept;
    // True when process(x) would return the last outputs and leave the state as it is.
    bool holds(double x) const noexcept;
    void reset() noexcept;

private:
    void write(double x) noexcept;
};

} // namespace tr808
