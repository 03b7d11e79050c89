#pragma once

// Column products of the step maps, on plain arrays. Internal to the solver.

namespace tr808::circuit::solver
{

/** The input vector of a column product, in up to three consecutive pieces (history currents, inputs,
    port currents); column k of the matrix multiplies the k-th value across the pieces. */
struct ColumnInputs
{
    const double* first = nullptr;
    int firstCount = 0;
    const double* second = nullptr;
    int secondCount = 0;
    const double* third = nullptr;
    int thirdCount = 0;
};

/** out[r] = offset[r] + sum over k of columns[k * stride + r] * x[k] for r in [0, stride), stride even,
    each row summed in column order with separate multiplies and adds, so every instruction set gives
    the same bits. Runs on the widest vectors the processor has. */
void columnProduct (double* out, const double* offset, const double* columns, int stride, const ColumnInputs& x) noexcept;

/** The same for the first `rows` rows only (rows even, at most stride): each row's bits as in the whole
    product. */
void columnProduct (double* out, const double* offset, const double* columns, int stride, int rows,
                    const ColumnInputs& x) noexcept;

/** A rank-`count` update: target[j * targetStride + r] += the sum over a < count of u[a * uStride + r]
    v[a * vStride + j], for r < rows and j < cols, each entry adding its terms in order of a with separate
    multiplies and adds; the same bits on every instruction set. */
void rankUpdate (double* target, int targetStride, int rows, int cols, const double* u, int uStride, const double* v,
                 int vStride, int count) noexcept;

/** most[k] = the largest |columns[k * stride + r]| scale[r] over r in [0, rows), rows even, for k in
    [0, cols); the same bits on every instruction set. */
void columnShares (double* most, const double* columns, int stride, int cols, const double* scale, int rows) noexcept;

/** Whether the processor has AVX2: the kernels of this library choose their wider versions by it. */
bool hasAvx2() noexcept;

} // namespace tr808::circuit::solver
