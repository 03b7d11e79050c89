#include "Lu.h"

namespace tr808::circuit
{

namespace
{
    template <int... Orders>
    bool decomposeFixed (double* a, int n, int* pivots, std::integer_sequence<int, Orders...>)
    {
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

bool luDecomposeGeneric (double* a, int n, int* pivots)
{
    return lu_detail::decompose (a, n, pivots);
}

void luSolveGeneric (const double* lu, int n, const int* pivots, double* b)
{
    lu_detail::solve (lu, n, pivots, b);
}

bool luDecompose (double* a, int n, int* pivots)
{
    if (n <= 0)
        return true;
    if (n <= kFixedOrders)
        return decomposeFixed (a, n, pivots, std::make_integer_sequence<int, kFixedOrders> {});
    return luDecomposeGeneric (a, n, pivots);
}

void luSolve (const double* lu, int n, const int* pivots, double* b)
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
