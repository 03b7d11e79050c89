#include "tr808/circuit/detail/SolverColumns.h"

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

/** acc[q] += column k's lanes q times values[k] for each k; returns the column after the last. */
template <typename V, int Vectors>
inline __attribute__ ((always_inline)) const double* addPiece (V* acc, const double* column, int stride,
                                                               const double* values, int count)
{
    constexpr int width = int (sizeof (V) / sizeof (double));
    for (int k = 0; k < count; ++k, column += stride)
    {
        const double xk = values[k];
        for (int q = 0; q < Vectors; ++q)
            acc[q] = acc[q] + load<V> (column + q * width) * xk;
    }
    return column;
}

/** The rows of Vectors vectors of type V, held in registers across every column. */
template <typename V, int Vectors>
inline __attribute__ ((always_inline)) void productRows (double* out, const double* offset, const double* columns,
                                                          int stride, const ColumnInputs& x)
{
    constexpr int width = int (sizeof (V) / sizeof (double));
    V acc[Vectors];
    for (int q = 0; q < Vectors; ++q)
        acc[q] = load<V> (offset + q * width);
    const double* column = addPiece<V, Vectors> (acc, columns, stride, x.first, x.firstCount);
    column = addPiece<V, Vectors> (acc, column, stride, x.second, x.secondCount);
    addPiece<V, Vectors> (acc, column, stride, x.third, x.thirdCount);
    std::memcpy (out, acc, sizeof acc);
}

/** Blocks of 16 rows while they last, then fours, then a pair: each instruction set compiles this body. */
inline __attribute__ ((always_inline)) void productBody (double* out, const double* offset, const double* columns,
                                                          int stride, const ColumnInputs& x)
{
    int r = 0;
    for (; r + 16 <= stride; r += 16)
        productRows<Lanes4, 4> (out + r, offset + r, columns + r, stride, x);
    for (; r + 4 <= stride; r += 4)
        productRows<Lanes4, 1> (out + r, offset + r, columns + r, stride, x);
    if (r < stride)
        productRows<Lanes2, 1> (out + r, offset + r, columns + r, stride, x);
}

void productBaseline (double* out, const double* offset, const double* columns, int stride, const ColumnInputs& x)
{
    productBody (out, offset, columns, stride, x);
}

using Product = void (*) (double*, const double*, const double*, int, const ColumnInputs&);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2"))) void productAvx2 (double* out, const double* offset, const double* columns,
                                                    int stride, const ColumnInputs& x)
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

} // namespace

void columnProduct (double* out, const double* offset, const double* columns, int stride, const ColumnInputs& x) noexcept
{
    static const Product product = chooseProduct();
    product (out, offset, columns, stride, x);
}

} // namespace tr808::circuit::solver
