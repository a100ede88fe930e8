// The random stream: the linear congruential generator x_m = 5^13 * x_(m-1) mod 2^46, computed in
// doubles split into 23-bit halves (exact for these operands); the m-th value is x_m / 2^46.
#pragma once

#include "Arrays.h"

#include <cstdint>

// Sets X to A * X mod 2^46 and returns the new X / 2^46. A and X are integers below 2^46.
double randlc(double &x, double a);

class RandomStream {
public:
    static constexpr double multiplier = 1220703125.0; // 5^13

    // Throws RuntimeError unless SEED is odd and between 1 and 2^46 - 1.
    explicit RandomStream(int64_t seed);

    // The next value of the stream: the first call returns the first value.
    double getNext() { return randlc(state_, multiplier); }

    // Positions the stream so that getNext returns the (M + 1)-th value, in O(log M) steps.
    void skipToNth(int64_t m);

private:
    double seed_;
    double state_;
};

struct SeedGenerators {
    // The local time of day in microseconds, made odd and reduced modulo 2^46.
    static int64_t currentTime();
};

// Fills ARRAY in row-major order with the stream of SEED: the element at zero-based position p
// gets the (p + 1)-th value, whatever the number of tasks that fill it.
void fillRandom(Array2D &array, int64_t seed);

// The same with a fresh seed from the clock.
void fillRandom(Array2D &array);
