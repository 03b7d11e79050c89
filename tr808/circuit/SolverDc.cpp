#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Lu.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tr808::circuit
{

namespace
{

constexpr int kDcIterations = 200;

/** The circuit at DC (capacitors open, a little more leakage on every node), factorised, with the
    responses of every unknown to each source and to each port current. */
struct DcSystem
{
    size_t unknowns = 0, sources = 0, ports = 0;
    std::vector<double> matrix;
    std::vector<int> pivots;
    std::vector<double> bySource; // unknowns x sources
    std::vector<double> byPort;   // unknowns x ports

    /** An unknown's row (zero for ground and out of range) in column j of a response with `width` columns. */
    double node (const std::vector<double>& values, size_t width, int n, size_t j) const
    {
        return n > 0 && static_cast<size_t> (n) <= unknowns ? values[static_cast<size_t> (n - 1) * width + j] : 0.0;
    }
};

bool factorDc (const CircuitCore& c, DcSystem& dc)
{
    const size_t m = static_cast<size_t> (c.sizes.matrixSize), s = static_cast<size_t> (c.sizes.sourceCount),
                 n = static_cast<size_t> (c.sizes.portCount);
    dc.unknowns = m;
    dc.sources = s;
    dc.ports = n;
    const size_t nodeUnknowns = c.settings.netlist.nodes.size() > 0 ? c.settings.netlist.nodes.size() - 1 : 0;
    dc.matrix = c.matrix.nodalMatrix;
    for (size_t r = 0; r < nodeUnknowns && r < m; ++r)
        dc.matrix[r * m + r] += 1e-12;
    dc.pivots.assign (m, 0);
    if (! luDecompose (dc.matrix.data(), (int) m, dc.pivots.data()))
        return false;

    std::vector<double> column (m);
    auto solveColumns = [&] (const std::vector<double>& rhs, size_t count, std::vector<double>& out) {
        out.assign (m * count, 0.0);
        for (size_t j = 0; j < count; ++j)
        {
            for (size_t r = 0; r < m; ++r)
                column[r] = rhs[r * count + j];
            luSolve (dc.matrix.data(), (int) m, dc.pivots.data(), column.data());
            for (size_t r = 0; r < m; ++r)
                out[r * count + j] = column[r];
        }
    };
    solveColumns (c.matrix.sourceMatrix, s, dc.bySource);
    solveColumns (c.matrix.portIncidence, n, dc.byPort);
    return true;
}

/** The DC system condensed onto the ports as a level the Newton iteration takes; `portBySource` gets the
    port voltages' response to each source. */
CircuitCore::Level dcLevel (const CircuitCore& c, const DcSystem& dc, std::vector<double>& portBySource)
{
    const size_t s = dc.sources, n = dc.ports;
    portBySource.assign (n * s, 0.0);
    CircuitCore::Level level;
    level.portByPort.assign (n * n, 0.0);
    for (size_t w = 0; w < n; ++w)
    {
        const int plus = c.ports.portPlus[w], minus = c.ports.portMinus[w];
        for (size_t j = 0; j < s; ++j)
            portBySource[w * s + j] = dc.node (dc.bySource, s, plus, j) - dc.node (dc.bySource, s, minus, j);
        for (size_t u = 0; u < n; ++u)
            level.portByPort[w * n + u] = dc.node (dc.byPort, n, plus, u) - dc.node (dc.byPort, n, minus, u);
    }
    level.portMatrix.assign (n * n, 0.0);
    level.portByPortColumns.rows = (int) n;
    level.portByPortColumns.cols = (int) n;
    level.portByPortColumns.stride = (int) (n + n % 2);
    const size_t stride = static_cast<size_t> (level.portByPortColumns.stride);
    level.portByPortColumns.data.assign (n * stride, 0.0);
    for (size_t k = 0; k < n; ++k)
        for (size_t w = 0; w < n; ++w)
        {
            level.portMatrix[k * n + w] = level.portByPort[w * n + k];
            level.portByPortColumns.data[k * stride + w] = level.portByPort[w * n + k];
        }
    level.lu.assign (n * n, 0.0);
    level.pivots.assign (n, 0);
    level.coupling.assign (n * n, 0.0);
    level.activePorts.assign (n, 0);
    level.portSlot.assign (n, -1);
    level.portScale.assign (n, 1e12);
    return level;
}

/** Newton on the DC level at the full sources; failing that, with the sources stepped up from zero;
    failing that, with the comparators widened and narrowed back step by step. */
bool findOperatingPoint (CircuitCore& c, CircuitCore::Level& level, const std::vector<double>& portBySource,
                         std::vector<double>& v, std::vector<double>& i)
{
    const size_t s = static_cast<size_t> (c.sizes.sourceCount), n = static_cast<size_t> (c.sizes.portCount);
    std::vector<double> open (n + n % 2, 0.0);
    auto attempt = [&] (double scale) {
        for (size_t w = 0; w < n; ++w)
        {
            double sum = 0.0;
            for (size_t j = 0; j < s; ++j)
                sum += portBySource[w * s + j] * c.history.sourceValues[j] * scale;
            open[w] = sum;
        }
        level.luValid = false;
        c.schedule.currentsFresh = false;
        return c.newton (level, open.data(), v.data(), i.data(), kDcIterations);
    };

    bool found = attempt (1.0);
    if (! found)
    {
        // source stepping
        std::fill (v.begin(), v.end(), 0.0);
        found = true;
        for (int k = 1; k <= 200 && found; ++k)
            found = attempt ((double) k / 200.0);
    }
    if (! found)
    {
        // comparators widened, then narrowed back step by step
        std::fill (v.begin(), v.end(), 0.0);
        found = true;
        for (double divisor = 10000.0; divisor >= 1.0 && found; divisor *= 0.5)
        {
            c.settings.stepDivisor = divisor;
            if (! attempt (1.0))
                for (int k = 1; k <= 50 && found; ++k)
                    found = attempt ((double) k / 50.0);
        }
        if (found)
        {
            c.settings.stepDivisor = 1.0;
            found = attempt (1.0);
        }
        c.settings.stepDivisor = 1.0;
    }
    return found;
}

/** Loads the operating point with port voltages v and currents i: capacitor history, ports, outputs;
    drops the linear model and the predictor's history. */
void loadOperatingPoint (CircuitCore& c, const DcSystem& dc, const std::vector<double>& v, const std::vector<double>& i)
{
    const size_t m = dc.unknowns, s = dc.sources, n = dc.ports;
    // the solution: node voltages, then branch currents
    std::vector<double> solution (m, 0.0);
    for (size_t r = 0; r < m; ++r)
    {
        double sum = 0.0;
        for (size_t j = 0; j < s; ++j)
            sum += dc.bySource[r * s + j] * c.history.sourceValues[j];
        for (size_t k = 0; k < n; ++k)
            sum += dc.byPort[r * n + k] * i[k];
        solution[r] = sum;
    }
    auto volts = [&] (int node) { return node > 0 && static_cast<size_t> (node) <= m ? solution[static_cast<size_t> (node - 1)] : 0.0; };

    c.history.ringFresh = false;
    c.history.capsStale = false;
    double* previous = c.history.capRing.data() + c.history.ringPrevious * c.history.ringStride;
    for (int k = 0; k < c.sizes.capCount; ++k)
    {
        const std::vector<int>& nodes =
            c.settings.netlist.elements[static_cast<size_t> (c.matrix.capElement[static_cast<size_t> (k)])].nodes;
        c.history.capHistory[static_cast<size_t> (k)] = volts (nodes[0]) - volts (nodes[1]);
        c.history.capDelta[static_cast<size_t> (k)] = 0.0;
        previous[k] = c.matrix.levels[0][0].capConductance[static_cast<size_t> (k)]
                      * c.history.capHistory[static_cast<size_t> (k)];
    }
    c.history.portVoltages = v;
    c.history.portCurrents = i;
    c.schedule.currentsFresh = false;
    c.forgetPredictor(); // the old port history means nothing at the new operating point
    c.linear.active = false;
    c.linear.countdown = 0;
    c.history.prevSourceValues = c.history.sourceValues;
    for (CircuitCore::Level& level : c.matrix.levels[0])
    {
        level.luValid = false;
        level.cell.factored = false;
    }
    for (int o = 0; o < c.sizes.outputCount; ++o)
    {
        const Netlist::Output& out = c.settings.netlist.outputs[static_cast<size_t> (o)];
        c.history.outputValues[static_cast<size_t> (o)] = volts (out.node) - volts (out.reference);
    }
}

} // namespace

bool CircuitCore::solveDc()
{
    if (settings.dirty)
        build();
    reserveLinear();

    DcSystem dc;
    if (! factorDc (*this, dc))
        return false;
    std::vector<double> portBySource;
    Level level = dcLevel (*this, dc, portBySource);
    std::vector<double> v (static_cast<size_t> (sizes.portCount), 0.0), i (static_cast<size_t> (sizes.portCount), 0.0);
    if (! findOperatingPoint (*this, level, portBySource, v, i))
    {
        if (solver::switches.dcDebug)
            std::fwrite ("DC: Newton failed\n", 1, 18, stderr);
        schedule.currentsFresh = false;
        return false;
    }
    loadOperatingPoint (*this, dc, v, i);
    return true;
}

} // namespace tr808::circuit
