#include "Arrays.h"

#include "RuntimeError.h"

#include <cstddef>
#include <limits>
#include <new>

Array2D::Array2D(const Domain2D &domain) : n_(domain.extent()) {
    const uint64_t n = static_cast<uint64_t>(n_);
    const uint64_t limit = std::numeric_limits<std::size_t>::max() / sizeof(double);
    if (n != 0 && n > limit / n)
        throw RuntimeError("", "Out of memory allocating an array of " + std::to_string(n_) + " x " +
                                   std::to_string(n_) + " elements");
    try {
        elements_.reset(new double[n * n]());
    } catch (const std::bad_alloc &) {
        throw RuntimeError("", "Out of memory allocating an array of " + std::to_string(n_) + " x " +
                                   std::to_string(n_) + " elements");
    }
}
