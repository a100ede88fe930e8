// The generators are written for a C library whose rand() spans 0..32767. glibc's spans
// 0..2^31-1, which would overflow sums and skew every value range, so the generators draw
// through Rand15(): the same seeded rand() sequence, reduced to its top 15 bits.
#pragma once

#include <cstdlib>

inline constexpr int kRand15Max = 32767;

inline int Rand15() {
    return std::rand() >> 16;
}
