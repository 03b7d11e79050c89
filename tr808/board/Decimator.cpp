/*
 * Halves the sample rate once per stage by running pairs of samples through a chain of half-band
 * filters. setStages designs the filters and allocates their buffers, and must come before
 * process, which then works in place without allocating. Each stage keeps its own history and
 * counts identical input pairs, so that a settled stage can return its last output without
 * filtering. holds reads the same counters to tell whether a whole block would change nothing.
 */
#include "tr808/board/Decimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace tr808
{

namespace
{
// Dot product of two contiguous runs whose length is a multiple of 8; eight partial sums keep
// the additions independent. Each instruction set below compiles this body: every partial sum takes
// the same multiplies and adds in the same order, so all give the same bits.
inline __attribute__((always_inline)) double dot8Body(const double* a, const double* b, int n) noexcept
{
    double s[8] = {};
    for (int k = 0; k < n; k += 8)
        for (int j = 0; j < 8; ++j)
            s[j] += a[k + j] * b[k + j];
    return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
}

double dot8(const double* a, const double* b, int n) noexcept
{
    return dot8Body(a, b, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The body has to be inlined here to be compiled for AVX2. The target leaves out FMA, since a
// fused multiply-add rounds once instead of twice and could change the result's bits.
__attribute__((target("avx2"))) double dot8Avx2(const double* a, const double* b, int n) noexcept
{
    return dot8Body(a, b, n);
}

Decimator::HalfBand::Dot widestDot8() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? dot8Avx2 : dot8;
}
#else
Decimator::HalfBand::Dot widestDot8() noexcept
{
    return dot8;
}
#endif
} // namespace

double Decimator::kaiserBeta(double attenuation) noexcept
{
    if (attenuation > 50.0)
        return 0.1102 * (attenuation - 8.7);
    if (attenuation >= 21.0)
        return 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
    return 0.0; // below 21 dB the plain rectangular window is enough
}

double Decimator::besselI0(double y) noexcept
{
    double term = 1.0;
    double sum = 1.0;
    // Each pass multiplies the term by (y / j) squared, so no factorial is formed that could
    // overflow. For y = 2 the terms run 1, 1, 0.25, 0.0278 and the sum nears 2.2796.
    for (int j = 2; j <= 98; j += 2)
    {
        const double q = y / j;
        term *= q * q;
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

void Decimator::HalfBand::design(int n, double attenuation)
{
    n = std::max(n, 1);
    const double beta = kaiserBeta(attenuation);
    const double i0Beta = besselI0(beta);
    coefficients.assign(static_cast<size_t>(n), 0.0);
    double s = 0.5;
    for (int i = 0; i < n; ++i)
    {
        // Only odd offsets are stored because the sinc is zero at the even ones apart from the
        // centre. The largest k is 2n - 1, so x stays below 1 and the window does not reach its
        // edge.
        const int k = 2 * i + 1;
        const double x = double(k) / (2.0 * n);
        const double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - x * x))) / i0Beta;
        coefficients[static_cast<size_t>(i)] = w * std::sin(k * std::numbers::pi / 2.0) / (k * std::numbers::pi);
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += coefficients[static_cast<size_t>(i)];
    s += 2.0 * sum;
    for (double& c : coefficients)
        c /= s;

    mirrored.resize(static_cast<size_t>(2 * n));
    for (int i = 0; i < n; ++i)
    {
        mirrored[static_cast<size_t>(n - 1 - i)] = coefficients[static_cast<size_t>(i)];
        mirrored[static_cast<size_t>(n + i)] = coefficients[static_cast<size_t>(i)];
    }
    evenHistory.assign(static_cast<size_t>(4 * n), 0.0);
    oddHistory.assign(static_cast<size_t>(4 * n), 0.0);
    length = 2 * n;
    position = 0;
    repeats = 0;
    dot = widestDot8();
}

double Decimator::HalfBand::process(double a, double b) noexcept
{
    if (sameBits(a, lastPair[0]) && sameBits(b, lastPair[1]))
    {
        // The rings are full of this pair after length pushes, so from then on the ring position
        // no longer affects the sum. With n = 32, filtering stops at the 66th identical pair in a
        // row.
        if (repeats > length)
            return lastOutput;
        ++repeats;
    }
    else
    {
        lastPair[0] = a;
        lastPair[1] = b;
        repeats = 1;
    }

    double* even = evenHistory.data();
    double* odd = oddHistory.data();
    // Writing each value twice, length apart, leaves the last length values contiguous from
    // position on, oldest first, so the dot product never has to wrap.
    even[position] = a;
    even[position + length] = a;
    odd[position] = b;
    odd[position + length] = b;
    if (++position == length)
        position = 0;

    const int n = length / 2;
    // The centre tap falls on an odd sample and the other taps on even ones. Index n - 1 is x[2m -
    // 2n + 1], midway between the even samples that both innermost taps read.
    double out = 0.5 * odd[position + n - 1];
    // The vector routine takes whole groups of eight: 12 taps per side give length 24 and use it,
    // 10 give 20 and take the plain loop.
    if (length % 8 == 0 && dot != nullptr)
        out += dot(mirrored.data(), even + position, length);
    else
        for (int k = 0; k < length; ++k)
            out += mirrored[static_cast<size_t>(k)] * even[position + k];
    lastOutput = out;
    return out;
}

void Decimator::HalfBand::reset() noexcept
{
    std::fill(evenHistory.begin(), evenHistory.end(), 0.0);
    std::fill(oddHistory.begin(), oddHistory.end(), 0.0);
    // lastPair may stay, because with repeats at zero the next pair is filtered whether it matches
    // or not, and the count then stands at 1.
    position = 0;
    repeats = 0;
}

void Decimator::setStages(int count, int lastTaps)
{
    stages = std::clamp(count, 0, 3);
    halfBands.assign(static_cast<size_t>(stages), HalfBand{});
    for (int i = 0; i < stages; ++i)
    {
        const bool last = i == stages - 1;
        // Early stages can do with few taps, as their transition band may be wide; the last stage
        // sets the final band edge.
        const int taps = last ? lastTaps : 12;
        halfBands[static_cast<size_t>(i)].design(taps, last ? attenuationFor(taps) : 100.0);
    }
    work.assign(static_cast<size_t>(1) << stages, 0.0);
}

float Decimator::process(const float* in) noexcept
{
    if (stages == 0)
        return in[0];
    if (stages == 1)
        return float(halfBands[0].process(in[0], in[1]));
    int count = 1 << stages;
    double* w = work.data();
    for (int i = 0; i < count; ++i)
        w[i] = in[i];
    for (HalfBand& stage : halfBands)
    {
        count /= 2;
        // Writing in place works because slot i is never ahead of the pair 2i, 2i + 1 being read.
        // Three stages shrink 8 samples to 4, 2 and 1.
        for (int i = 0; i < count; ++i)
            w[i] = stage.process(w[2 * i], w[2 * i + 1]);
    }
    return float(w[0]);
}

bool Decimator::holds(const float* in) const noexcept
{
    const int count = 1 << stages;
    for (int i = 1; i < count; ++i)
        if (!sameBits(in[i], in[0]))
            return false;
    double x = in[0];
    for (const HalfBand& stage : halfBands)
    {
        if (!stage.holds(x, x))
            return false;
        // A settled stage repeats its last output for each pair, so the next stage would see that
        // value twice; one stage still filling makes the answer false.
        x = stage.lastOutput;
    }
    return true;
}

void Decimator::reset() noexcept
{
    for (HalfBand& stage : halfBands)
        stage.reset();
}

} // namespace tr808
