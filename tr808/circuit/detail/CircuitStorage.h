#pragma once

// Storage shapes the circuit's records share: a vector whose copy keeps its capacity, and a column-major
// matrix padded for the column kernels. Plain data; internal to the solver.
// Threading: none of its own; a record that holds them states who may touch it.

#include <cstddef>
#include <vector>

namespace tr808::circuit
{

/** A vector whose copy keeps the capacity of its source, so that a copied circuit can go on filling it
    without allocating. */
template <typename T>
struct KeptVector : std::vector<T>
{
    using std::vector<T>::vector;
    using std::vector<T>::operator=;
    KeptVector() = default;
    KeptVector (const KeptVector& other) : std::vector<T>()
    {
        this->reserve (other.capacity());
        this->assign (other.begin(), other.end());
    }
    KeptVector& operator= (const KeptVector& other)
    {
        if (this != &other)
        {
            this->reserve (other.capacity());
            this->assign (other.begin(), other.end());
        }
        return *this;
    }
    KeptVector (KeptVector&&) noexcept = default;
    KeptVector& operator= (KeptVector&&) noexcept = default;
    ~KeptVector() = default;
};

/** A matrix stored column by column, each column padded with a zero to an even length. */
struct ColumnMatrix
{
    int rows = 0;
    int cols = 0;
    int stride = 0;          // rows rounded up to even
    KeptVector<double> data; // entry (i, j) at j * stride + i

    double& at (size_t i, size_t j) { return data[j * static_cast<size_t> (stride) + i]; }
    double at (size_t i, size_t j) const { return data[j * static_cast<size_t> (stride) + i]; }
};

} // namespace tr808::circuit
