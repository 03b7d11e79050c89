/*
 * Turns a netlist and its control values into the matrices a sample step runs on. restamp writes
 * the linear elements into one nodal matrix, leaves the capacitors out of it, and resets the
 * levels, one for each step length and integration rule. makeLevel adds the capacitors to a copy
 * for its step, factors it, solves for the response to every capacitor, source and port, and
 * condenses that into direct maps from history, inputs and port currents to the next history, port
 * voltages and outputs. restamp builds only the first level; prepare builds the rest, and build
 * and prepare throw on a singular matrix.
 */
#include "tr808/circuit/detail/CircuitCore.h"
#include "Lu.h"
#include "detail/CircuitSteps.h"
#include "detail/SolverCell.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tr808::circuit
{

namespace
{
    // One gigaohm from each node to ground, added in restamp, so that a node's diagonal is not
    // left at zero when no resistive path reaches it.
    constexpr double kMinimumConductance = 1e-9;
    // In ohms; keeps 1 / R finite when a pot stands at either end.
    constexpr double kMinimumPotResistance = 0.1;

    size_t sz (int n)
    {
        return static_cast<size_t> (n);
    }

    size_t evenUp (size_t n)
    {
        // Rounds up to an even count, 5 to 6 and 4 to 4, so that a column can be worked in pairs
        // of doubles with none left over.
        return n + (n & 1u);
    }

    // Writes a row-major rows x cols matrix into c column by column, in c's own storage.
    /** Sizes a column matrix for rows x cols, all zero. */
    void sizeColumns (ColumnMatrix& c, size_t rows, size_t cols)
    {
        c.rows = static_cast<int> (rows);
        c.cols = static_cast<int> (cols);
        c.stride = static_cast<int> (evenUp (rows));
        c.data.assign (cols * evenUp (rows), 0.0);
    }

    void toColumns (ColumnMatrix& c, const std::vector<double>& m, size_t rows, size_t cols)
    {
        sizeColumns (c, rows, cols);
        for (size_t j = 0; j < cols; ++j)
            for (size_t i = 0; i < rows; ++i)
                c.at (i, j) = m[i * cols + j];
    }

    constexpr const char* kSingular = "the circuit's matrix is singular (a floating node or a loop of sources?)";

    // Row-major matrix with w columns; rows and columns of ground (node 0) are not written.
    struct NodalWriter
    {
        std::vector<double>& m;
        size_t width;

        void add (int row, int col, double v)
        {
            if (row >= 0 && col >= 0)
                m[sz (row) * width + sz (col)] += v;
        }
    };

    // Row or column of a node: node k is k - 1, ground is -1 (not written).
    int rowOf (int node)
    {
        return node - 1;
    }

    void conductance (NodalWriter& g, int a, int z, double value)
    {
        const int ra = rowOf (a);
        const int rz = rowOf (z);
        g.add (ra, ra, value);
        g.add (rz, rz, value);
        g.add (ra, rz, -value);
        g.add (rz, ra, -value);
    }

    // A branch current from a to z: KCL terms at both nodes and the branch row's voltage difference.
    void voltageBranch (NodalWriter& g, int a, int z, int branch)
    {
        g.add (rowOf (a), branch, 1.0);
        g.add (branch, rowOf (a), 1.0);
        g.add (rowOf (z), branch, -1.0);
        g.add (branch, rowOf (z), -1.0);
    }
} // namespace

void CircuitCore::build()
{
    if (! restamp())
        throw std::runtime_error (kSingular);
}

// A restamp leaves one level built; the loop builds the others, those of set 1 in backward Euler.
// Levels already built are skipped, so a second call with nothing changed makes none again.
void CircuitCore::prepare()
{
    if (settings.dirty)
        build();
    for (size_t set = 0; set < matrix.levels.size(); ++set)
        for (Level& level : matrix.levels[set])
            if (! level.built)
                solver::buildLevel (*this, level, set == 1);
    reserveLinear();
}

// Gives the scratch vectors their full size for this circuit, so that makeLevel's later copies
// into them fit the capacity they already have and need no new memory.
void CircuitCore::sizeBuildScratch()
{
    const size_t n = sz (sizes.matrixSize);
    matrix.buildScratch.matrix.assign (n * n, 0.0);
    matrix.buildScratch.pivots.assign (n, 0);
    matrix.buildScratch.byCap.assign (n * sz (sizes.capCount), 0.0);
    matrix.buildScratch.bySource.assign (n * sz (sizes.sourceCount), 0.0);
    matrix.buildScratch.byPort.assign (n * sz (sizes.portCount), 0.0);
}

// Rebuilds every stamp from the netlist and the present control values, so one changed control
// redoes the whole nodal matrix. A singular matrix returns false rather than throwing, which
// leaves the error to build; dirty then stays as it was.
bool CircuitCore::restamp()
{
    if (linear.active)
    {
        const int keptBackoff = linear.backoff;
        leaveLinear();
        linear.backoff = keptBackoff;
        linear.countdown = 1;
    }
    // A capacitor's history current is scaled by its level's capConductance, which makeLevel
    // replaces below, so the capacitors are brought up to date before anything is overwritten.
    syncCaps();
    history.ringFresh = false;

    const size_t n = sz (sizes.matrixSize);
    const size_t caps = sz (sizes.capCount);
    const size_t sources = sz (sizes.sourceCount);
    const size_t ports = sz (sizes.portCount);
    matrix.nodalMatrix.assign (n * n, 0.0);
    matrix.capIncidence.assign (n * caps, 0.0);
    matrix.sourceMatrix.assign (n * sources, 0.0);
    matrix.portIncidence.assign (n * ports, 0.0);

    NodalWriter g { matrix.nodalMatrix, n };
    NodalWriter k { matrix.capIncidence, caps };
    NodalWriter s { matrix.sourceMatrix, sources };
    NodalWriter pi { matrix.portIncidence, ports };

    const int nodeCount = static_cast<int> (settings.netlist.nodes.size());
    int capColumn = 0;
    // Branch currents are unknowns placed after the node voltages: with 10 nodes, ground included,
    // rows 0 to 8 are nodes and the first branch is row 9.
    int branch = nodeCount - 1;
    int constantSource = 0;
    // Constant sources take the first columns in netlist order and the inputs follow: with two
    // constants, input 1 is column 3. Each call for a constant uses up a column, so it may be made
    // only once for each element.
    auto sourceColumn = [&] (const Netlist::Element& e)
    { return e.input >= 0 ? sizes.constantSourceCount + e.input : constantSource++; };

    for (const auto& e : settings.netlist.elements)
    {
        const auto& nd = e.nodes;
        switch (e.kind)
        {
            case 'R':
                conductance (g, nd[0], nd[1], 1.0 / e.value);
                break;
            case 'C':
                // The capacitors' columns follow netlist order and have to agree with
                // matrix.capElement, by which condense finds their nodes. The conductance depends
                // on the step and is stamped in stampCapacitors.
                k.add (rowOf (nd[0]), capColumn, 1.0);
                k.add (rowOf (nd[1]), capColumn, -1.0);
                ++capColumn;
                break;
            case 'E':
                voltageBranch (g, nd[0], nd[1], branch);
                // The branch row reads v0 - v1 - value * (v2 - v3) = 0: a voltage source
                // controlled by another voltage.
                g.add (branch, rowOf (nd[2]), -e.value);
                g.add (branch, rowOf (nd[3]), e.value);
                ++branch;
                break;
            case 'V':
            {
                voltageBranch (g, nd[0], nd[1], branch);
                const int col = sourceColumn (e);
                matrix.sourceMatrix[sz (branch) * sources + sz (col)] = 1.0;
                ++branch;
                break;
            }
            case 'I':
            {
                const int col = sourceColumn (e);
                s.add (rowOf (nd[0]), col, -1.0);
                s.add (rowOf (nd[1]), col, 1.0);
                break;
            }
            case 'P':
            {
                double x = settings.controlValues[sz (e.control)];
                if (x < 0.0)
                    x = 0.0;
                if (x > 1.0)
                    x = 1.0;
                const double t = e.taper;
                double share = x;
                // Two straight lines that meet at share = t when the control is at 0.5. With t =
                // 0.15, a control of 0.25 gives 0.075 and one of 0.75 gives 0.15 + 0.85 * 0.5 =
                // 0.575; a 100 kOhm pot then has 57.5 kOhm below the wiper nd[1] and 42.5 kOhm
                // above it.
                if (t != 0.5)
                    share = x < 0.5 ? 2.0 * x * t : t + (1.0 - t) * (2.0 * (x - 0.5));
                const double lower = std::max (kMinimumPotResistance, e.value * share);
                const double upper = std::max (kMinimumPotResistance, (1.0 - share) * e.value);
                conductance (g, nd[1], nd[2], 1.0 / lower);
                conductance (g, nd[0], nd[1], 1.0 / upper);
                break;
            }
            case 'S':
            {
                const bool closed = (settings.controlValues[sz (e.control)] >= 0.5) != e.invert;
                conductance (g, nd[0], nd[1], closed ? 1.0 / e.rOn : 1.0 / e.rOff);
                break;
            }
            case 'X':
                // An ideal amplifier: the branch current enters the equations at the output node
                // nd[2] and takes whatever value makes nd[0] and nd[1] equal, while the inputs
                // draw no current.
                g.add (rowOf (nd[2]), branch, 1.0);
                g.add (branch, rowOf (nd[0]), 1.0);
                g.add (branch, rowOf (nd[1]), -1.0);
                ++branch;
                break;
            default:
                break;
        }
    }

    for (size_t p = 0; p < ports; ++p)
    {
        // A positive port current leaves the plus node through the device and comes back at the
        // minus node.
        pi.add (rowOf (this->ports.portPlus[p]), static_cast<int> (p), -1.0);
        pi.add (rowOf (this->ports.portMinus[p]), static_cast<int> (p), 1.0);
    }

    for (int row = 0; row + 1 < nodeCount; ++row)
        matrix.nodalMatrix[sz (row) * n + sz (row)] += kMinimumConductance;

    const double h = 1.0 / settings.rate;
    // At 48 kHz these are about 20.8, 5.2, 1.3 and 0.33 microseconds. Every level is marked
    // unbuilt below because its matrices came from the old stamps.
    const double steps[4] = { h, h / 4.0, h / 16.0, h / 64.0 };
    for (auto& set : matrix.levels)
        for (size_t d = 0; d < 4; ++d)
        {
            set[d].step = steps[d];
            set[d].built = false;
            set[d].luValid = false;
        }

    if (! makeLevel (matrix.levels[0][0], false))
        return false;
    settings.dirty = false;
    return true;
}

void solver::buildLevel (CircuitCore& c, CircuitCore::Level& level, bool backwardEuler)
{
    if (! c.makeLevel (level, backwardEuler))
        throw std::runtime_error (kSingular);
}

namespace
{
    using Level = CircuitCore::Level;

    const std::vector<int>& capNodes (const CircuitCore& c, size_t q)
    {
        return c.settings.netlist.elements[sz (c.matrix.capElement[q])].nodes;
    }

    double ruleFactor (const Level& level, size_t q)
    {
        return level.capEuler[q] ? 1.0 : 2.0;
    }

    // Each capacitor's companion conductance for the level's step and rule, stamped into a.
    void stampCapacitors (const CircuitCore& c, Level& level, bool backwardEuler, std::vector<double>& a)
    {
        const size_t caps = sz (c.sizes.capCount);
        const double h = level.step;
        NodalWriter aw { a, sz (c.sizes.matrixSize) };
        level.capConductance.assign (caps, 0.0);
        level.capVoltageFactor.assign (caps, 0.0);
        // Capacitors flagged in matrix.capEuler keep backward Euler even in a trapezoidal level; a
        // backward Euler level overrides the flags for all of them.
        level.capEuler = c.matrix.capEuler;
        if (backwardEuler)
            std::fill (level.capEuler.begin(), level.capEuler.end(), static_cast<unsigned char> (1));
        for (size_t q = 0; q < caps; ++q)
        {
            // 2C/h for the trapezoidal rule and C/h for backward Euler: 1 uF at a full 48 kHz step
            // gives 0.096 S or 0.048 S.
            const double g = (ruleFactor (level, q) * c.matrix.capValue[q]) / h;
            level.capConductance[q] = g;
            // The inverse of the history update in condense. Under backward Euler the next history
            // is g * v, so v is that over g; under the trapezoidal rule the next and the previous
            // history add up to 2 * g * v, hence 1 / (2g).
            level.capVoltageFactor[q] = level.capEuler[q] ? 1.0 / g : 1.0 / (g + g);
            conductance (aw, capNodes (c, q)[0], capNodes (c, q)[1], g);
        }
    }

    // Value of a node's row (zero for ground) in column j of a solution with m columns.
    double at (const std::vector<double>& x, size_t m, int node, size_t j)
    {
        return node > 0 ? x[sz (node - 1) * m + j] : 0.0;
    }

    // Row `row` of out: the node responses' difference between plus and minus, times factor when scaled.
    void difference (std::vector<double>& out, size_t row, const std::vector<double>& x, size_t m, int plus, int minus,
                     double factor, bool scaled)
    {
        for (size_t j = 0; j < m; ++j)
        {
            const double d = at (x, m, plus, j) - at (x, m, minus, j);
            out[row * m + j] = scaled ? factor * d : d;
        }
    }

    // What the capacitor currents, port voltages and outputs see of each capacitor, source and port column.
    void condense (const CircuitCore& c, Level& level, const CircuitCore::BuildScratch& x)
    {
        const size_t caps = sz (c.sizes.capCount);
        const size_t sources = sz (c.sizes.sourceCount);
        const size_t ports = sz (c.sizes.portCount);
        const size_t outputs = sz (c.sizes.outputCount);
        level.capByCap.assign (caps * caps, 0.0);
        level.capBySource.assign (caps * sources, 0.0);
        level.capByPort.assign (caps * ports, 0.0);
        for (size_t q = 0; q < caps; ++q)
        {
            const int na = capNodes (c, q)[0];
            const int nz = capNodes (c, q)[1];
            // A capacitor's history is the current its companion source feeds into the first node.
            // The trapezoidal rule has i = g * v - history and a next history of g * v + i = 2 * g
            // * v - history, which gives the factor 2g here and the -1 on the diagonal below.
            // Backward Euler's next history is just g * v, so it needs neither.
            const double f = ruleFactor (level, q) * level.capConductance[q];
            difference (level.capByCap, q, x.byCap, caps, na, nz, f, true);
            difference (level.capBySource, q, x.bySource, sources, na, nz, f, true);
            difference (level.capByPort, q, x.byPort, ports, na, nz, f, true);
            if (! level.capEuler[q])
                level.capByCap[q * caps + q] -= 1.0;
        }

        level.portByCap.assign (ports * caps, 0.0);
        level.portBySource.assign (ports * sources, 0.0);
        level.portByPort.assign (ports * ports, 0.0);
        for (size_t p = 0; p < ports; ++p)
        {
            const int plus = c.ports.portPlus[p], minus = c.ports.portMinus[p];
            difference (level.portByCap, p, x.byCap, caps, plus, minus, 1.0, false);
            difference (level.portBySource, p, x.bySource, sources, plus, minus, 1.0, false);
            difference (level.portByPort, p, x.byPort, ports, plus, minus, 1.0, false);
        }

        level.outputByCap.assign (outputs * caps, 0.0);
        level.outputBySource.assign (outputs * sources, 0.0);
        level.outputByPort.assign (outputs * ports, 0.0);
        for (size_t o = 0; o < outputs; ++o)
        {
            const auto& out = c.settings.netlist.outputs[o];
            difference (level.outputByCap, o, x.byCap, caps, out.node, out.reference, 1.0, false);
            difference (level.outputBySource, o, x.bySource, sources, out.node, out.reference, 1.0, false);
            difference (level.outputByPort, o, x.byPort, ports, out.node, out.reference, 1.0, false);
        }
    }

    // The constant sources' share of the port voltages, capacitor currents and outputs.
    void constantOffsets (const CircuitCore& c, Level& level)
    {
        const size_t caps = sz (c.sizes.capCount);
        const size_t sources = sz (c.sizes.sourceCount);
        const size_t constants = sz (c.sizes.constantSourceCount);
        const size_t ports = sz (c.sizes.portCount);
        const size_t outputs = sz (c.sizes.outputCount);
        auto constantPart = [&] (const std::vector<double>& bySource, size_t row) {
            double sum = 0.0;
            for (size_t j = 0; j < constants; ++j)
            {
                // The constants' values are baked into the offsets here, so that a step handles
                // only the inputs; a constant changed later takes effect once the level is made
                // again.
                const double p = bySource[row * sources + j] * c.history.sourceValues[j];
                sum = sum + p;
            }
            return sum;
        };
        level.portOffset.assign (evenUp (ports), 0.0);
        for (size_t p = 0; p < ports; ++p)
            level.portOffset[p] = constantPart (level.portBySource, p);
        level.capOffset.assign (caps, 0.0);
        for (size_t q = 0; q < caps; ++q)
            level.capOffset[q] = constantPart (level.capBySource, q);
        level.outputOffset.assign (outputs, 0.0);
        for (size_t o = 0; o < outputs; ++o)
            level.outputOffset[o] = constantPart (level.outputBySource, o);
    }

    // The step's two maps by columns: open port voltages from history and inputs, and the next history and
    // outputs from history, inputs and port currents.
    void stepMaps (const CircuitCore& c, Level& level)
    {
        const size_t caps = sz (c.sizes.capCount);
        const size_t sources = sz (c.sizes.sourceCount);
        const size_t constants = sz (c.sizes.constantSourceCount);
        const size_t inputs = sources - constants;
        const size_t ports = sz (c.sizes.portCount);
        const size_t outputs = sz (c.sizes.outputCount);

        // Columns run capacitors, then inputs, and in the update map port currents last; its rows
        // run capacitors, then outputs. With 3 capacitors, 1 input, 2 ports and 2 outputs, drive
        // is 2 x 4 and update 5 x 6 with a stride of 6.
        ColumnMatrix& drive = level.portDriveColumns;
        sizeColumns (drive, ports, caps + inputs);
        for (size_t p = 0; p < ports; ++p)
        {
            for (size_t j = 0; j < caps; ++j)
                drive.at (p, j) = level.portByCap[p * caps + j];
            for (size_t j = 0; j < inputs; ++j)
                drive.at (p, caps + j) = level.portBySource[p * sources + constants + j];
        }

        ColumnMatrix& update = level.updateColumns;
        sizeColumns (update, caps + outputs, caps + inputs + ports);
        auto updateRow = [&] (size_t row, const std::vector<double>& byCap, const std::vector<double>& bySource,
                              const std::vector<double>& byPort, size_t r) {
            for (size_t j = 0; j < caps; ++j)
                update.at (row, j) = byCap[r * caps + j];
            for (size_t j = 0; j < inputs; ++j)
                update.at (row, caps + j) = bySource[r * sources + constants + j];
            for (size_t j = 0; j < ports; ++j)
                update.at (row, caps + inputs + j) = byPort[r * ports + j];
        };
        for (size_t q = 0; q < caps; ++q)
            updateRow (q, level.capByCap, level.capBySource, level.capByPort, q);
        for (size_t o = 0; o < outputs; ++o)
            updateRow (caps + o, level.outputByCap, level.outputBySource, level.outputByPort, o);
        // Same row order as the update map, padded to its stride.
        level.updateOffset.assign (evenUp (caps + outputs), 0.0);
        std::copy (level.capOffset.begin(), level.capOffset.end(), level.updateOffset.begin());
        std::copy (level.outputOffset.begin(), level.outputOffset.end(),
                   level.updateOffset.begin() + static_cast<long> (caps));
    }

    // The Newton iteration's storage and the port-to-port transfer it reads, with each port's scale.
    void newtonStorage (const CircuitCore& c, Level& level)
    {
        const size_t ports = sz (c.sizes.portCount);
        level.lu.assign (ports * ports, 0.0);
        level.pivots.assign (ports, 0);
        level.luValid = false;
        level.coupling.assign (ports * ports, 0.0);
        level.activePorts.assign (ports, 0);
        level.portSlot.assign (ports, -1);
        level.activeCount = 0;

        toColumns (level.portByPortColumns, level.portByPort, ports, ports);

        level.portMatrix.assign (ports * ports, 0.0);
        // Row j holds every port's voltage response to a current in port j. The values are those
        // of portByPortColumns, but the stride is exactly the port count, which is how
        // factorActive indexes them.
        for (size_t j = 0; j < ports; ++j)
            for (size_t p = 0; p < ports; ++p)
                level.portMatrix[j * ports + p] = level.portByPort[p * ports + j];

        level.portScale.assign (ports, 0.0);
        for (size_t p = 0; p < ports; ++p)
        {
            // The strongest response to a unit current in port p, by size: entries of 200 and
            // -3000 give 3000. factorActive uses it to rule out weak ports early.
            double largest = 0.0;
            for (size_t r = 0; r < ports; ++r)
            {
                const double v = std::fabs (level.portByPort[r * ports + p]);
                if (v > largest)
                    largest = v;
            }
            level.portScale[p] = largest;
        }
    }
} // namespace

bool CircuitCore::makeLevel (Level& level, bool backwardEuler)
{
    level.built = false;
    BuildScratch& x = matrix.buildScratch;
    // The capacitors go into a copy, so that matrix.nodalMatrix stays free of them for the next
    // level, which has another step or rule.
    x.matrix = matrix.nodalMatrix;
    stampCapacitors (*this, level, backwardEuler, x.matrix);

    // responses of every unknown to each capacitor, source and port column
    const int n = sizes.matrixSize;
    if (! luDecompose (x.matrix.data(), n, x.pivots.data()))
        return false;
    auto solveColumns = [&] (std::vector<double>& into, const std::vector<double>& columns, int count) {
        into = columns;
        luSolveColumns (x.matrix.data(), n, x.pivots.data(), into.data(), count);
    };
    solveColumns (x.byCap, matrix.capIncidence, sizes.capCount);
    solveColumns (x.bySource, matrix.sourceMatrix, sizes.sourceCount);
    solveColumns (x.byPort, matrix.portIncidence, sizes.portCount);

    // The order matters: constantOffsets and stepMaps read the matrices that condense writes,
    // stepMaps also copies the offsets, and newtonStorage reads portByPort.
    condense (*this, level, x);
    constantOffsets (*this, level);
    stepMaps (*this, level);
    newtonStorage (*this, level);
    solver::foldCell (*this, level);
    level.built = true;
    return true;
}

} // namespace tr808::circuit
