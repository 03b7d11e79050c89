#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/Lu.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "tr808/circuit/detail/SolverColumns.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tr808::circuit
{

namespace
{

constexpr double kOpen = 1e30;

/** Window of one junction port: a bound on the conducting side when it is off, else a
    half-width within which the tangent's error stays below the tolerance. */
void junctionWindow (Circuit& c, int q, double x, double e, double is, bool upper, double tol)
{
    const int n = c.portCount;
    const double r = std::max (0.001, -c.levels[0][0].portByPort[(size_t) (q * n + q)]);
    const double threshold = e * std::log1p (tol / r / is);
    Circuit::Linear& m = c.linear;
    if (threshold > x)
    {
        if (upper)
            m.windowHigh[(size_t) q] = threshold;
        else
            m.windowLow[(size_t) q] = -threshold;
        return;
    }
    const double current = is * std::expm1 (x / e);
    const double ip = std::max (0.0, current) + is;
    const double rp = 1.0 / (1.0 / r + ip / e);
    const double d = e * std::sqrt (2.0 * tol / (ip * rp));
    const double half = d < 1e-4 ? 1e-4 : std::min (e, d);
    const double own = m.pointVoltages[(size_t) q];
    m.windowLow[(size_t) q] = own - half;
    m.windowHigh[(size_t) q] = own + half;
}

/** Half-width of an OTA's bias and input windows: the output current gm ib tanh (vin / 2 Vt) is a product,
    so its tangent's error, about gm ib d^2 / Vt^2 for both ports d from the point (the cross term and both
    curvatures), times the output's own resistance, stays below the tolerance. */
double otaHalfWidth (const Circuit& c, int p, double bias, const Netlist::Model& model, double tol)
{
    const int n = c.portCount;
    const int q = p + 2;
    const double r = std::max (0.001, -c.levels[0][0].portByPort[(size_t) (q * n + q)]);
    const double vt = Circuit::kVt;
    const double ib = std::max (0.0, model.is * std::expm1 (bias / vt));
    const double swing = 1.1 * std::fabs (model.gm) * ib * r; // the output's voltage at full tanh, with margin
    return swing > 0.0 ? vt * std::sqrt (tol / swing) : kOpen;
}

void around (Circuit::Linear& m, int q, double half)
{
    m.windowLow[(size_t) q] = m.pointVoltages[(size_t) q] - half;
    m.windowHigh[(size_t) q] = m.pointVoltages[(size_t) q] + half;
}

/** Port q's window [-bound, bound] of a block that is linear inside it; false, said on request, when the
    port is beyond it already (the block is `doing` so). */
bool withinBound (Circuit& c, int q, double bound, const char* block, const char* doing)
{
    Circuit::Linear& m = c.linear;
    if (std::fabs (m.pointVoltages[(size_t) q]) >= bound)
    {
        if (solver::switches.linDebug)
            std::fprintf (stderr, "linear %s: %s at port %d %s\n", c.name.c_str(), block, q, doing);
        return false;
    }
    m.windowLow[(size_t) q] = -bound;
    m.windowHigh[(size_t) q] = bound;
    return true;
}

/** The validity windows of every port; false when a device is outside its linear regime. */
bool windows (Circuit& c)
{
    Circuit::Linear& m = c.linear;
    const double w = solver::switches.linWindow;
    const double tol = solver::switches.linTolerance;
    const double vt = Circuit::kVt;
    for (const Circuit::Device& d : c.devices)
    {
        const Netlist::Model& model = d.model;
        const int p = d.firstPort;
        const double pol = d.polarity;
        auto volts = [&] (int k) { return m.pointVoltages[(size_t) (p + k)]; };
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
                            m.windowHigh[(size_t) (p + k)] = edge;
                        else
                            m.windowLow[(size_t) (p + k)] = -edge;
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
                    m.windowHigh[(size_t) p] = t;
                else
                {
                    junctionWindow (c, p, volts (0), vt, model.is, true, tol);
                    const double half = otaHalfWidth (c, p, volts (0), model, tol);
                    m.windowLow[(size_t) p] = std::max (m.windowLow[(size_t) p], m.pointVoltages[(size_t) p] - half);
                    m.windowHigh[(size_t) p] = std::min (m.windowHigh[(size_t) p], m.pointVoltages[(size_t) p] + half);
                    around (m, p + 1, std::min (w, half));
                }
                break;
            }
            case DeviceKind::comparator:
            {
                const double vd = std::min (volts (0), model.vcm) - std::min (volts (1), model.vcm) + model.vos;
                const double margin = std::fabs (vd) - 20.0 * model.vg;
                if (2.0 * w >= margin || std::fabs (volts (0) - model.vcm) < 0.5 || std::fabs (volts (1) - model.vcm) < 0.5)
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
            {
                const double s = model.is / model.gm;
                if (! withinBound (c, p, s * std::cbrt (3.0 * tol / (s * 1000.0)), "op-amp", "slewing"))
                    return false;
                break;
            }
        }
    }
    return true;
}

void refuse (Circuit::Linear& m)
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

void Circuit::reserveLinear()
{
    Linear& m = linear;
    const size_t np = (size_t) portCount, nc = (size_t) capCount, nout = (size_t) outputCount;
    const size_t nin = (size_t) (sourceCount - constantSourceCount);
    const size_t rows = (size_t) ringPortColumn + np;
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
}

namespace
{

/** The sizes linearize works with. */
struct LinearSizes
{
    size_t ports, caps, outputs, sources, constants, inputs;

    explicit LinearSizes (const Circuit& c)
        : ports ((size_t) c.portCount), caps ((size_t) c.capCount), outputs ((size_t) c.outputCount),
          sources ((size_t) c.sourceCount), constants ((size_t) c.constantSourceCount),
          inputs ((size_t) (c.sourceCount - c.constantSourceCount))
    {
    }
};

/** The devices' currents and Jacobian at the present port voltages; false when any of it is not finite. */
bool operatingPoint (Circuit& c, const LinearSizes& z)
{
    Circuit::Linear& m = c.linear;
    m.pointVoltages = c.portVoltages;
    m.pointCurrents.assign (z.ports, 0.0);
    m.pointConductance.assign (z.ports * z.ports, 0.0);
    c.deviceCurrents (m.pointVoltages.data(), m.pointCurrents.data(), m.pointConductance.data());
    return allFinite (m.pointVoltages) && allFinite (m.pointCurrents) && allFinite (m.pointConductance);
}

/** I - P J, built device by device (J is block-diagonal) and factorised; false when it is singular. */
bool factorLoop (Circuit& c, const LinearSizes& z)
{
    Circuit::Linear& m = c.linear;
    const size_t np = z.ports;
    const std::vector<double>& transfer = c.levels[0][0].portByPort;
    const std::vector<double>& jac = m.pointConductance;
    m.reducedLu.resize (np * np);
    for (const Circuit::Device& d : c.devices)
        for (int e = 0; e < d.portCount; ++e)
        {
            const size_t j = (size_t) (d.firstPort + e);
            for (size_t r = 0; r < np; ++r)
            {
                double s = r == j ? 1.0 : 0.0;
                for (int f = 0; f < d.portCount; ++f)
                {
                    const size_t k = (size_t) (d.firstPort + f);
                    s -= transfer[r * np + k] * jac[k * np + j];
                }
                m.reducedLu[r * np + j] = s;
            }
        }
    m.reducedPivots.assign (np, 0);
    return luDecompose (m.reducedLu.data(), (int) np, m.reducedPivots.data());
}

/** The tangent's constant current: i0 - J v0. */
void currentOffset (Circuit::Linear& m, const LinearSizes& z)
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
void portMaps (Circuit& c, const LinearSizes& z)
{
    Circuit::Linear& m = c.linear;
    const Circuit::Level& t = c.levels[0][0];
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
void currentMaps (Circuit::Linear& m, const LinearSizes& z)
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
void rowsWithCurrents (const Circuit::Linear& m, const LinearSizes& z, size_t count, const std::vector<double>& byCap,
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
void combinedMap (Circuit& c, const LinearSizes& z)
{
    Circuit::Linear& m = c.linear;
    const size_t np = z.ports, nc = z.caps, nin = z.inputs;
    const size_t ports0 = (size_t) c.ringPortColumn;
    ColumnMatrix& step = m.stepColumns;
    step.rows = (int) (ports0 + np);
    step.cols = (int) (nc + nin);
    step.stride = step.rows + step.rows % 2;
    const size_t stride = (size_t) step.stride;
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

} // namespace

bool Circuit::linearize()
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
    if (! windows (*this) || ! factorLoop (*this, z))
    {
        refuse (m);
        return false;
    }
    currentOffset (m, z);
    portMaps (*this, z);
    currentMaps (m, z);
    const Level& t = levels[0][0];
    rowsWithCurrents (m, z, z.caps, t.capByCap, t.capBySource, t.capByPort, t.capOffset, m.capFromCaps, m.capFromInputs,
                      m.capBase);
    rowsWithCurrents (m, z, z.outputs, t.outputByCap, t.outputBySource, t.outputByPort, t.outputOffset,
                      m.outputFromCaps, m.outputFromInputs, m.outputBase);
    combinedMap (*this, z);

    m.latestPorts = portVoltages;
    m.active = true;
    m.runLength = 0;
    linearizations += 1;
    return true;
}

bool Circuit::linearStep (const double* sources)
{
    Linear& m = linear;
    const Level& t = levels[0][0];
    const int nc = capCount;
    const int nin = sourceCount - constantSourceCount;
    double* cur = capRing.data() + ringCurrent * ringStride;
    double* next = capRing.data() + ringNext * ringStride;

    if (! ringFresh)
    {
        syncCaps();
        solver::capacitorDrive (*this, t, cur);
    }

    solver::columnProduct (next, m.stepOffset.data(), m.stepColumns.data.data(), m.stepColumns.stride,
                           { cur, nc, sources + constantSourceCount, nin });

    const double* ports = next + ringPortColumn;
    const double* low = m.windowLow.data();
    const double* high = m.windowHigh.data();
    const auto inside = [&] (int r) { return (ports[r] >= low[r]) & (ports[r] <= high[r]); }; // a NaN leaves too
    bool allInside = true;
    for (int r = 0; r < portCount; ++r)
        allInside = allInside & inside (r);
    if (! allInside)
    {
        if (solver::switches.linDebug)
        {
            int r = 0;
            while (inside (r))
                ++r;
            std::fprintf (stderr, "linear %s: port %d at %.6g left [%.6g, %.6g] (v0 %.6g) after %ld\n", name.c_str(), r,
                          ports[r], low[r], high[r], m.pointVoltages[(size_t) r], (long) m.runLength);
        }
        return false;
    }

    for (int o = 0; o < outputCount; ++o)
        outputValues[(size_t) o] = next[nc + o];

    solver::rotateRing (*this);
    ringFresh = true;
    capsStale = true;
    m.runLength += 1;
    linearSteps += 1;
    return true;
}

bool Circuit::linearSample()
{
    if (! linearStep (sourceValues.data()))
    {
        leaveLinear();
        return false;
    }
    solver::keepInputs (*this);
    return true;
}

} // namespace tr808::circuit
