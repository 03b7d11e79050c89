#pragma once

#include <cmath>
#include <random>

namespace tr808
{

/** Normal variates (mean 0, deviation 1) by the polar method, which makes two at a time and keeps the
    second for the next call. Written out so that a seeded engine gives the same variates with every
    standard library. The engine gives uniform 64-bit words. */
struct PolarNormal
{
    bool haveSaved = false;
    double saved = 0.0;

    template <typename Engine>
    double operator() (Engine& engine)
    {
        if (haveSaved)
        {
            haveSaved = false;
            return saved;
        }
        double u = 0.0, v = 0.0, s = 0.0;
        do
        {
            u = 2.0 * (double (engine()) * 0x1p-64) - 1.0;
            v = 2.0 * (double (engine()) * 0x1p-64) - 1.0;
            s = u * u + v * v;
        } while (s > 1.0 || s == 0.0);
        const double f = std::sqrt (-2.0 * std::log (s) / s);
        saved = v * f;
        haveSaved = true;
        return u * f;
    }
};

} // namespace tr808
