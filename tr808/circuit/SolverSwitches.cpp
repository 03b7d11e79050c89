#include "tr808/circuit/detail/SolverSwitches.h"

#include <cmath>
#include <cstdlib>

namespace tr808::circuit::solver
{

namespace
{

double positiveOr (const char* text, double fallback)
{
    if (text == nullptr)
        return fallback;
    const double value = std::atof (text);
    return (std::isfinite (value) && value > 0.0) ? value : fallback;
}

Switches fromEnvironment()
{
    return readSwitches ([] (const char* name) -> const char* { return std::getenv (name); });
}

} // namespace

Switches readSwitches (const std::function<const char* (const char*)>& lookup)
{
    Switches s;
    if (const char* t = lookup ("TR808_LINWINDOW"))
        s.linWindow = std::atof (t);
    s.linTolerance = positiveOr (lookup ("TR808_LINTOL"), s.linTolerance);
    s.linOff = lookup ("TR808_NOLINEAR") != nullptr;
    s.checkJac = lookup ("TR808_CHECKJAC") != nullptr;
    if (const char* t = lookup ("TR808_TRACE"))
        s.trace = std::atoi (t);
    s.nyquist = lookup ("TR808_NYQ") != nullptr;
    s.failDebug = lookup ("TR808_FAILDEBUG") != nullptr;
    s.linDebug = lookup ("TR808_LINDEBUG") != nullptr;
    s.noJump = lookup ("TR808_NOJUMP") != nullptr;
    if (const char* t = lookup ("TR808_PLAIN"))
        s.plainPorts = std::atoi (t);
    s.chordRatio = positiveOr (lookup ("TR808_CHORD"), s.chordRatio);
    s.tolerance = positiveOr (lookup ("TR808_TOL"), s.tolerance);
    s.dcDebug = lookup ("TR808_DEBUG") != nullptr;
    s.cellOff = lookup ("TR808_NOCELL") != nullptr;
    s.reference = lookup ("TR808_REFERENCE") != nullptr;
    return s;
}

Switches switches = fromEnvironment();

} // namespace tr808::circuit::solver
