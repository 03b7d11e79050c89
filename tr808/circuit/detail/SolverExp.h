#pragma once

// The exponential of the device equations. One kernel serves plain doubles and lanes of doubles, with
// separate multiplies and adds in one order, so every instruction set gives the same bits. Internal to
// the solver.

#include <cstdint>
#include <cstring>

namespace tr808::circuit::solver
{

/** 2^(j/32) for j in [0, 32): the rounded value, and what it misses. */
inline constexpr double kExpStepHi[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
    0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
    0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
    0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
    0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
    0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
    0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};
inline constexpr double kExpStepLo[32] = {
    0.0, 0x1.d73e2a475b465p-55, 0x1.8a62e4adc610bp-54, -0x1.6c51039449b3ap-54,
    -0x1.19041b9d78a76p-55, 0x1.e016e00a2643cp-54, 0x1.9b07eb6c70573p-54, 0x1.612e8afad1255p-55,
    0x1.6f46ad23182e4p-55, -0x1.63aeabf42eae2p-54, 0x1.ada0911f09ebcp-55, 0x1.89b7a04ef80d0p-59,
    0x1.d4397afec42e2p-56, -0x1.07abe1db13cadp-55, 0x1.6324c054647adp-54, -0x1.383c17e40b497p-54,
    -0x1.bdd3413b26456p-54, -0x1.16e4786887a99p-55, -0x1.41577ee04992fp-55, -0x1.d4c1dd41532d8p-54,
    0x1.6e9f156864b27p-54, -0x1.75fc781b57ebcp-57, 0x1.c7c46b071f2bep-56, -0x1.d2f6edb8d41e1p-54,
    0x1.7a1cd345dcc81p-54, -0x1.5584f7e54ac3bp-56, 0x1.11065895048ddp-55, 0x1.503cbd1e949dbp-56,
    0x1.2ed02d75b3707p-55, -0x1.1a5cd4f184b5cp-54, -0x1.e9c23179c2893p-54, 0x1.9d3e12dd8a18bp-54,
};

constexpr double kExp80 = 5.54062238439351e34;

template <typename To, typename From>
inline __attribute__ ((always_inline)) To sameBits (From from)
{
    static_assert (sizeof (To) == sizeof (From));
    To to;
    std::memcpy (&to, &from, sizeof to);
    return to;
}

/** e^x for |x| <= 700 (beyond, the scaled table values leave the normal range); NaN gives NaN. x = (32 m + j) ln2/32
    + r with |r| <= ln2/64; e^r - 1 by its Taylor polynomial to r^6, then 2^m 2^(j/32) (1 + (e^r - 1)) with
    the table's low part added in before the last rounding. D is double or a vector of doubles, U the
    unsigned 64-bit integers of the same shape. */
template <typename D, typename U>
inline __attribute__ ((always_inline)) D expKernel (D x)
{
    constexpr double shifter = 0x1.8p52; // adding it rounds to an integer held in the low mantissa bits
    constexpr double stepsPerLn2 = 0x1.71547652b82fep+5;
    constexpr double stepHi = 0x1.62e42fefa0000p-6; // ln2/32 in 37 bits: k stepHi is exact for |k| < 2^16
    constexpr double stepLo = 0x1.cf79abc9e3b3ap-45;
    const D t = x * stepsPerLn2 + shifter;
    const U k = sameBits<U> (t) - sameBits<std::uint64_t> (shifter);
    const D kd = t - shifter;
    const D r1 = x - kd * stepHi; // exact
    const D r2 = kd * stepLo;
    const D r = r1 - r2;
    const D rr = r * r; // the polynomial in pairs of terms, for a short dependency chain
    const D p = (r + rr * (1.0 / 2 + r * (1.0 / 6))) + (rr * rr) * ((1.0 / 24 + r * (1.0 / 120)) + rr * (1.0 / 720));
    const U j = k & 31u;
    D hi {}, lo {};
    if constexpr (sizeof (D) == sizeof (double))
    {
        hi = kExpStepHi[j];
        lo = kExpStepLo[j];
    }
    else
    {
        for (int l = 0; l < int (sizeof (D) / sizeof (double)); ++l)
        {
            hi[l] = kExpStepHi[j[l]];
            lo[l] = kExpStepLo[j[l]];
        }
    }
    // Scaling by a power of two is exact: done on the table values, off the polynomial's path.
    const D scale = sameBits<D> (((k - j) << 47) + (std::uint64_t (1023) << 52));
    const D scaledHi = hi * scale;
    return scaledHi + (lo * scale + scaledHi * p);
}

/** e^x for |x| <= 700, within about half an ulp. */
inline double exponential (double x)
{
    return expKernel<double, std::uint64_t> (x);
}

/** Value and slope of the limited exponential. */
struct LimitedExp
{
    double value;
    double slope;
};

/** e^x with a tangent above 80 and 0 below -40; `slope` is its derivative. */
inline LimitedExp limitedExp (double x)
{
    if (x > 80.0)
        return { kExp80 * (x - 80.0 + 1.0), kExp80 };
    if (x < -40.0)
        return { 0.0, 0.0 };
    const double e = exponential (x);
    return { e, e };
}

} // namespace tr808::circuit::solver
