// The runtime's array machinery for the square index set {1..n} x {1..n}: a range of one
// dimension, the index set, and a row-major array of doubles over it.
#pragma once

#include <cstdint>
#include <memory>

#include "LargeArrays.h"

struct Range1D {
    int64_t low;
    int64_t high;
    int64_t stride;
};

class Domain2D {
public:
    // {1..N} x {1..N}; empty when N < 1.
    explicit Domain2D(int64_t n) : n_(n < 0 ? 0 : n) {}

    int64_t extent() const { return n_; }
    Range1D dim() const { return {1, n_, 1}; }

private:
    int64_t n_;
};

class Array2D {
public:
    // Every element 0.0, on huge pages where the array is large enough. Throws RuntimeError when
    // the elements do not fit in memory.
    explicit Array2D(const Domain2D &domain);

    int64_t extent() const { return n_; }
    int64_t size() const { return n_ * n_; }
    // Element [j, i]: row j, column i, both from 1.
    double &operator()(int64_t j, int64_t i) { return elements_[(j - 1) * n_ + (i - 1)]; }
    double operator()(int64_t j, int64_t i) const { return elements_[(j - 1) * n_ + (i - 1)]; }
    double *data() { return elements_.get(); }
    const double *data() const { return elements_.get(); }

private:
    int64_t n_;
    struct Release {
        void operator()(double *elements) const { freeLargeArray(elements); }
    };
    std::unique_ptr<double[], Release> elements_;
};
