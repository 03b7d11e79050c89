#include "Circuit.h"

#include <cmath>
#include <cstdlib>

namespace tr808::circuit
{

double Circuit::defaultTolerance()
{
    static const double value = [] {
        constexpr double fallback = 1e-5;
        const char* text = std::getenv ("TR808_TOL");
        if (text == nullptr)
            return fallback;
        const double v = std::atof (text);
        return (std::isfinite (v) && v > 0.0) ? v : fallback;
    }();
    return value;
}

} // namespace tr808::circuit
