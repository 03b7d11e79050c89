#include "tr808/circuit/detail/SolverColumns.h"

#include <atomic>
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

/** Blocks of 16 rows while more than 16 are left, then the rest (2 to 16 rows) in one pass: each
    instruction set compiles this body. */
inline __attribute__ ((always_inline)) void productBody (double* out, const double* offset, const double* columns,
                                                          int stride, const ColumnInputs& x)
{
    int r = 0;
    for (; stride - r > 16; r += 16)
        productRows<4, false> (out + r, offset + r, columns + r, stride, x);
    out += r;
    offset += r;
    columns += r;
    switch (stride - r)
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
    productBody (out, offset, columns, stride, x);
}

using Product = void (*) (double*, const double*, const double*, int, const ColumnInputs&) noexcept;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2"))) void productAvx2 (double* out, const double* offset, const double* columns,
                                                    int stride, const ColumnInputs& x) noexcept
{
    productBody (out, offset, columns, stride, x);
}

Product chooseProduct()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") ? productAvx2 : productBaseline;
}
#else
Product chooseProduct()
{
    return productBaseline;
}
#endif

void productFirst (double* out, const double* offset, const double* columns, int stride,
                   const ColumnInputs& x) noexcept;

/** The kernel in use: productFirst until the first product has chosen one. Every thread that chooses
    stores the same kernel. */
std::atomic<Product> product { productFirst };

void productFirst (double* out, const double* offset, const double* columns, int stride, const ColumnInputs& x) noexcept
{
    const Product chosen = chooseProduct();
    product.store (chosen, std::memory_order_relaxed);
    chosen (out, offset, columns, stride, x);
}

} // namespace

void columnProduct (double* out, const double* offset, const double* columns, int stride, const ColumnInputs& x) noexcept
{
    product.load (std::memory_order_relaxed) (out, offset, columns, stride, x);
}

} // namespace tr808::circuit::solver
