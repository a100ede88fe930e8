/*
 * Produces random values that depend only on seed and position, which lets an array be filled in
 * parallel. randlc makes one modular step, RandomStream holds the state and can jump ahead, and
 * fillRandom starts each block from its own copy of the stream.
 */
#include "Random.h"

#include "DataParallel.h"
#include "RuntimeError.h"

#include <sys/time.h>
#include <time.h>

namespace {

constexpr double r23 = 1.0 / 8388608.0; // 2^-23
constexpr double t23 = 8388608.0;       // 2^23
constexpr double r46 = r23 * r23;
constexpr double t46 = t23 * t23;
constexpr int64_t modulus = int64_t{1} << 46;

} // namespace

double randlc(double &x, double a) {
    // a = 2^23 * a1 + a2 and x = 2^23 * x1 + x2.
    const double a1 = static_cast<double>(static_cast<int64_t>(r23 * a));
    const double a2 = a - t23 * a1;
    const double x1 = static_cast<double>(static_cast<int64_t>(r23 * x));
    const double x2 = x - t23 * x1;
    // z = a1 * x2 + a2 * x1 mod 2^23, then x = 2^23 * z + a2 * x2 mod 2^46.
    const double t1 = a1 * x2 + a2 * x1;
    // The operands are not negative, so the cast rounds down and z is t1 mod 2^23. The product a1
    // * x1 is left out because its weight, 2^46, vanishes in the modulus.
    const double t2 = static_cast<double>(static_cast<int64_t>(r23 * t1));
    const double z = t1 - t23 * t2;
    const double t3 = t23 * z + a2 * x2;
    const double t4 = static_cast<double>(static_cast<int64_t>(r46 * t3));
    x = t3 - t46 * t4;
    return r46 * x;
}

RandomStream::RandomStream(int64_t seed) {
    if (seed % 2 == 0 || seed < 1 || seed >= modulus)
        throw RuntimeError("", "RandomStream seed must be an odd integer between 0 and 2**46");
    seed_ = static_cast<double>(seed);
    state_ = seed_;
}

void RandomStream::skipToNth(int64_t m) {
    // state = 5^(13 m) * seed mod 2^46 by repeated squaring of the multiplier.
    double power = multiplier;
    state_ = seed_;
    // Each set bit of m multiplies the state by the matching power: m = 5 uses the first and
    // fourth powers of the multiplier. Starting from seed_ makes the position absolute, and m = 0
    // returns to the start.
    for (; m > 0; m /= 2) {
        if (m % 2 == 1)
            randlc(state_, power);
        const double square = power;
        randlc(power, square);
    }
}

int64_t SeedGenerators::currentTime() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    const int64_t t = local.tm_hour * int64_t{3600000000} + local.tm_min * int64_t{60000000} +
                      local.tm_sec * int64_t{1000000} + now.tv_usec;
    // The modulus is even, so the remainder of an odd t stays odd and the RandomStream constructor
    // accepts it.
    return (t % 2 == 0 ? t + 1 : t) % modulus;
}

void fillRandom(Array2D &array, int64_t seed) {
    const RandomStream stream(seed); // checks the seed before any task starts
    double *elements = array.data();
    forallBlocks(array.size(), [&stream, elements](int64_t lo, int64_t hi) {
        // getNext changes the state, so each task needs a copy of its own.
        RandomStream own = stream;
        own.skipToNth(lo);
        for (int64_t p = lo; p <= hi; ++p)
            elements[p] = own.getNext();
    });
}

void fillRandom(Array2D &array) {
    fillRandom(array, SeedGenerators::currentTime());
}
