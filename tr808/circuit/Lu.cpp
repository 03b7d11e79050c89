/*
 * Solves dense linear systems by LU factors, choosing at run time between fixed-size and general
 * loops. luDecompose and luSolve pick the instantiation for small orders and fall back to the
 * generic pair above them; luSolveColumns has its own loops, which work on whole rows of
 * right-hand sides.
 */
#include "Lu.h"

namespace tr808::circuit
{

namespace
{
    template <int... Orders>
    bool decomposeFixed (double* a, int n, int* pivots, std::integer_sequence<int, Orders...>)
    {
        // The comma expression yields true whatever the factorisation returned, so the fold stops
        // at the matching order: n = 3 matches Orders = 2 and runs luDecomposeN<3>.
        bool result = false;
        ((n == Orders + 1 ? (result = luDecomposeN<Orders + 1> (a, pivots), true) : false) || ...);
        return result;
    }

    template <int... Orders>
    void solveFixed (const double* lu, int n, const int* pivots, double* b, std::integer_sequence<int, Orders...>)
    {
        ((n == Orders + 1 ? (luSolveN<Orders + 1> (lu, pivots, b), true) : false) || ...);
    }

    constexpr int kFixedOrders = 16;
} // namespace

bool luDecomposeGeneric (double* a, int n, int* pivots) noexcept
{
    return lu_detail::decompose (a, n, pivots);
}

void luSolveGeneric (const double* lu, int n, const int* pivots, double* b) noexcept
{
    lu_detail::solve (lu, n, pivots, b);
}

void luSolveColumns (const double* lu, int n, const int* pivots, double* x, int m) noexcept
{
    if (n < 1 || m < 1)
        return;
    const auto row = [x, m] (int i) { return x + static_cast<long> (i) * m; };
    // The exchanges run in ascending order, as the factorisation made them, and all come before
    // the first elimination.
    for (int i = 0; i < n; ++i)
        if (pivots[i] != i)
            for (int c = 0; c < m; ++c)
                std::swap (row (i)[c], row (pivots[i])[c]);
    // row i less the factor (i, j) times row j, where that factor is not zero
    const auto eliminate = [&] (int i, int j) {
        const double f = lu[i * n + j];
        if (f == 0.0)
            return;
        double* to = row (i);
        const double* from = row (j);
        for (int c = 0; c < m; ++c)
        {
            const double p = f * from[c];
            to[c] = to[c] - p;
        }
    };
    // Rows above i are already final when row i subtracts them, so the order of these loops
    // matters.
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
            eliminate (i, j);
    for (int i = n; i-- > 0;)
    {
        for (int j = n - 1; j > i; --j)
            eliminate (i, j);
        const double d = 1.0 / lu[i * n + i];
        double* to = row (i);
        for (int c = 0; c < m; ++c)
            to[c] = to[c] * d;
    }
}

bool luDecompose (double* a, int n, int* pivots) noexcept
{
    // An empty system counts as factored, and luSolve leaves b untouched for it.
    if (n <= 0)
        return true;
    if (n <= kFixedOrders)
        return decomposeFixed (a, n, pivots, std::make_integer_sequence<int, kFixedOrders> {});
    return luDecomposeGeneric (a, n, pivots);
}

void luSolve (const double* lu, int n, const int* pivots, double* b) noexcept
{
    if (n <= 0)
        return;
    if (n <= kFixedOrders)
    {
        solveFixed (lu, n, pivots, b, std::make_integer_sequence<int, kFixedOrders> {});
        return;
    }
    luSolveGeneric (lu, n, pivots, b);
}

} // namespace tr808::circuit
