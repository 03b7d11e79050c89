#pragma once

// The port counts that have a fixed-size solver path. Internal to the solver.

#include <type_traits>

/** Applies X to each port count with a fixed-size path; every other count takes the path N = 0.
    20 is the whole bass drum. */
#define TR808_FIXED_PORT_COUNTS(X)                                                                                     \
    X (1) X (2) X (3) X (4) X (5) X (6) X (7) X (8) X (9) X (10) X (11) X (13) X (16) X (20)

namespace tr808::circuit::solver
{

/** run (std::integral_constant<int, N>) with N the port count where it has a fixed-size path, else 0. */
template <typename Run>
inline __attribute__ ((always_inline)) decltype (auto) withPortCount (int ports, Run&& run)
{
#define TR808_PORT_CASE(N)                                                                                             \
    case N:                                                                                                            \
        return run (std::integral_constant<int, N> {});
    switch (ports)
    {
        TR808_FIXED_PORT_COUNTS (TR808_PORT_CASE)
        default:
            return run (std::integral_constant<int, 0> {});
    }
#undef TR808_PORT_CASE
}

} // namespace tr808::circuit::solver
