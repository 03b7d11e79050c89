/*
 * Factors and solves the port-sized Newton matrix of one step level, leaving out ports whose
 * derivatives hardly reach any port voltage. factorActive takes the device Jacobian, builds
 * coupling rows, sorts the ports into active and inactive, and factors the identity plus coupling
 * over the active ones. solveActive then uses the level's factors, port order and coupling to turn
 * a right-hand side into a solution in place, so it has to follow a successful factorActive on the
 * same level. Both pick an AVX2 or a baseline build of the same inlined body.
 */
#include "tr808/circuit/Lu.h"
#include "tr808/circuit/detail/SolverActive.h"
#include "tr808/circuit/detail/SolverColumns.h"
#include "tr808/circuit/detail/SolverPortCounts.h"

#include <cmath>

namespace tr808::circuit
{

namespace
{
// Couplings are dimensionless, a port-voltage response times a device derivative, and stand beside
// the identity's 1 in the Newton matrix. A port whose couplings all stay at or below 1e-4 is
// treated as having an identity column.
constexpr double kActiveThreshold = 1e-4;

/** The active test and coupling rows of one device's ports [first, first + count) in an N-port circuit
        of width w; appends the active ports to active, marks the others -1 in slot, returns the new count.
        C is the device's port count, or 0 to read it from count. With a fixed N each row is summed in local
        storage, so that its columns go side by side. */
template <int N, int C>
inline __attribute__ ((always_inline)) int
coupleDevice (const double* __restrict jac, const double* __restrict scale, const double* __restrict transfer,
              double* __restrict coupling, int* active, int* slot, size_t w, int first, int count, bool slew, int m)
{
    if constexpr (N > 0)
        w = static_cast<size_t> (N);
    const int c = C > 0 ? C : count;
    // Row b of the block holds the derivatives of port current first + b, one entry for each port
    // voltage; row b of blockTransfer holds what that current does to every port voltage.
    const double* block = jac + static_cast<size_t> (first) * w;
    const double* blockScale = scale + first;
    const double* blockTransfer = transfer + static_cast<size_t> (first) * w;
    for (int a = 0; a < c; ++a)
    {
        const size_t l = static_cast<size_t> (first + a);
        double g = 0.0;
        for (int b = 0; b < c; ++b)
        {
            // A cheap bound before any row is summed: blockScale[b] is the largest voltage that a
            // unit current in the device's port b causes at any port, so g bounds each single term
            // of the row. A derivative of 1e-8 with a scale of 5000 gives 5e-5, under the
            // threshold, and the port is skipped.
            const double v = std::fabs (block[static_cast<size_t> (b) * w + l]) * blockScale[b];
            if (v > g)
                g = v;
        }
        if (g <= kActiveThreshold && ! slew)
        {
            // The coupling row keeps whatever an earlier call left there; only the rows of active
            // ports are read later.
            slot[l] = -1;
            continue;
        }

        double local[N > 0 ? N : 1] = {};
        double* const row = N > 0 ? local : coupling + l * w;
        bool any = false;
        for (int b = 0; b < c; ++b)
        {
            const double d = block[static_cast<size_t> (b) * w + l];
            if (d == 0.0)
                continue;
            const double* pm = blockTransfer + static_cast<size_t> (b) * w;
            if (! any)
            {
                for (size_t j = 0; j < w; ++j)
                    row[j] = -pm[j] * d;
                any = true;
            }
            else
            {
                for (size_t j = 0; j < w; ++j)
                {
                    // Product and subtraction are separate statements because the language lets a
                    // compiler fuse them only within one expression; a fused step rounds once
                    // instead of twice and would change the bits.
                    const double p = pm[j] * d;
                    row[j] = row[j] - p;
                }
            }
        }
        if (! any)
            for (size_t j = 0; j < w; ++j)
                row[j] = 0.0;

        double h = 0.0;
        for (size_t j = 0; j < w; ++j)
        {
            const double v = std::fabs (row[j]);
            if (v > h)
                h = v;
        }
        if constexpr (N > 0)
            for (size_t j = 0; j < w; ++j)
                coupling[l * w + j] = row[j];
        // A slew device's port stays active on any nonzero derivative, however small. The others
        // need a summed coupling above the threshold, which g alone does not prove, since the
        // terms can cancel.
        if (h > kActiveThreshold || (slew && any))
            active[m++] = static_cast<int> (l);
        else
            slot[l] = -1;
    }
    return m;
}

template <int N>
inline __attribute__ ((always_inline)) bool factorLevel (StepLevel& level, const CircuitDevices& devices,
                                                         const double* jac, int portCount)
{
    const int n = N > 0 ? N : portCount;
    const size_t w = static_cast<size_t> (n);
    const double* scale = level.portScale.data();
    const double* transfer = level.portMatrix.data();
    double* coupling = level.coupling.data();
    int* active = level.activePorts.data();
    int* slot = level.portSlot.data();
    double* lu = level.lu.data();
    int m = 0;

    for (const CircuitDevices::PortBlock& block : devices.portBlocks)
    {
        const int first = block.first;
        const bool slew = block.slew;
        switch (block.count)
        {
            case 1: m = coupleDevice<N, 1> (jac, scale, transfer, coupling, active, slot, w, first, 1, slew, m); break;
            case 2: m = coupleDevice<N, 2> (jac, scale, transfer, coupling, active, slot, w, first, 2, slew, m); break;
            case 3: m = coupleDevice<N, 3> (jac, scale, transfer, coupling, active, slot, w, first, 3, slew, m); break;
            default:
                m = coupleDevice<N, 0> (jac, scale, transfer, coupling, active, slot, w, first, block.count, slew, m);
        }
    }

    level.activeCount = m;
    // Example with three ports of which 0 and 2 are active: the list becomes 0, 2, 1 and the slots
    // 0, -1, 1.
    for (int s = 0; s < m; ++s)
        slot[active[s]] = s;
    // the inactive ports follow the active ones, for the solve to fill them
    for (int l = 0, t = m; l < n; ++l)
        if (slot[l] < 0)
            active[t++] = l;

    bool ok;
    if constexpr (N > 0)
    {
        if (m == N)
        {
            // With every port active the matrix is kept in port order, which lets solveLevel pass
            // x straight to luSolveN. A coupling row is a column of the Newton matrix, hence the
            // swapped indices.
            for (size_t r = 0; r < w; ++r)
                for (size_t s = 0; s < w; ++s)
                    lu[r * w + s] = (r == s ? 1.0 : 0.0) + coupling[s * w + r];
            ok = luDecomposeN<N> (lu, level.pivots.data());
            if (ok)
                level.luValid = true;
            return ok;
        }
        // one port inactive, the common case in the wider partitions
        if constexpr (N > 1)
        {
            if (m == N - 1)
            {
                constexpr size_t k = static_cast<size_t> (N - 1);
                for (size_t r = 0; r < k; ++r)
                {
                    const size_t pr = static_cast<size_t> (active[r]);
                    for (size_t s = 0; s < k; ++s)
                        lu[r * k + s] = (r == s ? 1.0 : 0.0) + coupling[static_cast<size_t> (active[s]) * w + pr];
                }
                ok = luDecomposeN<N - 1> (lu, level.pivots.data());
                if (ok)
                    level.luValid = true;
                return ok;
            }
        }
    }
    const size_t mm = static_cast<size_t> (m);
    for (size_t r = 0; r < mm; ++r)
    {
        const size_t pr = static_cast<size_t> (level.activePorts[r]);
        for (size_t s = 0; s < mm; ++s)
        {
            const size_t ps = static_cast<size_t> (level.activePorts[s]);
            lu[r * mm + s] = (r == s ? 1.0 : 0.0) + coupling[ps * w + pr];
        }
    }
    ok = luDecompose (lu, m, level.pivots.data());
    if (ok)
        level.luValid = true;
    return ok;
}

// The same operations with wider lanes where the processor has AVX2 (no fused multiply-add): the same bits.
template <int N>
__attribute__ ((target ("avx2"))) bool factorAvx2 (StepLevel& level, const CircuitDevices& devices, const double* jac,
                                                   int portCount)
{
    return factorLevel<N> (level, devices, jac, portCount);
}

template <int N>
bool factorBaseline (StepLevel& level, const CircuitDevices& devices, const double* jac, int portCount)
{
    return factorLevel<N> (level, devices, jac, portCount);
}

/** Settled before main. */
const bool withAvx2 = solver::hasAvx2();
} // namespace

template <int N>
bool solver::factorActive (StepLevel& level, const CircuitDevices& devices, const double* jacobian, int portCount)
{
    return withAvx2 ? factorAvx2<N> (level, devices, jacobian, portCount)
                    : factorBaseline<N> (level, devices, jacobian, portCount);
}

namespace
{
// Solves in place: x brings the right-hand side in port order and leaves with the solution. Only
// the general path uses scratch, which needs room for the active count.
template <int N>
inline __attribute__ ((always_inline)) void solveLevel (const StepLevel& level, double* scratch, double* x)
{
    const int m = level.activeCount;
    // No active port means an identity matrix, so x already is the solution.
    if (m == 0)
        return;
    if (m == N)
    {
        luSolveN<N> (level.lu.data(), level.pivots.data(), x);
        return;
    }
    if constexpr (N > 1)
    {
        if (m == N - 1)
        {
            constexpr int k = N - 1;
            const int* ports = level.activePorts.data();
            const double* coupling = level.coupling.data();
            // factorLevel put the one inactive port behind the active ones, at index N - 1.
            const int rest = ports[k];
            double y[N];
            for (int s = 0; s < k; ++s)
                y[s] = x[ports[s]];
            luSolveN<k> (level.lu.data(), level.pivots.data(), y);
            double sum = x[rest];
            for (int s = 0; s < k; ++s)
            {
                // In the inactive port's own row its unknown has coefficient 1, so it is the
                // right-hand side less each coupling times the solved active value. With x = 1, a
                // coupling of 0.2 and y = 3 it becomes 0.4.
                const double term = coupling[ports[s] * N + rest] * y[s];
                sum = sum - term;
            }
            x[rest] = sum;
            for (int s = 0; s < k; ++s)
                x[ports[s]] = y[s];
            return;
        }
    }
    const size_t w = static_cast<size_t> (N);
    const size_t mm = static_cast<size_t> (m);
    const int* ports = level.activePorts.data();
    double* y = scratch;
    for (size_t s = 0; s < mm; ++s)
        y[s] = x[ports[s]];
    luSolve (level.lu.data(), m, level.pivots.data(), y);

    // every inactive port less its coupling to each active one in turn; the ports side by side, so that
    // their sums proceed together
    const int* rest = ports + m;
    const size_t restCount = w - mm;
    double sum[N];
    for (size_t t = 0; t < restCount; ++t)
        sum[t] = x[rest[t]];
    const double* coupling = level.coupling.data();
    for (size_t s = 0; s < mm; ++s)
    {
        const double ys = y[s];
        const double* row = coupling + static_cast<size_t> (ports[s]) * w;
        for (size_t t = 0; t < restCount; ++t)
        {
            const double term = row[rest[t]] * ys;
            sum[t] = sum[t] - term;
        }
    }
    for (size_t t = 0; t < restCount; ++t)
        x[rest[t]] = sum[t];
    for (size_t s = 0; s < mm; ++s)
        x[ports[s]] = y[s];
}

template <int N>
__attribute__ ((target ("avx2"))) void solveAvx2 (const StepLevel& level, double* scratch, double* x)
{
    solveLevel<N> (level, scratch, x);
}

template <int N>
void solveBaseline (const StepLevel& level, double* scratch, double* x)
{
    solveLevel<N> (level, scratch, x);
}
} // namespace

template <int N>
void solver::solveActive (const StepLevel& level, double* scratch, double* x)
{
    if (withAvx2)
        solveAvx2<N> (level, scratch, x);
    else
        solveBaseline<N> (level, scratch, x);
}

#define TR808_FACTOR(N) template bool solver::factorActive<N> (StepLevel&, const CircuitDevices&, const double*, int);
#define TR808_SOLVE(N) template void solver::solveActive<N> (const StepLevel&, double*, double*);
// Only the factor has a width-0 instance, which reads the port count at run time; solveLevel takes
// its width and local arrays from N and needs a fixed one.
TR808_FACTOR (0)
TR808_FIXED_PORT_COUNTS (TR808_FACTOR)
TR808_FIXED_PORT_COUNTS (TR808_SOLVE)
#undef TR808_FACTOR
#undef TR808_SOLVE

} // namespace tr808::circuit
