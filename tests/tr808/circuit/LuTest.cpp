/*
 * Checks LU factorisation with partial pivoting and the solves that use it. The same matrices go
 * through the generic loop, the fixed-size templates and the dispatching luDecompose(), and
 * results, factors and pivots have to agree to the last bit, so one route can stand in for
 * another. Factoring overwrites the matrix and fills the pivots; a solve needs both and overwrites
 * the right-hand side, which is why the tests work on copies. A false result means a zero pivot,
 * and no solve follows it.
 */
#include "ParamName.h"
#include "SolverFixtures.h"

#include "tr808/circuit/Lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace tr808::circuit;
using tr808::circuit::testing::sameBits;

namespace
{
constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <int N>
bool fixedDecompose (double* a, int* p)
{
    return luDecomposeN<N> (a, p);
}

template <int N>
void fixedSolve (const double* a, const int* p, double* b)
{
    luSolveN<N> (a, p, b);
}

// The fixed-size forms, called directly by order.
template <int... Orders>
bool decomposeByOrder (int n, double* a, int* p, std::integer_sequence<int, Orders...>)
{
    // The sequence counts from 0, so the orders start at 1. The comma makes a matching term true,
    // which stops the fold there; the outcome goes to result because a singular matrix would
    // otherwise look like no match. For n = 3 the terms for 1 and 2 are false, the one for 3 runs
    // and the rest are skipped.
    bool result = false;
    ((n == Orders + 1 ? (result = fixedDecompose<Orders + 1> (a, p), true) : false) || ...);
    return result;
}

// The same fold for the solve; an n outside the sequence leaves b as it was.
template <int... Orders>
void solveByOrder (int n, const double* a, const int* p, double* b, std::integer_sequence<int, Orders...>)
{
    ((n == Orders + 1 ? (fixedSolve<Orders + 1> (a, p, b), true) : false) || ...);
}

// Matrices that exercise pivoting: random reals, small integers with ties and zeros, rank-deficient rows.
std::vector<double> randomMatrix (std::mt19937_64& rng, int n, int flavour)
{
    std::vector<double> m (static_cast<size_t> (n * n));
    std::uniform_real_distribution<double> real (-1.0, 1.0);
    std::uniform_int_distribution<int> small (-2, 2);
    for (auto& v : m)
        v = flavour == 0 ? real (rng) : static_cast<double> (small (rng));
    // Two equal rows go through the same operations until one is the pivot. The other then has
    // multiplier 1 and cancels to exact zeros, so rounding cannot hide the singularity. Order 1
    // has no second row to copy.
    if (flavour == 2 && n >= 2)
    {
        // Copy a row onto another: singular, found at some step.
        std::uniform_int_distribution<int> row (0, n - 1);
        const int from = row (rng);
        int to = row (rng);
        // Taking the next row, modulo n, keeps the two distinct: with n = 3 and from = 2, to
        // becomes 0.
        if (to == from)
            to = (from + 1) % n;
        for (int j = 0; j < n; ++j)
            m[static_cast<size_t> (to * n + j)] = m[static_cast<size_t> (from * n + j)];
    }
    return m;
}
} // namespace

TEST (LuFixedSize, MatchesTheGenericLoopBitForBitAtEveryOrder)
{
    std::mt19937_64 rng (808);
    const auto orders = std::make_integer_sequence<int, 16> {};
    int failures = 0;
    for (int n = 1; n <= 16; ++n)
    {
        for (int trial = 0; trial < 300; ++trial)
        {
            // Each order gets 100 matrices of each flavour.
            const int flavour = trial % 3;
            const std::vector<double> original = randomMatrix (rng, n, flavour);
            std::vector<double> generic = original;
            std::vector<double> fixed = original;
            std::vector<double> viaDispatch = original;
            // -7 is no row index, so comparing the pivots also shows which entries a failed
            // factorisation left unwritten.
            std::vector<int> pg (static_cast<size_t> (n), -7), pf (static_cast<size_t> (n), -7), pd (static_cast<size_t> (n), -7);

            const bool okGeneric = luDecomposeGeneric (generic.data(), n, pg.data());
            const bool okFixed = decomposeByOrder (n, fixed.data(), pf.data(), orders);
            const bool okDispatch = luDecompose (viaDispatch.data(), n, pd.data());

            // Compared before looking at success: on a singular matrix the routes must also stop
            // at the same step with the same partial factors.
            ASSERT_EQ (okGeneric, okFixed) << "order " << n;
            ASSERT_EQ (okGeneric, okDispatch) << "order " << n;
            ASSERT_TRUE (sameBits (generic, fixed)) << "order " << n << " trial " << trial;
            ASSERT_TRUE (sameBits (generic, viaDispatch)) << "order " << n;
            ASSERT_EQ (pg, pf) << "order " << n;
            ASSERT_EQ (pg, pd) << "order " << n;
            if (! okGeneric)
            {
                ++failures;
                continue;
            }

            std::vector<double> rhs (static_cast<size_t> (n));
            std::uniform_real_distribution<double> real (-10.0, 10.0);
            for (auto& v : rhs)
                v = real (rng);
            std::vector<double> bg = rhs, bf = rhs, bd = rhs;
            luSolveGeneric (generic.data(), n, pg.data(), bg.data());
            solveByOrder (n, fixed.data(), pf.data(), bf.data(), orders);
            luSolve (viaDispatch.data(), n, pd.data(), bd.data());
            ASSERT_TRUE (sameBits (bg, bf)) << "order " << n;
            ASSERT_TRUE (sameBits (bg, bd)) << "order " << n;
        }
    }
    EXPECT_GT (failures, 0) << "the singular cases were not exercised";
}

TEST (LuSolve, LargeOrdersSolveToRoundOff)
{
    std::mt19937_64 rng (96);
    std::uniform_real_distribution<double> real (-1.0, 1.0);
    // These orders lie beyond the 16 that the fixed-size comparison covers.
    for (int n : { 17, 24, 40, 64 })
    {
        std::vector<double> a (static_cast<size_t> (n * n));
        for (auto& v : a)
            v = real (rng);
        for (int i = 0; i < n; ++i)
            a[static_cast<size_t> (i * n + i)] += 4.0; // well conditioned
        std::vector<double> x (static_cast<size_t> (n));
        for (auto& v : x)
            v = real (rng);
        std::vector<double> b (static_cast<size_t> (n), 0.0);
        // Building b from a known x lets the solution be compared with x itself rather than
        // through a residual.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                b[static_cast<size_t> (i)] += a[static_cast<size_t> (i * n + j)] * x[static_cast<size_t> (j)];

        std::vector<double> lu = a;
        std::vector<int> piv (static_cast<size_t> (n));
        ASSERT_TRUE (luDecompose (lu.data(), n, piv.data()));
        const std::vector<double> factors = lu;
        const std::vector<int> pivots = piv;
        std::vector<double> first = b;
        luSolve (lu.data(), n, piv.data(), first.data());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR (first[static_cast<size_t> (i)], x[static_cast<size_t> (i)], 1e-12) << "order " << n;

        // Solving leaves the factors alone and repeats exactly.
        std::vector<double> second = b;
        luSolve (lu.data(), n, piv.data(), second.data());
        EXPECT_TRUE (sameBits (first, second));
        EXPECT_TRUE (sameBits (lu, factors));
        EXPECT_EQ (piv, pivots);
    }
}

TEST (LuSolveColumns, EveryColumnGetsTheBitsOfLuSolve)
{
    std::mt19937_64 rng (47);
    std::uniform_real_distribution<double> real (-1.0, 1.0);
    for (int n : { 1, 2, 5, 16, 17, 30 })
        for (int m : { 1, 3, 8 })
        {
            // sparse, as nodal matrices are: zero multipliers are skipped, which must not change a bit
            std::vector<double> a (static_cast<size_t> (n * n), 0.0);
            // Off the diagonal about 30 % of the entries are kept, none larger than 1 in
            // magnitude. The diagonal is filled in each row and lies between 2 and 4, which gives
            // the factorisation strong pivots.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (i == j || real (rng) > 0.4)
                        a[static_cast<size_t> (i * n + j)] = real (rng) + (i == j ? 3.0 : 0.0);
            std::vector<int> piv (static_cast<size_t> (n));
            ASSERT_TRUE (luDecompose (a.data(), n, piv.data()));
            std::vector<double> x (static_cast<size_t> (n * m));
            for (auto& v : x)
                v = real (rng) > 0.3 ? real (rng) : 0.0;
            std::vector<double> together = x;
            luSolveColumns (a.data(), n, piv.data(), together.data(), m);
            for (int c = 0; c < m; ++c)
            {
                std::vector<double> column (static_cast<size_t> (n)), got (static_cast<size_t> (n));
                for (int i = 0; i < n; ++i)
                {
                    // The columns are interleaved: entry i of column c sits at i * m + c, so with
                    // n = 5 and m = 3 column 1 is made of entries 1, 4, 7, 10 and 13.
                    column[static_cast<size_t> (i)] = x[static_cast<size_t> (i * m + c)];
                    got[static_cast<size_t> (i)] = together[static_cast<size_t> (i * m + c)];
                }
                luSolve (a.data(), n, piv.data(), column.data());
                ASSERT_TRUE (sameBits (column, got)) << "order " << n << " column " << c << " of " << m;
            }
        }
}

// One factorisation and its expected outcome. Matrices are stored row by row; pivots[k] is the row
// exchanged with row k at step k, and factors holds the upper triangle with the multipliers below
// the diagonal.
struct Case
{
    const char* what;
    int n;
    std::vector<double> matrix;
    bool ok;
    std::vector<int> pivots;        // -7: not written
    std::vector<double> factors;    // empty: not checked; NaN entries match NaN
};

class LuDecomposeCases : public ::testing::TestWithParam<Case>
{
};

TEST_P (LuDecomposeCases, PivotsResultAndFactors)
{
    const Case& c = GetParam();
    std::vector<double> a = c.matrix;
    // Sized by the expected list, so the order 0 and negative order cases still carry one entry to
    // show that nothing is written.
    std::vector<int> piv (c.pivots.size(), -7);
    EXPECT_EQ (luDecompose (a.data(), c.n, piv.data()), c.ok) << c.what;
    EXPECT_EQ (piv, c.pivots) << c.what;
    for (size_t i = 0; i < c.factors.size(); ++i)
    {
        // NaN equals nothing, itself included, so EXPECT_EQ could not match it.
        if (std::isnan (c.factors[i]))
            EXPECT_TRUE (std::isnan (a[i])) << c.what << " entry " << i;
        else
            EXPECT_EQ (a[i], c.factors[i]) << c.what << " entry " << i;
    }
}

// Only a strictly larger magnitude takes over the pivot, so ties stay with the first row and a NaN
// below never wins. In { 1, 2, -1, 3 } row 0 stays, the multiplier is -1 and the last entry
// becomes 3 - (-1 * 2) = 5. The pivot row is written before the zero test, hence { 0, -7, -7 } for
// an all-zero first column. A NaN pivot is not equal to zero and so passes. A zero multiplier
// skips its row, as 0 * infinity would turn the 1 into NaN.
INSTANTIATE_TEST_SUITE_P (
    Lu,
    LuDecomposeCases,
    ::testing::Values (
        Case { "order 0 touches nothing", 0, { 5.0 }, true, { -7 }, { 5.0 } },
        Case { "negative order touches nothing", -3, { 5.0 }, true, { -7 }, { 5.0 } },
        Case { "order 1", 1, { 3.0 }, true, { 0 }, { 3.0 } },
        Case { "order 1 zero", 1, { 0.0 }, false, { 0 }, { 0.0 } },
        Case { "order 1 NaN passes", 1, { kQuietNaN }, true, { 0 }, { kQuietNaN } },
        Case { "no exchange for equal magnitude below", 2, { 1, 2, -1, 3 }, true, { 0, 1 }, { 1, 2, -1, 5 } },
        Case { "first of equal maxima wins", 3, { 0.5, 0, 0, -2, 1, 0, 2, 0, 1 }, true, { 1, 2, 2 }, {} },
        Case { "exchange with zero multiplier", 2, { 0, 1, 2, 3 }, true, { 1, 1 }, { 2, 3, 0, 1 } },
        Case { "all-zero first column", 3, { 0, 1, 2, 0, 3, 4, 0, 5, 6 }, false, { 0, -7, -7 }, { 0, 1, 2, 0, 3, 4, 0, 5, 6 } },
        Case { "NaN below a zero diagonal never wins", 2, { 0, 1, kQuietNaN, 3 }, false, { 0, -7 }, {} },
        Case { "NaN diagonal stays pivot", 2, { kQuietNaN, 1, 2, 3 }, true, { 0, 1 }, { kQuietNaN, 1, kQuietNaN, kQuietNaN } },
        Case { "zero multiplier keeps its row under an infinity", 2, { 1, kInf, 0, 1 }, true, { 0, 1 }, { 1, kInf, 0, 1 } },
        Case { "equal rows cancel to an exact zero", 2, { 1, 2, 1, 2 }, false, { 0, 1 }, { 1, 2, 1, 0 } },
        Case { "smallest subnormal is a pivot", 1, { std::numeric_limits<double>::denorm_min() }, true, { 0 }, {} }),
    [] (const ::testing::TestParamInfo<Case>& info) { return tr808::test::paramName (info.param.what); });

TEST (LuSolve, OrderOneDividesAndOrderZeroLeavesTheVector)
{
    const double a[1] = { 4.0 };
    const int p[1] = { 0 };
    double b[1] = { 2.0 };
    luSolve (a, 1, p, b);
    EXPECT_EQ (b[0], 0.5);
    double untouched[1] = { 9.0 };
    luSolve (a, 0, p, untouched);
    EXPECT_EQ (untouched[0], 9.0);
}

TEST (LuSolve, SingularMatrixIsReportedBeforeAnyDivision)
{
    // Rank two of three: the third pivot column is all zero after elimination.
    std::vector<double> a = { 1, 2, 3, 2, 4, 6.5, 3, 6, 9 };
    std::vector<int> piv (3, -7);
    EXPECT_FALSE (luDecompose (a.data(), 3, piv.data()));
    // A division by the zero pivot would have left an infinity or a NaN in the matrix.
    for (double v : a)
        EXPECT_TRUE (std::isfinite (v));
}
