// Matrix products: agreement with a naive product, smaller teams, generators, preconditions.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "AssertionPattern.h"
#include "OMP_Matrix.h"
#include "OMP_Matrix_init.h"

namespace {

using Matrix = std::vector<double>;

// The seed fixes the sequence, so a failing product can be rerun on the same input. Elements are
// stored row by row and lie between -10000/997 and 10000/997, about -10.03 to 10.03.
Matrix RandomMatrix(int size, unsigned seed) {
    std::srand(seed);
    // The cast comes before the multiplication so that the element count is computed in size_t and
    // not in int.
    Matrix m(static_cast<size_t>(size) * size);
    for (double &x : m)
        x = (std::rand() % 20001 - 10000) / 997.0; // signs and rounding, so the summation order matters
    return m;
}

// C[i][j] = sum over ascending k of A[i][k] * B[k][j], accumulated from 0.
Matrix NaiveProduct(const Matrix &a, const Matrix &b, int size) {
    Matrix c(a.size(), 0.0);
    for (int i = 0; i < size; i++)
        for (int j = 0; j < size; j++) {
            // The order of k is part of the expected result: floating-point addition is not
            // associative, so a product that adds the same terms in another order can differ in
            // the last bits and fail the bitwise comparison.
            double sum = 0;
            for (int k = 0; k < size; k++)
                sum += a[static_cast<size_t>(i) * size + k] * b[static_cast<size_t>(k) * size + j];
            c[static_cast<size_t>(i) * size + j] = sum;
        }
    return c;
}

// The size test must come first, since memcmp reads x.size() elements from both matrices.
// Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, and no rounding tolerance
// is allowed.
bool BitwiseEqual(const Matrix &x, const Matrix &y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// One product with one choice of its extra parameter (block count, thread count or tile size).
struct Variant {
    std::string name;
    std::function<void(const double *, const double *, double *, int)> multiply;
};

// Builds the calls that are valid for this size. Parameters that do not divide it are skipped,
// because the products assert on them and would end the test process. Size 1 keeps only block
// count 1, grid 1 and tile 1, while size 12 drops just tile 36.
std::vector<Variant> VariantsFor(int size) {
    std::vector<Variant> variants;
    // The generic parameter lets each lambda, which has its own type, convert to std::function.
    // The lambdas capture their loop values by copy because they run after the loops have ended.
    auto add = [&](std::string name, auto multiply) { variants.push_back({std::move(name), multiply}); };
    for (int threads : {1, 3, 8}) {
        add("SerialMatrixMultiplication, " + std::to_string(threads) + " threads",
            [threads](const double *a, const double *b, double *c, int n) {
                // The count is set when the variant runs, not when the list is built, because the
                // setting is process-wide and an earlier variant may have left a different one.
                omp_set_num_threads(threads);
                SerialMatrixMultiplication(a, b, c, n);
            });
        add("OMP_BaseMatrixMultiplication, " + std::to_string(threads) + " threads",
            [threads](const double *a, const double *b, double *c, int n) {
                omp_set_num_threads(threads);
                OMP_BaseMatrixMultiplication(a, b, c, n);
            });
    }
    for (int blocks : {1, 2, 3, 4, 6}) {
        if (size % blocks != 0)
            continue;
        add("OMP_BandSplitMatrixMultiplication, BlocksNum " + std::to_string(blocks),
            [blocks](const double *a, const double *b, double *c, int n) {
                OMP_BandSplitMatrixMultiplication(a, b, c, blocks, n);
            });
        add("OMP_BandSplitLightMatrixMultiplication, BlocksNum " + std::to_string(blocks),
            [blocks](const double *a, const double *b, double *c, int n) {
                OMP_BandSplitLightMatrixMultiplication(a, b, c, blocks, n);
            });
    }
    for (int threads : {1, 4, 9, 16}) {
        // The block product splits the matrix into a square grid with one block per requested
        // thread, so 9 threads mean a grid of 3 and blocks of 4 by 4 at size 12. The listed counts
        // are perfect squares, so the root is exact.
        const int grid = static_cast<int>(std::sqrt(threads));
        if (size % grid != 0)
            continue;
        add("OMP_BlockMatrixMultiplication, ThreadNum " + std::to_string(threads),
            [threads](const double *a, const double *b, double *c, int n) {
                OMP_BlockMatrixMultiplication(a, b, c, threads, n);
            });
    }
    for (int tile : {1, 3, 4, 12, 36}) {
        if (tile > size || size % tile != 0)
            continue;
        add("SerialBlockCacheMatrixMultiplication, BlockSize " + std::to_string(tile),
            [tile](const double *a, const double *b, double *c, int n) {
                SerialBlockCacheMatrixMultiplication(a, b, c, tile, n);
            });
        for (int threads : {1, 4}) {
            add("OMP_BlockCacheMatrixMultiplication, BlockSize " + std::to_string(tile) + ", " +
                    std::to_string(threads) + " threads",
                [tile, threads](const double *a, const double *b, double *c, int n) {
                    omp_set_num_threads(threads);
                    OMP_BlockCacheMatrixMultiplication(a, b, c, tile, n);
                });
        }
    }
    return variants;
}

// The products change the thread count and nesting for the rest of the process: start each test afresh.
class MatrixTest : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    // Runs before and after each test, so settings neither leak in from earlier tests nor out to
    // later ones. Dynamic adjustment is not reset here; a test that turns it on has to turn it off
    // itself.
    static void Restore() {
        omp_set_num_threads(omp_get_num_procs());
        // With one active level, a parallel region nested in an active one gets a single thread.
        // The smaller-team test depends on this.
        omp_set_max_active_levels(1);
    }
};

TEST_F(MatrixTest, EveryProductEqualsTheNaiveProductBitForBit) {
    for (int size : {1, 12, 36}) {
        const Matrix a = RandomMatrix(size, 1 + size), b = RandomMatrix(size, 2 + size);
        const Matrix expected = NaiveProduct(a, b, size);
        for (const Variant &v : VariantsFor(size)) {
            SCOPED_TRACE(v.name + ", Size " + std::to_string(size));
            // C starts as garbage: every product overwrites it instead of adding to it.
            Matrix c(a.size(), std::numeric_limits<double>::quiet_NaN());
            // One finite stale value joins the NaNs. At size 1 it is the whole matrix, so there
            // the check is against a wrong number instead of a NaN.
            c[0] = 12345.0;
            v.multiply(a.data(), b.data(), c.data(), size);
            EXPECT_TRUE(BitwiseEqual(c, expected));
        }
    }
}

TEST_F(MatrixTest, SizeOneIsTheProductOfTheTwoElements) {
    const double a = 1.25, b = -3.5;
    for (const Variant &v : VariantsFor(1)) {
        SCOPED_TRACE(v.name);
        double c = 99;
        v.multiply(&a, &b, &c, 1);
        // Exact equality is fine here: 1.25 * -3.5 = -4.375 has no rounding in binary. Adding to
        // the old value would give 94.625.
        EXPECT_EQ(-4.375, c);
    }
}

TEST_F(MatrixTest, BlockProductsCoverEveryBlockWhenTheTeamIsSmaller) {
    // Called from inside an active parallel region with one active level allowed, each product's own
    // region gets a team of one thread instead of the count it asked for.
    const int size = 12;
    const Matrix a = RandomMatrix(size, 7), b = RandomMatrix(size, 8);
    const Matrix expected = NaiveProduct(a, b, size);
    // An element that no thread writes stays at -1.0 and fails the comparison. That would happen
    // if each block were tied to a thread number that a smaller team does not have.
    Matrix light(a.size(), -1.0), block(a.size(), -1.0);
    int innerTeam = 0;
#pragma omp parallel num_threads(2)
#pragma omp single
    {
        OMP_BandSplitLightMatrixMultiplication(a.data(), b.data(), light.data(), 3, size);
        OMP_BlockMatrixMultiplication(a.data(), b.data(), block.data(), 4, size);
#pragma omp parallel
        // The size is read inside a region of its own, since outside it the call would report the
        // enclosing team. Coming after both products, it also shows that the one-level limit still
        // holds.
        innerTeam = omp_get_num_threads();
    }
    // Checks the premise of the test: with a larger inner team, the two comparisons would say
    // nothing about small teams.
    EXPECT_EQ(1, innerTeam);
    EXPECT_TRUE(BitwiseEqual(light, expected));
    EXPECT_TRUE(BitwiseEqual(block, expected));
}

TEST_F(MatrixTest, BlockProductsCoverEveryBlockUnderDynamicTeams) {
    // With dynamic adjustment on and more threads asked for than the machine has, the runtime may
    // grant fewer; the result must not depend on it.
    const int size = 36;
    const Matrix a = RandomMatrix(size, 9), b = RandomMatrix(size, 10);
    const Matrix expected = NaiveProduct(a, b, size);
    omp_set_dynamic(1);
    Matrix light(a.size(), -1.0), block(a.size(), -1.0);
    OMP_BandSplitLightMatrixMultiplication(a.data(), b.data(), light.data(), 6, size);
    // 36 threads give a grid of 6, so each block is 6 by 6 elements.
    OMP_BlockMatrixMultiplication(a.data(), b.data(), block.data(), 36, size);
    // Switched off before the checks, because the fixture does not restore it.
    omp_set_dynamic(0);
    EXPECT_TRUE(BitwiseEqual(light, expected));
    EXPECT_TRUE(BitwiseEqual(block, expected));
}

TEST_F(MatrixTest, ProductsLeaveTheirThreadSettingsInForce) {
    Matrix a(36, 1.0), b(36, 1.0), c(36);
    OMP_BlockMatrixMultiplication(a.data(), b.data(), c.data(), 9, 6);
    // omp_get_max_threads reports the count a following region would use by default. Each check
    // directly follows its product because the next product overwrites the setting.
    EXPECT_EQ(9, omp_get_max_threads());
    OMP_BandSplitLightMatrixMultiplication(a.data(), b.data(), c.data(), 2, 6);
    // Two blocks leave a count of 4, which is 2 * 2, whereas the band product below leaves its
    // block count unchanged.
    EXPECT_EQ(4, omp_get_max_threads());
    OMP_BandSplitMatrixMultiplication(a.data(), b.data(), c.data(), 3, 6);
    EXPECT_EQ(3, omp_get_max_threads());
    // SetUp set the limit to 1, so a higher value must come from the products.
    EXPECT_GT(omp_get_max_active_levels(), 1);
}

TEST(MatrixDataTest, CreateFillsAAndBWithFifteenBitValuesInThousandths) {
    const int size = 60;
    double *a = nullptr, *b = nullptr, *c = nullptr;
    // A fatal check, because the loops below read through the pointers.
    ASSERT_EQ(0, CreateMatrices(&a, &b, &c, size));
    ASSERT_NE(nullptr, c);
    double high = 0;
    for (double *m : {a, b})
        for (int e = 0; e < size * size; e++) {
            ASSERT_GE(m[e], 0.0);
            ASSERT_LE(m[e], 32.767);
            // Scaling back may be slightly off a whole number; rounding recovers it, and dividing
            // by 1000 again must give the identical double.
            EXPECT_EQ(m[e], std::round(m[e] * 1000) / 1000.0) << "a whole number of thousandths";
            high = std::fmax(high, m[e]);
        }
    EXPECT_GT(high, 30.0) << "the whole range is used";
    EXPECT_EQ(0, FreeMatrices(a, b, c));
}

TEST(MatrixDataTest, CreateRefusesMatricesWhoseByteCountDoesNotFit) {
    // 2,000,000,000^2 doubles need 3.2e19 bytes, beyond size_t: no allocation at all, never a
    // wrapped-around small one.
    double sentinel = 0;
    // The pointers start non-null, so the null checks prove that the refused call cleared them.
    double *a = &sentinel, *b = &sentinel, *c = &sentinel;
    EXPECT_EQ(-1, CreateMatrices(&a, &b, &c, 2000000000));
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(nullptr, c);
}

TEST(MatrixDataTest, FillRefusesAMissingMatrix) {
    double m[4] = {5, 5, 5, 5};
    EXPECT_EQ(-1, FillMatrices(m, nullptr, 2));
    EXPECT_EQ(-1, FillMatrices(nullptr, m, 2));
    // A refused call must leave the matrix that was supplied untouched, so both pointers have to
    // be checked before anything is written.
    for (double x : m)
        EXPECT_EQ(5.0, x);
}

struct DeathCase {
    const char *what;
    std::function<void()> call;
    // Text of the failed condition as the assertion prints it, including its spacing: some
    // conditions write Size%BlocksNum and others Size % GridSize.
    const char *expression;
    const char *unit;
};

TEST(MatrixDeathTest, PreconditionsReportTheirExpressionUnitAndLine) {
    // The threadsafe style starts the test program anew for each death check instead of continuing
    // from a plain fork, which matters because OpenMP worker threads may already be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One buffer can serve as A, B and C because each call must stop at a precondition before
    // touching elements; Size 10 would need 100 of them, more than the 64 here.
    static double m[64];
    double *p = m;
    const char *products = "OMP_Matrix";
    const char *init = "OMP_Matrix_init";
    // The divisibility cases leave remainders: 8 % 3 = 2, 7 % 2 = 1 and 10 % 4 = 2. Thread count 6
    // fails because its root truncates to 2 and 2 * 2 is 4. Some cases break two conditions and so
    // pin the order of the checks: a null C with Size 0 must report the pointer, and Size 2 with 4
    // blocks must report Size >= BlocksNum before the remainder.
    const std::vector<DeathCase> cases = {
        {"serial A null", [&] { SerialMatrixMultiplication(nullptr, p, p, 2); }, "pAMatrix", products},
        {"base B null", [&] { OMP_BaseMatrixMultiplication(p, nullptr, p, 2); }, "pBMatrix", products},
        {"base C null", [&] { OMP_BaseMatrixMultiplication(p, p, nullptr, 2); }, "pCMatrix", products},
        {"serial Size 0", [&] { SerialMatrixMultiplication(p, p, p, 0); }, "Size > 0", products},
        {"pointers before Size", [&] { SerialMatrixMultiplication(p, p, nullptr, 0); }, "pCMatrix", products},
        {"band BlocksNum 0", [&] { OMP_BandSplitMatrixMultiplication(p, p, p, 0, 4); }, "BlocksNum > 0",
         products},
        {"band Size 2, BlocksNum 4", [&] { OMP_BandSplitMatrixMultiplication(p, p, p, 4, 2); },
         "Size >= BlocksNum", products},
        {"band Size 8, BlocksNum 3", [&] { OMP_BandSplitMatrixMultiplication(p, p, p, 3, 8); },
         "(Size%BlocksNum) == 0", products},
        {"band Size -2", [&] { OMP_BandSplitMatrixMultiplication(p, p, p, 1, -2); }, "Size > 0", products},
        {"light BlocksNum -1", [&] { OMP_BandSplitLightMatrixMultiplication(p, p, p, -1, 4); },
         "BlocksNum > 0", products},
        {"light Size 8, BlocksNum 3", [&] { OMP_BandSplitLightMatrixMultiplication(p, p, p, 3, 8); },
         "(Size%BlocksNum) == 0", products},
        {"light A null", [&] { OMP_BandSplitLightMatrixMultiplication(nullptr, p, p, 1, 4); }, "pAMatrix",
         products},
        {"block ThreadNum 6", [&] { OMP_BlockMatrixMultiplication(p, p, p, 6, 4); },
         "(GridSize * GridSize) == ThreadNum", products},
        {"block Size 7, ThreadNum 4", [&] { OMP_BlockMatrixMultiplication(p, p, p, 4, 7); },
         "(Size % GridSize) == 0", products},
        {"block ThreadNum 0", [&] { OMP_BlockMatrixMultiplication(p, p, p, 0, 4); }, "ThreadNum > 0",
         products},
        {"block ThreadNum -4", [&] { OMP_BlockMatrixMultiplication(p, p, p, -4, 4); }, "ThreadNum > 0",
         products},
        {"block Size 0", [&] { OMP_BlockMatrixMultiplication(p, p, p, 4, 0); }, "Size > 0", products},
        {"tiled BlockSize 0", [&] { SerialBlockCacheMatrixMultiplication(p, p, p, 0, 4); }, "BlockSize > 0",
         products},
        {"tiled Size 10, BlockSize 4", [&] { OMP_BlockCacheMatrixMultiplication(p, p, p, 4, 10); },
         "(Size%BlockSize) == 0", products},
        {"tiled BlockSize -2", [&] { OMP_BlockCacheMatrixMultiplication(p, p, p, -2, 4); }, "BlockSize > 0",
         products},
        {"tiled C null", [&] { SerialBlockCacheMatrixMultiplication(p, p, nullptr, 2, 4); }, "pCMatrix",
         products},
        {"create Size 0",
         [] {
             // The pointers can stay uninitialised because only their addresses are passed and the
             // call must stop at the size check.
             double *a, *b, *c;
             CreateMatrices(&a, &b, &c, 0);
         },
         "Size > 0", init},
        {"free A null", [&] { FreeMatrices(nullptr, p, p); }, "pAMatrix", init},
        {"free B null", [] { FreeMatrices(static_cast<double *>(std::malloc(8)), nullptr, nullptr); },
         "pBMatrix", init},
        {"free C null",
         [] {
             // The arguments ahead of the null one come from malloc, so they are valid to free if
             // that happens before the null is reached. The process ends in this call, so nothing
             // needs releasing afterwards.
             FreeMatrices(static_cast<double *>(std::malloc(8)), static_cast<double *>(std::malloc(8)),
                          nullptr);
         },
         "pCMatrix", init},
    };
    for (const DeathCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The call runs in a child process, so its abort does not end the loop and the remaining
        // cases are still tried.
        EXPECT_DEATH(c.call(), AssertionPattern(c.expression, c.unit));
    }
}

} // namespace
