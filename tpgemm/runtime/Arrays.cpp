/*
 * Allocates a zero-filled square array, refusing a size whose byte count would overflow before any
 * memory is requested.
 */
#include "Arrays.h"

#include "RuntimeError.h"

#include <algorithm>
#include <cstddef>
#include <limits>

Array2D::Array2D(const Domain2D &domain) : n_(domain.extent()) {
    const uint64_t n = static_cast<uint64_t>(n_);
    const uint64_t limit = std::numeric_limits<std::size_t>::max() / sizeof(double);
    // Dividing keeps the test itself from wrapping: n > limit / n holds exactly when n * n exceeds
    // limit.
    if (n != 0 && n > limit / n)
        throw RuntimeError("", "Out of memory allocating an array of " + std::to_string(n_) + " x " +
                                   std::to_string(n_) + " elements");
    elements_.reset(static_cast<double *>(allocateLargeArray(n * n * sizeof(double))));
    // A zero-byte request may return null, so null is an error only when n is not 0.
    if (elements_ == nullptr && n != 0)
        throw RuntimeError("", "Out of memory allocating an array of " + std::to_string(n_) + " x " +
                                   std::to_string(n_) + " elements");
    std::fill(elements_.get(), elements_.get() + n * n, 0.0);
}
