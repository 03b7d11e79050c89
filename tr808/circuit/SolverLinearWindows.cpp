#include "tr808/circuit/detail/SolverWindows.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tr808::circuit
{

namespace
{

using solver::kOpen;

/** The resistances, in units of an op-amp's pole resistance, that a slew port's current error is counted
    through: the port's own error stays a hundredth of the tolerance, which leaves room for the gain of the
    amplifier's feedback that carries it to the output. In the voices the margin could go: with no slew window
    at all every voice stays within the acceleration guard (the snare moves furthest, from 144 to 126 dB below
    itself), as linear runs end at other devices' windows before an op-amp slews. It stays for circuits where
    one slews within a run. */
constexpr double kSlewMargin = 100.0;

/** Window of one junction port: when it is off, a bound on the conducting side and one on the other side,
    where the tangent's slope, carried far from its point, errs by the tolerance; else a half-width within
    which the tangent's error stays below the tolerance. */
void junctionWindow (const solver::WindowSight& c, int q, double x, double e, double is, bool upper, double tol)
{
    const int n = c.portCount;
    const double r = std::max (0.001, -c.full.portByPort[static_cast<size_t> (q * n + q)]);
    const double threshold = e * std::log1p (tol / r / is);
    LinearModel& m = c.linear;
    const double current = is * std::expm1 (x / e);
    const double ip = std::max (0.0, current) + is;
    const double own = m.pointVoltages[static_cast<size_t> (q)];
    if (threshold > x)
    {
        // a distance u e below the point, the tangent errs by is e^(x/e) (u - 1 + e^-u), which stays below
        // tol / r for u = sqrt (2 k) and for u = k + 1 - e^-k, k = tol / (r is e^(x/e))
        const double scale = r * is * std::exp (x / e);
        const double k = scale > 0.0 ? tol / scale : kOpen;
        const double reach = k < kOpen ? e * std::max (std::sqrt (2.0 * k), k + 1.0 - std::exp (-k)) : kOpen;
        if (upper)
        {
            m.windowHigh[static_cast<size_t> (q)] = threshold;
            m.windowLow[static_cast<size_t> (q)] = own - reach;
        }
        else
        {
            m.windowLow[static_cast<size_t> (q)] = -threshold;
            m.windowHigh[static_cast<size_t> (q)] = own + reach;
        }
        return;
    }
    const double rp = 1.0 / (1.0 / r + ip / e);
    const double d = e * std::sqrt (2.0 * tol / (ip * rp));
    const double half = d < 1e-4 ? 1e-4 : std::min (e, d);
    m.windowLow[static_cast<size_t> (q)] = own - half;
    m.windowHigh[static_cast<size_t> (q)] = own + half;
}

/** Half-width of an OTA's bias and input windows: the output current gm ib tanh (vin / 2 Vt) is a product,
    so its tangent's error, about gm ib d^2 / Vt^2 for both ports d from the point (the cross term and both
    curvatures), times the output's own resistance, stays below the tolerance. */
double otaHalfWidth (const solver::WindowSight& c, int p, double bias, const Netlist::Model& model, double tol)
{
    const int n = c.portCount;
    const int q = p + 2;
    const double r = std::max (0.001, -c.full.portByPort[static_cast<size_t> (q * n + q)]);
    const double vt = CircuitDevices::kVt;
    const double ib = std::max (0.0, model.is * std::expm1 (bias / vt));
    const double swing = 1.1 * std::fabs (model.gm) * ib * r; // the output's voltage at full tanh, with margin
    return swing > 0.0 ? vt * std::sqrt (tol / swing) : kOpen;
}

void around (LinearModel& m, int q, double half)
{
    m.windowLow[static_cast<size_t> (q)] = m.pointVoltages[static_cast<size_t> (q)] - half;
    m.windowHigh[static_cast<size_t> (q)] = m.pointVoltages[static_cast<size_t> (q)] + half;
}

/** A comparator whose inputs both sit above vcm, where the input stage holds them at vcm: its decision is
    then fixed by vos alone, whatever it is. The inputs' windows reach down to where the held level may have
    moved by so little that the output current, times the output's own resistance, errs by at most the
    tolerance (output within w of its point); false when no such window contains the inputs. The held level
    nears vcm exponentially, so the budget moves the window's low edge only by its logarithm: a budget a thousand
    times larger changes no voice. */
bool inputsHeldAtVcm (const solver::WindowSight& c, int p, const Netlist::Model& model, double tol)
{
    LinearModel& m = c.linear;
    const int n = c.portCount;
    const int q = p + 2;
    const double u0 = m.pointVoltages[static_cast<size_t> (p)], u1 = m.pointVoltages[static_cast<size_t> (p) + 1];
    if (! (u0 > model.vcm && u1 > model.vcm))
        return false;
    const double r = std::max (0.001, -c.full.portByPort[static_cast<size_t> (q * n + q)]);
    const double gmax =
        (std::fabs (m.pointVoltages[static_cast<size_t> (q)]) + solver::switches.linWindow) / model.vsat;
    // a shift d of the inputs' difference moves the output current by at most isink gmax d / (2 vg)
    const double budget = tol * model.vg / (model.isink * gmax * r);
    if (! (budget > 0.0) || ! std::isfinite (budget))
        return false;
    constexpr double kKnee = 0.05; // the input stage's knee width
    constexpr double kSpan = 1.0;  // volts the inputs may rise above their points
    // within [low, u + kSpan] an input's held level lies within kKnee e^((vcm - low) / kKnee) of vcm, and the
    // tangent's slope, e^((vcm - u) / kKnee) at most, adds its share over the window
    const double low = model.vcm - kKnee * std::log (0.25 * budget / kKnee);
    const double reach = kKnee * std::exp ((model.vcm - low) / kKnee);
    for (int k = 0; k < 2; ++k)
    {
        const double u = k == 0 ? u0 : u1;
        const double slope = std::exp ((model.vcm - u) / kKnee);
        if (! (u > low) || 2.0 * reach + slope * std::max (kSpan, u - low) > budget)
            return false;
        m.windowLow[static_cast<size_t> (p + k)] = low;
        m.windowHigh[static_cast<size_t> (p + k)] = u + kSpan;
    }
    return true;
}

/** Port q's window [-bound, bound] of a block that is linear inside it; false, said on request, when the
    port is beyond it already (the block is `doing` so). */
bool withinBound (const solver::WindowSight& c, int q, double bound, const char* block, const char* doing)
{
    LinearModel& m = c.linear;
    if (std::fabs (m.pointVoltages[static_cast<size_t> (q)]) >= bound)
    {
        if (solver::switches.linDebug)
            std::fprintf (stderr, "linear %s: %s at port %d %s\n", c.name.c_str(), block, q, doing);
        return false;
    }
    m.windowLow[static_cast<size_t> (q)] = -bound;
    m.windowHigh[static_cast<size_t> (q)] = bound;
    return true;
}

/** Window of an op-amp's slew port, is tanh (x) with x = gm v / is, its tangent's current error counted
    through kSlewMargin times the pole's resistance 1 / gm. Near the origin the tangent errs by about is x^3 / 3
    anywhere in [-bound, bound]; a point beyond it (the op-amp slewing) gets a window around it where the
    tangent errs by at most is (a d^2 + d^3 / 3), with a = |tanh (x)| (1 - tanh (x)^2), half the curvature,
    and 2 the largest third derivative. */
void slewWindow (const solver::WindowSight& c, int q, const Netlist::Model& model, double tol)
{
    LinearModel& m = c.linear;
    const double s = model.is / model.gm;
    const double k = tol / (s * kSlewMargin); // the current error's budget over is
    const double bound = s * std::cbrt (3.0 * k);
    const double own = m.pointVoltages[static_cast<size_t> (q)];
    if (std::fabs (own) < bound)
    {
        m.windowLow[static_cast<size_t> (q)] = -bound;
        m.windowHigh[static_cast<size_t> (q)] = bound;
        return;
    }
    const double t = std::tanh (own / s);
    const double a = std::fabs (t) * (1.0 - t * t);
    const double d = a > 0.0 ? std::min (std::cbrt (1.5 * k), std::sqrt (0.5 * k / a)) : std::cbrt (3.0 * k);
    around (m, q, s * d);
}

} // namespace

namespace solver
{

bool deviceWindows (const solver::WindowSight& c, const CircuitDevices::Device& d, double tol)
{
    LinearModel& m = c.linear;
    const double w = solver::switches.linWindow;
    const double vt = CircuitDevices::kVt;
    {
        const Netlist::Model& model = d.model;
        const int p = d.firstPort;
        const double pol = d.polarity;
        auto volts = [&] (int k) { return m.pointVoltages[static_cast<size_t> (p + k)]; };
        switch (model.type)
        {
            case DeviceKind::diode:
                junctionWindow (c, p, volts (0), model.n * vt, model.is, true, tol);
                break;
            case DeviceKind::npn:
            case DeviceKind::pnp:
                junctionWindow (c, p, pol * volts (0), model.nf * vt, model.is, pol > 0.0, tol);
                junctionWindow (c, p + 1, pol * volts (1), model.nr * vt, model.is, pol > 0.0, tol);
                break;
            case DeviceKind::njf:
            case DeviceKind::pjf:
                if (model.vto > pol * volts (0) && model.vto > pol * volts (1))
                {
                    const double edge = std::min (model.n * vt * std::log1p (1e-10 / model.is), model.vto);
                    for (int k = 0; k < 2; ++k)
                    {
                        if (pol > 0.0)
                            m.windowHigh[static_cast<size_t> (p + k)] = edge;
                        else
                            m.windowLow[static_cast<size_t> (p + k)] = -edge;
                    }
                }
                else
                {
                    around (m, p, w);
                    around (m, p + 1, w);
                }
                break;
            case DeviceKind::ota:
            {
                const double t = vt * std::log1p (1e-10 / model.is);
                if (t > volts (0))
                    m.windowHigh[static_cast<size_t> (p)] = t;
                else
                {
                    junctionWindow (c, p, volts (0), vt, model.is, true, tol);
                    const double half = otaHalfWidth (c, p, volts (0), model, tol);
                    m.windowLow[static_cast<size_t> (p)] = std::max (m.windowLow[static_cast<size_t> (p)],
                                                                     m.pointVoltages[static_cast<size_t> (p)] - half);
                    m.windowHigh[static_cast<size_t> (p)] = std::min (m.windowHigh[static_cast<size_t> (p)],
                                                                      m.pointVoltages[static_cast<size_t> (p)] + half);
                    around (m, p + 1, std::min (w, half));
                }
                break;
            }
            case DeviceKind::comparator:
            {
                const double vd = std::min (volts (0), model.vcm) - std::min (volts (1), model.vcm) + model.vos;
                const double margin = std::fabs (vd) - 20.0 * model.vg;
                const bool decided = 2.0 * w < margin && std::fabs (volts (0) - model.vcm) >= 0.5
                                     && std::fabs (volts (1) - model.vcm) >= 0.5;
                if (! decided && inputsHeldAtVcm (c, p, model, tol))
                {
                    around (m, p + 2, w);
                    break;
                }
                if (! decided)
                {
                    if (solver::switches.linDebug)
                        std::fprintf (stderr, "linear %s: comparator at port %d undecided (vd %.4g, in %.4g %.4g)\n",
                                      c.name.c_str(), p, vd, volts (0), volts (1));
                    return false;
                }
                around (m, p, margin * 0.5);
                around (m, p + 1, margin * 0.5);
                if (vd < 0.0)
                    around (m, p + 2, w);
                break;
            }
            case DeviceKind::outputLimiter:
                if (! withinBound (c, p, (model.vsat - 1.5) / model.gm, "limiter", "clipping"))
                    return false;
                break;
            case DeviceKind::slewLimiter:
                slewWindow (c, p, model, tol);
                break;
        }
    }
    return true;
}

bool windows (const solver::WindowSight& c, double tol)
{
    for (const CircuitDevices::Device& d : c.devices.all)
        if (! deviceWindows (c, d, tol))
            return false;
    return true;
}

} // namespace solver

} // namespace tr808::circuit
