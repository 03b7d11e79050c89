// Vectors of eight doubles pass between inlined pieces only, never across a call.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "tr808/circuit/detail/SolverLanes.h"
#include "tr808/circuit/detail/SolverColumns.h"
#include "tr808/circuit/detail/SolverExp.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace tr808::circuit::solver
{

namespace
{

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVO_LANES_X86 1
#else
#define TOLVO_LANES_X86 0
#endif

typedef double Lanes8 __attribute__ ((vector_size (64)));
typedef std::uint64_t Words8 __attribute__ ((vector_size (64)));

/** One group: the kernel on eight lanes, then each lane's limits as limitedExp takes them. */
inline __attribute__ ((always_inline)) void expGroup (const double* x, double* value, double* slope)
{
    Lanes8 a;
    std::memcpy (&a, x, sizeof a);
    // The kernel runs on all lanes, even those beyond the limits; their results are discarded
    // below.
    const Lanes8 e = expKernel<Lanes8, Words8> (a);
    for (int l = 0; l < kLaneGroup; ++l)
    {
        const double xl = a[l];
        // Above 80 the curve goes on as a straight line, which keeps value and slope consistent:
        // at x = 82 the value is 3 kExp80 and the slope kExp80. A NaN fails both comparisons and
        // takes the kernel's result.
        if (xl > 80.0)
        {
            value[l] = kExp80 * (xl - 80.0 + 1.0);
            slope[l] = kExp80;
        }
        else if (xl < -40.0)
        {
            value[l] = 0.0;
            slope[l] = 0.0;
        }
        else
        {
            value[l] = e[l];
            slope[l] = e[l];
        }
    }
}

// Works in whole groups: a count of 9 reads and writes 16 entries, so all three arrays need room
// up to the next multiple of kLaneGroup. Inlining is forced so that the body is compiled for the
// instruction set of the function that calls it.
inline __attribute__ ((always_inline)) void expsBody (const double* x, double* value, double* slope, int count)
{
    for (int k = 0; k < count; k += kLaneGroup)
        expGroup (x + k, value + k, slope + k);
}

using Exps = void (*) (const double*, double*, double*, int) noexcept;

// Rounds count up as the vector versions do, so the same entries are written whichever kernel
// runs.
void expsPlain (const double* x, double* value, double* slope, int count) noexcept
{
    // one lane at a time: the scalar kernel, the same bits
    for (int k = 0; k < (count + kLaneGroup - 1) / kLaneGroup * kLaneGroup; ++k)
    {
        const LimitedExp e = limitedExp (x[k]);
        value[k] = e.value;
        slope[k] = e.slope;
    }
}

#if TOLVO_LANES_X86
// May run only on a processor with AVX2, which settle sees to before kernelFor picks it; a group
// of eight then takes two registers.
__attribute__ ((target ("avx2"))) void expsAvx2 (const double* x, double* value, double* slope, int count) noexcept
{
    expsBody (x, value, slope, count);
}

__attribute__ ((target ("avx512f"))) void expsAvx512 (const double* x, double* value, double* slope,
                                                      int count) noexcept
{
    expsBody (x, value, slope, count);
}
#else
// Without the x86 versions, every width runs the plain kernel.
constexpr Exps expsAvx2 = expsPlain;
constexpr Exps expsAvx512 = expsPlain;
#endif

int processorWidth() noexcept
{
#if TOLVO_LANES_X86
    if (__builtin_cpu_supports ("avx512f"))
        return 8;
#endif
    return hasAvx2() ? 4 : 1;
}

// Rounds the request down to 8, 4 or 1, then caps it at what the processor can run: 6 gives 4, 16
// on an AVX2 machine gives 4, and zero or less gives 1.
int settle (int asked) noexcept
{
    const int most = processorWidth();
    const int width = asked >= 8 ? 8 : asked >= 4 ? 4 : 1;
    return width < most ? width : most;
}

Exps kernelFor (int width) noexcept
{
    return width == 8 ? expsAvx512 : width == 4 ? expsAvx2 : expsPlain;
}

// Declared ahead because chosenExps starts with it, while its body needs choose, which in turn
// stores into chosenExps.
void expsFirst (const double* x, double* value, double* slope, int count) noexcept;

/** The width in force (0 until the first use chooses) and its kernel; every thread that chooses stores the
    same ones. */
std::atomic<int> chosenWidth { 0 };
// Never null: until a width is chosen it points to expsFirst, so callers need no check.
std::atomic<Exps> chosenExps { expsFirst };

// Relaxed order is enough, as either value is usable by itself and no other data is published
// through them.
int choose() noexcept
{
    const int w = settle (switches.lanes);
    chosenExps.store (kernelFor (w), std::memory_order_relaxed);
    chosenWidth.store (w, std::memory_order_relaxed);
    return w;
}

// Runs on a first call only; kernelFor never returns this function, so the load after choose
// cannot lead back here.
void expsFirst (const double* x, double* value, double* slope, int count) noexcept
{
    choose();
    chosenExps.load (std::memory_order_relaxed) (x, value, slope, count);
}

} // namespace

int laneWidth() noexcept
{
    const int w = chosenWidth.load (std::memory_order_relaxed);
    return w > 0 ? w : choose();
}

// Returns the width really in force, which may be below the one asked for. Both atomics are set,
// so a later first use no longer consults switches.lanes.
int forceLaneWidth (int width) noexcept
{
    const int w = settle (width);
    chosenExps.store (kernelFor (w), std::memory_order_relaxed);
    chosenWidth.store (w, std::memory_order_relaxed);
    return w;
}

void limitedExps (const double* x, double* value, double* slope, int count) noexcept
{
    chosenExps.load (std::memory_order_relaxed) (x, value, slope, count);
}

} // namespace tr808::circuit::solver
