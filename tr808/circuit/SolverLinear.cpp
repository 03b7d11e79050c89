#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "tr808/circuit/detail/SolverColumns.h"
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

/** Attempts within one sample to replace the tangents of the devices whose ports left their windows. */
constexpr int kRetangentTries = 3;
/** Tangents replaced within one linear run before the run ends for a fresh linearisation, which bounds
    the rounding the rank updates add up (about 1e-11 of an entry after 64). */
constexpr int kMaxRetangents = 256;
/** The share of a port's sum of magnitudes (and of a volt) that the bound leaves for the rounding of the
    port's sum, far above a double's rounding of a few dozen terms. */
constexpr double kBoundGuard = 1e-12;
/** Volts an op-amp's slew port may lie beyond its window for a run with moving inputs to replace its tangent.
    No voice's sound moves with it, up to any reach: the slew window it extends does not bound accuracy in these
    circuits (below). */
constexpr double kMovingReach = 1e-3;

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
                if (! (ports[q] >= m.windowLow[static_cast<size_t> (q)] - reach
                       && ports[q] <= m.windowHigh[static_cast<size_t> (q)] + reach))
                    return false;
            }
    for (const CircuitCore::Device& d : c.devices.all)
    {
        bool outside = false;
        for (int q = d.firstPort; q < d.firstPort + d.portCount; ++q)
            outside = outside
                      || ! (ports[q] >= m.windowLow[static_cast<size_t> (q)]
                            && ports[q] <= m.windowHigh[static_cast<size_t> (q)]);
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

void CircuitCore::fillLinearPorts()
{
    Linear& m = linear;
    if (! m.portsStale)
        return;
    m.portsStale = false;
    const int ports0 = history.ringPortColumn, stride = m.stepColumns.stride;
    solver::columnProduct (history.capRing.data() + history.ringCurrent * history.ringStride + ports0,
                           m.heldOffset.data() + ports0, m.stepColumns.data.data() + ports0, stride, stride - ports0,
                           { history.capRing.data() + history.ringPrevious * history.ringStride, sizes.capCount });
}

bool CircuitCore::linearStep (const double* sources)
{
    // A bound holds only after a step with the inputs held as now, which held them as the one before; while
    // the history stays near the bound's, no port can have left its window: the step leaves the ports out.
    Linear& m = linear;
    const int nc = sizes.capCount;
    const double* cur = history.capRing.data() + history.ringCurrent * history.ringStride;
    if (! (m.boundValid && history.ringFresh
           && sameValues (sources + sizes.constantSourceCount, m.heldInputs.data(),
                          sizes.sourceCount - sizes.constantSourceCount)
           && withinBound (cur, m.boundFrom.data(), m.boundWeight.data(), nc)))
        return checkedLinearStep (sources);
    double* next = history.capRing.data() + history.ringNext * history.ringStride;
    solver::columnProduct (next, m.heldOffset.data(), m.stepColumns.data.data(), m.stepColumns.stride,
                           history.ringPortColumn, { cur, nc });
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
            std::fprintf (stderr, "linear %s: port %d at %.6g left [%.6g, %.6g] (v0 %.6g) after %ld\n",
                          settings.name.c_str(), r, ports[r], low[r], high[r], m.pointVoltages[static_cast<size_t> (r)],
                          (long) m.runLength);
        }
        return false;
    }
    if (steady)
        m.boundValid = setBound (*this, cur, ports);
    endLinearStep (*this, next, false);
    return true;
}

} // namespace tr808::circuit
