#pragma once

// Column products of the step maps, on plain arrays. Internal to the solver.

namespace tr808::circuit::solver
{

/** out[0..width) += x[k] * column k for k in [0, count); the columns lie `width` apart. */
inline __attribute__ ((always_inline)) void addColumns (double* out, const double* columns, int width,
                                                         const double* x, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const double xk = x[k];
        const double* col = columns + k * width;
        for (int j = 0; j < width; ++j)
            out[j] = out[j] + xk * col[j];
    }
}

} // namespace tr808::circuit::solver
