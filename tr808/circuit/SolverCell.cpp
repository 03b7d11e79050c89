#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Lu.h"
#include "tr808/circuit/detail/SolverCell.h"
#include "tr808/circuit/detail/SolverNewton.h"
#include "tr808/circuit/detail/SolverResidual.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tr808::circuit::solver
{

namespace
{

/** Updates one sample may take before the plain iteration takes over. */
constexpr int kCellIterations = 12;
/** A pivot at least this share of the largest entry below it in its column needs no row exchange. */
constexpr double kPivotShare = 0.1;
/** The slew limiter's tanh argument within which its slope stays within 1 % of the folded one. */
constexpr double kSlewWindow = 0.1;
/** The folded op-amp's port count: the slew port, the output stage's input and output. */
constexpr int kFolded = 3;
/** The folded follower's port count: base-emitter and base-collector. */
constexpr int kFollowerPorts = 2;
/** A follower's fold is made again once one of its slopes has moved by this share of the largest. The hats'
    error grows with it (ten times the share costs them about 17 dB) and the acceleration guard refuses a
    hundred times. */
constexpr double kSlopeShare = 0.01;

bool isJunction (DeviceKind kind)
{
    return kind == DeviceKind::diode || kind == DeviceKind::npn || kind == DeviceKind::pnp;
}

/** The output stage's linear reach on its input port: within it the stage is exactly linear. */
double limiterReach (const Netlist::Model& m)
{
    return (m.vsat - 1.5) / std::fabs (m.gm);
}

/** x = -inverse (a) for the N x N row-major a (destroyed); false when a is singular or the result is not
    finite. */
template <int N>
bool negatedInverse (double* a, double* x)
{
    int pivots[N];
    if (! luDecomposeN<N> (a, pivots))
        return false;
    for (int col = 0; col < N; ++col)
    {
        double e[N] = {};
        e[col] = -1.0;
        luSolveN<N> (a, pivots, e);
        for (int row = 0; row < N; ++row)
        {
            if (! std::isfinite (e[row]))
                return false;
            x[row * N + col] = e[row];
        }
    }
    return true;
}

/** out = m x for the J x J block of the row-major m whose rows are `stride` apart; each row sums in order. */
template <int J>
inline void junctionProduct (const double* m, int stride, const double* x, double* out)
{
    for (int a = 0; a < J; ++a)
    {
        double s = 0.0;
        for (int b = 0; b < J; ++b)
        {
            const double p = m[a * stride + b] * x[b];
            s = s + p;
        }
        out[a] = s;
    }
}

/** LU factors of z in place without row exchanges (unit lower multipliers below the diagonal); false where
    a pivot is below kPivotShare of the largest entry under it. */
template <int J>
inline bool factorWithoutExchanges (double* z)
{
    for (int k = 0; k < J; ++k)
    {
        const double pivot = z[k * J + k];
        double below = 0.0;
        for (int r = k + 1; r < J; ++r)
            below = std::max (below, std::fabs (z[r * J + k]));
        if (! (std::fabs (pivot) >= kPivotShare * below) || pivot == 0.0)
            return false;
        const double inv = 1.0 / pivot;
        for (int r = k + 1; r < J; ++r)
        {
            const double m = z[r * J + k] * inv;
            z[r * J + k] = m;
            for (int s = k + 1; s < J; ++s)
            {
                const double p = m * z[k * J + s];
                z[r * J + s] = z[r * J + s] - p;
            }
        }
    }
    return true;
}

/** Factors Y + Jc, Jc the junction block of the Jacobian, into the fold: without row exchanges where the
    pivots allow, else with them; false when the matrix is singular. */
template <int J, int N>
inline bool factorJunctions (const double* y, const double* jac, CircuitCore::Level::CellFold& fold)
{
    double* z = fold.factors.data();
    auto form = [&] {
        for (int a = 0; a < J; ++a)
            for (int s = 0; s < J; ++s)
                z[a * J + s] = y[a * J + s] + jac[a * N + s];
    };
    form();
    fold.exchanged = ! factorWithoutExchanges<J> (z);
    if (fold.exchanged)
    {
        form();
        fold.factored = luDecomposeN<J> (z, fold.pivots.data());
        return fold.factored;
    }
    fold.factored = true;
    return true;
}

/** Solves with the fold's factors in place on b. */
template <int J>
inline void solveJunctions (const CircuitCore::Level::CellFold& fold, double* b)
{
    const double* z = fold.factors.data();
    if (fold.exchanged)
    {
        luSolveN<J> (z, fold.pivots.data(), b);
        return;
    }
    for (int r = 1; r < J; ++r)
    {
        double s = b[r];
        for (int t = 0; t < r; ++t)
        {
            const double p = z[r * J + t] * b[t];
            s = s - p;
        }
        b[r] = s;
    }
    for (int k = J - 1; k >= 0; --k)
    {
        double s = b[k];
        for (int t = J - 1; t > k; --t)
        {
            const double p = z[k * J + t] * b[t];
            s = s - p;
        }
        b[k] = s * (1.0 / z[k * J + k]);
    }
}

/** The fold of the level's transfer with the folded ports' slopes g (F x F, row-major): A = I - Pff G and its
    inverse, M = Pcf G A^-1, K = A^-1 Pfc, and Y = -(Pcc + M Pfc)^-1; not ready where it is singular. */
template <int J, int F>
void foldFixed (const CircuitCore& c, CircuitCore::Level& level, const double* g)
{
    constexpr int n = J + F;
    CircuitCore::Level::CellFold& fold = level.cell;
    fold.ready = false;
    fold.factored = false;
    if (c.sizes.portCount != n || (int) level.portByPort.size() != n * n)
        return;
    const double* P = level.portByPort.data();

    double a[F * F], inverse[F * F];
    for (int r = 0; r < F; ++r)
        for (int s = 0; s < F; ++s)
        {
            double sum = r == s ? 1.0 : 0.0;
            for (int t = 0; t < F; ++t)
                sum -= P[(J + r) * n + J + t] * g[t * F + s];
            a[r * F + s] = sum;
        }
    if (! negatedInverse<F> (a, inverse))
        return;
    for (double& x : inverse)
        x = -x;
    double reduce[J * F];
    for (int r = 0; r < J; ++r)
    {
        double pg[F] = {};
        for (int s = 0; s < F; ++s)
            for (int t = 0; t < F; ++t)
                pg[s] += P[r * n + J + t] * g[t * F + s];
        for (int s = 0; s < F; ++s)
        {
            double sum = 0.0;
            for (int t = 0; t < F; ++t)
                sum += pg[t] * inverse[t * F + s];
            reduce[r * F + s] = sum;
        }
    }
    for (int f = 0; f < F; ++f)
        for (int b = 0; b < J; ++b)
        {
            double sum = 0.0;
            for (int t = 0; t < F; ++t)
                sum += inverse[f * F + t] * P[(J + t) * n + b];
            fold.back[static_cast<size_t> (f * J + b)] = sum;
        }
    double folded[J * J];
    for (int r = 0; r < J; ++r)
        for (int s = 0; s < J; ++s)
        {
            double sum = P[r * n + s];
            for (int t = 0; t < F; ++t)
                sum += reduce[r * F + t] * P[(J + t) * n + s];
            folded[r * J + s] = sum;
        }
    if (! negatedInverse<J> (folded, fold.admittance.data()))
        return;
    std::copy (inverse, inverse + F * F, fold.foldInverse.begin());
    std::copy (reduce, reduce + J * F, fold.reduce.begin());
    std::copy (g, g + F * F, fold.slopes.begin());
    fold.ready = true;
}

/** Calls fn with the cell's junction and folded port counts as compile-time values; false for a shape no
    solve is built for. */
template <typename Fn>
bool withCellShape (int junctions, int folded, Fn&& fn)
{
    switch (junctions * 4 + folded)
    {
        case 3 * 4 + 2: fn (std::integral_constant<int, 3> {}, std::integral_constant<int, 2> {}); return true;
        case 4 * 4 + 2: fn (std::integral_constant<int, 4> {}, std::integral_constant<int, 2> {}); return true;
        case 3 * 4 + 3: fn (std::integral_constant<int, 3> {}, std::integral_constant<int, 3> {}); return true;
        case 4 * 4 + 3: fn (std::integral_constant<int, 4> {}, std::integral_constant<int, 3> {}); return true;
        case 5 * 4 + 3: fn (std::integral_constant<int, 5> {}, std::integral_constant<int, 3> {}); return true;
        case 6 * 4 + 3: fn (std::integral_constant<int, 6> {}, std::integral_constant<int, 3> {}); return true;
        default: return false;
    }
}

/** Whether the follower's slopes in the Jacobian have drifted from those its fold was made with (a NaN
    has). */
template <int J, int F>
inline bool slopesDrifted (const CircuitCore::Level::CellFold& fold, const double* jac)
{
    constexpr int N = J + F;
    double drift = 0.0, size = 0.0;
    for (int t = 0; t < F; ++t)
        for (int s = 0; s < F; ++s)
        {
            const double then = fold.slopes[static_cast<size_t> (t * F + s)];
            drift = std::max (drift, std::fabs (jac[(J + t) * N + J + s] - then));
            size = std::max (size, std::fabs (then));
        }
    return ! (drift <= kSlopeShare * size);
}

template <int J, int F>
CellResult cellRun (CircuitCore& c, CircuitCore::Level& level, const double* open, double* v, double* i,
                    std::int64_t& iterations)
{
    constexpr int N = J + F;
    CircuitCore::Level::CellFold& fold = level.cell;
    if (! foldedInside (c, v))
        return CellResult::handOver;
    const double tol = c.settings.tolerance;
    const double* w = c.ports.portWeight.data();
    double* jac = c.scratch.jacobian.data();
    const double* y = fold.admittance.data();
    double r[N + 1];

    for (int it = 0;;)
    {
        const Verdict verdict = judge (iterationHead<N> (c, level, N, it, open, v, i, jac, w, r), tol);
        if (verdict != Verdict::goOn)
            return verdict == Verdict::converged ? CellResult::converged : CellResult::handOver;
        if constexpr (F == kFollowerPorts)
        {
            if (! fold.ready || slopesDrifted<J, F> (fold, jac))
            {
                double g[F * F];
                for (int t = 0; t < F; ++t)
                    for (int s = 0; s < F; ++s)
                        g[t * F + s] = jac[(J + t) * N + J + s];
                foldFixed<J, F> (c, level, g);
                if (! fold.ready)
                    return CellResult::handOver;
                c.stats.cellFolds += 1;
            }
        }
        ++iterations;
        c.stats.newtonIterations += 1;

        // the junctions: (Y + Jc) dv = Y (r + M rf); the folded ports: dvf = A^-1 rf + K Jc dv
        double rc[J];
        for (int a = 0; a < J; ++a)
        {
            double s = r[a];
            for (int f = 0; f < F; ++f)
            {
                const double p = fold.reduce[static_cast<size_t> (a * F + f)] * r[J + f];
                s = s + p;
            }
            rc[a] = s;
        }
        double dv[N];
        junctionProduct<J> (y, J, rc, dv);
        // the first update reuses the last sample's factors (a chord step), the others factor afresh
        const bool fresh = ! (it == 0 && fold.factored);
        if (fresh)
        {
            if (! factorJunctions<J, N> (y, jac, fold))
                return CellResult::handOver;
            c.stats.factorCount += 1;
            c.stats.cellExchanges += fold.exchanged ? 1 : 0;
        }
        solveJunctions<J> (fold, dv);
        if constexpr (F > 0)
        {
            double moved[J];
            junctionProduct<J> (jac, N, dv, moved);
            for (int f = 0; f < F; ++f)
            {
                double s = 0.0;
                for (int g = 0; g < F; ++g)
                {
                    const double p = fold.foldInverse[static_cast<size_t> (f * F + g)] * r[J + g];
                    s = s + p;
                }
                for (int a = 0; a < J; ++a)
                {
                    const double p = fold.back[static_cast<size_t> (f * J + a)] * moved[a];
                    s = s + p;
                }
                dv[J + f] = s;
            }
        }

        double b = 0.0;
        bool finite = true;
        for (int l = 0; l < N; ++l)
        {
            finite = finite && std::isfinite (dv[l]);
            b = std::max (b, w[l] * std::fabs (dv[l]));
        }
        if (! finite)
            return CellResult::handOver;
        if (fresh && kSmallUpdate * tol * (voltageScale (v, w, N) + 1.0) > b)
        {
            for (int l = 0; l < N; ++l)
                v[l] = v[l] + dv[l];
            c.deviceCurrents (v, i, jac);
            c.stats.evaluations += 1;
            return foldedInside (c, v) ? CellResult::converged : CellResult::handOver;
        }
        for (int l = 0; l < N; ++l)
            v[l] = limitPort (c.ports, l, v[l], dv[l]);
        if (! foldedInside (c, v))
            return CellResult::handOver;
        if (++it == kCellIterations)
            return CellResult::handOver;
    }
}

/** A cell without an op-amp folds its last transistor, an emitter follower, when a diode and a transistor
    come before it on three or four ports; else the circuit is no cell. */
void findFollower (CircuitCore& c, CircuitCore::CellShape shape)
{
    int last = -1;
    for (size_t d = 0; d < c.devices.all.size(); ++d)
    {
        const DeviceKind kind = c.devices.all[d].model.type;
        if ((kind == DeviceKind::npn || kind == DeviceKind::pnp)
            && (last < 0 || c.devices.all[d].firstPort > c.devices.all[static_cast<size_t> (last)].firstPort))
            last = (int) d;
    }
    if (last < 0)
        return;
    const CircuitCore::Device& follower = c.devices.all[static_cast<size_t> (last)];
    const int before = shape.junctions - kFollowerPorts;
    if (follower.portCount != kFollowerPorts || follower.firstPort != before || (before != 3 && before != 4))
        return;
    const bool transistorBefore = std::any_of (c.devices.bjts.begin(), c.devices.bjts.end(),
                                               [&] (const CircuitCore::Bjt& t) { return t.firstPort < before; });
    if (! transistorBefore)
        return;
    shape.junctions = before;
    shape.folded = kFollowerPorts;
    shape.follower = last;
    c.devices.cell = shape;
}

} // namespace

void findCell (CircuitCore& c)
{
    c.devices.cell = {};
    CircuitCore::CellShape shape;
    int junctionPorts = 0;
    for (size_t d = 0; d < c.devices.all.size(); ++d)
    {
        const CircuitCore::Device& device = c.devices.all[d];
        const DeviceKind kind = device.model.type;
        if (isJunction (kind))
        {
            junctionPorts += device.portCount;
            shape.junctions = std::max (shape.junctions, device.firstPort + device.portCount);
        }
        else if (kind == DeviceKind::slewLimiter && shape.slew < 0)
            shape.slew = (int) d;
        else if (kind == DeviceKind::outputLimiter && shape.limiter < 0)
            shape.limiter = (int) d;
        else
            return; // another kind, or a second op-amp
    }
    // the junctions first and together, a diode and a transistor among them; the op-amp after them, whole
    if (c.devices.diodes.empty() || c.devices.bjts.empty() || junctionPorts != shape.junctions || shape.junctions < 3
        || shape.junctions > CircuitCore::CellShape::kMostJunctions)
        return;
    if (shape.slew < 0 && shape.limiter < 0)
    {
        findFollower (c, shape);
        return;
    }
    if (shape.slew < 0 || shape.limiter < 0)
        return;
    const CircuitCore::Device& slew = c.devices.all[static_cast<size_t> (shape.slew)];
    const CircuitCore::Device& limiter = c.devices.all[static_cast<size_t> (shape.limiter)];
    if (slew.firstPort != shape.junctions || limiter.firstPort != shape.junctions + 1
        || ! (slew.model.gm > 0.0 && slew.model.is > 0.0) || ! (limiterReach (limiter.model) > 0.0))
        return;
    shape.folded = kFolded;
    if (shape.junctions + shape.folded != c.sizes.portCount)
        return;
    c.devices.cell = shape;
}

void foldWith (const CircuitCore& c, CircuitCore::Level& level, const double* g)
{
    level.cell.ready = false;
    level.cell.factored = false;
    withCellShape (c.devices.cell.junctions, c.devices.cell.folded,
                   [&] (auto j, auto f) { foldFixed<decltype (j)::value, decltype (f)::value> (c, level, g); });
}

void foldCell (const CircuitCore& c, CircuitCore::Level& level)
{
    level.cell = {};
    if (c.devices.cell.junctions == 0 || c.devices.cell.slew < 0)
        return; // no cell, or a follower: its fold waits for the slopes of its first step
    // the op-amp's slopes inside its windows: the slew port's at rest, the output stage's linear part
    double g[kFolded * kFolded] = {};
    g[0] = c.devices.all[static_cast<size_t> (c.devices.cell.slew)].model.gm;
    g[2 * kFolded + 1] = -c.devices.all[static_cast<size_t> (c.devices.cell.limiter)].model.gm;
    g[2 * kFolded + 2] = 1.0;
    foldWith (c, level, g);
}

bool foldedInside (const CircuitCore& c, const double* v)
{
    if (c.devices.cell.slew < 0)
        return true;
    const int J = c.devices.cell.junctions;
    const Netlist::Model& slew = c.devices.all[static_cast<size_t> (c.devices.cell.slew)].model;
    const Netlist::Model& limiter = c.devices.all[static_cast<size_t> (c.devices.cell.limiter)].model;
    return std::fabs (slew.gm * v[J] / slew.is) <= kSlewWindow && std::fabs (v[J + 1]) <= limiterReach (limiter);
}

CellResult cellNewton (CircuitCore& c, CircuitCore::Level& level, const double* open, double* v, double* i,
                       std::int64_t& iterations)
{
    CellResult result = CellResult::handOver;
    withCellShape (c.devices.cell.junctions, c.devices.cell.folded,
                   [&] (auto j, auto f)
                   { result = cellRun<decltype (j)::value, decltype (f)::value> (c, level, open, v, i, iterations); });
    return result;
}

} // namespace tr808::circuit::solver
