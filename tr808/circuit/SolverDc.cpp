#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/Lu.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tr808::circuit
{

namespace
{

constexpr int kDcIterations = 200;

} // namespace

bool Circuit::solveDc()
{
    if (dirty)
        build();
    reserveLinear();

    const size_t m = (size_t) matrixSize, s = (size_t) sourceCount, n = (size_t) portCount;
    const size_t nodeUnknowns = netlist.nodes.size() > 0 ? netlist.nodes.size() - 1 : 0;

    // DC matrix: capacitors open, a little more leakage on every node
    std::vector<double> g = nodalMatrix;
    for (size_t r = 0; r < nodeUnknowns && r < m; ++r)
        g[r * m + r] += 1e-12;
    std::vector<int> pivots (m, 0);
    if (! luDecompose (g.data(), (int) m, pivots.data()))
        return false;

    // responses of every unknown to each source and to each port current
    std::vector<double> x (m * s), y (m * n), column (m);
    auto solveColumns = [&] (const std::vector<double>& rhs, size_t count, std::vector<double>& out) {
        for (size_t j = 0; j < count; ++j)
        {
            for (size_t r = 0; r < m; ++r)
                column[r] = rhs[r * count + j];
            luSolve (g.data(), (int) m, pivots.data(), column.data());
            for (size_t r = 0; r < m; ++r)
                out[r * count + j] = column[r];
        }
    };
    solveColumns (sourceMatrix, s, x);
    solveColumns (portIncidence, n, y);

    auto nodeValue = [m] (const std::vector<double>& values, size_t width, int node, size_t j) {
        return node > 0 && (size_t) node <= m ? values[(size_t) (node - 1) * width + j] : 0.0;
    };
    std::vector<double> b (n * s);
    Level dc;
    dc.portByPort.assign (n * n, 0.0);
    for (size_t w = 0; w < n; ++w)
    {
        for (size_t j = 0; j < s; ++j)
            b[w * s + j] = nodeValue (x, s, portPlus[w], j) - nodeValue (x, s, portMinus[w], j);
        for (size_t u = 0; u < n; ++u)
            dc.portByPort[w * n + u] = nodeValue (y, n, portPlus[w], u) - nodeValue (y, n, portMinus[w], u);
    }
    dc.portMatrix.assign (n * n, 0.0);
    dc.portByPortColumns.rows = (int) n;
    dc.portByPortColumns.cols = (int) n;
    dc.portByPortColumns.stride = (int) (n + n % 2);
    const size_t stride = (size_t) dc.portByPortColumns.stride;
    dc.portByPortColumns.data.assign (n * stride, 0.0);
    for (size_t k = 0; k < n; ++k)
        for (size_t w = 0; w < n; ++w)
        {
            dc.portMatrix[k * n + w] = dc.portByPort[w * n + k];
            dc.portByPortColumns.data[k * stride + w] = dc.portByPort[w * n + k];
        }
    dc.lu.assign (n * n, 0.0);
    dc.pivots.assign (n, 0);
    dc.coupling.assign (n * n, 0.0);
    dc.activePorts.assign (n, 0);
    dc.portSlot.assign (n, -1);
    dc.portScale.assign (n, 1e12);

    std::vector<double> open (n + n % 2, 0.0), v (n, 0.0), i (n, 0.0);
    auto attempt = [&] (double scale) {
        for (size_t w = 0; w < n; ++w)
        {
            double sum = 0.0;
            for (size_t j = 0; j < s; ++j)
                sum += b[w * s + j] * sourceValues[j] * scale;
            open[w] = sum;
        }
        dc.luValid = false;
        currentsFresh = false;
        return newton (dc, open.data(), v.data(), i.data(), kDcIterations);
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
            stepDivisor = divisor;
            if (! attempt (1.0))
                for (int k = 1; k <= 50 && found; ++k)
                    found = attempt ((double) k / 50.0);
        }
        if (found)
        {
            stepDivisor = 1.0;
            found = attempt (1.0);
        }
        stepDivisor = 1.0;
    }

    if (! found)
    {
        if (std::getenv ("TR808_DEBUG") != nullptr)
            std::fwrite ("DC: Newton failed\n", 1, 18, stderr);
        currentsFresh = false;
        return false;
    }

    // the solution: node voltages, then branch currents
    std::vector<double> solution (m, 0.0);
    for (size_t r = 0; r < m; ++r)
    {
        double sum = 0.0;
        for (size_t j = 0; j < s; ++j)
            sum += x[r * s + j] * sourceValues[j];
        for (size_t k = 0; k < n; ++k)
            sum += y[r * n + k] * i[k];
        solution[r] = sum;
    }
    auto volts = [&] (int node) { return node > 0 && (size_t) node <= m ? solution[(size_t) (node - 1)] : 0.0; };

    ringFresh = false;
    capsStale = false;
    double* previous = capRing.data() + ringPrevious * ringStride;
    for (int k = 0; k < capCount; ++k)
    {
        const std::vector<int>& nodes = netlist.elements[(size_t) capElement[(size_t) k]].nodes;
        capHistory[(size_t) k] = volts (nodes[0]) - volts (nodes[1]);
        capDelta[(size_t) k] = 0.0;
        previous[k] = levels[0][0].capConductance[(size_t) k] * capHistory[(size_t) k];
    }
    portVoltages = v;
    portCurrents = i;
    currentsFresh = false;
    forgetPredictor(); // the old port history means nothing at the new operating point
    linear.active = false;
    linear.countdown = 0;
    prevSourceValues = sourceValues;
    for (Level& level : levels[0])
        level.luValid = false;
    for (int o = 0; o < outputCount; ++o)
    {
        const Netlist::Output& out = netlist.outputs[(size_t) o];
        outputValues[(size_t) o] = volts (out.node) - volts (out.reference);
    }
    return true;
}

} // namespace tr808::circuit
