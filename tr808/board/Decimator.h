#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tr808
{

// A cascade of up to three 2:1 Kaiser-windowed half-band decimators in polyphase form.
// A constant input stops costing anything once it has filled the filters.
class Decimator
{
public:
    // One 2:1 stage: symmetric FIR with centre 0.5 and taps c[i] at offsets +-(2i + 1).
    struct HalfBand
    {
        std::vector<double> coefficients; // c[0..n-1]
        std::vector<double> mirrored;     // c[n-1] .. c[0], c[0] .. c[n-1]
        std::vector<double> evenHistory;  // ring of 2n stored twice
        std::vector<double> oddHistory;   // ring of 2n stored twice
        int position = 0;
        int length = 0; // 2n
        double lastPair[2] = {0.0, 0.0};
        double lastOutput = 0.0;
        int repeats = 0;
        // The dot product of the taps, on the widest vectors the processor has (chosen by design).
        using Dot = double (*)(const double*, const double*, int) noexcept;
        Dot dot = nullptr;

        // n taps per side, stop-band attenuation in dB.
        void design(int n, double attenuation);
        // Consumes the input pair (x[2m], x[2m+1]) and returns output m.
        double process(double a, double b) noexcept;
        // True when process(a, b) would return the last output and leave the state as it is.
        bool holds(double a, double b) const noexcept
        {
            return repeats > length && sameBits(a, lastPair[0]) && sameBits(b, lastPair[1]);
        }
        void reset() noexcept;
    };

    int stages = 0;
    std::vector<HalfBand> halfBands;
    std::vector<double> work;

    // 0..3 stages; all but the last with 12 taps per side at 100 dB, the last with lastTaps
    // (110 dB from 32 taps on).
    void setStages(int stages, int lastTaps);
    // Consumes 2^stages input samples, oldest first, and returns one.
    float process(const float* in) noexcept;
    // True when process(in) would return the last output and leave every stage as it is.
    bool holds(const float* in) const noexcept;
    void reset() noexcept;

    // Kaiser window shape parameter for a stop-band attenuation in dB.
    static double kaiserBeta(double attenuation) noexcept;
    // Modified Bessel function of order 0, by its power series.
    static double besselI0(double y) noexcept;
    // True when two values have the same bit pattern (so -0.0 and 0.0 differ, and a NaN equals itself).
    static bool sameBits(double a, double b) noexcept
    {
        std::uint64_t x, y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        return x == y;
    }
    // Attenuation the board designs a stage of n taps per side with.
    static double attenuationFor(int taps) noexcept { return taps >= 32 ? 110.0 : 100.0; }
};

} // namespace tr808
