#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Lu.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "tr808/circuit/detail/SolverColumns.h"
#include "tr808/circuit/detail/SolverDevices.h"
#include "tr808/circuit/detail/SolverWindows.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <cmath>

namespace tr808::circuit
{

namespace
{

using solver::kMaxDevicePorts;
using solver::kOpen;

/** The share of the linear tolerance that one device's tangent error may take in a run that replaces
    tangents. */
constexpr double kWindowShare = 0.3;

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

/** The window tolerance of a run that replaces tangents: a share of linear mode's for each device. */
double retangentTolerance (const CircuitCore& c)
{
    return kWindowShare * solver::switches.linTolerance * c.settings.toleranceScale;
}

/** One device's tangent change: its new tangent at `point` and the change from the one the model holds. */
struct TangentChange
{
    int k = 0;    // the device's ports
    size_t f = 0; // its first port
    // the entries below k only, each written before it is read
    double point[kMaxDevicePorts];
    double newJ[kMaxDevicePorts][kMaxDevicePorts];
    double dJ[kMaxDevicePorts][kMaxDevicePorts];
    double newI[kMaxDevicePorts];
    double newI0[kMaxDevicePorts];
    double dI0[kMaxDevicePorts];
};

/** The device's tangent at the change's point and its difference from the model's; false when the device
    has no junction block or any of it is not finite. */
bool tangentAt (const CircuitCore& c, const CircuitCore::Device& d, TangentChange& ch)
{
    const CircuitCore::Linear& m = c.linear;
    const size_t np = static_cast<size_t> (c.sizes.portCount);
    const int k = ch.k;
    const size_t f = ch.f;
    solver::Block block;
    if (! junctionBlock (c, d, ch.point, block))
        return false;
    bool finite = true;
    for (int a = 0; a < k; ++a)
    {
        const size_t row = (f + static_cast<size_t> (a)) * np + f;
        ch.newI[a] = block.i[a];
        double s = ch.newI[a];
        for (int b = 0; b < k; ++b)
        {
            ch.newJ[a][b] = block.j[a][b];
            ch.dJ[a][b] = ch.newJ[a][b] - m.pointConductance[row + static_cast<size_t> (b)];
            s -= ch.newJ[a][b] * ch.point[b];
        }
        ch.newI0[a] = s;
        ch.dI0[a] = s - m.currentOffset[f + static_cast<size_t> (a)];
        finite = finite && std::isfinite (s) && std::isfinite (ch.newI[a]);
    }
    return finite;
}

/** The loop A = I - dJ H_dd of the change through the loaded transfer h, factorised; false when singular. */
bool factorChangeLoop (const TangentChange& ch, const double* h, size_t np, double* loop, int* pivots)
{
    const int k = ch.k;
    const size_t f = ch.f;
    for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b)
        {
            double s = a == b ? 1.0 : 0.0;
            for (int e = 0; e < k; ++e)
                s -= ch.dJ[a][e] * h[(f + static_cast<size_t> (e)) * np + f + static_cast<size_t> (b)];
            loop[a * k + b] = s;
        }
    return luDecompose (loop, k, pivots);
}

/** The current the change puts into the device's ports per step-map column (offset last), into
    linear.shift: A delta = dJ v_d + dI0, v_d the map's rows of the device; after it, z = A^-1 dJ H_d. (the
    device's rows of the transfer), for the transfer's update. False when delta is not finite. */
bool currentChange (CircuitCore& c, const TangentChange& ch, const double* h, const double* loop, const int* pivots)
{
    CircuitCore::Linear& m = c.linear;
    const size_t np = static_cast<size_t> (c.sizes.portCount);
    const size_t cols = static_cast<size_t> (m.stepColumns.cols), stride = static_cast<size_t> (m.stepColumns.stride);
    const size_t ports0 = static_cast<size_t> (c.history.ringPortColumn);
    const int k = ch.k;
    const size_t f = ch.f;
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
            double s = j == cols ? ch.dI0[a] : 0.0;
            for (int b = 0; b < k; ++b)
            {
                const size_t r = ports0 + f + static_cast<size_t> (b);
                s += ch.dJ[a][b] * (j == cols ? m.stepOffset[r] : data[j * stride + r]);
            }
            row[j] = s;
        }
        double* zr = z + static_cast<size_t> (a) * np;
        for (size_t q = 0; q < np; ++q)
        {
            double s = 0.0;
            for (int b = 0; b < k; ++b)
                s += ch.dJ[a][b] * h[(f + static_cast<size_t> (b)) * np + q];
            zr[q] = s;
        }
    }
    luSolveColumns (loop, k, pivots, delta, (int) width);
    luSolveColumns (loop, k, pivots, z, (int) np);
    bool finite = true;
    for (size_t j = 0; j < static_cast<size_t> (k) * width; ++j)
        finite = finite && std::isfinite (delta[j]);
    return finite;
}

/** The ring rows' response to a current into each of the device's ports under the old tangents, into
    linear.response. */
void ringResponse (CircuitCore& c, const TangentChange& ch, const double* h)
{
    CircuitCore::Linear& m = c.linear;
    const CircuitCore::Level& t = c.matrix.levels[0][0];
    const size_t np = static_cast<size_t> (c.sizes.portCount), nc = static_cast<size_t> (c.sizes.capCount);
    const int nin = c.sizes.sourceCount - c.sizes.constantSourceCount;
    const size_t stride = static_cast<size_t> (m.stepColumns.stride);
    const size_t ports0 = static_cast<size_t> (c.history.ringPortColumn);
    const int k = ch.k;
    const size_t f = ch.f;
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
        solver::columnProduct (
            out, out, update.data.data() + (nc + static_cast<size_t> (nin)) * static_cast<size_t> (update.stride),
            update.stride, { currents, (int) np });
    }
}

/** The step map and the loaded transfer take the change: rank-k updates by the response and the current
    change. */
void applyChange (CircuitCore& c, int k)
{
    CircuitCore::Linear& m = c.linear;
    const size_t np = static_cast<size_t> (c.sizes.portCount);
    const size_t cols = static_cast<size_t> (m.stepColumns.cols), stride = static_cast<size_t> (m.stepColumns.stride);
    const size_t ports0 = static_cast<size_t> (c.history.ringPortColumn);
    const size_t width = cols + 1;
    const double* delta = m.shift.data();
    const double* z = delta + static_cast<size_t> (k) * width;
    const double* response = m.response.data();
    solver::rankUpdate (m.stepColumns.data.data(), (int) stride, (int) stride, (int) cols, response, (int) stride,
                        delta, (int) width, k);
    solver::rankUpdate (m.stepOffset.data(), (int) stride, (int) stride, 1, response, (int) stride, delta + cols,
                        (int) width, k);
    // row p of the transfer gains the sum over a of response[a][p] z[a]
    solver::rankUpdate (m.loadedTransfer.data(), (int) np, (int) np, (int) np, z, (int) np, response + ports0,
                        (int) stride, k);
}

/** The device's new tangent point, its windows open until they are made again; the held offset and the
    bound no longer hold. */
void takeTangent (CircuitCore& c, const TangentChange& ch)
{
    CircuitCore::Linear& m = c.linear;
    const size_t np = static_cast<size_t> (c.sizes.portCount);
    for (int a = 0; a < ch.k; ++a)
    {
        const size_t port = ch.f + static_cast<size_t> (a);
        m.pointVoltages[port] = ch.point[a];
        m.pointCurrents[port] = ch.newI[a];
        m.currentOffset[port] = ch.newI0[a];
        for (int b = 0; b < ch.k; ++b)
            m.pointConductance[port * np + ch.f + static_cast<size_t> (b)] = ch.newJ[a][b];
        m.windowLow[port] = -kOpen;
        m.windowHigh[port] = kOpen;
    }
    m.heldValid = false;
    m.boundValid = false;
    m.retangents += 1;
    c.stats.retangentCount += 1;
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
    TangentChange ch;
    ch.k = d.portCount;
    ch.f = static_cast<size_t> (d.firstPort);
    if (ch.k < 1 || ch.k > kMaxDevicePorts || ! junctionDevice (d.model.type)
        || c.matrix.levels[0][0].updateColumns.stride > c.history.ringPortColumn)
        return false;
    c.fillLinearPorts(); // from the map that left them out
    for (int a = 0; a < ch.k; ++a)
    {
        ch.point[a] = at[a];
        if (! std::isfinite (ch.point[a]))
            return false;
    }
    // a run that replaces tangents lasts long and its devices' errors add up: from the first replacement on,
    // every window holds its device to a share of the tolerance
    if (m.retangents == 0 && ! windows (windowSight (c), retangentTolerance (c)))
        return false;
    if (! m.transferReady)
        loadedTransfer (c);
    const double* h = m.loadedTransfer.data();

    if (! tangentAt (c, d, ch))
        return false;
    double loop[kMaxDevicePorts * kMaxDevicePorts];
    int pivots[kMaxDevicePorts];
    if (! factorChangeLoop (ch, h, static_cast<size_t> (c.sizes.portCount), loop, pivots)
        || ! currentChange (c, ch, h, loop, pivots))
        return false;
    ringResponse (c, ch, h);
    applyChange (c, ch.k);
    takeTangent (c, ch);
    return deviceWindows (windowSight (c), d, retangentTolerance (c));
}

} // namespace tr808::circuit
