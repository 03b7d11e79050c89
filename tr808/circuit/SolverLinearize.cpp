/*
 * Replaces the devices by their tangent at the present port voltages, so that a sample can be
 * stepped with one linear map. linearize takes the operating point, factorises the loop between
 * port voltages and device currents, and solves it for the port voltages as a linear function of
 * history currents and inputs. From those come the current maps, which are put into the level's
 * capacitor and output rows, and combinedMap packs the results into stepColumns and stepOffset.
 * The stages pass their results through CircuitCore::linear and depend on this order. A refused
 * attempt only postpones the next one.
 */
#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "tr808/circuit/Lu.h"
#include "tr808/circuit/detail/SolverColumns.h"
#include "tr808/circuit/detail/SolverWindows.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <algorithm>
#include <cmath>

namespace tr808::circuit
{

namespace
{

using solver::kMaxDevicePorts;
using solver::kOpen;
using solver::windows;

// Countdown is measured in successful full solves: stepOnce lowers it after each one while linear
// running is allowed, and tries again when it was at one. With a backoff of 8 the next attempt
// comes at the eighth such step, and a further refusal waits 16. The doubling stops at 4096.
void refuse (CircuitCore::Linear& m)
{
    m.countdown = m.backoff;
    m.backoff = 2 * m.backoff < 4096 ? 2 * m.backoff : 4096;
}

bool allFinite (const std::vector<double>& values)
{
    // The first NaN or infinity ends the search; an empty vector counts as finite.
    for (const double x : values)
        if (! std::isfinite (x))
            return false;
    return true;
}

/** The sizes linearize works with. */
struct LinearSizes
{
    // Source vectors hold the constant entries first, so input j sits in column constants + j.
    // With 5 sources of which 2 are constant, inputs is 3 and covers columns 2 to 4.
    size_t ports, caps, outputs, sources, constants, inputs;

    explicit LinearSizes (const CircuitCore& c)
        : ports (static_cast<size_t> (c.sizes.portCount)), caps (static_cast<size_t> (c.sizes.capCount)),
          outputs (static_cast<size_t> (c.sizes.outputCount)), sources (static_cast<size_t> (c.sizes.sourceCount)),
          constants (static_cast<size_t> (c.sizes.constantSourceCount)),
          inputs (static_cast<size_t> (c.sizes.sourceCount - c.sizes.constantSourceCount))
    {
    }
};

/** The devices' currents and Jacobian at the present port voltages; false when any of it is not finite. */
bool operatingPoint (CircuitCore& c, const LinearSizes& z)
{
    CircuitCore::Linear& m = c.linear;
    // The voltages are copied because the tangent belongs to this exact point: currentOffset later
    // needs the same v0 at which the currents and slopes were taken.
    m.pointVoltages = c.history.portVoltages;
    m.pointCurrents.assign (z.ports, 0.0);
    m.pointConductance.assign (z.ports * z.ports, 0.0);
    c.deviceCurrents (m.pointVoltages.data(), m.pointCurrents.data(), m.pointConductance.data());
    // A NaN or infinity let through here would spread into the factorisation and from there into
    // every map.
    return allFinite (m.pointVoltages) && allFinite (m.pointCurrents) && allFinite (m.pointConductance);
}

/** I - P J, built device by device (J is block-diagonal) and factorised; false when it is singular. */
bool factorLoop (CircuitCore& c, const LinearSizes& z)
{
    CircuitCore::Linear& m = c.linear;
    const size_t np = z.ports;
    const std::vector<double>& transfer = c.matrix.levels[0][0].portByPort;
    const std::vector<double>& jac = m.pointConductance;
    // resize keeps old contents, so each column has to be written below. That holds as long as the
    // port ranges of the devices together cover all ports.
    m.reducedLu.resize (np * np);
    for (const CircuitCore::Device& d : c.devices.all)
        for (int e = 0; e < d.portCount; ++e)
        {
            const size_t j = static_cast<size_t> (d.firstPort + e);
            for (size_t r = 0; r < np; ++r)
            {
                // Port voltages obey v = P i + rest and the tangent says i = J v + offset, so (I -
                // P J) v = rest + P offset. With one port, P = -1000 and J = 0.002, the entry is 1
                // + 2 = 3.
                double s = r == j ? 1.0 : 0.0;
                for (int f = 0; f < d.portCount; ++f)
                {
                    // Column j of J is nonzero only in the rows of the device that owns port j, so
                    // the inner sum runs over that device's consecutive ports instead of all np.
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
        // Chosen so that J v + offset gives back the true current at the operating point. With i0
        // = 0.002, J = 0.01 and v0 = 0.5 the offset is -0.003, and 0.01 * 0.5 - 0.003 is 0.002
        // again.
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
        // The columns of the constant sources are skipped, so their share must already be in
        // portOffset.
        for (size_t j = 0; j < nin; ++j)
            row[nc + j] = t.portBySource[r * ns + nk + j];
        double s = t.portOffset[r];
        // The tangent's constant current acts on the ports through P like any other port current,
        // which makes it part of the constant side.
        for (size_t j = 0; j < np; ++j)
            s += t.portByPort[r * np + j] * m.currentOffset[j];
        row[nc + nin] = s;
    }
    // The solutions overwrite the right-hand sides in place, so afterwards each row of sides holds
    // one port's coefficients in the same column order. It needs the factors left by factorLoop.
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
            // J is block-diagonal, so with several devices many entries are zero and the check
            // saves whole row updates.
            const double g = m.pointConductance[r * np + j];
            if (g == 0.0)
                continue;
            for (size_t k = 0; k < nc; ++k)
                m.currentFromCaps[r * nc + k] += g * m.portFromCaps[j * nc + k];
            for (size_t k = 0; k < nin; ++k)
                m.currentFromInputs[r * nin + k] += g * m.portFromInputs[j * nin + k];
            m.currentBase[r] += g * m.portBase[j];
        }
        // Added once per port, outside the loop over j; inside it the offset would be counted np
        // times.
        m.currentBase[r] += m.currentOffset[r];
    }
}

/** Rows of the level (history currents or outputs) with the linearised port currents put in. */
void rowsWithCurrents (const CircuitCore::Linear& m, const LinearSizes& z, size_t count,
                       const std::vector<double>& byCap, const std::vector<double>& bySource,
                       const std::vector<double>& byPort, const std::vector<double>& offset,
                       std::vector<double>& fromCaps, std::vector<double>& fromInputs, std::vector<double>& base)
{
    // The level's rows are written in terms of history currents, sources and port currents.
    // Replacing the port currents by their maps leaves only history currents, inputs and a
    // constant. The destination vectors must not be the current maps in m, which are still being
    // read while the rows are built.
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
            // With a direct coefficient of 0.5, a port coefficient g of 2 and a current map entry
            // of 0.1, the resulting entry is 0.5 + 2 * 0.1 = 0.7.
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
    // Columns are padded to an even length: 7 rows give a stride of 8, while 8 rows stay at 8.
    step.stride = step.rows + step.rows % 2;
    const size_t stride = static_cast<size_t> (step.stride);
    // The zero fill also covers the padding row and any rows between the outputs and
    // ringPortColumn, which place never writes.
    step.data.assign (stride * (nc + nin), 0.0);
    m.stepOffset.assign (stride, 0.0);
    auto place = [&] (size_t row, const std::vector<double>& fromCaps, const std::vector<double>& fromInputs,
                      const std::vector<double>& base, size_t a)
    {
        // Storage is by column, so neighbouring coefficients of one row lie a whole stride apart.
        // History currents take the first nc columns and the inputs follow.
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

void CircuitCore::reserveLinear()
{
    // Sets the capacity for the later assign and resize calls, so that linearizing during a run
    // need not allocate. The sizes have to agree with those used in linearize and its helpers; a
    // buffer that grows there needs its reservation raised here too. Calling it again with
    // unchanged sizes does nothing.
    Linear& m = linear;
    const size_t np = static_cast<size_t> (sizes.portCount), nc = static_cast<size_t> (sizes.capCount),
                 nout = static_cast<size_t> (sizes.outputCount);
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
    // Room for the port rows plus the padding row, the same length linearize assigns.
    m.boundScratch.reserve (stride - static_cast<size_t> (history.ringPortColumn));
}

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
    // The limits are reset before windows runs, so none from an earlier operating point remain.
    m.windowLow.assign (z.ports, -kOpen);
    m.windowHigh.assign (z.ports, kOpen);
    // The order saves work: when windows refuses, the loop is not factorised at all. A singular
    // loop is treated the same way, because the tangent then gives no unique port voltages.
    if (! windows (solver::windowSight (*this), solver::switches.linTolerance * settings.toleranceScale)
        || ! factorLoop (*this, z))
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
    // These flags and bounds are reset before active is set, so the next stepOnce cannot enter
    // linearStep with values belonging to an earlier tangent.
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

} // namespace tr808::circuit
