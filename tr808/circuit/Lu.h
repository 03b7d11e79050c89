#pragma once

#include <cmath>
#include <type_traits>
#include <utility>

namespace tr808::circuit
{

/** In-place LU factorisation with partial pivoting of an n x n row-major matrix.
    On success the strict lower triangle holds the unit-lower multipliers and the rest U;
    pivots[k] is the row exchanged with row k at step k. False when a pivot column is all zero.
    Orders 1 to 16 run the fixed-size forms below, which give the same bits. */
bool luDecompose (double* a, int n, int* pivots) noexcept;

/** Solves in place on b with factors and pivots from luDecompose of the same order; the backward pass
    multiplies by the reciprocal of each diagonal entry. */
void luSolve (const double* lu, int n, const int* pivots, double* b) noexcept;

/** Solves in place for all m columns of the row-major n x m matrix x at once, with factors and pivots from
    luDecompose: each column gets the operations of luSolve, multipliers of zero skipped. */
void luSolveColumns (const double* lu, int n, const int* pivots, double* x, int m) noexcept;

namespace lu_detail
{
    // One body for the run-time and the compile-time order, so both perform the same
    // operations in the same order; with a constant order every loop has a fixed length.
    template <typename Order>
    inline __attribute__ ((always_inline)) bool decompose (double* a, Order order, int* pivots) noexcept
    {
        const int n = order;
        #pragma GCC unroll 16
        for (int k = 0; k < n; ++k)
        {
            int row = k;
            double best = std::fabs (a[k * n + k]);
            #pragma GCC unroll 16
            for (int i = k + 1; i < n; ++i)
            {
                const double v = std::fabs (a[i * n + k]);
                if (v > best)
                {
                    best = v;
                    row = i;
                }
            }
            pivots[k] = row;
            if (best == 0.0)
                return false;
            if (row != k)
                #pragma GCC unroll 16
                for (int j = 0; j < n; ++j)
                    std::swap (a[k * n + j], a[row * n + j]);
            if (k == n - 1)
                return true;

            const double r = 1.0 / a[k * n + k];
            #pragma GCC unroll 16
            for (int i = k + 1; i < n; ++i)
            {
                const double m = a[i * n + k] * r;
                a[i * n + k] = m;
                if (m == 0.0)
                    continue;
                #pragma GCC unroll 16
                for (int j = k + 1; j < n; ++j)
                {
                    const double p = m * a[k * n + j];
                    a[i * n + j] = a[i * n + j] - p;
                }
            }
        }
        return true;
    }

    template <typename Order>
    inline __attribute__ ((always_inline)) void solve (const double* lu, Order order, const int* pivots, double* b) noexcept
    {
        const int n = order;
        #pragma GCC unroll 16
        for (int k = 0; k < n; ++k)
            if (pivots[k] != k)
                std::swap (b[k], b[pivots[k]]);
        #pragma GCC unroll 16
        for (int i = 1; i < n; ++i)
        {
            double s = b[i];
            #pragma GCC unroll 16
            for (int j = 0; j < i; ++j)
            {
                const double p = lu[i * n + j] * b[j];
                s = s - p;
            }
            b[i] = s;
        }
        // each row subtracts its terms in the order their entries were solved, and the reciprocal of its
        // diagonal does not wait on them: only the last term and one multiply follow the entry before
        #pragma GCC unroll 16
        for (int i = n - 1; i >= 0; --i)
        {
            double s = b[i];
            #pragma GCC unroll 16
            for (int j = n - 1; j > i; --j)
            {
                const double p = lu[i * n + j] * b[j];
                s = s - p;
            }
            b[i] = s * (1.0 / lu[i * n + i]);
        }
    }
} // namespace lu_detail

/** Fixed-size factorisation of order N: bit for bit what luDecompose gives. */
template <int N>
inline bool luDecomposeN (double* a, int* pivots) noexcept
{
    static_assert (N >= 1);
    return lu_detail::decompose (a, std::integral_constant<int, N> {}, pivots);
}

/** Fixed-size solve of order N: bit for bit what luSolve gives. */
template <int N>
inline void luSolveN (const double* lu, const int* pivots, double* b) noexcept
{
    static_assert (N >= 1);
    lu_detail::solve (lu, std::integral_constant<int, N> {}, pivots, b);
}

/** The loops of luDecompose and luSolve at any order, without handing off to a fixed size. */
bool luDecomposeGeneric (double* a, int n, int* pivots) noexcept;
void luSolveGeneric (const double* lu, int n, const int* pivots, double* b) noexcept;

} // namespace tr808::circuit
