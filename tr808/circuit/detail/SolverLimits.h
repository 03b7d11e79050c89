#pragma once

// Per-port step limiting of the Newton iteration and the start-guess predictor, on plain values.
// Internal to the solver.

#include "tr808/circuit/Netlist.h"

#include <cmath>

namespace tr808::circuit::solver
{

/** Junction voltage limiting in the junction's own orientation: from x0 toward x, with the
    junction voltage a (n Vt) and the critical voltage b. A critical voltage that is not a
    positive number (a junction with an oversized or broken saturation current) limits nothing. */
inline double limitJunction (double x0, double x, double a, double b)
{
    if (! (b > 0.0))
        return x;
    if (x < -1.0 && x0 > 0.5 * b)
        return -1.0;
    if (x <= b || std::fabs (x - x0) <= 2.0 * a)
        return x;
    if (x0 > 0.0)
    {
        const double t = (x - x0) / a + 1.0;
        return t > 0.0 ? a * std::log (t) + x0 : b;
    }
    return a * std::log (x / a);
}

/** Clamp of a scaled tanh argument: a step that starts inside [-4, 4] stops at the edge it
    crosses; one from beyond one edge to beyond the other lands on 0. */
inline double limitClamp (double v, double dv, double scale)
{
    double x = (v + dv) * scale;
    const double x0 = v * scale;
    if (std::fabs (x) > 4.0)
    {
        if (std::fabs (x0) < 4.0)
            x = x > 0.0 ? 4.0 : -4.0;
        else if (x0 * x < 0.0)
            x = 0.0;
    }
    return x / scale;
}

/** Sign guard of a comparator output: a positive voltage does not jump below zero at once. */
inline double limitSign (double v, double dv)
{
    const double u = v + dv;
    return (v > 0.0 && u < 0.0) ? 0.1 * v : u;
}

/** Start guess of one port from its last two full-step voltages; vt and vcrit are a junction's. */
inline double predictPort (PortKind kind, double last, double older, double vt, double vcrit, double sign)
{
    if (kind == PortKind::plain)
        return 2.0 * last - older;
    if (kind != PortKind::junction)
        return last;
    const double o = sign * (2.0 * last - older);
    const double h = sign * last;
    double r = o;
    if (! (vcrit > 0.0)) // no usable critical voltage: plain extrapolation
        r = o;
    else if (o < -1.0 && h > 0.5 * vcrit)
        r = -1.0;
    else if (o > vcrit && std::fabs (o - h) > 2.0 * vt)
    {
        if (h > 0.0)
        {
            const double w = (o - h) / vt + 1.0;
            r = w > 0.0 ? h + vt * std::log (w) : vcrit;
        }
        else
            r = vt * std::log (o / vt);
    }
    return sign * r;
}

} // namespace tr808::circuit::solver
