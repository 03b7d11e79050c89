#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Lu.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "tr808/circuit/detail/SolverColumns.h"
#include "tr808/circuit/detail/SolverDevices.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tr808::circuit
{

namespace
{

constexpr double kOpen = 1e30;
/** The most ports one device has. */
constexpr int kMaxDevicePorts = 3;
/** Attempts within one sample to replace the tangents of the devices whose ports left their windows. */
constexpr int kRetangentTries = 3;
/** Volts an op-amp's slew port may lie beyond its window for a run with moving inputs to replace its tangent. */
constexpr double kMovingReach = 1e-3;
/** Tangents replaced within one linear run before the run ends for a fresh linearisation, which bounds
    the rounding the rank updates add up (about 1e-11 of an entry after 64). */
constexpr int kMaxRetangents = 256;
/** The share of the linear tolerance that one device's tangent error may take in a run that replaces
    tangents. */
constexpr double kWindowShare = 0.3;
/** The resistances, in units of an op-amp's pole resistance, that a slew port's current error is counted
    through: the port's own error stays a hundredth of the tolerance, which leaves room for the gain of the
    amplifier's feedback that carries it to the output. */
constexpr double kSlewMargin = 100.0;
/** The share of a port's sum of magnitudes (and of a volt) that the bound leaves for the rounding of the
    port's sum, far above a double's rounding of a few dozen terms. */
constexpr double kBoundGuard = 1e-12;

/** Window of one junction port: when it is off, a bound on the conducting side and one on the other side,
    where the tangent's slope, carried far from its point, errs by the tolerance; else a half-width within
    which the tangent's error stays below the tolerance. */
void junctionWindow (CircuitCore& c, int q, double x, double e, double is, bool upper, double tol)
{
    const int n = c.sizes.portCount;
    const double r = std::max (0.001, -c.matrix.levels[0][0].portByPort[static_cast<size_t> (q * n + q)]);
    const double threshold = e * std::log1p (tol / r / is);
    CircuitCore::Linear& m = c.linear;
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
double otaHalfWidth (const CircuitCore& c, int p, double bias, const Netlist::Model& model, double tol)
{
    const int n = c.sizes.portCount;
    const int q = p + 2;
    const double r = std::max (0.001, -c.matrix.levels[0][0].portByPort[static_cast<size_t> (q * n + q)]);
    const double vt = CircuitCore::kVt;
    const double ib = std::max (0.0, model.is * std::expm1 (bias / vt));
    const double swing = 1.1 * std::fabs (model.gm) * ib * r; // the output's voltage at full tanh, with margin
    return swing > 0.0 ? vt * std::sqrt (tol / swing) : kOpen;
}

void around (CircuitCore::Linear& m, int q, double half)
{
    m.windowLow[static_cast<size_t> (q)] = m.pointVoltages[static_cast<size_t> (q)] - half;
    m.windowHigh[static_cast<size_t> (q)] = m.pointVoltages[static_cast<size_t> (q)] + half;
}

/** A comparator whose inputs both sit above vcm, where the input stage holds them at vcm: its decision is
    then fixed by vos alone, whatever it is. The inputs' windows reach down to where the held level may have
    moved by so little that the output current, times the output's own resistance, errs by at most the
    tolerance (output within w of its point); false when no such window contains the inputs. */
bool inputsHeldAtVcm (CircuitCore& c, int p, const Netlist::Model& model, double tol)
{
    CircuitCore::Linear& m = c.linear;
    const int n = c.sizes.portCount;
    const int q = p + 2;
    const double u0 = m.pointVoltages[static_cast<size_t> (p)], u1 = m.pointVoltages[static_cast<size_t> (p) + 1];
    if (! (u0 > model.vcm && u1 > model.vcm))
        return false;
    const double r = std::max (0.001, -c.matrix.levels[0][0].portByPort[static_cast<size_t> (q * n + q)]);
    const double gmax = (std::fabs (m.pointVoltages[static_cast<size_t> (q)]) + solver::switches.linWindow) / model.vsat;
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
bool withinBound (CircuitCore& c, int q, double bound, const char* block, const char* doing)
{
    CircuitCore::Linear& m = c.linear;
    if (std::fabs (m.pointVoltages[static_cast<size_t> (q)]) >= bound)
    {
        if (solver::switches.linDebug)
            std::fprintf (stderr, "linear %s: %s at port %d %s\n", c.settings.name.c_str(), block, q, doing);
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
void slewWindow (CircuitCore& c, int q, const Netlist::Model& model, double tol)
{
    CircuitCore::Linear& m = c.linear;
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

/** The validity windows of one device's ports around its tangent point; false when the device is outside
    its linear regime. */
bool deviceWindows (CircuitCore& c, const CircuitCore::Device& d, double tol)
{
    CircuitCore::Linear& m = c.linear;
    const double w = solver::switches.linWindow;
    const double vt = CircuitCore::kVt;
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
                    m.windowLow[static_cast<size_t> (p)] = std::max (m.windowLow[static_cast<size_t> (p)], m.pointVoltages[static_cast<size_t> (p)] - half);
                    m.windowHigh[static_cast<size_t> (p)] = std::min (m.windowHigh[static_cast<size_t> (p)], m.pointVoltages[static_cast<size_t> (p)] + half);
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
                                      c.settings.name.c_str(), p, vd, volts (0), volts (1));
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

/** The validity windows of every port for tangent errors up to `tol`; false when a device is outside its
    linear regime. */
bool windows (CircuitCore& c, double tol)
{
    for (const CircuitCore::Device& d : c.devices.all)
        if (! deviceWindows (c, d, tol))
            return false;
    return true;
}

void refuse (CircuitCore::Linear& m)
{
    m.countdown = m.backoff;
    m.backoff = 2 * m.backoff < 4096 ? 2 * m.backoff : 4096;
}

bool allFinite (const std::vector<double>& values)
{
    for (const double x : values)
        if (! std::isfinite (x))
            return false;
    return true;
}

} // namespace

void CircuitCore::reserveLinear()
{
    Linear& m = linear;
    const size_t np = static_cast<size_t> (sizes.portCount), nc = static_cast<size_t> (sizes.capCount), nout = static_cast<size_t> (sizes.outputCount);
    const size_t nin = static_cast<size_t> (sizes.sourceCount - sizes.constantSourceCount);
    const size_t rows = static_cast<size_t> (history.ringPortColumn) + np;
    const size_t stride = rows + rows % 2;
    for (std::vector<double>* v : { &m.pointVoltages, &m.pointCurrents, &m.windowLow, &m.windowHigh, &m.currentOffset,
                                    &m.portBase, &m.currentBase, &m.latestPorts })
        v->reserve (np);
    m.solveScratch.reserve (np * (nc + nin + 1));
    m.reducedPivots.reserve (np);
    m.pointConductance.reserve (np * np);
    m.reducedLu.reserve (np * np);
    m.portFromCaps.reserve (np * nc);
    m.currentFromCaps.reserve (np * nc);
    m.portFromInputs.reserve (np * nin);
    m.currentFromInputs.reserve (np * nin);
    m.capFromCaps.reserve (nc * nc);
    m.capFromInputs.reserve (nc * nin);
    m.capBase.reserve (nc);
    m.outputFromCaps.reserve (nout * nc);
    m.outputFromInputs.reserve (nout * nin);
    m.outputBase.reserve (nout);
    m.stepColumns.data.reserve (stride * (nc + nin));
    m.stepOffset.reserve (stride);
    m.heldOffset.reserve (stride);
    m.heldInputs.reserve (nin);
    m.loadedTransfer.reserve (np * np);
    m.portResponse.reserve (np);
    m.response.reserve (stride * kMaxDevicePorts);
    m.shift.reserve (kMaxDevicePorts * (nc + nin + 1 + np));
    m.boundFrom.reserve (nc);
    m.boundWeight.reserve (nc);
    m.boundScratch.reserve (stride - static_cast<size_t> (history.ringPortColumn));
}

void CircuitCore::fillLinearPorts()
{
    Linear& m = linear;
    if (! m.portsStale)
        return;
    m.portsStale = false;
    const int ports0 = history.ringPortColumn, stride = m.stepColumns.stride;
    solver::columnProduct (history.capRing.data() + history.ringCurrent * history.ringStride + ports0, m.heldOffset.data() + ports0,
                           m.stepColumns.data.data() + ports0, stride, stride - ports0,
                           { history.capRing.data() + history.ringPrevious * history.ringStride, sizes.capCount });
}

namespace
{

/** The sizes linearize works with. */
struct LinearSizes
{
    size_t ports, caps, outputs, sources, constants, inputs;

    explicit LinearSizes (const CircuitCore& c)
        : ports (static_cast<size_t> (c.sizes.portCount)), caps (static_cast<size_t> (c.sizes.capCount)), outputs (static_cast<size_t> (c.sizes.outputCount)),
          sources (static_cast<size_t> (c.sizes.sourceCount)), constants (static_cast<size_t> (c.sizes.constantSourceCount)),
          inputs (static_cast<size_t> (c.sizes.sourceCount - c.sizes.constantSourceCount))
    {
    }
};

/** The devices' currents and Jacobian at the present port voltages; false when any of it is not finite. */
bool operatingPoint (CircuitCore& c, const LinearSizes& z)
{
    CircuitCore::Linear& m = c.linear;
    m.pointVoltages = c.history.portVoltages;
    m.pointCurrents.assign (z.ports, 0.0);
    m.pointConductance.assign (z.ports * z.ports, 0.0);
    c.deviceCurrents (m.pointVoltages.data(), m.pointCurrents.data(), m.pointConductance.data());
    return allFinite (m.pointVoltages) && allFinite (m.pointCurrents) && allFinite (m.pointConductance);
}

/** I - P J, built device by device (J is block-diagonal) and factorised; false when it is singular. */
bool factorLoop (CircuitCore& c, const LinearSizes& z)
{
    CircuitCore::Linear& m = c.linear;
    const size_t np = z.ports;
    const std::vector<double>& transfer = c.matrix.levels[0][0].portByPort;
    const std::vector<double>& jac = m.pointConductance;
    m.reducedLu.resize (np * np);
    for (const CircuitCore::Device& d : c.devices.all)
        for (int e = 0; e < d.portCount; ++e)
        {
            const size_t j = static_cast<size_t> (d.firstPort + e);
            for (size_t r = 0; r < np; ++r)
            {
                double s = r == j ? 1.0 : 0.0;
                for (int f = 0; f < d.portCount; ++f)
                {
                    const size_t k = static_cast<size_t> (d.firstPort + f);
                    s -= transfer[r * np + k] * jac[k * np + j];
                }
                m.reducedLu[r * np + j] = s;
            }
        }
    m.reducedPivots.assign (np, 0);
    return luDecompose (m.reducedLu.data(), (int) np, m.reducedPivots.data());
}

/** The tangent's constant current: i0 - J v0. */
void currentOffset (CircuitCore::Linear& m, const LinearSizes& z)
{
    const size_t np = z.ports;
    m.currentOffset.assign (np, 0.0);
    for (size_t r = 0; r < np; ++r)
    {
        double s = m.pointCurrents[r];
        for (size_t j = 0; j < np; ++j)
            s -= m.pointConductance[r * np + j] * m.pointVoltages[j];
        m.currentOffset[r] = s;
    }
}

/** The port voltages per history current, per input and with both at zero: the level's port maps through
    the factorised loop. */
void portMaps (CircuitCore& c, const LinearSizes& z)
{
    CircuitCore::Linear& m = c.linear;
    const CircuitCore::Level& t = c.matrix.levels[0][0];
    const size_t np = z.ports, nc = z.caps, nin = z.inputs, ns = z.sources, nk = z.constants;
    // every right-hand side side by side (history currents, inputs, the constant part), solved at once
    const size_t width = nc + nin + 1;
    m.solveScratch.resize (np * width);
    double* sides = m.solveScratch.data();
    for (size_t r = 0; r < np; ++r)
    {
        double* row = sides + r * width;
        for (size_t j = 0; j < nc; ++j)
            row[j] = t.portByCap[r * nc + j];
        for (size_t j = 0; j < nin; ++j)
            row[nc + j] = t.portBySource[r * ns + nk + j];
        double s = t.portOffset[r];
        for (size_t j = 0; j < np; ++j)
            s += t.portByPort[r * np + j] * m.currentOffset[j];
        row[nc + nin] = s;
    }
    luSolveColumns (m.reducedLu.data(), (int) np, m.reducedPivots.data(), sides, (int) width);
    m.portFromCaps.resize (np * nc);
    m.portFromInputs.resize (np * nin);
    m.portBase.resize (np);
    for (size_t r = 0; r < np; ++r)
    {
        const double* row = sides + r * width;
        std::copy (row, row + nc, m.portFromCaps.data() + r * nc);
        std::copy (row + nc, row + nc + nin, m.portFromInputs.data() + r * nin);
        m.portBase[r] = row[nc + nin];
    }
}

/** The device currents the port maps give: J times each map, plus the constant current. */
void currentMaps (CircuitCore::Linear& m, const LinearSizes& z)
{
    const size_t np = z.ports, nc = z.caps, nin = z.inputs;
    m.currentFromCaps.assign (np * nc, 0.0);
    m.currentFromInputs.assign (np * nin, 0.0);
    m.currentBase.assign (np, 0.0);
    for (size_t r = 0; r < np; ++r)
    {
        for (size_t j = 0; j < np; ++j)
        {
            const double g = m.pointConductance[r * np + j];
            if (g == 0.0)
                continue;
            for (size_t k = 0; k < nc; ++k)
                m.currentFromCaps[r * nc + k] += g * m.portFromCaps[j * nc + k];
            for (size_t k = 0; k < nin; ++k)
                m.currentFromInputs[r * nin + k] += g * m.portFromInputs[j * nin + k];
            m.currentBase[r] += g * m.portBase[j];
        }
        m.currentBase[r] += m.currentOffset[r];
    }
}

/** Rows of the level (history currents or outputs) with the linearised port currents put in. */
void rowsWithCurrents (const CircuitCore::Linear& m, const LinearSizes& z, size_t count, const std::vector<double>& byCap,
                       const std::vector<double>& bySource, const std::vector<double>& byPort,
                       const std::vector<double>& offset, std::vector<double>& fromCaps, std::vector<double>& fromInputs,
                       std::vector<double>& base)
{
    const size_t np = z.ports, nc = z.caps, nin = z.inputs, ns = z.sources, nk = z.constants;
    fromCaps.resize (count * nc);
    fromInputs.resize (count * nin);
    base.resize (count);
    // each entry adds its port terms in port order, a whole row at a time
    for (size_t a = 0; a < count; ++a)
    {
        double* capsRow = fromCaps.data() + a * nc;
        double* inputsRow = fromInputs.data() + a * nin;
        for (size_t j = 0; j < nc; ++j)
            capsRow[j] = byCap[a * nc + j];
        for (size_t j = 0; j < nin; ++j)
            inputsRow[j] = bySource[a * ns + nk + j];
        double s = offset[a];
        for (size_t k = 0; k < np; ++k)
        {
            const double g = byPort[a * np + k];
            const double* caps = m.currentFromCaps.data() + k * nc;
            const double* inputs = m.currentFromInputs.data() + k * nin;
            for (size_t j = 0; j < nc; ++j)
                capsRow[j] += g * caps[j];
            for (size_t j = 0; j < nin; ++j)
                inputsRow[j] += g * inputs[j];
            s += g * m.currentBase[k];
        }
        base[a] = s;
    }
}

/** One map laid out like a ring row: history currents, outputs, port voltages. */
void combinedMap (CircuitCore& c, const LinearSizes& z)
{
    CircuitCore::Linear& m = c.linear;
    const size_t np = z.ports, nc = z.caps, nin = z.inputs;
    const size_t ports0 = static_cast<size_t> (c.history.ringPortColumn);
    ColumnMatrix& step = m.stepColumns;
    step.rows = (int) (ports0 + np);
    step.cols = (int) (nc + nin);
    step.stride = step.rows + step.rows % 2;
    const size_t stride = static_cast<size_t> (step.stride);
    step.data.assign (stride * (nc + nin), 0.0);
    m.stepOffset.assign (stride, 0.0);
    auto place = [&] (size_t row, const std::vector<double>& fromCaps, const std::vector<double>& fromInputs,
                      const std::vector<double>& base, size_t a) {
        for (size_t j = 0; j < nc; ++j)
            step.data[j * stride + row] = fromCaps[a * nc + j];
        for (size_t j = 0; j < nin; ++j)
            step.data[(nc + j) * stride + row] = fromInputs[a * nin + j];
        m.stepOffset[row] = base[a];
    };
    for (size_t a = 0; a < nc; ++a)
        place (a, m.capFromCaps, m.capFromInputs, m.capBase, a);
    for (size_t o = 0; o < z.outputs; ++o)
        place (nc + o, m.outputFromCaps, m.outputFromInputs, m.outputBase, o);
    for (size_t r = 0; r < np; ++r)
        place (ports0 + r, m.portFromCaps, m.portFromInputs, m.portBase, r);
}

/** The loaded transfer (I - P J)^-1 P of the present tangents, from the loop's factors. */
void loadedTransfer (CircuitCore& c)
{
    CircuitCore::Linear& m = c.linear;
    const int np = c.sizes.portCount;
    const std::vector<double>& transfer = c.matrix.levels[0][0].portByPort;
    m.loadedTransfer.assign (transfer.begin(), transfer.end());
    luSolveColumns (m.reducedLu.data(), np, m.reducedPivots.data(), m.loadedTransfer.data(), np);
    m.transferReady = true;
}

/** Port currents and Jacobian block of a diode, transistor or slew limiter at its port voltages `v`; false
    for other devices. */
bool junctionBlock (const CircuitCore& c, const CircuitCore::Device& d, const double* v, solver::Block& out)
{
    for (const CircuitCore::Bjt& t : c.devices.bjts)
        if (t.firstPort == d.firstPort)
        {
            solver::bjt (t, v[0], v[1], out);
            return true;
        }
    for (const CircuitCore::Diode& j : c.devices.diodes)
        if (j.firstPort == d.firstPort)
        {
            const solver::PortCurrent p = solver::junction (v[0], j.is, j.invNVt);
            out.i[0] = p.current;
            out.j[0][0] = p.conductance;
            return true;
        }
    if (d.model.type == DeviceKind::slewLimiter)
    {
        solver::slewLimiter (d.model, v[0], out);
        return true;
    }
    return false;
}

/** Diodes, transistors and slew limiters: the devices whose tangent a linear run replaces. */
bool junctionDevice (DeviceKind kind)
{
    return kind == DeviceKind::diode || kind == DeviceKind::npn || kind == DeviceKind::pnp
           || kind == DeviceKind::slewLimiter;
}

/** Whether a and b hold equal values (a NaN is equal to nothing); stops at the first difference, as moving
    inputs mostly differ in the first. */
inline bool sameValues (const double* a, const double* b, int n)
{
    for (int k = 0; k < n; ++k)
        if (! (a[k] == b[k]))
            return false;
    return true;
}

/** The step map's offset with the inputs' columns at `inputs` added. */
void holdInputs (CircuitCore& c, const double* inputs, int nc, int nin)
{
    CircuitCore::Linear& m = c.linear;
    c.fillLinearPorts(); // from the offset that left them out
    m.boundValid = false;
    const size_t stride = static_cast<size_t> (m.stepColumns.stride);
    m.heldOffset.assign (m.stepOffset.begin(), m.stepOffset.end());
    m.heldInputs.assign (inputs, inputs + nin);
    for (int j = 0; j < nin; ++j)
    {
        const double* column = m.stepColumns.data.data() + static_cast<size_t> (nc + j) * stride;
        for (size_t r = 0; r < stride; ++r)
            m.heldOffset[r] += column[r] * inputs[j];
    }
    m.heldValid = true;
}

/** Whether every port voltage lies within its window (a NaN does not), two ports at a time with SSE2; inline,
    as most circuits have a few ports only. */
inline bool insideWindows (const double* v, const double* low, const double* high, int n)
{
    int r = 0;
    bool inside = true;
#if defined(__SSE2__)
    __m128d all = _mm_castsi128_pd (_mm_set1_epi32 (-1));
    for (; r + 2 <= n; r += 2)
    {
        const __m128d x = _mm_loadu_pd (v + r);
        all = _mm_and_pd (all, _mm_and_pd (_mm_cmpge_pd (x, _mm_loadu_pd (low + r)),
                                           _mm_cmple_pd (x, _mm_loadu_pd (high + r))));
    }
    inside = _mm_movemask_pd (all) == 3;
#endif
    for (; r < n; ++r)
        inside = inside & (v[r] >= low[r]) & (v[r] <= high[r]);
    return inside;
}

/** Whether the history x lies so near the checked one that no port can have reached its window's edge:
    the sum over k of w[k] |x[k] - from[k]| below 1 (a NaN is not). Entry k adds to part k mod 4, two parts at
    a time in registers with SSE2, so that both ways give the same sum. */
inline bool withinBound (const double* x, const double* from, const double* w, int n)
{
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd (-0.0);
    __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd(); // parts 0, 1 and 2, 3
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const __m128d d0 = _mm_andnot_pd (sign, _mm_sub_pd (_mm_loadu_pd (x + k), _mm_loadu_pd (from + k)));
        const __m128d d1 = _mm_andnot_pd (sign, _mm_sub_pd (_mm_loadu_pd (x + k + 2), _mm_loadu_pd (from + k + 2)));
        low = _mm_add_pd (low, _mm_mul_pd (_mm_loadu_pd (w + k), d0));
        high = _mm_add_pd (high, _mm_mul_pd (_mm_loadu_pd (w + k + 2), d1));
    }
    if (k + 2 <= n)
    {
        const __m128d d = _mm_andnot_pd (sign, _mm_sub_pd (_mm_loadu_pd (x + k), _mm_loadu_pd (from + k)));
        low = _mm_add_pd (low, _mm_mul_pd (_mm_loadu_pd (w + k), d));
        k += 2;
    }
    if (k < n)
    {
        const __m128d term = _mm_set_sd (w[k] * std::fabs (x[k] - from[k]));
        if (k % 4 == 0)
            low = _mm_add_pd (low, term);
        else
            high = _mm_add_pd (high, term);
    }
    const __m128d pairs = _mm_add_pd (low, high);
    return _mm_cvtsd_f64 (pairs) + _mm_cvtsd_f64 (_mm_unpackhi_pd (pairs, pairs)) < 1.0;
#else
    double part[4] = { 0.0, 0.0, 0.0, 0.0 };
    for (int k = 0; k < n; ++k)
        part[k % 4] += w[k] * std::fabs (x[k] - from[k]);
    return (part[0] + part[2]) + (part[1] + part[3]) < 1.0;
#endif
}

/** The bound's reference after a checked step from history `from` with the held inputs: per history entry,
    the most a unit change of it moves a port, in shares of the port's margin to its window's nearer edge,
    each margin less a guard for the rounding of the port's sum. False when a port lies too near its edge. */
__attribute__ ((noinline)) bool setBound (CircuitCore& c, const double* from, const double* ports)
{
    CircuitCore::Linear& m = c.linear;
    const int nc = c.sizes.capCount, np = c.sizes.portCount, ports0 = c.history.ringPortColumn;
    const int stride = m.stepColumns.stride, rows = stride - ports0; // rows past the ports hold zeros
    const double* offset = m.heldOffset.data() + ports0;
    const double* low = m.windowLow.data();
    const double* high = m.windowHigh.data();
    double* inverse = m.boundScratch.data();
    // each port's margin's inverse, and the most of (1 + |offset| + |port|) / margin, two ports at a time
    // with SSE2 (each value the same either way)
    bool open = true;
    double loose = 0.0;
    int q = 0;
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd (-0.0), one = _mm_set1_pd (1.0);
    __m128d positive = _mm_castsi128_pd (_mm_set1_epi32 (-1)), most = _mm_setzero_pd();
    for (; q + 2 <= np; q += 2)
    {
        const __m128d v = _mm_loadu_pd (ports + q);
        const __m128d margin = _mm_min_pd (_mm_sub_pd (v, _mm_loadu_pd (low + q)), _mm_sub_pd (_mm_loadu_pd (high + q), v));
        positive = _mm_and_pd (positive, _mm_cmpgt_pd (margin, _mm_setzero_pd()));
        const __m128d inv = _mm_div_pd (one, margin);
        _mm_storeu_pd (inverse + q, inv);
        const __m128d size = _mm_add_pd (_mm_add_pd (one, _mm_andnot_pd (sign, _mm_loadu_pd (offset + q))),
                                         _mm_andnot_pd (sign, v));
        most = _mm_max_pd (most, _mm_mul_pd (size, inv));
    }
    open = _mm_movemask_pd (positive) == 3;
    loose = std::max (_mm_cvtsd_f64 (most), _mm_cvtsd_f64 (_mm_unpackhi_pd (most, most)));
#endif
    for (; q < np; ++q)
    {
        const double margin = std::min (ports[q] - low[q], high[q] - ports[q]);
        open = open & (margin > 0.0);
        inverse[q] = 1.0 / margin;
        loose = std::max (loose, (1.0 + std::fabs (offset[q]) + std::fabs (ports[q])) * inverse[q]);
    }
    if (! open)
        return false;
    for (q = np; q < rows; ++q)
        inverse[q] = 0.0;
    double* w = m.boundWeight.data();
    solver::columnShares (w, m.stepColumns.data.data() + ports0, stride, nc, inverse, rows);
    // a port's sum of magnitudes, from the history or within the bound, is at most its margin times reach
    double reach = 1.0;
    for (int k = 0; k < nc; ++k)
        reach += w[k] * std::fabs (from[k]);
    const double guard = kBoundGuard * (reach + loose); // the largest guard's share of its margin
    if (! (guard < 0.5))
        return false;
    const double stretch = 1.0 / (1.0 - guard);
    for (int k = 0; k < nc; ++k)
        w[k] *= stretch;
    std::copy (from, from + nc, m.boundFrom.data());
    return true;
}

} // namespace

/** Replaces one device's tangent by the one at the port voltages `at`, the other devices keeping theirs.
    The change dJ, dI0 of the device's tangent is a current put into its ports, delta = dJ v + dI0, so the
    step map gains the response to delta, and the loaded transfer H its rank update H + H_d K dJ H_d, with
    K = (I - dJ H_dd)^-1. False when a device is outside its linear regime or the update is singular or not
    finite: the run must then end. */
bool solver::replaceTangent (CircuitCore& c, const CircuitCore::Device& d, const double* at)
{
    CircuitCore::Linear& m = c.linear;
    const CircuitCore::Level& t = c.matrix.levels[0][0];
    const size_t np = static_cast<size_t> (c.sizes.portCount), nc = static_cast<size_t> (c.sizes.capCount);
    const int nin = c.sizes.sourceCount - c.sizes.constantSourceCount;
    const size_t cols = static_cast<size_t> (m.stepColumns.cols), stride = static_cast<size_t> (m.stepColumns.stride);
    const size_t ports0 = static_cast<size_t> (c.history.ringPortColumn);
    const int k = d.portCount;
    const size_t f = static_cast<size_t> (d.firstPort);
    if (k < 1 || k > kMaxDevicePorts || ! junctionDevice (d.model.type) || t.updateColumns.stride > c.history.ringPortColumn)
        return false;
    c.fillLinearPorts(); // from the map that left them out
    double point[kMaxDevicePorts];
    for (int a = 0; a < k; ++a)
    {
        point[a] = at[a];
        if (! std::isfinite (point[a]))
            return false;
    }
    // a run that replaces tangents lasts long and its devices' errors add up: from the first replacement on,
    // every window holds its device to a share of the tolerance
    if (m.retangents == 0 && ! windows (c, kWindowShare * solver::switches.linTolerance * c.settings.toleranceScale))
        return false;
    if (! m.transferReady)
        loadedTransfer (c);
    const double* h = m.loadedTransfer.data();

    // the device's new tangent and its change
    solver::Block block;
    if (! junctionBlock (c, d, point, block))
        return false;
    double newJ[kMaxDevicePorts][kMaxDevicePorts], dJ[kMaxDevicePorts][kMaxDevicePorts];
    double newI[kMaxDevicePorts], newI0[kMaxDevicePorts], dI0[kMaxDevicePorts];
    bool finite = true;
    for (int a = 0; a < k; ++a)
    {
        const size_t row = (f + static_cast<size_t> (a)) * np + f;
        newI[a] = block.i[a];
        double s = newI[a];
        for (int b = 0; b < k; ++b)
        {
            newJ[a][b] = block.j[a][b];
            dJ[a][b] = newJ[a][b] - m.pointConductance[row + static_cast<size_t> (b)];
            s -= newJ[a][b] * point[b];
        }
        newI0[a] = s;
        dI0[a] = s - m.currentOffset[f + static_cast<size_t> (a)];
        finite = finite && std::isfinite (s) && std::isfinite (newI[a]);
    }
    if (! finite)
        return false;

    // A = I - dJ H_dd, factorised
    double loop[kMaxDevicePorts * kMaxDevicePorts];
    int pivots[kMaxDevicePorts];
    for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b)
        {
            double s = a == b ? 1.0 : 0.0;
            for (int e = 0; e < k; ++e)
                s -= dJ[a][e] * h[(f + static_cast<size_t> (e)) * np + f + static_cast<size_t> (b)];
            loop[a * k + b] = s;
        }
    if (! luDecompose (loop, k, pivots))
        return false;

    // delta per step-map column (offset last): A delta = dJ v_d + dI0, v_d the map's rows of the device
    const size_t width = cols + 1;
    m.shift.resize (kMaxDevicePorts * (width + np));
    double* delta = m.shift.data();
    double* z = delta + static_cast<size_t> (k) * width;
    const double* data = m.stepColumns.data.data();
    for (int a = 0; a < k; ++a)
    {
        double* row = delta + static_cast<size_t> (a) * width;
        for (size_t j = 0; j <= cols; ++j)
        {
            double s = j == cols ? dI0[a] : 0.0;
            for (int b = 0; b < k; ++b)
            {
                const size_t r = ports0 + f + static_cast<size_t> (b);
                s += dJ[a][b] * (j == cols ? m.stepOffset[r] : data[j * stride + r]);
            }
            row[j] = s;
        }
        // z = dJ H_d. (rows of the device), for the transfer's update
        double* zr = z + static_cast<size_t> (a) * np;
        for (size_t q = 0; q < np; ++q)
        {
            double s = 0.0;
            for (int b = 0; b < k; ++b)
                s += dJ[a][b] * h[(f + static_cast<size_t> (b)) * np + q];
            zr[q] = s;
        }
    }
    luSolveColumns (loop, k, pivots, delta, (int) width);
    luSolveColumns (loop, k, pivots, z, (int) np);
    for (size_t j = 0; j < static_cast<size_t> (k) * width; ++j)
        finite = finite && std::isfinite (delta[j]);
    if (! finite)
        return false;

    // the ring rows' response to a current into each of the device's ports, under the old tangents
    m.response.assign (stride * static_cast<size_t> (k), 0.0);
    for (int a = 0; a < k; ++a)
    {
        double* out = m.response.data() + static_cast<size_t> (a) * stride;
        const size_t col = f + static_cast<size_t> (a);
        double* const voltages = out + ports0; // the transfer's column
        for (size_t p = 0; p < np; ++p)
            voltages[p] = h[p * np + col];
        double* const currents = m.portResponse.data(); // J is block-diagonal: each device's block
        const double* const conductance = m.pointConductance.data();
        for (const CircuitCore::PortBlock& b : c.devices.portBlocks)
        {
            const size_t first = static_cast<size_t> (b.first), last = first + static_cast<size_t> (b.count);
            for (size_t p = first; p < last; ++p)
            {
                double s = p == col ? 1.0 : 0.0;
                const double* jr = conductance + p * np;
                for (size_t q = first; q < last; ++q)
                    s += jr[q] * voltages[q];
                currents[p] = s;
            }
        }
        // history currents and outputs: the level's update columns of the port currents, on zeros
        const ColumnMatrix& update = t.updateColumns;
        solver::columnProduct (out, out, update.data.data() + (nc + static_cast<size_t> (nin)) * static_cast<size_t> (update.stride),
                               update.stride, { currents, (int) np });
    }

    // the step map and the loaded transfer take the change
    const double* response = m.response.data();
    solver::rankUpdate (m.stepColumns.data.data(), (int) stride, (int) stride, (int) cols, response, (int) stride,
                        delta, (int) width, k);
    solver::rankUpdate (m.stepOffset.data(), (int) stride, (int) stride, 1, response, (int) stride, delta + cols,
                        (int) width, k);
    // row p of the transfer gains the sum over a of response[a][p] z[a]
    solver::rankUpdate (m.loadedTransfer.data(), (int) np, (int) np, (int) np, z, (int) np, response + ports0,
                        (int) stride, k);

    // the device's new tangent point and windows
    for (int a = 0; a < k; ++a)
    {
        const size_t port = f + static_cast<size_t> (a);
        m.pointVoltages[port] = point[a];
        m.pointCurrents[port] = newI[a];
        m.currentOffset[port] = newI0[a];
        for (int b = 0; b < k; ++b)
            m.pointConductance[port * np + f + static_cast<size_t> (b)] = newJ[a][b];
        m.windowLow[port] = -kOpen;
        m.windowHigh[port] = kOpen;
    }
    m.heldValid = false;
    m.boundValid = false;
    m.retangents += 1;
    c.stats.retangentCount += 1;
    return deviceWindows (c, d, kWindowShare * solver::switches.linTolerance * c.settings.toleranceScale);
}

namespace
{

/** Replaces the tangent of every device with a port outside its window by the one where the step put it;
    false when there was none or when one could not be replaced. With moving inputs only an op-amp's slew
    port just past its window is replaced: a junction's tangent taken where a moving step put it carries
    that step's error on, and a resonator tuned by the junction drifts from the circuit. */
bool replaceOutside (CircuitCore& c, const double* ports, bool steady)
{
    const CircuitCore::Linear& m = c.linear;
    bool any = false;
    if (! steady)
        for (const CircuitCore::Device& d : c.devices.all)
            for (int q = d.firstPort; q < d.firstPort + d.portCount; ++q)
            {
                const double reach = d.model.type == DeviceKind::slewLimiter ? kMovingReach : 0.0;
                if (! (ports[q] >= m.windowLow[static_cast<size_t> (q)] - reach && ports[q] <= m.windowHigh[static_cast<size_t> (q)] + reach))
                    return false;
            }
    for (const CircuitCore::Device& d : c.devices.all)
    {
        bool outside = false;
        for (int q = d.firstPort; q < d.firstPort + d.portCount; ++q)
            outside = outside || ! (ports[q] >= m.windowLow[static_cast<size_t> (q)] && ports[q] <= m.windowHigh[static_cast<size_t> (q)]);
        if (! outside)
            continue;
        if (! solver::replaceTangent (c, d, ports + d.firstPort))
            return false;
        any = true;
    }
    return any;
}

/** A linear step's end: the outputs from the new row, the ring turned and the step counted. `portsLeftOut`
    marks the new row's port voltages as not yet filled in. */
inline void endLinearStep (CircuitCore& c, const double* next, bool portsLeftOut)
{
    for (int o = 0; o < c.sizes.outputCount; ++o)
        c.history.outputValues[static_cast<size_t> (o)] = next[c.sizes.capCount + o];
    solver::rotateRing (c);
    c.history.ringFresh = true;
    c.history.capsStale = true;
    c.linear.runLength += 1;
    c.stats.linearSteps += 1;
    c.linear.portsStale = portsLeftOut;
}

} // namespace

bool CircuitCore::linearize()
{
    reserveLinear();
    Linear& m = linear;
    const LinearSizes z (*this);
    if (! operatingPoint (*this, z))
    {
        refuse (m);
        return false;
    }
    m.windowLow.assign (z.ports, -kOpen);
    m.windowHigh.assign (z.ports, kOpen);
    if (! windows (*this, solver::switches.linTolerance * settings.toleranceScale) || ! factorLoop (*this, z))
    {
        refuse (m);
        return false;
    }
    currentOffset (m, z);
    portMaps (*this, z);
    currentMaps (m, z);
    const Level& t = matrix.levels[0][0];
    rowsWithCurrents (m, z, z.caps, t.capByCap, t.capBySource, t.capByPort, t.capOffset, m.capFromCaps, m.capFromInputs,
                      m.capBase);
    rowsWithCurrents (m, z, z.outputs, t.outputByCap, t.outputBySource, t.outputByPort, t.outputOffset,
                      m.outputFromCaps, m.outputFromInputs, m.outputBase);
    combinedMap (*this, z);

    m.latestPorts = history.portVoltages;
    m.portResponse.resize (z.ports);
    m.transferReady = false;
    m.heldValid = false;
    m.boundFrom.assign (static_cast<size_t> (sizes.capCount), 0.0);
    m.boundWeight.assign (static_cast<size_t> (sizes.capCount), 0.0);
    m.boundScratch.assign (static_cast<size_t> (m.stepColumns.stride - history.ringPortColumn), 0.0);
    m.boundValid = false;
    m.portsStale = false;
    m.retangents = 0;
    m.active = true;
    m.runLength = 0;
    stats.linearizations += 1;
    return true;
}

bool CircuitCore::linearStep (const double* sources)
{
    // A bound holds only after a step with the inputs held as now, which held them as the one before; while
    // the history stays near the bound's, no port can have left its window: the step leaves the ports out.
    Linear& m = linear;
    const int nc = sizes.capCount;
    const double* cur = history.capRing.data() + history.ringCurrent * history.ringStride;
    if (! (m.boundValid && history.ringFresh
           && sameValues (sources + sizes.constantSourceCount, m.heldInputs.data(), sizes.sourceCount - sizes.constantSourceCount)
           && withinBound (cur, m.boundFrom.data(), m.boundWeight.data(), nc)))
        return checkedLinearStep (sources);
    double* next = history.capRing.data() + history.ringNext * history.ringStride;
    solver::columnProduct (next, m.heldOffset.data(), m.stepColumns.data.data(), m.stepColumns.stride, history.ringPortColumn,
                           { cur, nc });
    endLinearStep (*this, next, true);
    return true;
}

bool CircuitCore::checkedLinearStep (const double* sources)
{
    Linear& m = linear;
    const Level& t = matrix.levels[0][0];
    const int nc = sizes.capCount;
    const int nin = sizes.sourceCount - sizes.constantSourceCount;
    double* cur = history.capRing.data() + history.ringCurrent * history.ringStride;
    double* next = history.capRing.data() + history.ringNext * history.ringStride;
    const double* inputs = sources + sizes.constantSourceCount;

    if (! history.ringFresh)
    {
        syncCaps();
        solver::capacitorDrive (*this, t, cur);
    }

    const double* ports = next + history.ringPortColumn;
    const double* low = m.windowLow.data();
    const double* high = m.windowHigh.data();
    const auto inside = [&] (int r) { return (ports[r] >= low[r]) & (ports[r] <= high[r]); }; // a NaN leaves too
    const bool steady = sameValues (inputs, history.prevSourceValues.data() + sizes.constantSourceCount, nin);
    const auto holdStill = [&] {
        // inputs that hold still are added to the offset once, and the step multiplies the history alone
        if (steady && ! (m.heldValid && sameValues (inputs, m.heldInputs.data(), nin)))
            holdInputs (*this, inputs, nc, nin);
    };
    m.boundValid = false;
    const auto stepInside = [&] () __attribute__ ((always_inline)) {
        holdStill();
        if (steady)
            solver::columnProduct (next, m.heldOffset.data(), m.stepColumns.data.data(), m.stepColumns.stride,
                                   { cur, nc });
        else
            solver::columnProduct (next, m.stepOffset.data(), m.stepColumns.data.data(), m.stepColumns.stride,
                                   { cur, nc, inputs, nin });
        return insideWindows (ports, low, high, sizes.portCount);
    };
    bool allInside = stepInside();
    // The devices beyond their windows take the tangent where the step put them, the others keep theirs;
    // with moving inputs only a slewing op-amp does (replaceOutside).
    for (int attempt = 0; ! allInside && attempt < kRetangentTries && m.retangents < kMaxRetangents; ++attempt)
    {
        if (! replaceOutside (*this, ports, steady))
            break;
        allInside = stepInside();
    }
    if (! allInside)
    {
        if (solver::switches.linDebug)
        {
            int r = 0;
            while (inside (r))
                ++r;
            std::fprintf (stderr, "linear %s: port %d at %.6g left [%.6g, %.6g] (v0 %.6g) after %ld\n", settings.name.c_str(), r,
                          ports[r], low[r], high[r], m.pointVoltages[static_cast<size_t> (r)], (long) m.runLength);
        }
        return false;
    }
    if (steady)
        m.boundValid = setBound (*this, cur, ports);
    endLinearStep (*this, next, false);
    return true;
}

} // namespace tr808::circuit
