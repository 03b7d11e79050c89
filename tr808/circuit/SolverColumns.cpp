#include "tr808/circuit/detail/SolverColumns.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace tr808::circuit::solver
{

namespace
{

// Four and two doubles side by side: plain vector arithmetic, one multiply and one add per lane.
typedef double Lanes4 __attribute__ ((vector_size (32)));
typedef double Lanes2 __attribute__ ((vector_size (16)));

// Everything below is inlined into one kernel per instruction set, so no vector crosses a call.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVO_COLUMNS_AVX2 1
#else
#define TOLVO_COLUMNS_AVX2 0
#endif

/** The kernel in `slot`, chosen at the first call; every thread that chooses stores the same kernel. */
template <typename Kernel>
Kernel chosenKernel (std::atomic<Kernel>& slot, Kernel avx2, Kernel baseline) noexcept
{
    Kernel kernel = slot.load (std::memory_order_relaxed);
    if (kernel == nullptr)
    {
        kernel = hasAvx2() ? avx2 : baseline;
        slot.store (kernel, std::memory_order_relaxed);
    }
    return kernel;
}

template <typename V>
inline __attribute__ ((always_inline)) V load (const double* p)
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
inline __attribute__ ((always_inline)) void store (double* p, V v)
{
    std::memcpy (p, &v, sizeof v);
}

/** Rows in Fours vectors of four plus, when Pair is set, one vector of two, held in registers across
    every column: acc4[q] and acc2 += the column's lanes times x[k] for each k of one input piece. Returns
    the column after the last. */
template <int Fours, bool Pair>
inline __attribute__ ((always_inline)) const double* addPiece (Lanes4* acc4, Lanes2& acc2, const double* column,
                                                               int stride, const double* values, int count)
{
    for (int k = 0; k < count; ++k, column += stride)
    {
        const double xk = values[k];
        for (int q = 0; q < Fours; ++q)
            acc4[q] = acc4[q] + load<Lanes4> (column + 4 * q) * xk;
        if constexpr (Pair)
            acc2 = acc2 + load<Lanes2> (column + 4 * Fours) * xk;
    }
    return column;
}

/** 4 Fours + 2 Pair rows in one pass over the columns, so that their sums run side by side. */
template <int Fours, bool Pair>
inline __attribute__ ((always_inline)) void productRows (double* out, const double* offset, const double* columns,
                                                          int stride, const ColumnInputs& x)
{
    Lanes4 acc4[Fours > 0 ? Fours : 1];
    Lanes2 acc2 {};
    for (int q = 0; q < Fours; ++q)
        acc4[q] = load<Lanes4> (offset + 4 * q);
    if constexpr (Pair)
        acc2 = load<Lanes2> (offset + 4 * Fours);
    const double* column = addPiece<Fours, Pair> (acc4, acc2, columns, stride, x.first, x.firstCount);
    column = addPiece<Fours, Pair> (acc4, acc2, column, stride, x.second, x.secondCount);
    addPiece<Fours, Pair> (acc4, acc2, column, stride, x.third, x.thirdCount);
    for (int q = 0; q < Fours; ++q)
        store (out + 4 * q, acc4[q]);
    if constexpr (Pair)
        store (out + 4 * Fours, acc2);
}

/** The first `rows` rows in blocks of 16 while more than 16 are left, then the rest (2 to 16 rows) in one
    pass: each instruction set compiles this body. */
inline __attribute__ ((always_inline)) void productBody (double* out, const double* offset, const double* columns,
                                                          int stride, int rows, const ColumnInputs& x)
{
    int r = 0;
    for (; rows - r > 16; r += 16)
        productRows<4, false> (out + r, offset + r, columns + r, stride, x);
    out += r;
    offset += r;
    columns += r;
    switch (rows - r)
    {
        case 2: productRows<0, true> (out, offset, columns, stride, x); break;
        case 4: productRows<1, false> (out, offset, columns, stride, x); break;
        case 6: productRows<1, true> (out, offset, columns, stride, x); break;
        case 8: productRows<2, false> (out, offset, columns, stride, x); break;
        case 10: productRows<2, true> (out, offset, columns, stride, x); break;
        case 12: productRows<3, false> (out, offset, columns, stride, x); break;
        case 14: productRows<3, true> (out, offset, columns, stride, x); break;
        case 16: productRows<4, false> (out, offset, columns, stride, x); break;
        default: break;
    }
}

void productBaseline (double* out, const double* offset, const double* columns, int stride,
                      const ColumnInputs& x) noexcept
{
    productBody (out, offset, columns, stride, stride, x);
}

void rowsBaseline (double* out, const double* offset, const double* columns, int stride, int rows,
                   const ColumnInputs& x) noexcept
{
    productBody (out, offset, columns, stride, rows, x);
}

using Product = void (*) (double*, const double*, const double*, int, const ColumnInputs&) noexcept;
using ProductRows = void (*) (double*, const double*, const double*, int, int, const ColumnInputs&) noexcept;

#if TOLVO_COLUMNS_AVX2
__attribute__ ((target ("avx2"))) void productAvx2 (double* out, const double* offset, const double* columns,
                                                    int stride, const ColumnInputs& x) noexcept
{
    productBody (out, offset, columns, stride, stride, x);
}

__attribute__ ((target ("avx2"))) void rowsAvx2 (double* out, const double* offset, const double* columns, int stride,
                                                 int rows, const ColumnInputs& x) noexcept
{
    productBody (out, offset, columns, stride, rows, x);
}
#else
constexpr Product productAvx2 = productBaseline;
constexpr ProductRows rowsAvx2 = rowsBaseline;
#endif

void productFirst (double* out, const double* offset, const double* columns, int stride,
                   const ColumnInputs& x) noexcept;

/** The kernel in use: productFirst until the first product has chosen one. Every thread that chooses
    stores the same kernel. */
std::atomic<Product> product { productFirst };

void productFirst (double* out, const double* offset, const double* columns, int stride, const ColumnInputs& x) noexcept
{
    const Product chosen = hasAvx2() ? productAvx2 : productBaseline;
    product.store (chosen, std::memory_order_relaxed);
    chosen (out, offset, columns, stride, x);
}

/** Chosen at the first call (chosenKernel). */
std::atomic<ProductRows> rowsProduct { nullptr };

/** target[j * targetStride + r] += sum over a of u[a * uStride + r] v[a * vStride + j], each entry adding its
    terms in order of a, four rows at a time and the last few alone. */
template <int Count>
inline __attribute__ ((always_inline)) void rankTerms (double* target, int targetStride, int rows, int cols,
                                                        const double* u, int uStride, const double* v, int vStride,
                                                        int count)
{
    const int n = Count > 0 ? Count : count;
    for (int j = 0; j < cols; ++j, target += targetStride)
    {
        int r = 0;
        for (; r + 4 <= rows; r += 4)
        {
            Lanes4 acc = load<Lanes4> (target + r);
            for (int a = 0; a < n; ++a)
                acc = acc + load<Lanes4> (u + a * uStride + r) * v[a * vStride + j];
            store (target + r, acc);
        }
        for (; r < rows; ++r)
        {
            double acc = target[r];
            for (int a = 0; a < n; ++a)
                acc = acc + u[a * uStride + r] * v[a * vStride + j];
            target[r] = acc;
        }
    }
}

/** The update with one, two or three terms unrolled: each instruction set compiles this body. */
inline __attribute__ ((always_inline)) void rankBody (double* target, int targetStride, int rows, int cols,
                                                       const double* u, int uStride, const double* v, int vStride,
                                                       int count)
{
    switch (count)
    {
        case 1: rankTerms<1> (target, targetStride, rows, cols, u, uStride, v, vStride, count); break;
        case 2: rankTerms<2> (target, targetStride, rows, cols, u, uStride, v, vStride, count); break;
        case 3: rankTerms<3> (target, targetStride, rows, cols, u, uStride, v, vStride, count); break;
        default: rankTerms<0> (target, targetStride, rows, cols, u, uStride, v, vStride, count); break;
    }
}

void rankBaseline (double* target, int targetStride, int rows, int cols, const double* u, int uStride, const double* v,
                   int vStride, int count) noexcept
{
    rankBody (target, targetStride, rows, cols, u, uStride, v, vStride, count);
}

using Rank = void (*) (double*, int, int, int, const double*, int, const double*, int, int) noexcept;

#if TOLVO_COLUMNS_AVX2
__attribute__ ((target ("avx2"))) void rankAvx2 (double* target, int targetStride, int rows, int cols,
                                                 const double* u, int uStride, const double* v, int vStride,
                                                 int count) noexcept
{
    rankBody (target, targetStride, rows, cols, u, uStride, v, vStride, count);
}
#else
constexpr Rank rankAvx2 = rankBaseline;
#endif

/** Chosen at the first call (chosenKernel). */
std::atomic<Rank> rank { nullptr };

/** The largest |entry| scale[r] of each column, four rows at a time and then two: each instruction set
    compiles this body. */
inline __attribute__ ((always_inline)) void sharesBody (double* most, const double* columns, int stride, int cols,
                                                         const double* scale, int rows)
{
    const Lanes4 sign4 = { -0.0, -0.0, -0.0, -0.0 };
    for (int k = 0; k < cols; ++k, columns += stride)
    {
        Lanes4 acc {};
        int r = 0;
        for (; r + 4 <= rows; r += 4)
        {
            const Lanes4 share = (Lanes4) ((__attribute__ ((vector_size (32))) long long) load<Lanes4> (columns + r)
                                           & ~(__attribute__ ((vector_size (32))) long long) sign4)
                                 * load<Lanes4> (scale + r);
            acc = share > acc ? share : acc;
        }
        double m = std::max (std::max (acc[0], acc[1]), std::max (acc[2], acc[3]));
        for (; r < rows; ++r)
            m = std::max (m, std::fabs (columns[r]) * scale[r]);
        most[k] = m;
    }
}

void sharesBaseline (double* most, const double* columns, int stride, int cols, const double* scale, int rows) noexcept
{
    sharesBody (most, columns, stride, cols, scale, rows);
}

using Shares = void (*) (double*, const double*, int, int, const double*, int) noexcept;

#if TOLVO_COLUMNS_AVX2
__attribute__ ((target ("avx2"))) void sharesAvx2 (double* most, const double* columns, int stride, int cols,
                                                   const double* scale, int rows) noexcept
{
    sharesBody (most, columns, stride, cols, scale, rows);
}
#else
constexpr Shares sharesAvx2 = sharesBaseline;
#endif

/** Chosen at the first call (chosenKernel). */
std::atomic<Shares> shares { nullptr };

} // namespace

bool hasAvx2() noexcept
{
#if TOLVO_COLUMNS_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

void rankUpdate (double* target, int targetStride, int rows, int cols, const double* u, int uStride, const double* v,
                 int vStride, int count) noexcept
{
    chosenKernel (rank, rankAvx2, rankBaseline) (target, targetStride, rows, cols, u, uStride, v, vStride, count);
}

void columnShares (double* most, const double* columns, int stride, int cols, const double* scale, int rows) noexcept
{
    chosenKernel (shares, sharesAvx2, sharesBaseline) (most, columns, stride, cols, scale, rows);
}

void columnProduct (double* out, const double* offset, const double* columns, int stride, const ColumnInputs& x) noexcept
{
    product.load (std::memory_order_relaxed) (out, offset, columns, stride, x);
}

void columnProduct (double* out, const double* offset, const double* columns, int stride, int rows,
                    const ColumnInputs& x) noexcept
{
    chosenKernel (rowsProduct, rowsAvx2, rowsBaseline) (out, offset, columns, stride, rows, x);
}

} // namespace tr808::circuit::solver
